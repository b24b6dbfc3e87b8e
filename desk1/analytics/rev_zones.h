#pragma once
// The reversion zones the chart's structure pass leaves on the window.
#include <optional>
#include <string>

namespace gex_glowmap {

struct RevZone {
    double center = 0.0;  // points
    double w = 0.0;       // summed weight of the cluster's reference levels
    std::string tags;     // joined by "+"
};

struct RevZones {
    std::optional<RevZone> up;    // below the price
    std::optional<RevZone> down;  // above the price
};

}  // namespace gex_glowmap

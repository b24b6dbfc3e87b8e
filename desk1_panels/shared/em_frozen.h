#pragma once
// The expected move frozen for a local date: plain data, shared by the strip that sets it and
// the readout row that shows it.
#include <string>

namespace tarsel_panels {

struct EmFrozen {
    std::string day;  // local "%Y-%m-%d"
    double anchor = 0.0;
    double em = 0.0;
    double iv = 0.0;  // opening implied volatility; 0.0 when none was stored
};

}  // namespace tarsel_panels

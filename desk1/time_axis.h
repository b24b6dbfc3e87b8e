#pragma once
// The bottom axis of the gap-free candle grid: labels a plotted x with the real bar time by
// interpolating between the mapped bars, so labels jump across breaks instead of drifting.
#include <QString>

#include <span>
#include <string>
#include <vector>

#include "plotkit/plot.h"

namespace gex_glowmap {

class TimeAxis final : public plotkit::AxisLabels {
public:
    TimeAxis() = default;

    // Accepted only when both sequences have the same length of at least 2; otherwise the
    // previous map stays. The axis keeps its own copies.
    void set_map(std::span<const double> grid_x, std::span<const double> real_ts);
    bool mapped() const { return !gx_.empty(); }

    // "HH:MM" machine-local time of each value; empty before a map, beyond half a grid unit
    // outside the first and last mapped x, or where the time cannot be told.
    std::vector<QString> tick_strings(const std::vector<double>& values, double spacing) override;

    // The labelling rule on plain arrays.
    static std::vector<std::string> labels(std::span<const double> gx, std::span<const double> rt,
                                           std::span<const double> values);

private:
    std::vector<double> gx_;
    std::vector<double> rt_;
};

}  // namespace gex_glowmap

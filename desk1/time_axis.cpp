#include "desk1/time_axis.h"

#include <cmath>

#include "common/clock.h"
#include "common/numeric.h"

namespace gex_glowmap {

namespace {

// Epochs a calendar date-time can hold (years 1..9999).
constexpr double MIN_EPOCH = -62135596800.0;
constexpr double MAX_EPOCH = 253402300799.0;

}  // namespace

void TimeAxis::set_map(std::span<const double> grid_x, std::span<const double> real_ts) {
    if (grid_x.size() != real_ts.size() || grid_x.size() < 2) return;
    gx_.assign(grid_x.begin(), grid_x.end());
    rt_.assign(real_ts.begin(), real_ts.end());
}

std::vector<std::string> TimeAxis::labels(std::span<const double> gx, std::span<const double> rt,
                                          std::span<const double> values) {
    std::vector<std::string> out(values.size());
    if (gx.empty()) return out;
    const double lo = gx.front();
    const double hi = gx.back();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        if (v < lo - 0.5 || v > hi + 0.5 || std::isnan(v)) continue;
        try {
            const double t = common::interp(v, gx, rt);
            if (!std::isfinite(t) || t < MIN_EPOCH || t > MAX_EPOCH) continue;
            // The stamp's year is not zero-padded below 1000, so find the time after the 'T'.
            const std::string stamp = common::local_stamp(t);
            const auto at = stamp.find('T');
            if (at == std::string::npos || stamp.size() < at + 6) continue;
            out[i] = stamp.substr(at + 1, 5);
        } catch (...) {
            // One bad tick gets an empty label; the others are labelled as usual.
        }
    }
    return out;
}

std::vector<QString> TimeAxis::tick_strings(const std::vector<double>& values, double /*spacing*/) {
    std::vector<QString> out;
    out.reserve(values.size());
    for (const auto& s : labels(gx_, rt_, values)) out.push_back(QString::fromStdString(s));
    return out;
}

}  // namespace gex_glowmap

// Tape footprints over the 900 s baseline of the print tape.
#include <algorithm>
#include <cmath>
#include <vector>

#include "feed/measures/measures.h"

namespace bridge_feed::measures {

std::optional<TapeStats> tape_footprint(std::span<const PrintTuple> baseline, double window) {
    const std::size_t n = baseline.size();
    if (n < TAPE_MIN_PRINTS_N) return std::nullopt;
    // The window hangs from the newest print, not from the wall clock.
    const double now = baseline.back().t;

    std::vector<double> sizes;
    sizes.reserve(n);
    for (const PrintTuple& p : baseline) sizes.push_back(p.size);
    // Position floor(0.95 n) of the ascending sizes; only that order statistic is needed.
    const auto pos = static_cast<std::size_t>(0.95 * static_cast<double>(n));
    std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(pos), sizes.end());
    const double big_thr = std::max(sizes[pos], TAPE_BIG_MIN);

    TapeStats s;
    s.big_thr = big_thr;
    for (const PrintTuple& p : baseline) {
        if (!(now - p.t <= window)) continue;
        ++s.n_prints;
        if (p.size >= big_thr) s.big_net += p.side;
        s.all_net += p.size * p.side;
        s.all_vol += p.size;
    }

    const double span = std::max(now - baseline.front().t, 1.0);
    const double base_rate = static_cast<double>(n) / span;
    const double wdiv = std::max(window, 1.0);
    const double rec_rate = static_cast<double>(s.n_prints) / wdiv;
    const double d = std::max(std::sqrt(base_rate / wdiv), 1e-06);
    s.rate_z = (rec_rate - base_rate) / d;
    return s;
}

}  // namespace bridge_feed::measures

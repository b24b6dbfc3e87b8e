/*
 * Sorts the rejection prices, chains close neighbours into groups and returns the most crowded
 * groups as padded bands.
 */
#include "desk1/chart/zones.h"

#include <algorithm>

namespace gex_glowmap {

std::optional<std::vector<ReactionBand>> reaction_zones(std::span<const double> rprices, double avg,
                                                        bool focus_mode) {
    if (focus_mode) return std::nullopt;
    std::vector<ReactionBand> bands;
    // An empty list, unlike nullopt, tells the caller to hide the bands already shown.
    if (rprices.size() < 2) return bands;
    std::vector<double> p(rprices.begin(), rprices.end());
    std::sort(p.begin(), p.end());
    const double tol = std::max(REACTION_TOL_X * avg, 0.000001);
    std::size_t start = 0;
    const auto close = [&](std::size_t end) {
        // A lone price makes no band. With avg 4 the tolerance is 6 and the padding 1.6: prices
        // 100, 104, 109 and 120 give one band from 98.4 to 110.6 with count 3.
        if (end - start >= 2)
            bands.push_back({p[start] - REACTION_PAD_X * avg, p[end - 1] + REACTION_PAD_X * avg, end - start});
    };
    for (std::size_t i = 1; i < p.size(); ++i) {
        if (!(p[i] - p[i - 1] <= tol)) {
            close(i);
            start = i;
        }
    }
    close(p.size());
    // Bands arrive in ascending price, and the stable sort keeps that order among equal counts. It
    // must precede the resize, which drops the tail.
    std::stable_sort(bands.begin(), bands.end(),
                     [](const ReactionBand& a, const ReactionBand& b) { return a.count > b.count; });
    if (bands.size() > REACTION_ZONES) bands.resize(REACTION_ZONES);
    return bands;
}

}  // namespace gex_glowmap

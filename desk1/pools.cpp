/*
 * Groups the resting sizes of one book side into price pools: levels are filtered, weighted by
 * age, sorted by price, clustered, then ranked by total. The process settings are read only when
 * the caller gives no zone.
 */
#include "desk1/pools.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "desk1/clusters.h"
#include "desk1/module.h"

namespace gex_glowmap {

std::vector<LiquidityPool> liq_pools(std::span<const BookLevel> levels, std::optional<double> zone,
                                     const AgeMap* ages, double min_age, double young_w) {
    if (levels.empty()) return {};
    const double z = zone ? *zone : settings().LIQ_POOL_ZONE;
    // An empty age map is treated as none; otherwise each level would count as missing and be cut
    // to young_w.
    const bool weigh = ages != nullptr && !ages->empty();

    std::vector<std::pair<double, double>> w;  // (price, weighted size)
    w.reserve(levels.size());
    for (const auto& [price, size] : levels) {
        // A NaN price or an endless size has no place in the order (and would break the sort).
        if (!(size > 0.0) || !std::isfinite(size) || std::isnan(price)) continue;
        double k = 1.0;
        if (weigh) {
            const auto it = ages->find(price);
            const double age = it == ages->end() ? 0.0 : it->second;
            // With the defaults, 100 contracts aged 1 s weigh 25; at exactly 3 s they weigh 100.
            k = age >= min_age ? 1.0 : young_w;
        }
        w.emplace_back(price, size * k);
    }
    // Clustering measures gaps from the previous level, so prices must rise whichever way the
    // input runs.
    std::sort(w.begin(), w.end());
    if (w.empty()) return {};

    using Point = std::pair<double, double>;
    std::vector<LiquidityPool> out;
    for (const auto& c : detail::weighted_clusters(
             w, z, [](const Point& p) { return p.first; }, [](const Point& p) { return p.second; }))
        out.push_back({c.centre, c.total});
    std::stable_sort(out.begin(), out.end(), [](const LiquidityPool& a, const LiquidityPool& b) {
        return a.total_size > b.total_size;
    });
    return out;
}

}  // namespace gex_glowmap

#include "desk1/pools.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "desk1/module.h"

namespace gex_glowmap {

std::vector<LiquidityPool> liq_pools(std::span<const BookLevel> levels, std::optional<double> zone,
                                     const AgeMap* ages, double min_age, double young_w) {
    if (levels.empty()) return {};
    const double z = zone ? *zone : settings().LIQ_POOL_ZONE;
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
            k = age >= min_age ? 1.0 : young_w;
        }
        w.emplace_back(price, size * k);
    }
    std::sort(w.begin(), w.end());
    if (w.empty()) return {};

    std::vector<LiquidityPool> out;
    auto close_pool = [&](std::size_t first, std::size_t last) {
        double total = 0.0;
        double pv = 0.0;
        for (std::size_t i = first; i < last; ++i) {
            total += w[i].second;
            pv += w[i].first * w[i].second;
        }
        if (total > 0.0) out.push_back({pv / total, total});
    };
    std::size_t start = 0;
    for (std::size_t i = 1; i < w.size(); ++i) {
        if (!(w[i].first - w[i - 1].first <= z)) {
            close_pool(start, i);
            start = i;
        }
    }
    close_pool(start, w.size());
    std::stable_sort(out.begin(), out.end(), [](const LiquidityPool& a, const LiquidityPool& b) {
        return a.total_size > b.total_size;
    });
    return out;
}

}  // namespace gex_glowmap

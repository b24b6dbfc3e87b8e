#pragma once
// Grouping of price-sorted weighted points into clusters, shared by the magnet target and the
// liquidity pools.
#include <cstddef>
#include <vector>

namespace gex_glowmap::detail {

struct WeightedCluster {
    double centre;  // weight-averaged price
    double total;   // summed weight, always > 0
};

// Points sorted by price; a gap above tol starts a new cluster. Clusters whose weight does not
// sum above zero are left out. Order follows the prices.
template <class Point, class PriceOf, class WeightOf>
std::vector<WeightedCluster> weighted_clusters(const std::vector<Point>& pts, double tol, PriceOf price,
                                               WeightOf weight) {
    std::vector<WeightedCluster> out;
    auto close = [&](std::size_t first, std::size_t last) {
        double total = 0.0;
        double pw = 0.0;
        for (std::size_t i = first; i < last; ++i) {
            total += weight(pts[i]);
            pw += price(pts[i]) * weight(pts[i]);
        }
        if (total > 0.0) out.push_back({pw / total, total});
    };
    if (pts.empty()) return out;
    std::size_t start = 0;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        if (!(price(pts[i]) - price(pts[i - 1]) <= tol)) {
            close(start, i);
            start = i;
        }
    }
    close(start, pts.size());
    return out;
}

}  // namespace gex_glowmap::detail

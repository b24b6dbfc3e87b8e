#pragma once
// Passive-liquidity pools of one book side.
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "feed/bridge_feed.h"

namespace gex_glowmap {

// One book level (price points, size contracts) as the bridge client hands it.
using BookLevel = bridge_feed::BookLevel;
// Seconds each price of one book side has rested, keyed by exact price (one side of
// bridge_feed::LevelAges).
using AgeMap = std::map<double, double>;

struct LiquidityPool {
    double centre;      // weighted-size mean price
    double total_size;  // sum of weighted sizes
};

// Neighbouring levels at most `zone` points apart (measured from the previous level) merge
// into one pool; pools come back largest first, equal totals in ascending price. With a
// non-empty age map, a level that has rested less than min_age seconds (or is missing from the
// map) counts at young_w of its size, so flashed size cannot build a pool. Levels with a size
// not above 0 (or not finite) or a NaN price are left out. zone absent: the process setting
// LIQ_POOL_ZONE.
std::vector<LiquidityPool> liq_pools(std::span<const BookLevel> levels,
                                     std::optional<double> zone = std::nullopt,
                                     const AgeMap* ages = nullptr, double min_age = 3.0,
                                     double young_w = 0.25);

}  // namespace gex_glowmap

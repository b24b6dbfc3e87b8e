#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "desk1/pools.h"

using gex_glowmap::AgeMap;
using gex_glowmap::BookLevel;
using gex_glowmap::liq_pools;
using gex_glowmap::LiquidityPool;

namespace {

void expect_pools(const std::vector<LiquidityPool>& got, const std::vector<LiquidityPool>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(got[i].centre, want[i].centre, 1e-9);
        EXPECT_NEAR(got[i].total_size, want[i].total_size, 1e-12);
    }
}

TEST(LiqPools, WorkedExampleWithAndWithoutAges) {
    const std::vector<BookLevel> levels = {{110.0, 40}, {104.0, 5}, {102.5, 20}, {101.0, 10}};
    const double c = (101.0 * 10 + 102.5 * 20 + 104.0 * 5) / 35.0;
    expect_pools(liq_pools(levels, 2.0), {{110.0, 40.0}, {c, 35.0}});

    const AgeMap ages = {{101.0, 10.0}, {102.5, 5.0}, {104.0, 3.0}, {110.0, 1.0}};
    expect_pools(liq_pools(levels, 2.0, &ages), {{c, 35.0}, {110.0, 10.0}});

    // Prices missing from a non-empty map count as young.
    const AgeMap partial = {{101.0, 10.0}};
    const double c2 = (101.0 * 10 + 102.5 * 5 + 104.0 * 1.25) / 16.25;
    expect_pools(liq_pools(levels, 2.0, &partial), {{c2, 16.25}, {110.0, 10.0}});

    // An empty map switches the weighting off.
    const AgeMap none;
    expect_pools(liq_pools(levels, 2.0, &none), {{110.0, 40.0}, {c, 35.0}});
}

TEST(LiqPools, EdgesOfMergingAndWeighting) {
    EXPECT_TRUE(liq_pools({}, 2.0).empty());
    const std::vector<BookLevel> dead = {{100.0, 0}, {101.0, -5}};
    EXPECT_TRUE(liq_pools(dead, 2.0).empty());
    const std::vector<BookLevel> one = {{100.0, 7}};
    expect_pools(liq_pools(one, 2.0), {{100.0, 7.0}});

    // Equal totals: the lower price first.
    const std::vector<BookLevel> twins = {{120.0, 10}, {100.0, 10}};
    expect_pools(liq_pools(twins, 2.0), {{100.0, 10.0}, {120.0, 10.0}});

    const std::vector<BookLevel> chain15 = {{100.0, 1}, {101.5, 1}, {103.0, 1}};
    EXPECT_EQ(liq_pools(chain15, 2.0).size(), 1u);
    const std::vector<BookLevel> chain25 = {{100.0, 1}, {102.5, 1}, {105.0, 1}};
    EXPECT_EQ(liq_pools(chain25, 2.0).size(), 3u);
    const std::vector<BookLevel> gap2 = {{100.0, 1}, {102.0, 1}};
    EXPECT_EQ(liq_pools(gap2, 2.0).size(), 1u);

    // Zone 0: only equal prices merge; duplicates always do.
    const std::vector<BookLevel> dup = {{100.0, 3}, {100.0, 4}, {100.25, 1}};
    expect_pools(liq_pools(dup, 0.0), {{100.0, 7.0}, {100.25, 1.0}});

    // Exactly min_age counts in full; a hair younger does not.
    const std::vector<BookLevel> lv = {{100.0, 8}};
    const AgeMap at = {{100.0, 3.0}};
    const AgeMap under = {{100.0, 2.999999}};
    EXPECT_DOUBLE_EQ(liq_pools(lv, 2.0, &at)[0].total_size, 8.0);
    EXPECT_DOUBLE_EQ(liq_pools(lv, 2.0, &under)[0].total_size, 2.0);

    // young_w 0: a young-only pool is dropped, a young level still links its neighbours.
    const std::vector<BookLevel> link = {{100.0, 5}, {101.5, 50}, {103.0, 5}, {110.0, 9}};
    const AgeMap old_ends = {{100.0, 9.0}, {103.0, 9.0}};
    expect_pools(liq_pools(link, 2.0, &old_ends, 3.0, 0.0), {{101.5, 10.0}});
}

TEST(LiqPools, DefaultZoneIsTheMarketsPoolZone) {
    // NQ's pool zone is 2.0 points.
    const std::vector<BookLevel> levels = {{100.0, 1}, {102.0, 1}, {104.5, 1}};
    EXPECT_EQ(liq_pools(levels).size(), 2u);
}

// Regression: a NaN price used to enter the price sort.
TEST(LiqPools, NaNPriceIsLeftOut) {
    const std::vector<BookLevel> levels = {{std::nan(""), 50}, {100.0, 5}, {101.0, 5}};
    expect_pools(liq_pools(levels, 2.0), {{100.5, 10.0}});
}

}  // namespace

/*
 * Checks how strikes are binned and how a ladder is built on top of earlier state. The first test
 * passes pairs straight to _bin. The second calls build_ladder four times on one LadderData, so
 * each block starts from what the blocks before it left there and their order matters.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

#include "desk1/chart/ladder.h"

using gex_glowmap::GammaLevels;
using gex_glowmap::LadderData;
using gex_glowmap::chart::Binned;
using gex_glowmap::chart::_bin;
using gex_glowmap::chart::build_ladder;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(LadderData, BinsRoundToTheNearestTenTiesToEvenAndSum) {
    // 21025, 21035, 21075 and 20995 are ties: 2102.5 goes down to 2102, while 2103.5, 2107.5 and
    // 2099.5 go up to 2104, 2108 and 2100. The weights are powers of two, so a sum shows exactly
    // which entries it holds: 7 is 1 + 2 + 4. The lowest strike comes last to prove the bins are
    // sorted.
    const Binned b = _bin({{21018, 1.0}, {21022, 2.0}, {21025, 4.0}, {21035, 8.0}, {21075, 16.0}, {20995, 32.0}});
    EXPECT_EQ(b.bins, (std::vector<double>{21000, 21020, 21040, 21080}));
    EXPECT_EQ(b.sums, (std::vector<double>{32.0, 7.0, 8.0, 16.0}));
    EXPECT_TRUE(_bin({}).bins.empty());
    EXPECT_THROW(_bin({{21000, 1.0}, {NaN, 1.0}}), std::invalid_argument);
    EXPECT_THROW(_bin({{std::numeric_limits<double>::infinity(), 1.0}}), std::invalid_argument);
}

TEST(LadderData, BuildReplacesWholeEntriesAndKeepsMissingLists) {
    LadderData d;
    GammaLevels L;
    L.strikes = {{21018, 1.0e9, 2.0e8}, {21022, -3.0e8, 0.0}, {21075, 5.0, 1.0}};
    L.vanna_strikes = std::vector<gex_glowmap::StrikeValue>{{21018, 3.0}, {21031, 4.0}};
    L.smile = std::vector<gex_glowmap::StrikeValue>{{21100, 0.20}, {21000, 0.18}, {21050, 0.19}, {21000, 0.17}};
    build_ladder(d, L, 21030.0);
    ASSERT_TRUE(d.GEX && d.VANNA && d.SMILE && d.px);
    EXPECT_EQ(d.GEX->bins, (std::vector<double>{21020, 21080}));
    EXPECT_EQ(d.GEX->gamma, (std::vector<double>{7.0e8, 5.0}));
    EXPECT_EQ(d.GEX->zero_day, (std::vector<double>{2.0e8, 1.0}));
    EXPECT_EQ(d.VANNA->bins, (std::vector<double>{21020, 21030}));
    EXPECT_EQ(d.SMILE->strikes, (std::vector<double>{21000, 21000, 21050, 21100}));
    // Equal strikes are both kept, their volatilities moved along.
    EXPECT_EQ(d.SMILE->iv[2], 0.19);
    EXPECT_EQ(d.SMILE->iv[3], 0.20);
    // Only the sum is checked, 0.18 + 0.17, so either order of the two equal strikes passes.
    EXPECT_DOUBLE_EQ(d.SMILE->iv[0] + d.SMILE->iv[1], 0.35);
    EXPECT_EQ(*d.px, 21030.0);

    // Empty and absent lists keep the previous vanna and smile; GEX and px are replaced.
    GammaLevels L2;
    L2.strikes = {{21500, 1.0, 0.0}};
    // Vanna is set but empty and the smile is left unset, which covers both forms of a missing
    // list.
    L2.vanna_strikes = std::vector<gex_glowmap::StrikeValue>{};
    build_ladder(d, L2, 21490.0);
    EXPECT_EQ(d.GEX->bins, (std::vector<double>{21500}));
    EXPECT_EQ(d.VANNA->bins, (std::vector<double>{21020, 21030}));
    EXPECT_EQ(d.SMILE->strikes.size(), 4u);
    EXPECT_EQ(*d.px, 21490.0);

    // A non-finite strike ends the build before GEX is written.
    GammaLevels bad;
    bad.strikes = {{NaN, 1.0, 0.0}};
    EXPECT_THROW(build_ladder(d, bad, 1.0), std::invalid_argument);
    EXPECT_EQ(d.GEX->bins, (std::vector<double>{21500}));
    EXPECT_EQ(*d.px, 21490.0);
    // A bad smile strike stops after GEX: the new GEX stands next to the old px.
    bad.strikes = {{21600, 1.0, 0.0}};
    bad.smile = std::vector<gex_glowmap::StrikeValue>{{NaN, 0.2}};
    EXPECT_THROW(build_ladder(d, bad, 21600.0), std::invalid_argument);
    EXPECT_EQ(d.GEX->bins, (std::vector<double>{21600}));
    EXPECT_EQ(d.SMILE->strikes.size(), 4u);
    EXPECT_EQ(*d.px, 21490.0);
}

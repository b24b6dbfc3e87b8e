#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "desk1/bias.h"

using gex_glowmap::best_magnet_target;
using gex_glowmap::BiasInputs;
using gex_glowmap::market_bias;
using gex_glowmap::market_regime;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The vote of one component; NaN when it was not recorded.
double part(const gex_glowmap::BiasReading& r, const std::string& name) {
    for (const auto& [n, v] : r.parts)
        if (n == name) return v;
    return NaN;
}

TEST(MarketRegime, LabelsInTestOrder) {
    struct Row {
        std::optional<double> trend, vrp;
        double block;
        const char* want;
    };
    const Row rows[] = {
        {45.0, 0.5, 45.0, "TREND_UP"},   {-45.0, 2.0, 45.0, "TREND_DN"},
        {44.9, 1.0, 45.0, "RANGE"},      {0.0, 1.2, 45.0, "EXPANSION"},
        {0.0, 0.85, 45.0, "QUIET"},      {0.0, 0.86, 45.0, "RANGE"},
        {0.0, std::nullopt, 45.0, "WARMUP"}, {std::nullopt, 2.0, 45.0, "WARMUP"},
        {30.0, 1.0, 30.0, "TREND_UP"},   {0.0, 1.0, 0.0, "TREND_DN"},
        // NaN is a value, not a missing reading: it fails every comparison.
        {NaN, 1.3, 45.0, "EXPANSION"},   {10.0, NaN, 45.0, "RANGE"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.want) + " block " + std::to_string(r.block));
        EXPECT_EQ(market_regime(r.trend, r.vrp, r.block), r.want);
    }
}

TEST(MagnetTarget, WindowEdgesAndEmptyResult) {
    BiasInputs lv;
    EXPECT_FALSE(best_magnet_target(20000, 1, lv, 100).price);
    lv.hvl = 20000;  // at the price: never a candidate
    EXPECT_FALSE(best_magnet_target(20000, 1, lv, 100).price);
    EXPECT_FALSE(best_magnet_target(20000, -1, lv, 100).price);
    lv.call_wall = 20100;  // exactly at the far edge
    lv.put_wall = 19900;
    const auto up = best_magnet_target(20000, 1, lv, 100);
    ASSERT_TRUE(up.price);
    EXPECT_DOUBLE_EQ(*up.price, 20100);
    EXPECT_DOUBLE_EQ(up.weight, 2.5);
    EXPECT_DOUBLE_EQ(*best_magnet_target(20000, -1, lv, 100).price, 19900);
    EXPECT_FALSE(best_magnet_target(20000, 0, lv, 100).price);
    EXPECT_FALSE(best_magnet_target(20000, 1, lv, 99.9).price);
}

TEST(MagnetTarget, ClustersChainAndScoreByDistance) {
    {
        BiasInputs lv;  // HVL and flip together: one cluster of 5.0
        lv.hvl = 20030;
        lv.flip = 20030;
        const auto m = best_magnet_target(20000, 1, lv, 100);
        EXPECT_DOUBLE_EQ(*m.price, 20030);
        EXPECT_DOUBLE_EQ(m.weight, 5.0);
    }
    {
        // 0.0006 x 20000 is just under 12 in floating point, so a gap of 12 splits.
        BiasInputs lv;
        lv.pdh = 20005;
        lv.onh = 20017;
        EXPECT_DOUBLE_EQ(best_magnet_target(20000, 1, lv, 100).weight, 1.3);
        lv.onh = 20016;
        EXPECT_DOUBLE_EQ(best_magnet_target(20000, 1, lv, 100).weight, 2.6);
    }
    {
        BiasInputs lv;  // 10, 20, 30 above chain into one cluster
        lv.settle = 20010;
        lv.pdh = 20020;
        lv.onh = 20030;
        const auto m = best_magnet_target(20000, 1, lv, 30);
        EXPECT_NEAR(*m.price, 20020, 1e-9);
        EXPECT_NEAR(m.weight, 3.9, 1e-12);
    }
    {
        // At px 2000 the tolerance is its floor of 2 points.
        BiasInputs lv;
        lv.settle = 2001;
        lv.pdh = 2003;
        EXPECT_NEAR(best_magnet_target(2000, 1, lv, 10).weight, 2.6, 1e-12);
        lv.pdh = 2003.5;
        EXPECT_NEAR(best_magnet_target(2000, 1, lv, 10).weight, 1.3, 1e-12);
    }
    {
        // A reversion level without a weight links two clusters but adds nothing.
        BiasInputs lv;
        lv.pdh = 20005;
        lv.rev_ceil = 20015;
        lv.onh = 20025;
        const auto m = best_magnet_target(20000, 1, lv, 100);
        EXPECT_NEAR(m.weight, 2.6, 1e-12);
        EXPECT_NEAR(*m.price, 20015, 1e-9);
        BiasInputs alone;
        alone.rev_ceil = 20015;
        EXPECT_FALSE(best_magnet_target(20000, 1, alone, 100).price) << "a weightless cluster is dropped";
        alone.rev_ceil_w = 2.0;
        EXPECT_DOUBLE_EQ(best_magnet_target(20000, 1, alone, 100).weight, 1.0);
    }
    {
        // A heavy far cluster beats a light near one: 3 e^-1 = 1.10 against 1 e^-0.1 = 0.90.
        BiasInputs lv;
        lv.hvl = 20050;     // one decay length (L = 50)
        lv.wk_open = 20005;  // a tenth of it
        const auto m = best_magnet_target(20000, 1, lv, 100);
        EXPECT_DOUBLE_EQ(*m.price, 20050);
        EXPECT_DOUBLE_EQ(m.weight, 3.0);
    }
}

TEST(MarketBias, EmptyRecordGivesNeutralReadingWithTheNineStandingVotes) {
    const auto r = market_bias(20000, BiasInputs{});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->dir, 1);
    EXPECT_EQ(r->score, 0.0);
    EXPECT_EQ(r->conviction, 0.0);
    EXPECT_FALSE(r->target);
    const char* names[] = {"gravity", "gex_tilt", "flow", "tape", "obi", "trend", "drift", "macro", "rel_str"};
    ASSERT_EQ(r->parts.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(r->parts[i].first, names[i]);
        EXPECT_EQ(r->parts[i].second, 0.0);
    }
}

BiasInputs worked_record(const char* regime) {
    BiasInputs lv;
    lv.em_scalp = 20;
    lv.regime = regime;
    lv.gravity = 15;        // 15 / 30 = 0.5
    lv.gex_tilt = 0.25;     // 0.5
    lv.cvd = 600;           // 0.6 x 0.5
    lv.flow_lean = -0.5;    // 0.4 x -1
    lv.tape_bignet = 10;    // capped at 1
    lv.obi = -0.1;          // -0.2
    lv.trend = 12;          // 12 / 24 = 0.5
    lv.drift60 = -30;       // -30 / 60 = -0.5
    lv.rvol = 2.0;          // multiplier capped at 1.25
    return lv;
}

TEST(MarketBias, WorkedCasesByGammaRegime) {
    // Negative gamma: trend and drift count as continuation.
    const auto neg = market_bias(20000, worked_record("NEGATIVE"));
    ASSERT_TRUE(neg);
    const double neg_num = 0.5 * 1.4 + 0.5 * 0.8 - 0.1 * 1.0 + 1.0 * 1.2 - 0.2 * 0.8 + 0.5 * 1.2 - 0.5 * 0.7;
    EXPECT_NEAR(neg->score, neg_num / 8.6, 1e-12);
    EXPECT_EQ(neg->dir, 1);
    EXPECT_NEAR(neg->conviction, neg_num / 8.6 * 1.25, 1e-12);

    // Positive gamma: damped reversion, and the VWAP-reversion vote appears. The VWAP below the
    // price is also the downward magnet (weight 2.0): a magnet vote of -0.5.
    BiasInputs pos_lv = worked_record("positive");
    pos_lv.vwap = 19990;  // px 10 above: -clip(10, 20) = -0.5
    const auto pos = market_bias(20000, pos_lv);
    ASSERT_TRUE(pos);
    const double pos_num =
        0.5 * 1.4 + 0.5 * 0.8 - 0.1 + 1.2 - 0.16 - 0.3 * 1.2 + 0.3 * 0.7 - 0.5 * 0.8 - 0.5 * 1.1;
    EXPECT_NEAR(pos->score, pos_num / 10.5, 1e-12);
    ASSERT_EQ(pos->parts.size(), 11u);
    EXPECT_EQ(pos->parts[7].first, "vwap_rev");
    EXPECT_EQ(pos->parts[10].first, "magnet");
    EXPECT_EQ(pos->dir, 1);
    EXPECT_FALSE(pos->target) << "the only magnet lies below";

    // The same VWAP in negative gamma casts no reversion vote.
    BiasInputs neg_lv = worked_record("NEGATIVE");
    neg_lv.vwap = 19990;
    EXPECT_TRUE(std::isnan(part(*market_bias(20000, neg_lv), "vwap_rev")));
}

TEST(MarketBias, ConditionalVotesAndScale) {
    {
        BiasInputs lv;  // em 1.5 is used as is; 0.8, 0 and missing fall back to 60
        lv.gravity = 1.125;
        lv.em_scalp = 1.5;
        EXPECT_DOUBLE_EQ(market_bias(0, lv)->parts[0].second, 0.5);
        for (double em : {0.8, 0.0}) {
            lv.em_scalp = em;
            EXPECT_DOUBLE_EQ(market_bias(0, lv)->parts[0].second, 1.125 / 90.0);
        }
    }
    {
        BiasInputs lv;  // both icebergs: a vote of 0 that still weighs
        lv.iceberg_bid = 19990;
        lv.iceberg_ask = 20010;
        lv.gravity = 90;
        const auto r = market_bias(20000, lv);
        EXPECT_EQ(r->parts[5].first, "iceberg");
        EXPECT_EQ(r->parts[5].second, 0.0);
        EXPECT_NEAR(r->score, 1.4 / 9.1, 1e-12);
    }
    {
        BiasInputs lv;  // walls crossed or equal: no wall vote
        lv.near_cw = 20000;
        lv.near_pw = 20000;
        EXPECT_EQ(market_bias(20010, lv)->parts.size(), 9u);
        lv.near_cw = 20100;
        lv.near_pw = 19900;  // px 50 above the middle of a 200 band: P = 0.5, reversion -0.3
        EXPECT_DOUBLE_EQ(part(*market_bias(20050, lv), "wall"), -0.3);
        lv.regime = "NEGATIVE";
        EXPECT_DOUBLE_EQ(part(*market_bias(20050, lv), "wall"), 0.3);
    }
    {
        BiasInputs lv;  // HVL pin scaled by pin strength; absorption
        lv.hvl = 20030;
        lv.pin_strength = 0.25;
        lv.absorb_side = -1;
        const auto r = market_bias(20000, lv);
        EXPECT_EQ(r->parts[2].first, "hvl_pin");
        EXPECT_DOUBLE_EQ(r->parts[2].second, 0.5 * 0.5);
        EXPECT_EQ(r->parts[6].first, "absorb");
        EXPECT_DOUBLE_EQ(r->parts[6].second, -0.7);
    }
    {
        // rvol 0.3 uses 0.6, missing or 0 uses 1.0.
        BiasInputs lv;
        lv.gravity = 90;
        lv.rvol = 0.3;
        EXPECT_NEAR(market_bias(0, lv)->conviction, 1.4 / 8.6 * 0.6, 1e-12);
        lv.rvol = 0.0;
        EXPECT_NEAR(market_bias(0, lv)->conviction, 1.4 / 8.6, 1e-12);
    }
}

TEST(MarketBias, MagnetVoteAndTarget) {
    {
        // Equal magnets both ways: a recorded vote of 0, score 0, so dir +1 and the upward target.
        BiasInputs lv;
        lv.call_wall = 20050;
        lv.put_wall = 19950;
        const auto r = market_bias(20000, lv);
        EXPECT_EQ(r->parts.back().first, "magnet");
        EXPECT_EQ(r->parts.back().second, 0.0);
        EXPECT_EQ(r->dir, 1);
        EXPECT_DOUBLE_EQ(*r->target, 20050);
    }
    {
        // A downward magnet alone while the score is up: no target.
        BiasInputs lv;
        lv.put_wall = 19950;
        lv.gravity = 90;
        const auto r = market_bias(20000, lv);
        EXPECT_DOUBLE_EQ(r->parts.back().second, -2.5 / 4.0);
        EXPECT_EQ(r->dir, 1);
        EXPECT_FALSE(r->target);
    }
}

// Regression: a not-a-number reading used to scale to a full +1 vote.
TEST(MarketBias, NotANumberReadingCastsNoVote) {
    BiasInputs lv;
    lv.gravity = NaN;
    lv.trend = NaN;
    lv.hvl = NaN;
    lv.absorb_side = NaN;
    lv.em_scalp = NaN;
    lv.rvol = NaN;
    lv.tape_bignet = 5;  // one real vote
    const auto r = market_bias(20000, lv);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->parts.size(), 9u) << "no hvl_pin or absorb vote from NaN";
    EXPECT_EQ(r->parts[0].second, 0.0);
    EXPECT_EQ(r->parts[5].second, 0.0);
    EXPECT_NEAR(r->score, 1.2 / 8.6, 1e-12);
    EXPECT_NEAR(r->conviction, 1.2 / 8.6, 1e-12);
    // A NaN price gives neutral offsets, not full votes.
    BiasInputs v;
    v.regime = "POSITIVE";
    v.vwap = 20000;
    const auto p = market_bias(NaN, v);
    ASSERT_TRUE(p);
    EXPECT_EQ(part(*p, "vwap_rev"), 0.0);
}

}  // namespace

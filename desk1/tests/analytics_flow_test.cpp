// Sweeps, hedging pressure and the market-bias copy.
#include <gtest/gtest.h>

#include <stdexcept>

#include "desk1/tests/analytics_fixture.h"

namespace analytics_test {
namespace {

using bridge_feed::HedgingPressure;
using bridge_feed::PrintTuple;

// Tests the sweep finder on its own, then the flow reads and the bias vote as a full pass writes
// them. The helper here builds prints 0.1 s apart, all of one size, from price and side pairs.
// FlowRig feeds such prints and a scripted pressure reading into a rebuilt analytics object and
// counts the print reads. Passes stepped on the fake clock then show when the bridge is read
// again, what stays cached and what a throwing read leaves behind. The bias test recomputes the
// vote from the finished record and compares.
std::vector<PrintTuple> run(std::vector<std::pair<double, int>> px_side, double size_each) {
    std::vector<PrintTuple> out;
    double t = 0.0;
    for (const auto& [px, side] : px_side) out.push_back(PrintTuple{t += 0.1, px, size_each, side});
    return out;
}

TEST(AnalyticsSweep, FindsOnlyOneSidedRangeBreakingFlow) {
    struct Case {
        const char* what;
        std::vector<PrintTuple> prints;
        std::optional<Sweep> want;
    };
    // The first two cases both trade 500 in total, so only the print count of five against six
    // separates them. At the limits, 6 × 15 = 90 over a span of 107 - 100 = 7 still counts, while
    // 6 × 14.99 = 89.94 does not. The fourth case has size and range enough, but buying that ends
    // at 119 after starting at 120 is no sweep.
    const std::vector<Case> cases = {
        {"five prints never sweep", run({{100, 1}, {105, 1}, {110, 1}, {115, 1}, {120, 1}}, 100.0), std::nullopt},
        {"six prints of the same flow do",
         run({{100, 1}, {104, 1}, {108, 1}, {112, 1}, {116, 1}, {120, 1}}, 500.0 / 6.0), Sweep{1, 500.0}},
        {"size and span exactly met", run({{100, 1}, {101, 1}, {102, 1}, {103, 1}, {105, 1}, {107, 1}}, 15.0),
         Sweep{1, 90.0}},
        {"buying into a lower last price",
         run({{120, 1}, {100, 1}, {130, 1}, {110, 1}, {105, 1}, {119, 1}}, 100.0), std::nullopt},
        {"a round trip", run({{100, 1}, {105, 1}, {110, 1}, {105, 1}, {102, 1}, {100, 1}}, 100.0), std::nullopt},
        {"selling", run({{120, -1}, {118, -1}, {115, -1}, {112, -1}, {110, -1}, {100, -1}}, 20.0), Sweep{-1, 120.0}},
        {"size one short", run({{100, 1}, {101, 1}, {102, 1}, {103, 1}, {105, 1}, {107, 1}}, 14.99), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto got = find_sweep(c.prints, 90.0, 7.0);
        // A fatal check, because the lines below read c.want whenever got holds a value.
        ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
        if (got) {
            EXPECT_EQ(got->dir, c.want->dir) << c.what;
            EXPECT_NEAR(got->size, c.want->size, 1e-9) << c.what;
        }
    }
}

struct FlowRig : Rig {
    explicit FlowRig(std::string source = "quantower") : Rig(std::move(source)) {
        // The bridge reads are part of the config, so the analytics object is built anew around
        // the changed copy. The lambdas capture this and tie it to this rig.
        AnalyticsConfig cfg = ana->config();
        cfg.bridge.recent_prints = [this](double s) {
            EXPECT_DOUBLE_EQ(s, 3.0);
            ++print_calls;
            return prints;
        };
        cfg.bridge.opt_flow = [this](double w) {
            EXPECT_DOUBLE_EQ(w, 300.0);
            // Raised in the pressure read, which comes after the prints, so a test can see what a
            // half-finished flow section leaves in the record.
            if (tide_throws) throw std::runtime_error("down");
            return tide;
        };
        ana = std::make_unique<Analytics>(std::move(cfg));
    }
    std::vector<PrintTuple> prints;
    std::optional<HedgingPressure> tide;
    bool tide_throws = false;
    int print_calls = 0;
};

TEST(AnalyticsFlow, HedgingPressureAndItsCache) {
    FlowRig r;
    // Six buys of 20 give a size of 120 over a 20 point range.
    r.prints = run({{100, 1}, {104, 1}, {108, 1}, {112, 1}, {116, 1}, {120, 1}}, 20.0);
    r.tide = HedgingPressure{0.0, 3, 1.0};
    r.pass();
    EXPECT_EQ(r.last->sweep.opt(), 1);
    EXPECT_DOUBLE_EQ(*r.last->sweep_sz, 120.0);
    EXPECT_EQ(r.last->tide_net.opt(), 0.0) << "a zero reading is a reading";
    EXPECT_EQ(r.last->tide_n.opt(), 3);
    ASSERT_TRUE(r.ana->_nq_tide_cache);
    EXPECT_DOUBLE_EQ(r.ana->_nq_tide_cache->net_delta, 0.0);
    // The cache time is kept to tell a renewed reading from an old one that was merely left in
    // place.
    const double stamp = r.ana->_nq_tide_cache->t;

    r.clock.advance(0.1);
    r.pass();
    EXPECT_EQ(r.print_calls, 1) << "0.25 s apart at least";
    EXPECT_FALSE(r.last->sweep.present());
    EXPECT_FALSE(r.last->tide_n.present());
    EXPECT_EQ(r.last->tide_net.opt(), 0.0) << "the ES rows repeat the cached reading";

    // 0.1 + 0.15 s reaches the 0.25 s spacing, so the prints are read again. The pressure reading
    // is now missing, which must neither clear the cache nor renew its time.
    r.clock.advance(0.15);
    r.tide.reset();
    r.pass();
    EXPECT_EQ(r.print_calls, 2);
    EXPECT_FALSE(r.last->tide_n.present());
    EXPECT_DOUBLE_EQ(r.ana->_nq_tide_cache->t, stamp) << "an empty reading keeps the cache";

    r.clock.advance(0.3);
    r.tide = HedgingPressure{-40.0, 7, 0.5};
    // The -40 set above must not reach the record or the cache, since the read throws before
    // returning it.
    r.tide_throws = true;
    r.pass();
    EXPECT_TRUE(r.last->sweep.present()) << "keys before the error stay";
    EXPECT_FALSE(r.last->tide_n.present());
    EXPECT_DOUBLE_EQ(r.ana->_nq_tide_cache->t, stamp);
}

TEST(AnalyticsFlow, OtherSourcesNeverRunIt) {
    FlowRig r("live");
    r.prints = run({{100, 1}, {104, 1}, {108, 1}, {112, 1}, {116, 1}, {120, 1}}, 20.0);
    r.tide = HedgingPressure{5.0, 1, 1.0};
    r.pass();
    EXPECT_EQ(r.print_calls, 0);
    // With another source the section is skipped before it stamps its check time, so even that
    // stays unset.
    EXPECT_FALSE(r.ana->_flow_chk_t);
    EXPECT_FALSE(r.last->sweep.present());
    EXPECT_FALSE(r.ana->_nq_tide_cache);
    EXPECT_TRUE(r.last->tide_net.empty()) << "created empty by the ES rows";
}

TEST(AnalyticsBias, CopiesTheVoteOnTheRecordSoFar) {
    Rig empty;
    // Levels with an empty regime and a zero hvl leave the vote little more than the bars' trend.
    auto bare = std::make_shared<GammaLevels>();
    bare->regime = "";
    bare->hvl = 0.0;
    empty.levels = bare;
    empty.pass();
    ASSERT_TRUE(empty.last->mkt_bias.present()) << "the trend vote always scores";
    EXPECT_TRUE(empty.last->mkt_bias_tgt.empty()) << "no magnet: the target is written empty";

    Rig r;
    auto lv = std::make_shared<GammaLevels>(*r.levels);
    lv->regime = "NEGATIVE";
    lv->gex_tilt = 0.4;
    lv->gravity = 0.3;
    r.levels = lv;
    // Closes climb 2 points a bar from 20000 to 20118, and the pass at 20150 lies above them all.
    r.ohlc = make_bars(60, [](std::size_t i) { return 20000.0 + 2.0 * static_cast<double>(i); },
                       [](std::size_t) { return 100.0; });
    r.pass(20150.0);
    // The inputs are taken from the finished record. The match holds only while no later step of
    // the pass changes a field that the vote has read.
    const auto want = market_bias(20150.0, bias_inputs(*r.last));
    ASSERT_TRUE(want);
    EXPECT_DOUBLE_EQ(*r.last->mkt_bias, want->score);
    EXPECT_EQ(*r.last->mkt_bias_dir, want->dir);
    EXPECT_DOUBLE_EQ(*r.last->mkt_bias_conv, want->conviction);
    // The key has to be written even when the vote has no target, so presence and value are
    // checked apart.
    EXPECT_TRUE(r.last->mkt_bias_tgt.present());
    EXPECT_EQ(r.last->mkt_bias_tgt.opt(), want->target);
    EXPECT_EQ(r.last->mkt_bias_parts.opt(), std::optional<NamedNumbers>(want->parts));
    EXPECT_FALSE(bias_inputs(*r.last).smt) << "smt comes after the vote";
    EXPECT_EQ(bias_inputs(*r.last).trend, r.last->trend.opt());
}

}  // namespace
}  // namespace analytics_test

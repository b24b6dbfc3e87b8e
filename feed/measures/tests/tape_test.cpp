#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "feed/measures/measures.h"

using bridge_feed::TapeStats;
using bridge_feed::measures::baseline_walk;
using bridge_feed::PrintTuple;
using bridge_feed::measures::recent_walk;
using bridge_feed::measures::tape_footprint;

namespace {

constexpr double KEEP = 2700.0;
constexpr double NOW = 1'700'000'000.0;

std::vector<double> times(const std::vector<PrintTuple>& v) {
    std::vector<double> out;
    for (const auto& p : v) out.push_back(p.t);
    return out;
}

TEST(RecentPrints, WindowEdgesAndWholeTape) {
    std::deque<PrintTuple> tape;
    EXPECT_TRUE(recent_walk(tape, 3.0, NOW, KEEP).empty());
    // A tape that paused: prints an hour old are still on it until the next print trims them.
    tape.push_back({NOW - 3600.0, 1, 1, 1});
    tape.push_back({NOW - 2645.5, 1, 1, 1});
    tape.push_back({NOW - 3.0001, 1, 1, 1});
    tape.push_back({NOW - 3.0, 1, 1, 1});
    tape.push_back({NOW - 1.0, 1, 1, -1});
    EXPECT_EQ(times(recent_walk(tape, 3.0, NOW, KEEP)), (std::vector<double>{NOW - 3.0, NOW - 1.0}));
    EXPECT_EQ(recent_walk(tape, 2700.0, NOW, KEEP).size(), 5u);
    EXPECT_EQ(recent_walk(tape, 2646.0, NOW, KEEP).size(), 5u);
    EXPECT_EQ(recent_walk(tape, 2645.0, NOW, KEEP).size(), 3u);
    EXPECT_TRUE(recent_walk(tape, 0.0, NOW, KEEP).empty());
    EXPECT_TRUE(recent_walk(tape, -5.0, NOW, KEEP).empty());
    tape.push_back({NOW, 1, 1, 1});
    EXPECT_EQ(times(recent_walk(tape, 0.0, NOW, KEEP)), (std::vector<double>{NOW}));
}

TEST(TapeStats, BaselineCutIsInclusiveAndNeedsSixtyPrints) {
    std::deque<PrintTuple> tape;
    tape.push_back({NOW - 900.5, 1, 1, 1});
    for (int i = 0; i < 59; ++i) tape.push_back({NOW - 900.0 + i, 1, 1, 1});
    auto base = baseline_walk(tape, NOW);
    ASSERT_EQ(base.size(), 59u);
    EXPECT_DOUBLE_EQ(base.front().t, NOW - 900.0);
    EXPECT_FALSE(tape_footprint(base, 60));
    tape.push_back({NOW - 1.0, 1, 1, 1});
    base = baseline_walk(tape, NOW);
    EXPECT_TRUE(tape_footprint(base, 60));
}

TEST(TapeStats, LargePrintThresholdIsThe95thPercentileFlooredAtTen) {
    // Sizes 1..60 one second apart, alternating sides: position 57 of the sorted sizes is 58.
    std::vector<PrintTuple> base;
    for (int i = 1; i <= 60; ++i) base.push_back({NOW - 60.0 + i, 1, double(i), i % 2 ? 1 : -1});
    auto s = tape_footprint(base, 60);
    ASSERT_TRUE(s);
    EXPECT_DOUBLE_EQ(s->big_thr, 58.0);
    EXPECT_EQ(s->big_net, -1 + 1 - 1);  // 58, 59, 60 lots
    EXPECT_EQ(s->n_prints, 60);
    EXPECT_DOUBLE_EQ(s->all_vol, 1830.0);
    EXPECT_DOUBLE_EQ(s->all_net, -30.0);

    for (auto& p : base) p.size = 9.0;
    s = tape_footprint(base, 60);
    EXPECT_DOUBLE_EQ(s->big_thr, 10.0);
    EXPECT_EQ(s->big_net, 0);
}

TEST(TapeStats, WindowHangsFromTheNewestPrintInclusive) {
    std::vector<PrintTuple> base;
    for (int i = 0; i < 60; ++i) base.push_back({NOW - 600.0 + i, 1, 2, 1});
    base.push_back({NOW - 300.0, 1, 4, -1});
    base.push_back({NOW - 240.0, 1, 3, 1});
    // Newest print is 240 s old: a 60 s window still finds exactly the print at 300.
    auto s = tape_footprint(base, 60);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->n_prints, 2);
    EXPECT_DOUBLE_EQ(s->all_net, -1.0);
    EXPECT_DOUBLE_EQ(s->all_vol, 7.0);
}

TEST(TapeStats, RateZAgainstThePoissonBaseline) {
    // Sixty prints in one second: span floors at 1 s, so the baseline rate is 60 per second.
    std::vector<PrintTuple> base(60, PrintTuple{NOW, 1, 1, 1});
    auto s = tape_footprint(base, 60);
    ASSERT_TRUE(s);
    // rec_rate 1/s; D = sqrt(60 / 60) = 1.
    EXPECT_DOUBLE_EQ(s->rate_z, 1.0 - 60.0);
    // Window 0 counts the prints at the newest print's time and divides by 1 s.
    base.insert(base.begin(), PrintTuple{NOW - 1.0, 1, 1, 1});
    s = tape_footprint(base, 0);
    EXPECT_EQ(s->n_prints, 60);
    EXPECT_DOUBLE_EQ(s->rate_z, (60.0 - 61.0) / std::sqrt(61.0));
}

}  // namespace

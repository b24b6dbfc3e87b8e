#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "feed/measures/measures.h"

using bridge_feed::measures::bar_flow;
using bridge_feed::measures::bar_flow_series;
using bridge_feed::BarRow;
using bridge_feed::measures::copy_tail;
using bridge_feed::measures::flow_rows_needed;
using bridge_feed::measures::flow_series_rows_needed;

namespace {

BarRow bar(double v, double range, double bv, double sv, double t = 60.0) {
    return BarRow{100.0, 100.0 + range, 100.0, 100.0, v, bv, sv, t};
}

// What the client does: copy the tail the window needs, then compute on the copy.
std::optional<bridge_feed::BarFlow> flow_of(const std::vector<BarRow>& store, int window) {
    const auto rows = copy_tail(store, flow_rows_needed(window));
    return bar_flow(rows, window);
}
bridge_feed::FlowSeries series_of(const std::vector<BarRow>& store, int window) {
    const auto rows = copy_tail(store, flow_series_rows_needed(window));
    return bar_flow_series(rows);
}

TEST(BarFlow, NeedsFiveCompletedBarsAndAWindowOfFour) {
    std::vector<BarRow> store;
    EXPECT_FALSE(flow_of(store, 30));
    EXPECT_TRUE(series_of(store, 240).empty());
    for (int i = 0; i < 5; ++i) store.push_back(bar(10, 1, 6, 4));
    EXPECT_FALSE(flow_of(store, 30)) << "five rows are four completed bars and the forming one";
    store.push_back(bar(10, 1, 6, 4));
    auto f = flow_of(store, 30);
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(f->cvd, 10.0);  // five completed bars of +2
    EXPECT_DOUBLE_EQ(f->delta, 2.0);
    EXPECT_DOUBLE_EQ(f->buyfrac, 0.6);
    EXPECT_DOUBLE_EQ(f->vol, 10.0);
    for (int i = 0; i < 100; ++i) store.push_back(bar(10, 1, 6, 4));
    EXPECT_FALSE(flow_of(store, 3));
    EXPECT_TRUE(flow_of(store, 4));
}

TEST(BarFlow, FormingBarNeverCountsAndCvdSumsExactlyTheWindow) {
    std::vector<BarRow> store;
    for (int i = 0; i < 100; ++i) store.push_back(bar(10, 1, i, 0));  // bar i has delta i
    auto f = flow_of(store, 30);
    ASSERT_TRUE(f);
    // Completed bars 69..98 (bar 99 is forming).
    double want = 0;
    for (int i = 69; i <= 98; ++i) want += i;
    EXPECT_DOUBLE_EQ(f->cvd, want);
    EXPECT_DOUBLE_EQ(f->delta, 98.0);

    store.back() = bar(5000, 40, 0, 3000);
    EXPECT_EQ(flow_of(store, 30), f);
    const auto s = series_of(store, 30);
    store.back() = bar(1, 1, 1, 1);
    EXPECT_EQ(series_of(store, 30), s);
}

TEST(BarFlow, EmptyLastBarGivesEvenBuyFraction) {
    std::vector<BarRow> store(5, bar(10, 1, 6, 4));
    store.push_back(bar(0, 1, 0, 0));
    store.push_back(bar(10, 1, 6, 4));  // forming
    auto f = flow_of(store, 30);
    ASSERT_TRUE(f);
    EXPECT_DOUBLE_EQ(f->buyfrac, 0.5);
    EXPECT_DOUBLE_EQ(f->delta, 0.0);
    EXPECT_FALSE(f->absorb);
}

TEST(BarFlow, AbsorptionNeedsStrictlyHeavyVolumeAndStrictlyNarrowRange) {
    // Four bars of volume 7 and range 10.75 before the last completed bar; the means include
    // the last bar: volume 12 gives a mean of 8 (12 is exactly 1.5x), range 7 a mean of 10
    // (7 is exactly 0.7x).
    struct Case {
        double v, range;
        bool absorb;
    } cases[] = {
        {12.0, 6.0, false},  // volume exactly 1.5x the mean
        {12.5, 6.0, true},
        {12.5, 7.0, false},  // range exactly 0.7x the mean
        {0.0, 0.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "v=" << c.v << " range=" << c.range);
        std::vector<BarRow> store(4, bar(7, 10.75, 4, 3));
        store.insert(store.begin(), bar(1000, 1000, 0, 0));  // oldest copied row only counts toward 6
        store.push_back(bar(c.v, c.range, 1, 1));
        store.push_back(bar(1, 1, 1, 1));
        auto f = flow_of(store, 5);  // copies 7 rows: the filler, 4 bars, the last, the forming
        ASSERT_TRUE(f);
        EXPECT_EQ(f->absorb, c.absorb);
    }
    // All-zero volumes and ranges never absorb.
    std::vector<BarRow> flat(7, bar(0, 0, 0, 0));
    EXPECT_FALSE(flow_of(flat, 30)->absorb);
}

TEST(FlowSeries, CompletedBarsWithOpenTimeOldestFirst) {
    std::vector<BarRow> store = {bar(1, 1, 3, 1, 60), bar(1, 1, 1, 2, 120)};
    EXPECT_TRUE(series_of(store, 240).empty());
    store.push_back(bar(1, 1, 9, 9, 180));
    EXPECT_EQ(series_of(store, 240), (bridge_feed::FlowSeries{{60, 2}, {120, -1}}));

    store = {bar(1, 1, 5, 0, 60), bar(1, 1, 7, 0, 0), bar(1, 1, 1, 0, 180), bar(1, 1, 1, 0, 240)};
    EXPECT_EQ(series_of(store, 240), (bridge_feed::FlowSeries{{60, 5}, {180, 1}}));

    store.clear();
    for (int i = 1; i <= 1000; ++i) store.push_back(bar(1, 1, i, 0, 60.0 * i));
    const auto s = series_of(store, 240);
    ASSERT_EQ(s.size(), 240u);
    EXPECT_EQ(s.front(), (std::pair<double, double>{60.0 * 760, 760}));
    EXPECT_EQ(s.back(), (std::pair<double, double>{60.0 * 999, 999}));
}

}  // namespace

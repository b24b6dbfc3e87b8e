// The structure pass, the display-candle aggregation and the volume axis fit.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "desk1/chart/structure.h"
#include "desk1/settings.h"

namespace {

using namespace gex_glowmap;

struct Row {
    double o, h, l, c, v;
};

// Rows 60 grid units apart from x0 (the gap-free grid).
BarTable bars(const std::vector<Row>& rows, double x0 = 0.0) {
    BarTable t;
    double x = x0;
    for (const Row& r : rows) {
        t.data.insert(t.data.end(), {x, r.o, r.h, r.l, r.c, r.v});
        x += BAR_SEC;
    }
    return t;
}

// Twelve hand-made rows: a doji with a long upper wick at a swing high (row 5), a long lower
// wick at a swing low (row 8), a zero-volume row (2) and the forming bar last.
const std::vector<Row> kTwelve = {
    {100, 101, 99, 100.5, 10},     {100.5, 102, 100, 101.5, 20}, {101.5, 103, 101, 102, 0},
    {102, 102.5, 101, 101.2, 30},  {101.2, 101.5, 100, 100.8, 25}, {101, 106, 100.5, 101, 40},
    {101, 101.8, 100.6, 101.6, 15}, {101.6, 102, 101, 101.4, 12}, {101.4, 101.6, 96, 101.5, 35},
    {101.5, 102.2, 101.2, 102, 18}, {102, 102.5, 101.5, 102.3, 22}, {102.3, 102.8, 102, 102.6, 5},
};

TEST(Structure, NoBarsDrawNothing) {
    EXPECT_FALSE(structure_pass(BarsView{}, 1));
}

TEST(Structure, VwapAndDeviationRunRowByRowOnTheHandFixture) {
    const BarTable t = bars(kTwelve);
    const auto r = structure_pass(t.view(), 1);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->vwap.size(), 12u);
    // By hand: typical prices 100.1667, 101.1667 (w 20), 102 (volume 0 weighs 1).
    const double vw[] = {100.16666666666667, 100.83333333333333, 3127.0 / 31.0};
    const double sd[] = {0.0, std::sqrt(20.0 / 9.0 / 30.0), std::sqrt((20.0 / 9.0 + std::pow(102 - 3127.0 / 31.0, 2)) / 31.0)};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(r->vwap[i], vw[i], 1e-9);
        EXPECT_NEAR(r->bands[0][i] - r->vwap[i], sd[i], 1e-9);
    }
    // The newest row (an independent loop): each row's term taken against its own running VWAP
    // gives 0.80093; against the final VWAP it would be 0.91617.
    EXPECT_NEAR(r->vwap[11], 101.33562231759657, 1e-9);
    const double s11 = 0.8009321568076684;
    const double k[] = {1, -1, 2, -2};
    for (int b = 0; b < 4; ++b) EXPECT_NEAR(r->bands[b][11], r->vwap[11] + k[b] * s11, 1e-9) << b;
    EXPECT_EQ(r->xs.front(), 0.0);
    EXPECT_EQ(r->xs.back(), 660.0);
}

TEST(Structure, MarksAtSwingWicksWithTheirPricesAndOrder) {
    const BarTable t = bars(kTwelve);
    const auto r = structure_pass(t.view(), 1);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->avg, 1.5);  // median of the twelve ranges
    // The doji (body 0) passes the body test; upper marks first, then lower.
    ASSERT_EQ(r->spots.size(), 2u);
    EXPECT_TRUE(r->spots[0].upper);
    EXPECT_EQ(r->spots[0].x, 300.0);
    EXPECT_DOUBLE_EQ(r->spots[0].y, 106 + 0.3 * 1.5);
    EXPECT_FALSE(r->spots[1].upper);
    EXPECT_EQ(r->spots[1].x, 480.0);
    EXPECT_DOUBLE_EQ(r->spots[1].y, 96 - 0.3 * 1.5);
    EXPECT_EQ(r->rprices, (std::vector<double>{106, 96}));
}

TEST(Structure, AvgIsTheMeanUpToEightRowsThenTheMedian) {
    std::vector<Row> rows(kTwelve.begin(), kTwelve.begin() + 8);
    EXPECT_DOUBLE_EQ(structure_pass(bars(rows).view(), 1)->avg, 16.7 / 8);
    rows.push_back(kTwelve[8]);
    EXPECT_DOUBLE_EQ(structure_pass(bars(rows).view(), 1)->avg, 2.0);
    // Flat bars: the floor.
    EXPECT_DOUBLE_EQ(structure_pass(bars({{5, 5, 5, 5, 1}}).view(), 1)->avg, 1e-9);
}

TEST(Structure, NewestBarIsMarkedUntilAHigherHighFollows) {
    std::vector<Row> rows(10, Row{100, 100.5, 99.5, 100, 10});
    rows.push_back({100, 103, 99.9, 100.1, 10});
    auto r = structure_pass(bars(rows).view(), 1);
    ASSERT_EQ(r->spots.size(), 1u);
    EXPECT_EQ(r->spots[0].x, 600.0);

    rows.push_back({100.1, 104, 100, 100.2, 10});
    r = structure_pass(bars(rows).view(), 1);
    ASSERT_EQ(r->spots.size(), 1u);
    EXPECT_EQ(r->spots[0].x, 660.0) << "the earlier bar is no longer a swing high";
    EXPECT_EQ(r->rprices, (std::vector<double>{104}));
}

TEST(Structure, EqualHighsTwoRowsApartAreBothMarked) {
    std::vector<Row> rows(9, Row{100, 100.5, 99.5, 100, 10});
    rows[3] = {100, 103, 99.9, 100.1, 10};
    rows[5] = {100, 103, 99.9, 100.1, 10};
    const auto r = structure_pass(bars(rows).view(), 1);
    ASSERT_EQ(r->spots.size(), 2u);
    EXPECT_EQ(r->rprices, (std::vector<double>{103, 103}));
}

TEST(Structure, SpikeColourNeedsMoreThanThreeTimesTheEarlierBaseline) {
    struct Case {
        std::vector<Row> rows;
        std::vector<VolTone> tones;
    };
    const Case cases[] = {
        // One candle: its baseline is its own volume, never a spike.
        {{{100, 101, 99, 100.5, 500}}, {VolTone::up}},
        {{{100, 101, 99, 99.5, 10}, {100, 101, 99, 100, 30}}, {VolTone::down, VolTone::up}},  // exactly 3x
        {{{100, 101, 99, 99.5, 10}, {100, 101, 99, 99, 30.001}}, {VolTone::down, VolTone::spike}},
        // The baseline moves by 2/61 per candle: 10, then 10 + (40 - 10) * 2/61 = 10.984.
        {{{100, 101, 99, 99, 10}, {100, 101, 99, 99, 40}, {100, 101, 99, 99, 33.0}},
         {VolTone::down, VolTone::spike, VolTone::spike}},
        {{{100, 101, 99, 99, 10}, {100, 101, 99, 99, 40}, {100, 101, 99, 99, 32.95}},
         {VolTone::down, VolTone::spike, VolTone::down}},
        // A zero baseline never makes a spike.
        {{{100, 101, 99, 99, 0}, {100, 101, 99, 101, 5}}, {VolTone::down, VolTone::up}},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        const auto r = structure_pass(bars(cases[i].rows).view(), 1);
        EXPECT_EQ(r->tone, cases[i].tones);
    }
    EXPECT_DOUBLE_EQ(structure_pass(bars({{100, 101, 99, 100, 1}}).view(), 1)->vol_width, 42.0);
}

TEST(Structure, FiveMinuteVolumeBarsOverOneMinuteVwap) {
    const auto r = structure_pass(bars(kTwelve).view(), 5);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->vol.x, (std::vector<double>{240, 540, 660}));  // each group's last minute
    EXPECT_EQ(r->vol.v, (std::vector<double>{85, 120, 27}));
    EXPECT_DOUBLE_EQ(r->vol_width, 0.7 * 210);  // median of the spacings 300 and 120
    EXPECT_EQ(r->vwap.size(), 12u);
    EXPECT_EQ(r->spots.size(), 2u);
    EXPECT_EQ(r->spots[0].x, 300.0);
}

TEST(Structure, OnlyTheNewestRowsCountAndGroupsAlignOnTheWholeHistory) {
    std::vector<Row> rows(STRUCT_BARS + 3, Row{100, 101, 99, 100, 1});
    rows[0].v = 1e6;  // outside the working window: no effect on the VWAP or the bars
    rows[3].v = 7;
    rows[4].v = 8;
    const BarTable t = bars(rows);
    const auto r = structure_pass(t.view(), 5);
    ASSERT_EQ(r->xs.size(), static_cast<std::size_t>(STRUCT_BARS));
    EXPECT_EQ(r->xs.front(), 3 * 60.0);
    // Rows 3 and 4 close the history's group 0..4: a short first candle.
    EXPECT_EQ(r->vol.v.front(), 15.0);
    EXPECT_EQ(r->vol.x.front(), 4 * 60.0);
    EXPECT_EQ(r->vol.v[1], 5.0);
    EXPECT_DOUBLE_EQ(r->vwap.back(), 100.0);
}

TEST(TfAgg, TimeframeOneOrFewRowsKeepTheTail) {
    const BarTable t = bars({{1, 2, 0, 1, 5}});
    EXPECT_EQ(tf_agg(t.view(), 0, 5).data, t.data);
    const BarTable two = bars({{1, 2, 0, 1, 5}, {1, 3, 0.5, 2, 6}});
    EXPECT_EQ(tf_agg(two.view(), 0, 1).data, two.data);
    EXPECT_EQ(tf_agg(two.view(), 0, 2).data, (std::vector<double>{60, 1, 3, 0, 2, 11}));
}

TEST(VolFit, TopFromTheVisiblePercentileTheNewestBarsAndTheFloor) {
    struct Case {
        const char* name;
        VolXY vol;
        double lo, hi;
        std::optional<double> top;
    };
    VolXY many;
    for (int i = 0; i < 100; ++i) {
        many.x.push_back(i);
        many.v.push_back(i == 40 ? 4000 : 30);
    }
    const Case cases[] = {
        {"one bar in view", {{0, 10, 11, 12}, {40, 12, 15, 9}}, -1, 5, 50.0},
        {"a spike is cut off", many, 0, 99, 37.5},
        {"quiet view: the floor", {{0, 1, 2, 3, 4}, {4, 4, 4, 5, 3}}, 0, 4, 10.0},
        {"newest bars off screen", {{0, 1, 2, 3, 4}, {20, 20, 900, 850, 1000}}, 0, 1, 1050.0},
        {"bar at each edge counts", {{0, 10, 20}, {0, 100, 1}}, 10, 10, 125.0},
        {"nothing in view", {{0, 1}, {5, 5}}, 2, 3, std::nullopt},
        {"zeros in view", {{0, 1, 2}, {0, 0, 50}}, 0, 1, std::nullopt},
        {"no bars", {}, 0, 1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto top = fit_vol_top(&c.vol, c.lo, c.hi);
        ASSERT_EQ(top.has_value(), c.top.has_value());
        if (top) {
            EXPECT_DOUBLE_EQ(*top, *c.top);
        }
    }
    EXPECT_FALSE(fit_vol_top(nullptr, 0, 1));
}

}  // namespace

// The bar sections: VWAP and range, relative volume, trend, swings, bar order flow, reversion
// levels, minutes to the close, expected move and realised volatility.
#include <cmath>

#include "desk1/tests/analytics_fixture.h"

namespace analytics_test {
namespace {

// Starts a result that already holds the rig's gamma levels, for the tests that call _rev_clock_em
// directly without the step that would fill them.
LiveAnalytics with_levels(const Rig& r) {
    LiveAnalytics lv;
    lv.levels = r.levels;
    return lv;
}

TEST(AnalyticsBars, VwapWindowAndWeights) {
    Rig r;
    // 500 rows: rows before the last 390 are far away and must not count.
    const auto bars = make_bars(500, [](std::size_t i) { return i < 110 ? 1000.0 : 20000.0 + (i % 7); },
                                [](std::size_t i) { return i == 400 ? 0.0 : 100.0; });
    LiveAnalytics lv;
    r.ana->_vwap_range(lv, bars);
    double num = 0.0, den = 0.0;
    // 500 - 390 = 110 is the first row inside the window. The rows before it sit near 1000 instead
    // of 20000, so letting even one in would move the mean far beyond the 1e-9 tolerance.
    for (std::size_t i = 110; i < 500; ++i) {
        const double tp = (bars.at(i, 2) + bars.at(i, 3) + bars.at(i, 4)) / 3.0;
        const double w = i == 400 ? 1.0 : 100.0;  // volume 0 weighs 1
        num += tp * w;
        den += w;
    }
    EXPECT_NEAR(*lv.vwap, num / den, 1e-9);
    double hi = -1e300, lo = 1e300;
    // The range covers the newest 30 rows, 470 to 499, with the last row included, unlike the
    // relative volume below, which leaves the forming bar out.
    for (std::size_t i = 470; i < 500; ++i) {
        hi = std::max(hi, bars.at(i, 2));
        lo = std::min(lo, bars.at(i, 3));
    }
    EXPECT_EQ(*lv.rhi, hi);
    EXPECT_EQ(*lv.rlo, lo);

    // No volume at all: the plain mean of the typical prices.
    const auto novol = make_bars(20, [](std::size_t i) { return 100.0 + static_cast<double>(i); },
                                 [](std::size_t) { return 0.0; });
    LiveAnalytics lv2;
    r.ana->_vwap_range(lv2, novol);
    // Closes run from 100 to 119, so with equal weights the mean is 100 + 19 / 2 = 109.5. Were
    // zero volumes to weigh 0, there would be nothing to divide by.
    EXPECT_NEAR(*lv2.vwap, 109.5, 1e-12);
}

TEST(AnalyticsBars, RelativeVolume) {
    struct Case {
        const char* name;
        std::size_t rows;
        int positive_refs;  // of the 30 reference bars, the newest this many have volume 100
        double last_vol;
        bool present;
        double rvol, rvol_z;
    };
    // 32 rows is the minimum: 30 reference bars, the last completed bar and the forming one. At
    // least 10 references must have volume, and empty ones are left out of the mean, so 150
    // against ten bars of 100 gives 1.5, not 4.5. The references have no spread, so the huge
    // scores show a tiny term in the divisor: 50 / 1e-9 = 5e10 and -100 / 1e-9 = -1e11.
    const std::vector<Case> cases = {
        {"31 rows", 31, 30, 150.0, false, 0, 0},
        {"32 rows, 9 positive", 32, 9, 150.0, false, 0, 0},
        {"32 rows, 10 positive", 32, 10, 150.0, true, 1.5, 5e10},
        {"all zero", 32, 0, 150.0, false, 0, 0},
        {"equal volumes", 40, 30, 150.0, true, 1.5, 5e10},
        {"last bar empty", 40, 30, 0.0, true, 0.0, -1e11},
    };
    Rig r;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t n = c.rows;
        auto bars = make_bars(n, [](std::size_t) { return 100.0; }, [&](std::size_t i) {
            if (i == n - 2) return c.last_vol;
            if (i == n - 1) return 9999.0;  // the forming bar never counts
            // Reference bars are rows n-32 .. n-3; the newest positive_refs of them have volume.
            const std::size_t k = n - i;  // row -k
            return (k >= 3 && k < 3 + static_cast<std::size_t>(c.positive_refs)) ? 100.0 : 0.0;
        });
        LiveAnalytics lv;
        r.ana->_bar_volume_trend(lv, bars);
        EXPECT_EQ(lv.rvol.present(), c.present);
        EXPECT_EQ(lv.rvol_z.present(), c.present);
        if (c.present) {
            EXPECT_DOUBLE_EQ(*lv.rvol, c.rvol);
            // Scores near 1e10 cannot be compared to a fixed small tolerance, so it scales with
            // the expected value: 50 for a score of 5e10.
            EXPECT_NEAR(*lv.rvol_z, c.rvol_z, std::abs(c.rvol_z) * 1e-9);
        }
    }
}

TEST(AnalyticsBars, DirectionTrendDriftAndSwing) {
    Rig r;
    struct Case {
        std::size_t rows;
        bool trend, drift, swing;
    };
    // Each value is tested one row below its threshold and at it: 16 rows for the trend, 62 for
    // the drift and 67 for the swing. A section that lacks rows leaves its own key out without
    // stopping the shorter ones.
    for (const Case c : {Case{15, false, false, false}, Case{16, true, false, false}, Case{61, true, false, false},
                         Case{62, true, true, false}, Case{66, true, true, false}, Case{67, true, true, true}}) {
        SCOPED_TRACE(c.rows);
        const std::size_t n = c.rows;
        auto bars = make_bars(n, [](std::size_t i) { return 100.0 + static_cast<double>(i); },
                              [](std::size_t) { return 10.0; });
        LiveAnalytics lv;
        r.ana->_bar_volume_trend(lv, bars);
        EXPECT_TRUE(lv.bar_up.present());
        EXPECT_EQ(lv.trend.present(), c.trend);
        EXPECT_EQ(lv.drift60.present(), c.drift);
        EXPECT_EQ(lv.swing_hi.present(), c.swing);
        if (c.trend) {
            // The closes rise one point a bar, so 14.0 is a span of 14 bars ending at the last
            // completed one. With 16 rows that is index 14 less index 0, 114 - 100.
            EXPECT_DOUBLE_EQ(*lv.trend, 14.0);
        }
        if (c.drift) {
            // With 62 rows this is index 60 less index 0, 160 - 100. The forming bar at index 61
            // stays out.
            EXPECT_DOUBLE_EQ(*lv.drift60, 60.0);
        }
        if (c.swing) {
            // Rows -66 .. -7: indexes 1 .. 60 of 67; highs close + 1, lows close - 1.
            EXPECT_DOUBLE_EQ(*lv.swing_hi, 100.0 + 60 + 1);
            EXPECT_DOUBLE_EQ(*lv.swing_lo, 100.0 + 1 - 1);
        }
    }
    // Close at the open is up; two rows give no direction.
    LiveAnalytics lv;
    r.ana->_bar_volume_trend(lv, flat_bars(3));
    EXPECT_TRUE(*lv.bar_up);
    LiveAnalytics lv2;
    r.ana->_bar_volume_trend(lv2, flat_bars(2));
    EXPECT_FALSE(lv2.bar_up.present());
}

TEST(AnalyticsBars, OrderFlowOnlyOnTheBridgeSource) {
    for (const char* src : {"quantower", "live"}) {
        SCOPED_TRACE(src);
        Rig r(src);
        // Both sources receive the same eight bars, so missing keys under "live" come from the
        // source check and not from missing data. The eighth bar counts as still forming, which
        // leaves seven deltas of 6 - 4.
        for (int i = 0; i < 8; ++i)
            r.line(R"({"type":"bar","o":10,"h":11,"l":9,"c":10,"v":10,"bv":6,"sv":4,"t":)" + std::to_string(60 * i) + "}");
        r.line(R"({"type":"bars_end"})");
        LiveAnalytics lv;
        r.ana->_bar_volume_trend(lv, flat_bars(20));
        const bool bridge = std::string(src) == "quantower";
        EXPECT_EQ(lv.cvd.present(), bridge);
        EXPECT_EQ(lv.of_absorb.present(), bridge);
        if (bridge) {
            EXPECT_DOUBLE_EQ(*lv.cvd, 14.0);  // 7 completed bars of delta 2
            EXPECT_DOUBLE_EQ(*lv.of_delta, 2.0);
            EXPECT_DOUBLE_EQ(*lv.of_buyfrac, 0.6);
            EXPECT_DOUBLE_EQ(*lv.of_vol, 10.0);
        }
    }
    // A failing flow leaves the keys out and the section goes on.
    Rig r;
    // The lambda copies the config out of the current Analytics, and the assignment destroys that
    // object only after the new one is built. Only the flow callback differs.
    r.ana = std::make_unique<Analytics>([&] {
        auto cfg = r.ana->config();
        cfg.bridge.flow = []() -> std::optional<bridge_feed::BarFlow> { throw std::runtime_error("down"); };
        return cfg;
    }());
    LiveAnalytics lv;
    EXPECT_NO_THROW(r.ana->_bar_volume_trend(lv, flat_bars(20)));
    EXPECT_FALSE(lv.cvd.present());
    EXPECT_TRUE(lv.trend.present());
}

// Turns a New York wall-clock time into an epoch. The zone is dereferenced unchecked, so callers
// must first make sure it loaded.
double ny(int y, int mo, int d, int h, int mi, int s) {
    const auto et = common::TimeZone::new_york();
    return et->epoch_of(common::CivilDate{y, mo, d}, h, mi, s);
}

TEST(AnalyticsBars, MinutesToClose) {
    // Must stay ahead of the case table, whose entries call ny and would dereference an empty
    // zone.
    ASSERT_TRUE(common::TimeZone::new_york());
    struct Case {
        const char* name;
        double epoch;
        std::optional<double> want;  // nullopt: empty
    };
    // Minutes count down to 16:00 and go negative after it, so 20:00 gives -240 and 03:00 gives 13
    // * 60 = 780. The two Mondays after a clock change must still give 390 at 09:30, which a fixed
    // UTC offset would miss by an hour on one of them.
    const std::vector<Case> cases = {
        {"Friday 15:59:30", ny(2026, 12, 18, 15, 59, 30), 0.5},
        {"Friday 16:00", ny(2026, 12, 18, 16, 0, 0), 0.0},
        {"Friday 20:00", ny(2026, 12, 18, 20, 0, 0), -240.0},
        {"Tuesday 03:00", ny(2026, 12, 15, 3, 0, 0), 780.0},
        {"Saturday 10:00", ny(2026, 12, 19, 10, 0, 0), std::nullopt},
        {"Sunday 18:30", ny(2026, 12, 20, 18, 30, 0), std::nullopt},
        {"spring-forward Sunday", ny(2026, 3, 8, 12, 0, 0), std::nullopt},
        {"day after spring forward, 09:30", ny(2026, 3, 9, 9, 30, 0), 390.0},
        {"fall-back Sunday", ny(2026, 11, 1, 12, 0, 0), std::nullopt},
        {"day after fall back, 09:30", ny(2026, 11, 2, 9, 30, 0), 390.0},
    };
    Rig r;
    r.ohlc = flat_bars(20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LiveAnalytics lv = with_levels(r);
        r.ana->_rev_clock_em(lv, 20000.0, c.epoch, r.inputs());
        // A key can be absent, present but empty, or present with a value. Weekends give the
        // middle state, so presence is asserted before the content is compared.
        ASSERT_TRUE(lv.mins_to_close.present());
        EXPECT_EQ(lv.mins_to_close.opt(), c.want);
    }
    // No zone database: absent on every day.
    auto cfg = r.ana->config();
    cfg.et.reset();
    Analytics no_zone(cfg);
    LiveAnalytics lv = with_levels(r);
    // Friday noon would give 240 with a zone, so the absence below can only come from the missing
    // zone.
    no_zone._rev_clock_em(lv, 20000.0, ny(2026, 12, 18, 12, 0, 0), r.inputs());
    EXPECT_FALSE(lv.mins_to_close.present());
}

TEST(AnalyticsBars, ExpectedMoveAndRealisedVolatility) {
    Rig r;
    struct Case {
        const char* name;
        std::optional<double> iv;
        double px;
        BarArray bars;
        bool em, rv;
    };
    auto alternating = make_bars(20, [](std::size_t i) { return i % 2 ? 101.0 : 100.0; }, [](std::size_t) { return 1.0; });
    auto zero_close = alternating;
    // Rows are stored flat with six columns, so this is the close of row 5. A zero close has no
    // usable log return, which must drop rv but leave the expected move alone.
    zero_close.data[5 * 6 + 4] = 0.0;
    const std::vector<Case> cases = {
        {"20 rows", 0.20, 20000.0, alternating, true, true},
        {"a zero close", 0.20, 20000.0, zero_close, true, false},
        {"no iv", std::nullopt, 20000.0, alternating, false, false},
        {"iv 0", 0.0, 20000.0, alternating, false, false},
        {"negative iv", -0.1, 20000.0, alternating, false, false},
        {"px 0", 0.20, 0.0, alternating, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto gl = std::make_shared<GammaLevels>();
        gl->atm_iv = c.iv;
        LiveAnalytics lv;
        lv.levels = gl;
        auto in = r.inputs();
        in.ohlc = &c.bars;
        r.ana->_rev_clock_em(lv, c.px, r.clock.now(), in);
        EXPECT_EQ(lv.em_scalp.present(), c.em);
        EXPECT_EQ(lv.rv.present(), c.rv);
    }

    LiveAnalytics lv = with_levels(r);
    auto in = r.inputs();
    in.ohlc = &alternating;
    r.ana->_rev_clock_em(lv, 20000.0, r.clock.now(), in);
    // 20000 * 0.20 * sqrt(20 / 525600) = 24.674: a 20-minute horizon as a fraction of a year in
    // minutes. For rv below, nine up and nine down returns average zero, so the deviation equals
    // one return only when the divisor is 18; dividing by 17 would come out about 3 percent
    // higher.
    EXPECT_NEAR(*lv.em_scalp, 24.674, 5e-4);
    // 19 closes, 18 returns alternating +-log(1.01).
    EXPECT_NEAR(*lv.rv, std::log(101.0 / 100.0) * std::sqrt(525600.0), 1e-9);

    // Equal closes: zero volatility. 500 rows: only the 31 closes before the forming bar.
    const auto flat = flat_bars(7 + 1);
    in.ohlc = &flat;
    LiveAnalytics lv2 = with_levels(r);
    r.ana->_rev_clock_em(lv2, 20000.0, r.clock.now(), in);
    // Seven completed closes are enough here, and the result is a present 0.0, not an absent key.
    EXPECT_EQ(*lv2.rv, 0.0);
    auto long_bars = make_bars(500, [](std::size_t i) { return i < 468 ? 1.0 + static_cast<double>(i) : 5000.0; },
                               [](std::size_t) { return 1.0; });
    // A forming close of 1 after 5000 would add an enormous return, so including that row could
    // not go unnoticed.
    long_bars.data[499 * 6 + 4] = 1.0;  // the forming bar
    in.ohlc = &long_bars;
    LiveAnalytics lv3 = with_levels(r);
    r.ana->_rev_clock_em(lv3, 20000.0, r.clock.now(), in);
    // Closes of rows 468..498 are equal: rv 0 only if row 467 and the forming row stay out.
    EXPECT_EQ(*lv3.rv, 0.0);
}

TEST(AnalyticsBars, ReversionLevels) {
    Rig r;
    r.ohlc = flat_bars(20);
    RevZones z;
    // Only one side is set. The down zone, above the price, becomes the ceiling, and the floor
    // keys must stay absent instead of reading as zero.
    z.down = RevZone{20050.0, 3.5, "pdh+onh"};
    auto in = r.inputs();
    in.rev_zones = &z;
    LiveAnalytics lv = with_levels(r);
    r.ana->_rev_clock_em(lv, 20000.0, r.clock.now(), in);
    EXPECT_FALSE(lv.rev_floor.present());
    EXPECT_FALSE(lv.rev_floor_w.present());
    EXPECT_EQ(*lv.rev_ceil, 20050.0);
    EXPECT_EQ(*lv.rev_ceil_w, 3.5);

    LiveAnalytics none = with_levels(r);
    r.ana->_rev_clock_em(none, 20000.0, r.clock.now(), r.inputs());
    EXPECT_FALSE(none.rev_ceil.present());
}

}  // namespace
}  // namespace analytics_test

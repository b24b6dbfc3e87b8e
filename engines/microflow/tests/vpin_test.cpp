// VPIN: calibration, the bucket split, the two snapshot forms, the day roll and the saved state.
#include <gtest/gtest.h>

#include <limits>

#include "engines/microflow/tests/support.h"
#include "testing/fake_clock.h"

namespace microflow_test {
namespace {

using microflow::FlowSeries;
using microflow::VPIN;

// Midday Eastern on 1 July 2026.
const double NOW = utc(2026, 7, 1, 16);

// VPIN reads the time and the volume of a bar and nothing else, so the four prices are fixed at
// 1.0.
TimedBar bar(double t, double v) { return {t, 1.0, 1.0, 1.0, 1.0, v}; }

TEST(Vpin, CalibrationFromTheHistoryWindow) {
    struct Row { double window_vol; double want; };
    // The volume is divided by 25 and held at 500 or more: 20000 gives 800, while 10000 would give
    // 400 and is raised to 500. The last two rows are ties: 600.5 goes down to the even 600 and
    // 601.5 goes up to the even 602.
    const Row rows[] = {{20000.0, 800.0}, {10000.0, 500.0}, {15012.5, 600.0}, {15037.5, 602.0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.window_vol);
        VPIN v;
        const double last = NOW - 120.0;
        // The window is 1800 s long and counts back from the last completed bar, not from NOW.
        const double cut = last - 1800.0;
        // Before the window, exactly at its start, inside it, and the forming bar (never used).
        const std::vector<TimedBar> tb = {bar(cut - 60, 99999), bar(cut, r.window_vol - 100.0),
                                          bar(cut + 60, -5.0), bar(last, 100.0), bar(last + 60, 77777)};
        v.feed_bars(tb, {}, NOW);
        EXPECT_EQ(v.V(), r.want);
        // The first feed sizes the buckets and marks the history as used. No bar of it may enter a
        // bucket, and last_t must be the last completed bar, not the forming one.
        EXPECT_TRUE(v.buckets().empty());
        EXPECT_EQ(v.state()->last_t, last);
    }
}

// A same-day record with the given open bucket and closed buckets.
common::JsonDocument saved(std::optional<double> V, double cur_vol, double cur_imb,
                           std::vector<double> buckets, double last_t = NOW - 600.0) {
    // The default last_t lies 600 s before NOW, so bars stamped NOW - 540 count as new. The list
    // of the day's readings stays empty.
    microflow::VpinState st;
    st.day = microflow::et_date_in(NOW, microflow::et_zone());
    st.V = V;
    st.last_t = last_t;
    st.cur_vol = cur_vol;
    st.cur_imb = cur_imb;
    st.buckets = std::move(buckets);
    return round_trip(st);
}

// Starts from an open bucket to check that volume and imbalance are shared out in the same
// proportion.
TEST(Vpin, SplitsABarOverBuckets) {
    VPIN v;
    auto d = saved(1000.0, 800.0, 100.0, {});
    ASSERT_TRUE(v.restore(&d, NOW));
    const double t = NOW - 540.0;
    // The 1500 splits into 200, 1000 and 300. The first part adds 600 * 200 / 1500 = 80 to the
    // saved 100, which closes at 0.18; the second adds 400 and closes at 0.4; the third leaves 300
    // of volume and 120 of imbalance open. The trailing bar of volume 1 is the forming one and is
    // ignored.
    v.feed_bars({bar(t, 1500.0), bar(t + 60, 1)}, FlowSeries{{t, -600.0}}, NOW);
    const auto b = v.buckets();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_NEAR(b[0], 0.18, 1e-12);
    EXPECT_NEAR(b[1], 0.4, 1e-12);
    const auto st = v.state();
    EXPECT_NEAR(st->cur_vol, 300.0, 1e-9);
    EXPECT_NEAR(st->cur_imb, 120.0, 1e-9);

    VPIN w;  // opposite bars do not cancel inside a bucket
    d = saved(1000.0, 0.0, 0.0, {});
    ASSERT_TRUE(w.restore(&d, NOW));
    // The absolute value is taken per bar, before summing: 300 + 300 over 1000 is 0.6, where a
    // signed sum would give 0.
    w.feed_bars({bar(t, 500.0), bar(t + 60, 500.0), bar(t + 120, 1)},
                FlowSeries{{t, 300.0}, {t + 60, -300.0}}, NOW);
    ASSERT_EQ(w.buckets().size(), 1u);
    EXPECT_NEAR(w.buckets()[0], 0.6, 1e-12);
}

TEST(Vpin, WarmingFormUntilTheFifthBucket) {
    VPIN v;
    // Four buckets are one short of the five that a reading needs.
    auto d = saved(1000.0, 0.0, 0.0, {0.1, 0.2, 0.3, 0.4});
    ASSERT_TRUE(v.restore(&d, NOW));
    auto s = v.snapshot();
    EXPECT_TRUE(s.warming());
    EXPECT_EQ(s.n_buckets, 4);
    EXPECT_EQ(keys_of(s), (std::vector<std::string>{"warming", "V", "n_buckets", "fill"}));
    const double t = NOW - 540.0;
    // One pass closes two buckets (0.5 and 0.5) and leaves a quarter filled.
    v.feed_bars({bar(t, 2250.0), bar(t + 60, 1)}, FlowSeries{{t, 1125.0}}, NOW);
    s = v.snapshot();
    EXPECT_FALSE(s.warming());
    EXPECT_EQ(keys_of(s), (std::vector<std::string>{"vpin", "V", "n_buckets", "fill", "pctl"}));
    EXPECT_EQ(s.n_buckets, 6);
    EXPECT_EQ(s.vpin, 0.333);  // (0.1 + 0.2 + 0.3 + 0.4 + 0.5 + 0.5) / 6
    EXPECT_EQ(s.fill, 0.25);
    // The day has a single reading so far, and that gives no percentile.
    EXPECT_FALSE(s.pctl);
    EXPECT_EQ(v.today().size(), 1u);  // one value for the pass
    EXPECT_EQ(v.hist().size(), 1u);
    // The same bars again: last_t already stands at t, so nothing is added. The mean is still
    // refreshed, but 3 s is too soon for another history point.
    v.feed_bars({bar(t, 2250.0), bar(t + 60, 1)}, FlowSeries{{t, 1125.0}}, NOW + 3.0);
    EXPECT_EQ(v.hist().size(), 1u);  // under 5 s since the last point
    EXPECT_EQ(v.today().size(), 1u);  // no bucket closed
}

TEST(Vpin, DayRollThenWarmUp) {
    VPIN v;
    // Five buckets are enough for a reading straight after the restore, so the next feed adds a
    // history point that the roll must then keep.
    auto d = saved(1000.0, 0.0, 0.0, {0.1, 0.2, 0.3, 0.4, 0.5});
    ASSERT_TRUE(v.restore(&d, NOW));
    const double t = NOW - 540.0;
    v.feed_bars({bar(t, 1000.0), bar(t + 60, 1)}, FlowSeries{{t, 100.0}}, NOW);
    ASSERT_EQ(v.hist().size(), 1u);

    const double next_day = utc(2026, 7, 2, 4, 0, 30);  // 00:00:30 Eastern
    const double t2 = next_day - 60.0;
    // The roll runs before the bars are read. The 20000 therefore counts towards sizing the new
    // day's buckets and does not land in the old 1000-sized ones.
    v.feed_bars({bar(t2, 20000.0), bar(t2 + 60, 1)}, FlowSeries{{t2, 10.0}}, next_day);
    auto s = v.snapshot();
    EXPECT_TRUE(s.warming());
    EXPECT_FALSE(s.V);
    EXPECT_EQ(s.n_buckets, 0);
    EXPECT_FALSE(s.fill);
    EXPECT_TRUE(v.today().empty());
    // The roll clears the buckets and the day's readings but leaves the history alone.
    EXPECT_EQ(v.hist().size(), 1u);
    EXPECT_EQ(v.state()->day, (common::CivilDate{2026, 7, 2}));

    // 1800 s after the roll the volume seen since sizes the buckets: 20000 + 5000 -> 1000.
    const double t3 = next_day + 1740.0;
    // One second short of the warm-up: the 5000 is added to the warm-up volume, but no size is set
    // yet.
    v.feed_bars({bar(t3, 5000.0), bar(t3 + 60, 1)}, FlowSeries{{t3, 10.0}}, next_day + 1799.0);
    EXPECT_FALSE(v.V());
    // The repeated bar is skipped, so the volume is not counted twice. Time alone completes the
    // warm-up here: 25000 / 25 = 1000.
    v.feed_bars({bar(t3, 5000.0), bar(t3 + 60, 1)}, FlowSeries{{t3, 10.0}}, next_day + 1800.0);
    EXPECT_EQ(v.V(), 1000.0);
    // Fill is now present and zero: the warm-up volume sized the buckets but did not enter one.
    EXPECT_EQ(v.snapshot().fill, 0.0);
}

// Covers the refusals that come before any number is read (no record, an empty object, another
// day) and then the records that are accepted. A refusal on a new engine must leave state() empty.
TEST(Vpin, RestoreDaysAndBuckets) {
    VPIN v;
    EXPECT_FALSE(v.state());
    EXPECT_FALSE(v.restore(nullptr, NOW));
    auto empty = common::parse_json("{}");
    EXPECT_FALSE(v.restore(&empty, NOW));
    microflow::VpinState other;
    other.day = {2026, 6, 30};
    other.V = 800.0;
    auto d = round_trip(other);
    EXPECT_FALSE(v.restore(&d, NOW));
    EXPECT_FALSE(v.state());

    d = saved(800.0, 10.0, 1.0, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7});
    ASSERT_TRUE(v.restore(&d, NOW));
    // No feed has run yet, so the reading comes from restore itself: the seven buckets average 2.8
    // / 7 = 0.4.
    EXPECT_EQ(v.snapshot().vpin, 0.4);
    EXPECT_EQ(keys(round_trip(*v.state())),
              (std::vector<std::string>{"day", "V", "last_t", "cur_vol", "cur_imb", "buckets", "today"}));

    VPIN w;
    d = saved(800.0, 0.0, 0.0, {0.1, 0.2, 0.3});
    ASSERT_TRUE(w.restore(&d, NOW));
    EXPECT_TRUE(w.snapshot().warming());
    EXPECT_EQ(w.snapshot().n_buckets, 3);

    // Numeric text converts; a null last_t consumes the whole handed history.
    VPIN x;
    const std::string day = common::iso_date(microflow::et_date_in(NOW, microflow::et_zone()));
    // cur_imb and today are left out on purpose, as missing members are accepted. A last_t of 0.0
    // is older than the stamp of any real bar.
    auto text = common::parse_json(R"({"day": ")" + day +
                                   R"(", "V": 1000, "last_t": null, "cur_vol": " 5 ", "buckets": ["0.5"]})");
    ASSERT_TRUE(x.restore(&text, NOW));
    EXPECT_EQ(x.state()->last_t, 0.0);
    EXPECT_EQ(x.state()->cur_vol, 5.0);
    EXPECT_EQ(x.buckets(), std::vector<double>{0.5});
}

// Each body follows a valid day, so the refusal must come from the body itself. V must be a JSON
// number, so "800" is refused although other members accept numeric text. A cur_vol equal to V is
// refused too, because a full bucket would have been closed.
TEST(Vpin, RefusesABadRecordWhole) {
    const std::string day = common::iso_date(microflow::et_date_in(NOW, microflow::et_zone()));
    const char* bodies[] = {
        R"("V": 0)", R"("V": -5)", R"("V": 499.9)", R"("V": "800")", R"("V": NaN)",
        R"("V": 800, "last_t": Infinity)", R"("V": 800, "cur_vol": NaN)", R"("V": 800, "cur_imb": "x")",
        R"("V": 800, "buckets": [0.1, "x"])", R"("V": 800, "today": 3)",
        R"("V": 800, "cur_vol": -1)", R"("V": 800, "cur_vol": 800)", R"("V": null, "cur_vol": 5)",
        // Readings that no bar can produce: a bucket is a share of its volume.
        R"("V": 800, "buckets": [0.1, 1e308])", R"("V": 800, "buckets": [-0.1])", R"("V": 800, "today": [1.5])",
        R"("V": 800, "cur_vol": 10, "cur_imb": 1e308)", R"("V": 800, "cur_imb": -1)", R"("V": 1e308)",
        R"("V": 800, "last_t": 1814400000)",  // a bar stamped a year ahead
    };
    for (const char* body : bodies) {
        SCOPED_TRACE(body);
        VPIN v;
        auto d = common::parse_json(R"({"day": ")" + day + R"(", )" + body + "}");
        EXPECT_FALSE(v.restore(&d, NOW));
        EXPECT_FALSE(v.state());
    }
    // A refused size never reaches the bucket loop: the feed that follows returns.
    VPIN v;
    auto d = common::parse_json(R"({"day": ")" + day + R"(", "V": 0, "last_t": 1})");
    EXPECT_FALSE(v.restore(&d, NOW));
    // The refusal left last_t unset, so this counts as a first feed and calibrates: 100 / 25 = 4,
    // raised to the floor of 500.
    v.feed_bars({bar(NOW - 120, 100), bar(NOW - 60, 1)}, FlowSeries{{NOW - 120, 5}}, NOW);
    EXPECT_EQ(v.V(), 500.0);
}

// Both throws must come before the bar loop. If checks ran bar by bar, the valid 700 would already
// be in the open bucket when the bad value was met, and a retry would start from a half-used feed.
TEST(Vpin, NonFiniteBarFailsBeforeAnyChange) {
    VPIN v;
    auto d = saved(1000.0, 0.0, 0.0, {});
    ASSERT_TRUE(v.restore(&d, NOW));
    const double t = NOW - 540.0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(v.feed_bars({bar(t, 700), bar(t + 60, nan), bar(t + 120, 1)},
                             FlowSeries{{t, 1}, {t + 60, 1}}, NOW),
                 std::invalid_argument);
    EXPECT_EQ(v.state()->cur_vol, 0.0);
    EXPECT_THROW(v.feed_bars({bar(t, 700), bar(t + 60, 1)}, FlowSeries{{t, nan}}, NOW),
                 std::invalid_argument);
    EXPECT_EQ(v.state()->last_t, NOW - 600.0);
}

}  // namespace
}  // namespace microflow_test

namespace microflow_test {
namespace {

TEST(Vpin, HugeBarEndsWithTheLastBucketsOfTheDay) {
    VPIN v;
    auto d = saved(1000.0, 0.0, 0.0, {});
    ASSERT_TRUE(v.restore(&d, NOW));
    const double t = NOW - 540.0;
    // Subtracting 1000 from 1e300 leaves the double unchanged, so a plain bucket by bucket loop
    // would not end. The imbalance is half the volume, so each surviving bucket reads 0.5.
    v.feed_bars({bar(t, 1e300), bar(t + 60, 1)}, FlowSeries{{t, 5e299}}, NOW);
    const auto b = v.buckets();
    ASSERT_EQ(b.size(), 50u);
    EXPECT_NEAR(b.back(), 0.5, 1e-12);
    VPIN w;  // a bar of 120.5 buckets splits as it would bucket by bucket
    ASSERT_TRUE(w.restore(&d, NOW));
    // The split is shortened to 52500: 52 buckets close, the last 50 are kept, and 500 stays open,
    // just as with the full 120500. Imbalance equals volume here, so the open part carries 500 of
    // it too.
    w.feed_bars({bar(t, 120500.0), bar(t + 60, 1)}, FlowSeries{{t, 120500.0}}, NOW);
    EXPECT_EQ(w.buckets().size(), 50u);
    EXPECT_NEAR(w.state()->cur_vol, 500.0, 1e-6);
    EXPECT_NEAR(w.state()->cur_imb, 500.0, 1e-6);
}

}  // namespace
}  // namespace microflow_test

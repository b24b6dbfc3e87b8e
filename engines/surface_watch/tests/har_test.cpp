// HAR forecast: sessions from bars_1m, the forecast's stages and the hourly reload.
#include <cmath>

#include <fmt/format.h>

#include "ledgers/gex_store/gex_store.h"
#include "surface_fixture.h"
#include "testing/temp_dir.h"

namespace {

using namespace surface_test;
using surface_watch::HARRV;

// Today: Wednesday 2026-07-01 in New York; the machine zone is New York too.
const common::CivilDate TODAY{2026, 7, 1};

std::string stamp(const common::CivilDate& d, int minute_of_day, int sec = 0) {
    return fmt::format("{}T{:02d}:{:02d}:{:02d}", common::iso_date(d), minute_of_day / 60, minute_of_day % 60, sec);
}

// The k-th weekday before TODAY (k = 1 is the previous weekday).
common::CivilDate weekday_before(int k) {
    common::CivilDate d = TODAY;
    while (k > 0) {
        d = common::add_days(d, -1);
        if (common::weekday_of(d) < 5) --k;
    }
    return d;
}

// Log step that makes n closes rising evenly read as annualised vol rv.
double step_for(double rv, int n) { return std::sqrt(rv * rv * 0.75 / 252.0 / (n - 1)); }

class HarTest : public ::testing::Test {
protected:
    HarTest() : tz_("America/New_York") {}
    // One close per slot from 09:30 on, n slots, log closes rising by step.
    void session(const common::CivilDate& d, int n, double step, int first_minute = 9 * 60 + 30) {
        for (int i = 0; i < n; ++i) store().log_bar(stamp(d, first_minute + 5 * i), 0, 0, 0, 20000.0 * std::exp(step * i));
    }
    gex_store::GexStore& store() {
        if (!store_) store_ = std::make_unique<gex_store::GexStore>(path, gex_store::Options{100, &clock});
        return *store_;
    }
    ScopedTz tz_;
    testing_support::TempDir dir;
    std::filesystem::path path = dir / "gex_lab.db";
    FakeClock clock{ny(2026, 7, 1, 11, 0)};
    std::unique_ptr<gex_store::GexStore> store_;
    HARRV har{path, et_on(clock)};
};

TEST_F(HarTest, FullSessionVolatilityAndTheWarmingForecast) {
    for (int k = 4; k >= 2; --k) session(weekday_before(k), 79, step_for(0.2, 79));
    session(weekday_before(1), 79, 0.001);
    const auto f = har.compute();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->rv_d, 0.1619);  // sqrt(78e-6 / 0.75 * 252) = 0.161889
    EXPECT_NEAR(har.rv().back().rv, 0.161889, 1e-6);
    EXPECT_EQ(har.rv().back().date, common::iso_date(weekday_before(1)));
    EXPECT_EQ(f->mode, "WARMING n=4 cal");
    EXPECT_EQ(har.mode(), "WARMING n=4 cal");
}

TEST_F(HarTest, PriorsThenFittedWeightsThenTheClip) {
    for (int k = 3; k >= 1; --k) session(weekday_before(k), 70, step_for(0.2, 70));
    EXPECT_FALSE(har.compute());  // three sessions
    EXPECT_EQ(har.mode(), "WARMING");

    testing_support::TempDir d2;
    {
        gex_store::GexStore s(d2 / "gex_lab.db", {100, &clock});
        for (int k = 40; k >= 1; --k)
            for (int i = 0; i < 70; ++i)
                s.log_bar(stamp(weekday_before(k), 9 * 60 + 30 + 5 * i), 0, 0, 0, 20000.0 * std::exp(step_for(0.2, 70) * i));
    }
    HARRV ols(d2 / "gex_lab.db", et_on(clock));
    const auto f = ols.compute();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->mode, "OLS n=40 cal");
    EXPECT_EQ(f->rv_f, 0.2);  // a rank-one system: the minimum-norm fit reproduces the level
    EXPECT_EQ(f->rv_d, 0.2);

    session(weekday_before(4), 70, step_for(0.2, 70));
    clock.advance(3601);
    const auto four = har.compute();
    ASSERT_TRUE(four);
    EXPECT_EQ(four->rv_f, 0.1998);
    EXPECT_EQ(four->rv_d, 0.2);
    EXPECT_EQ(four->mode, "WARMING n=4 cal");
}

TEST_F(HarTest, ForecastClipsBelowFivePercent) {
    for (int k = 4; k >= 1; --k) session(weekday_before(k), 70, step_for(0.04, 70));
    const auto f = har.compute();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->rv_f, 0.05);
    EXPECT_EQ(f->rv_d, 0.04);
}

TEST_F(HarTest, WhichRowsMakeASession) {
    const double st = step_for(0.2, 70);
    const auto a = weekday_before(4), b = weekday_before(3), c = weekday_before(2), d = weekday_before(1);
    // a: 69 slots plus 09:29 and 16:01 rows: out.
    session(a, 69, st);
    store().log_bar(stamp(a, 9 * 60 + 29, 59), 0, 0, 0, 1.0);
    store().log_bar(stamp(a, 16 * 60 + 1), 0, 0, 0, 1.0);
    // b: the same plus a 16:00:59 row: 70 slots, in.
    session(b, 69, st);
    store().log_bar(stamp(b, 16 * 60, 59), 0, 0, 0, 20000.0 * std::exp(st * 69));
    // c: 70 slots but only 9 distinct closes: out.
    for (int i = 0; i < 70; ++i) store().log_bar(stamp(c, 9 * 60 + 30 + 5 * i), 0, 0, 0, 20000.0 + i % 9);
    // d: 70 slots whose 10:00 slot is written twice: the row inserted later wins although its
    // stamp (10:00:00) is earlier than the first row's (10:04:30).
    store().log_bar(stamp(d, 10 * 60 + 4, 30), 0, 0, 0, 25000.0);
    session(d, 70, st);
    // Weekend and today's rows never count; stamps with a suffix read by their first 19
    // characters; a stamp that is no time drops its row.
    session(common::add_days(TODAY, -4), 70, st);  // Saturday 06-27
    session(TODAY, 70, st);
    const auto e = weekday_before(5);
    for (int i = 0; i < 70; ++i)
        store().log_bar(stamp(e, 9 * 60 + 30 + 5 * i) + ".250-04:00", 0, 0, 0, 20000.0 * std::exp(st * i));
    store().log_bar("not a time at all!!", 0, 0, 0, 1.0);
    har.compute();
    std::vector<std::string> dates;
    for (const auto& s : har.rv()) dates.push_back(s.date);
    EXPECT_EQ(dates, (std::vector<std::string>{common::iso_date(e), common::iso_date(b), common::iso_date(d)}));
    for (const auto& s : har.rv()) EXPECT_NEAR(s.rv, 0.2, 1e-12) << s.date;
}

TEST_F(HarTest, ABadCloseLeavesItsSlotEmptyAndANullCloseStopsTheLoad) {
    const double st = step_for(0.2, 70);
    for (int k = 4; k >= 2; --k) session(weekday_before(k), 70, st);
    // 71 slots, one of them at 0: 70 usable slots, the volatility stays finite.
    session(weekday_before(1), 71, st);
    store().log_bar(stamp(weekday_before(1), 12 * 60), 0, 0, 0, 0.0);
    const auto f = har.compute();
    ASSERT_TRUE(f);
    EXPECT_TRUE(std::isfinite(f->rv_d));
    EXPECT_EQ(har.rv().size(), 4u);

    store().conn.exec("INSERT INTO bars_1m (ts, o, h, l, c) VALUES (?, 0, 0, 0, NULL)",
                      {tarsel_sqlite::Value(stamp(weekday_before(1), 13 * 60))});
    clock.advance(3601);
    EXPECT_THROW(har.compute(), std::runtime_error);
    EXPECT_EQ(har.rv().size(), 4u);           // the previous series stays
    EXPECT_TRUE(har.compute());               // and serves until the next attempt
}

TEST_F(HarTest, ImplausibleClosesAndBarsStampedAheadAreUnreadableRows) {
    const double st = step_for(0.2, 70);
    for (int k = 4; k >= 1; --k) session(weekday_before(k), 77, st);  // 09:30 to 15:50
    HARRV nq(path, et_on(clock), *tarsel_instruments::band_of("NQ"));
    const auto clean = nq.compute();
    ASSERT_TRUE(clean);
    // Yesterday's two free slots get a close of 0.5 and of 1e9; tomorrow is a whole session.
    store().log_bar(stamp(weekday_before(1), 15 * 60 + 55), 0, 0, 0, 0.5);
    store().log_bar(stamp(weekday_before(1), 16 * 60), 0, 0, 0, 1e9);
    session(common::add_days(TODAY, 1), 70, step_for(0.6, 70));
    clock.advance(3601);
    const auto f = nq.compute();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->rv_f, clean->rv_f);
    EXPECT_EQ(f->rv_d, clean->rv_d);
    ASSERT_EQ(nq.rv().size(), 4u);
    EXPECT_EQ(nq.rv().back().date, common::iso_date(weekday_before(1)));
    // Without the market's band the two closes count, and yesterday reads far from 20 %.
    HARRV unbanded(path, et_on(clock));
    const auto wild = unbanded.compute();
    ASSERT_TRUE(wild);
    EXPECT_GT(wild->rv_d, 1.0);
    EXPECT_EQ(unbanded.rv().size(), 4u);  // tomorrow is never a session
}

TEST_F(HarTest, AMissingFileIsRetriedOnlyAfterTheFullHour) {
    EXPECT_FALSE(har.compute());
    EXPECT_FALSE(std::filesystem::exists(path));  // never created by the reader
    for (int k = 4; k >= 1; --k) session(weekday_before(k), 70, step_for(0.2, 70));
    clock.advance(3600);
    EXPECT_FALSE(har.compute());  // exactly 3600 s: no reload
    clock.advance(0.5);
    EXPECT_TRUE(har.compute());
    EXPECT_EQ(har.last_attempt(), clock.now());
}

}  // namespace

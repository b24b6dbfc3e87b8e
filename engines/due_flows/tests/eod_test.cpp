/*
 * Checks EODForecast::compute against bars written into a real store on a temporary data
 * directory, with a fake clock deciding what "now" is. The tests pin the machine zone first, then
 * write bars by New York time, set the clock and read the call back: direction, mode, confidence
 * and the settle it rests on. The Eod fixture shares one set of bars around a weekend, while the
 * EodNoStore and EodNoZone tests build their own store, or start without one. Pinning has to come
 * before the first bar, because stamps are made in the machine's zone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>

#include "common/clock.h"
#include "engines/due_flows/due_flows.h"
#include "engines/due_flows/tests/support.h"
#include "ledgers/gex_store/gex_store.h"

using namespace due_flows;
using due_flows_test::Fixture;
using due_flows_test::ny;

namespace {

// A bar written by desk 1's own writer, stamped in the machine's (pinned, non-Eastern) zone.
void bar_at(gex_store::GexStore& s, const common::CivilDate& d, int h, int m, int sec, double c) {
    // The arguments are New York wall time; the epoch in between turns them into the machine's
    // stamp. With Berlin pinned, Friday 16:00 in New York is stored as 21:00, so a reader that
    // took stamps for Eastern time would pick the wrong bar.
    s.log_bar(common::local_stamp(ny().epoch_of(d, h, m, sec)), c, c, c, c);
}

// A weekend lies between FRI and MON, so the settle day cannot be found by stepping back one
// calendar day.
constexpr common::CivilDate THU{2025, 3, 13}, FRI{2025, 3, 14}, MON{2025, 3, 17};

class Eod : public ::testing::Test {
protected:
    void SetUp() override {
        due_flows_test::pin_machine_zone();
        // The optional delays opening the store until the zone is pinned and the path from fx is
        // known.
        store.emplace(fx.frame.settings.GEX_STORE);
        bar_at(*store, THU, 16, 0, 0, 900.0);
        bar_at(*store, FRI, 15, 59, 0, 980.0);
        bar_at(*store, FRI, 16, 0, 59, 987.75);   // 16:00 counts whatever its seconds
        bar_at(*store, FRI, 16, 1, 0, 999.0);     // 16:01 does not
        bar_at(*store, FRI, 18, 5, 0, 998.0);     // the evening session belongs to no settle
        bar_at(*store, MON, 9, 30, 0, 1.0);       // today's bars never count
        at(MON, 15, 30);
    }
    void at(const common::CivilDate& d, int h, int m, int s = 0) { fx.clock.set(ny().epoch_of(d, h, m, s)); }

    // Declared before store, so it is destroyed after it: the database closes before its temporary
    // directory goes away.
    Fixture fx;
    std::optional<gex_store::GexStore> store;
};

}  // namespace

TEST_F(Eod, MondayFindsFridaysLastBarAtOrBeforeFourAndTheWindowIsTheLastHour) {
    EODForecast eod(fx.frame);
    struct Case { int h, m; bool active; };
    // The window includes 15:00 and excludes 16:00. Only active changes with the time; direction,
    // confidence and basis are the same outside the window.
    for (const Case c : {Case{14, 59, false}, Case{15, 0, true}, Case{15, 59, true}, Case{16, 0, false}}) {
        SCOPED_TRACE(c.h * 100 + c.m);
        at(MON, c.h, c.m);
        const auto call = eod.compute(987.75 * 1.005, "NEGATIVE", std::nullopt);
        ASSERT_TRUE(call);
        EXPECT_EQ(call->active, c.active);
        EXPECT_EQ(call->dir, 1);
        EXPECT_EQ(call->mode, "MOMENTUM");
        EXPECT_EQ(call->conf, 0.5);
        EXPECT_EQ(call->day_ret, 0.005);
        // The basis text shows the settle in whole points, 987.75 as 988, while eod.settle below
        // keeps the exact close.
        EXPECT_EQ(call->basis, "settle 988 (2025-03-14)");
    }
    EXPECT_EQ(eod.settle, 987.75);
    EXPECT_EQ(eod.settle_day, "2025-03-14");
}

TEST_F(Eod, RegimeDirectionAndConfidence) {
    EODForecast eod(fx.frame);
    const double s = 987.75;
    struct Case { double px; std::optional<std::string> regime; std::optional<double> gi; int dir; const char* mode; double conf; };
    // A negative regime follows the day's move and a positive one opposes it: 0.5% up gives 1 or
    // -1. An unknown regime gives mode "?" and direction 0 but keeps its confidence. The sign of
    // gi does not matter, 0.3 and -0.3 both give 0.3, and a gi of 0.0 is not the same as a missing
    // one: a 1% move still scores 0.15.
    const Case cases[] = {
        {s * 1.005, "NEGATIVE", std::nullopt, 1, "MOMENTUM", 0.5},
        {s * 1.005, "neg", std::nullopt, 1, "MOMENTUM", 0.5},
        {s * 1.005, "Negative", std::nullopt, 1, "MOMENTUM", 0.5},
        {s * 1.005, "POSITIVE", std::nullopt, -1, "REVERSION", 0.5},
        {s * 0.995, "NEGATIVE", std::nullopt, -1, "MOMENTUM", 0.5},
        {s * 0.995, "POSITIVE", std::nullopt, 1, "REVERSION", 0.5},
        {s * 1.005, std::nullopt, std::nullopt, 0, "?", 0.5},
        {s * 1.005, "", std::nullopt, 0, "?", 0.5},
        {s * 1.005, "flat", std::nullopt, 0, "?", 0.5},
        {s * (1 + 5e-7), "NEGATIVE", std::nullopt, 0, "MOMENTUM", 0.0},  // below 1e-6: no direction
        {s * 1.005, "NEGATIVE", 0.3, 1, "MOMENTUM", 0.3},
        {s * 1.005, "NEGATIVE", -0.3, 1, "MOMENTUM", 0.3},
        {s * 1.01, "NEGATIVE", 0.0, 1, "MOMENTUM", 0.15},
        {s * 1.02, "NEGATIVE", 0.8, 1, "MOMENTUM", 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.regime.value_or("<none>") + " " + std::to_string(c.px));
        const auto call = eod.compute(c.px, c.regime, c.gi);
        ASSERT_TRUE(call);
        EXPECT_EQ(call->dir, c.dir);
        EXPECT_EQ(call->mode, c.mode);
        EXPECT_EQ(call->conf, c.conf);
    }
    // Without a usable price there is no call at all, which differs from a call whose direction is
    // 0.
    EXPECT_FALSE(eod.compute(0.0, "NEGATIVE", std::nullopt));
    EXPECT_FALSE(eod.compute(std::nullopt, "NEGATIVE", std::nullopt));
    EXPECT_FALSE(eod.compute(NAN, "NEGATIVE", std::nullopt)) << "a NaN price is no price";
}

TEST_F(Eod, SettleIsReusedForAnHourAndAFailedLookupClearsIt) {
    EODForecast eod(fx.frame);
    // This first call looks the settle up and starts the hour that the next steps measure.
    ASSERT_TRUE(eod.compute(1000.0, "NEGATIVE", std::nullopt));
    // A later row with the same stamp outranks the first (newest id first, ties kept).
    bar_at(*store, FRI, 16, 0, 59, 950.0);
    fx.clock.advance(3600.0);
    // A reused settle must not restart the hour; if it did, the lookup expected half a second
    // later would not happen.
    eod.compute(1000.0, "NEGATIVE", std::nullopt);
    EXPECT_EQ(eod.settle, 987.75) << "reused for the whole hour";
    fx.clock.advance(0.5);
    eod.compute(1000.0, "NEGATIVE", std::nullopt);
    EXPECT_EQ(eod.settle, 950.0) << "looked up again just past the hour";

    // Moving the file away makes the next lookup fail. The 3601 seconds after it count from the
    // lookup that found 950, so a new one is due.
    std::filesystem::rename(fx.frame.settings.GEX_STORE, fx.dir / "moved.db");
    fx.clock.advance(3601.0);
    EXPECT_FALSE(eod.compute(1000.0, "NEGATIVE", std::nullopt));
    // The old 950 must not survive the failure, or readers of these fields would show a settle
    // that the last lookup could not confirm.
    EXPECT_FALSE(eod.settle);
    EXPECT_FALSE(eod.settle_day);
}

TEST(EodNoStore, EmptyOnEveryCallAndALookupEachTime) {
    due_flows_test::pin_machine_zone();
    Fixture fx;
    fx.clock.set(ny().epoch_of(MON, 15, 30));
    EODForecast eod(fx.frame);
    EXPECT_FALSE(eod.compute(1000.0, "NEGATIVE", std::nullopt));
    {
        // Opening the store creates the file and its table, so this call meets an empty table
        // where the one before met no file.
        gex_store::GexStore s(fx.frame.settings.GEX_STORE);  // the table exists, without rows
        EXPECT_FALSE(eod.compute(1000.0, "NEGATIVE", std::nullopt));
        bar_at(s, FRI, 15, 0, 0, 990.0);
    }
    // A minute is far inside the hour for which a found settle is reused, so the call below
    // succeeds only if a failed lookup is not held that long.
    fx.clock.advance(60.0);
    const auto call = eod.compute(1000.0, "NEGATIVE", std::nullopt);
    ASSERT_TRUE(call) << "no settle known: the next minute looks again";
    EXPECT_EQ(call->basis, "settle 990 (2025-03-14)");
}

TEST(EodNoStore, UnreadableClosesAndStampsAreSkipped) {
    due_flows_test::pin_machine_zone();
    Fixture fx;
    fx.clock.set(ny().epoch_of(MON, 10, 0));
    {
        gex_store::GexStore s(fx.frame.settings.GEX_STORE);
        bar_at(s, FRI, 15, 0, 0, 990.0);
        // Later than the good 15:00 bar, so a row with this stamp would win if its close were
        // accepted.
        const std::string late = common::local_stamp(ny().epoch_of(FRI, 15, 30));
        s.conn.exec("INSERT INTO bars_1m (ts, c) VALUES (?, 'abc')", {late});
        s.conn.exec("INSERT INTO bars_1m (ts, c) VALUES (?, NULL)", {late});
        // Here the close is readable and the stamp is not; a row let through would show up as a
        // settle of 5.
        s.conn.exec("INSERT INTO bars_1m (ts, c) VALUES ('garbage', 5.0)");
        s.conn.exec("INSERT INTO bars_1m (ts, c) VALUES (NULL, 5.0)");
    }
    EODForecast eod(fx.frame);
    const auto call = eod.compute(1000.0, "POS", 0.1);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->basis, "settle 990 (2025-03-14)");
}

TEST(EodNoStore, ClosesOutsideTheMarketsBandAreSkippedAsUnreadable) {
    due_flows_test::pin_machine_zone();
    Fixture fx;
    fx.frame.settings.band = *tarsel_instruments::band_of("NQ");
    fx.clock.set(ny().epoch_of(MON, 10, 0));
    {
        gex_store::GexStore s(fx.frame.settings.GEX_STORE);
        bar_at(s, FRI, 15, 0, 0, 21000.0);
        // Later bars of the same afternoon that no NQ bar can close at.
        for (const double bad : {0.5, 75.0, -21000.0, 21000.0 * 1000.0}) bar_at(s, FRI, 15, 30, 0, bad);
    }
    EODForecast eod(fx.frame);
    const auto call = eod.compute(21100.0, "POS", 0.1);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->basis, "settle 21000 (2025-03-14)");
    // 21100 / 21000 - 1 is 0.0047619, within the tolerance of 0.00476 whether or not it is
    // rounded.
    EXPECT_NEAR(call->day_ret, 0.00476, 1e-5);
}

TEST(EodNoZone, WindowAndDayFollowUtcMinusFour) {
    due_flows_test::pin_machine_zone();
    Fixture fx(false);
    // Winter dates are needed: in summer New York is itself at UTC-4 and the fallback could not be
    // told from the real zone.
    constexpr common::CivilDate fri{2025, 1, 10}, mon{2025, 1, 13};  // standard time in New York
    {
        gex_store::GexStore s(fx.frame.settings.GEX_STORE);
        // 15:30 EST is 16:30 at UTC-4: after the close there.
        s.log_bar(common::local_stamp(ny().epoch_of(fri, 15, 30)), 1, 1, 1, 970.0);
        // 14:00 EST is 15:00 at UTC-4, before the close, so this 960 is the settle and the later
        // 970 is passed over.
        s.log_bar(common::local_stamp(ny().epoch_of(fri, 14, 0)), 1, 1, 1, 960.0);
    }
    // 14:30 EST on Monday is 15:30 at UTC-4: inside the window there.
    fx.clock.set(ny().epoch_of(mon, 14, 30));
    EXPECT_EQ(et_hhmm(fx.frame), 1530);
    EODForecast eod(fx.frame);
    const auto call = eod.compute(1000.0, "NEGATIVE", std::nullopt);
    ASSERT_TRUE(call);
    // By real New York time it is 14:30 and the window would still be closed, so this holds only
    // under the UTC-4 fallback.
    EXPECT_TRUE(call->active);
    EXPECT_EQ(call->basis, "settle 960 (2025-01-10)");
}

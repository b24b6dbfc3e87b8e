// The engine on a real client fed line by line, with a fake clock and pushed delta maps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "common/eastern.h"
#include "engines/tide_flow/tide_flow.h"
#include "testing/env_map.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace {

using bridge_feed::DeltaMap;
using bridge_feed::OptionKey;
using tide_flow::TideFlow;

// 2026-07-15 12:00 EDT: far from the 18:00 roll.
constexpr double kNoon = 1784131200.0;

struct Rig {
    Rig() {
        bridge_feed::Seams seams;
        // The constructor body runs after all members are initialised, so clock, env and dir are
        // ready although they are declared further down.
        seams.clock = &clock;
        seams.env = &env;
        seams.probe_dir = dir.path();
        // Background tasks are dropped, so no thread runs and lines enter only through
        // _apply_line.
        seams.spawn = [](bridge_feed::ThreadTask) {};
        client = std::make_unique<bridge_feed::Client>(bridge_feed::Settings{}, std::move(seams));
        tide = std::make_unique<TideFlow>(*client, clock);
    }
    // One option print, stamped by the client's clock as it is applied.
    void print(const std::string& exp, double k, const char* cp, double px, double sz, double bid, double ask) {
        // Doubled braces are literal ones to fmt. A failed ASSERT_TRUE leaves only this helper,
        // not the calling test.
        ASSERT_TRUE(client->_apply_line(fmt::format(
            R"({{"type":"opttrade","exp":"{}","k":{},"cp":"{}","px":{},"sz":{},"bid":{},"ask":{}}})", exp, k, cp, px,
            sz, bid, ask)));
    }
    void deltas(const DeltaMap& m) { client->set_delta_map(m); }
    // Steps the clock and updates at the new time.
    void step(double seconds = 1.0) {
        // The clock moves first, so prints made before the call carry an earlier stamp than the
        // update.
        clock.advance(seconds);
        tide->update(clock.now());
    }

    // Declared before client and tide because members are destroyed in reverse: the client was
    // given pointers to clock and env, and the engine is built on both client and clock.
    testing_support::FakeClock clock{kNoon};
    testing_support::EnvMap env;
    testing_support::TempDir dir;
    std::unique_ptr<bridge_feed::Client> client;
    std::unique_ptr<TideFlow> tide;
};

TEST(TideFlow, SkippedPrintsAreConsumedAndNeverCountedLater) {
    Rig r;
    // Before any map: consumed, not counted.
    r.print("2026-07-17", 100, "C", 2.5, 3, 2, 3);
    r.step();
    EXPECT_EQ(r.tide->n, 0);
    // The cursor moved to the skipped print's stamp, one second before this update, which is why
    // the map pushed next cannot bring that print back.
    EXPECT_EQ(r.tide->_last_t, r.clock.now() - 1.0);
    r.deltas({{{"2026-07-17", 100, "C"}, 0.5}});
    r.step();
    EXPECT_EQ(r.tide->n, 0);

    // Zero size, and a key the map lacks, even after the map gains it.
    r.print("2026-07-17", 100, "C", 2.5, 0, 2, 3);
    r.print("2026-07-17", 105, "C", 2.5, 4, 2, 3);
    r.step();
    r.deltas({{{"2026-07-17", 100, "C"}, 0.5}, {{"2026-07-17", 105, "C"}, 0.4}});
    r.step();
    EXPECT_EQ(r.tide->n, 0);
    EXPECT_EQ(r.tide->cum, 0.0);
    EXPECT_TRUE(r.tide->by_strike.empty());

    // A fresh print on the same key does count: 2.5 is the mid of 2 and 3, hence a buy, and 4 *
    // 0.4 gives 1.6.
    r.print("2026-07-17", 105, "C", 2.5, 4, 2, 3);
    r.step();
    EXPECT_EQ(r.tide->n, 1);
    EXPECT_DOUBLE_EQ(r.tide->cum, 1.6);
}

TEST(TideFlow, SideAndSignOfEachPrint) {
    // want is size times delta, negated for a sell: 10 puts at -0.4 give -4 bought and 4 sold.
    struct Row { const char* what; const char* cp; double px, bid, ask, delta, sz, want; };
    // In the first row a mid of 1.5 would make 1.0 a sell; the print is a buy because a zero quote
    // bypasses the mid test.
    const Row rows[] = {
        {"zero bid is a buy", "C", 1.0, 0, 3, 0.5, 2, 1.0},
        {"zero ask is a buy", "C", 1.0, 2, 0, 0.5, 2, 1.0},
        {"at the mid is a buy", "C", 2.5, 2, 3, 0.5, 2, 1.0},
        {"below the mid is a sell", "C", 2.4, 2, 3, 0.5, 2, -1.0},
        {"a bought put pushes down", "P", 3.0, 2, 3, -0.4, 10, -4.0},
        {"a sold put pushes up", "P", 2.0, 2, 3, -0.4, 10, 4.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new rig for each row, so totals start from zero.
        Rig r;
        r.deltas({{{"E", 100, row.cp}, row.delta}});
        r.print("E", 100, row.cp, row.px, row.sz, row.bid, row.ask);
        r.step();
        EXPECT_EQ(r.tide->n, 1);
        EXPECT_DOUBLE_EQ(r.tide->cum, row.want);
        EXPECT_DOUBLE_EQ(r.tide->by_strike.at(100), row.want);
    }
}

TEST(TideFlow, StrikesShareOneEntryAndTheSnapshotIsARoundedCopy) {
    Rig r;
    // by_strike ignores expiry and side: the two calls and the put at 100 add up to 1.25 + 0.5 +
    // 0.5 = 2.25. These deltas are exact in binary.
    r.deltas({{{"E1", 100, "C"}, 0.25}, {{"E2", 100, "C"}, 0.5}, {{"E1", 100, "P"}, -0.5}, {{"E1", 105, "C"}, 0.125}});
    r.print("E1", 100, "C", 3, 5, 2, 3);  // +1.25
    r.print("E2", 100, "C", 3, 1, 2, 3);  // +0.5
    r.print("E1", 100, "P", 2, 1, 2, 3);  // sold put: +0.5
    r.print("E1", 105, "C", 3, 2, 2, 3);  // +0.25
    r.step();
    EXPECT_EQ(r.tide->n, 4);
    ASSERT_EQ(r.tide->by_strike.size(), 2u);
    EXPECT_DOUBLE_EQ(r.tide->by_strike.at(100), 2.25);
    EXPECT_DOUBLE_EQ(r.tide->by_strike.at(105), 0.25);
    EXPECT_DOUBLE_EQ(r.tide->cum, 2.5);

    // 2.25 rounds to even at one decimal; the stored value stays unrounded.
    r.tide->cum = 2.25;
    tide_flow::TideSnapshot s = r.tide->snapshot();
    EXPECT_EQ(s.cum, 2.2);
    EXPECT_EQ(s.n, 4);
    EXPECT_EQ(r.tide->cum, 2.25);
    // Changing one strike and adding another in the snapshot must not reach the engine's own map.
    s.strikes[100] = 99.0;
    s.strikes[110] = 1.0;
    EXPECT_DOUBLE_EQ(r.tide->by_strike.at(100), 2.25);
    EXPECT_EQ(r.tide->by_strike.size(), 2u);
}

TEST(TideFlow, ANonFiniteDeltaIsNoDeltaRatherThanPoisonForTheSession) {
    Rig r;
    // NaN plus any number is NaN, so a single such print would spoil cum and the entry at 100,
    // which the put shares. Only the put counts: 2 * -0.5 = -1.
    r.deltas({{{"E", 100, "C"}, std::numeric_limits<double>::quiet_NaN()}, {{"E", 100, "P"}, -0.5}});
    r.print("E", 100, "C", 3, 5, 2, 3);
    r.print("E", 100, "P", 3, 2, 2, 3);
    r.step();
    EXPECT_EQ(r.tide->n, 1);
    EXPECT_DOUBLE_EQ(r.tide->cum, -1.0);
    EXPECT_DOUBLE_EQ(r.tide->by_strike.at(100), -1.0);
}

TEST(TideFlow, EqualStampsAndAClockStepBackAreNotTakenTwice) {
    Rig r;
    r.deltas({{{"E", 100, "C"}, 0.5}});
    r.print("E", 100, "C", 3, 1, 2, 3);
    // A print stamped at the very time of the update is already taken.
    r.tide->update(r.clock.now());
    EXPECT_EQ(r.tide->n, 1);
    // Same stamp as the newest print taken: never taken.
    r.print("E", 100, "C", 3, 1, 2, 3);
    r.step();
    EXPECT_EQ(r.tide->n, 1);
    // The wall clock steps back: prints at or before _last_t stay behind.
    r.clock.advance(-10.0);
    r.print("E", 100, "C", 3, 1, 2, 3);
    r.step(0.5);
    EXPECT_EQ(r.tide->n, 1);
    // The clock reads noon + 1.5 s now, past the cursor at noon. The print stamped noon - 9 s is
    // still left out, so n becomes 2, not 3.
    r.clock.advance(10.0);
    r.print("E", 100, "C", 3, 1, 2, 3);
    r.step(0.0);
    EXPECT_EQ(r.tide->n, 2);
}

TEST(TideFlow, SamplesAtMostOncePerSecondIntoABoundedSeries) {
    Rig r;
    r.deltas({{{"E", 100, "C"}, 0.5}});
    // The first update samples at once, even with no prints.
    r.tide->update();  // the clock's time
    ASSERT_EQ(r.tide->series.size(), 1u);
    EXPECT_EQ(r.tide->series.back(), (tide_flow::TidePoint{kNoon, 0.0}));

    // Under a second later: the print counts, no sample.
    r.print("E", 100, "C", 3, 2, 2, 3);
    r.step(0.75);
    EXPECT_EQ(r.tide->n, 1);
    EXPECT_EQ(r.tide->series.size(), 1u);
    // Exactly one second after the last sample is enough; the point carries the total the earlier
    // print left, 2 * 0.5 = 1.
    r.step(0.25);
    ASSERT_EQ(r.tide->series.size(), 2u);
    EXPECT_EQ(r.tide->series.back(), (tide_flow::TidePoint{kNoon + 1.0, 1.0}));

    // A time before the last sample takes none until one a second past it.
    r.tide->update(kNoon - 5.0);
    r.tide->update(kNoon + 1.5);
    EXPECT_EQ(r.tide->series.size(), 2u);
    r.tide->update(kNoon + 2.0);
    EXPECT_EQ(r.tide->series.size(), 3u);

    // Three points exist already, at noon, + 1 and + 2; 3600 more push exactly those out, so the
    // series starts at + 3.
    for (int i = 0; i < 3600; ++i) r.tide->update(kNoon + 3.0 + i);
    ASSERT_EQ(r.tide->series.size(), 3600u);
    EXPECT_EQ(r.tide->series.front().t, kNoon + 3.0);
    EXPECT_EQ(r.tide->series.back().t, kNoon + 3602.0);
    EXPECT_EQ(r.tide->series.list().size(), 3600u);
}

TEST(TideFlow, ASessionRollEmptiesTotalsButKeepsTheCursorAndThePace) {
    Rig r;
    r.deltas({{{"E", 100, "C"}, 0.5}});
    const double before_six = 1784152799.5;  // 2026-07-15 17:59:59.5 EDT
    // Prints take their stamp from the clock while update is given its time outright, so the test
    // can place the two on either side of 18:00.
    r.clock.set(before_six - 1.0);
    r.print("E", 100, "C", 3, 2, 2, 3);
    r.tide->update(before_six);
    ASSERT_EQ(r.tide->n, 1);
    const auto sess = r.tide->_sess;

    // Printed before the roll, taken after it: counts in the new session.
    r.clock.advance(0.25);
    r.print("E", 100, "C", 3, 4, 2, 3);
    // This is 18:00:00.1. The roll clears the totals before the waiting print is taken, so cum is
    // 4 * 0.5 = 2 and not 3 with the earlier print's 1.
    r.tide->update(before_six + 0.6);
    EXPECT_EQ(*r.tide->_sess, *sess + 1);
    EXPECT_EQ(r.tide->n, 1);
    EXPECT_DOUBLE_EQ(r.tide->cum, 2.0);
    EXPECT_DOUBLE_EQ(r.tide->by_strike.at(100), 2.0);
    // Only 0.6 s have passed since the last sample, and the roll does not restart that pace.
    EXPECT_TRUE(r.tide->series.empty());
    EXPECT_EQ(r.tide->_last_t, before_six - 0.75);
    EXPECT_EQ(r.tide->_last_emit, before_six);
    r.tide->update(before_six + 1.0);
    ASSERT_EQ(r.tide->series.size(), 1u);
    EXPECT_EQ(r.tide->series.front().t, before_six + 1.0);

    // reset by hand clears the same things.
    r.tide->reset(before_six + 2.0);
    EXPECT_EQ(r.tide->n, 0);
    EXPECT_TRUE(r.tide->series.empty());
    EXPECT_TRUE(r.tide->by_strike.empty());
    // The cursor has to survive a reset, or prints already counted would be taken again.
    EXPECT_EQ(r.tide->_last_t, before_six - 0.75);
    EXPECT_EQ(r.tide->_last_emit, before_six + 1.0);
}

TEST(TideFlow, WithoutTheZoneDatabaseTheSessionRollsAtTenPmUtc) {
    common::set_zone_database_disabled(true);
    // The switch is process-wide; the destructor turns it back even when an assertion ends the
    // test early, so later tests keep their zone.
    struct Restore { ~Restore() { common::set_zone_database_disabled(false); } } restore;
    Rig r;
    // A January instant tells the two rules apart: 22:00 UTC is 18:00 in New York only in summer,
    // and here it is 17:00.
    const double ten_pm_utc = 1768514400.0;  // 2026-01-15 22:00 UTC (17:00 EST)
    r.tide->update(ten_pm_utc - 1.0);
    const auto sess = *r.tide->_sess;
    r.tide->update(ten_pm_utc - 0.5);
    EXPECT_EQ(*r.tide->_sess, sess);
    // The boundary belongs to the new session: half a second earlier is still the old one.
    r.tide->update(ten_pm_utc);
    EXPECT_EQ(*r.tide->_sess, sess + 1);
}

}  // namespace

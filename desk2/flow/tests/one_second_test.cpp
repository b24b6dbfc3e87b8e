/*
 * Drives the one-second stage by hand on a simulated clock and checks what comes out of it: event
 * log lines, chart marks, ledger rows, strips and price samples. The barrier tests feed quotes
 * that touch a level and leave it again, so that one pass logs the touch and a later pass the
 * verdict. Timing is part of the input: a board pass needs five seconds since the last one and a
 * price sample needs one, so the clock has to move between ticks. The remaining tests call the
 * logging methods directly, without any tick.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "desk2/flow/tests/core_fixture.h"
#include "registry/data_files.h"

namespace {

using tarsel2_testing::CoreRig;
using testing_support::read_text;
using testing_support::write_text;
using touch_odds::LevelSource;

// The size test must come first: with a tail longer than s the unsigned subtraction would wrap and
// compare() would throw.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Cuts the 20-character prefix off each log line. A line shorter than that makes substr throw, so
// a torn line fails the test instead of passing unseen.
std::vector<std::string> messages(const std::filesystem::path& log) {
    std::vector<std::string> out;
    std::istringstream in(read_text(log));
    for (std::string l; std::getline(in, l);) out.push_back(l.substr(20));
    return out;
}

// The flow events only: the integrity scorer writes its chip changes to the same log.
std::vector<std::string> flow_lines(const std::filesystem::path& log) {
    std::vector<std::string> out;
    for (auto& l : messages(log))
        if (l.rfind("INTEG ", 0) != 0) out.push_back(l);
    return out;
}

// The shrunk figures differ from both reject_pct values, so q shows which field was used. 62.5 and
// 63.5 are both ties: q=62 and q=64 come from rounding to the even number, where rounding half up
// would give 63 and 64. There is no entry for hvl.
const char* const STATS = R"({
 "call_wall": {"reject": 30, "brk": 12, "reject_pct": 61.0,
   "by_regime": {"POSITIVE": {"reject": 24, "brk": 18, "reject_pct": 57.1, "shrunk_pct": 62.5, "no_read": false}}},
 "put_wall": {"reject": 30, "brk": 12, "reject_pct": 61.0,
   "by_regime": {"POSITIVE": {"reject": 24, "brk": 18, "reject_pct": 57.1, "shrunk_pct": 63.5, "no_read": false}}},
 "flip": {"reject": 30, "brk": 12, "reject_pct": 50.0, "shrunk_pct": 50.0, "no_read": true,
   "by_regime": {"POSITIVE": {"reject": 24, "brk": 18, "reject_pct": 50.0, "shrunk_pct": 50.0, "no_read": true}}}})";

// A board on live levels around 21000, driven one pass every 5 s.
struct BoardRig : CoreRig {
    std::unique_ptr<tarsel2::FlowCore> core;
    reject_stats::Settings th = reject_stats::settings_from(reg);
    explicit BoardRig(const char* stats = STATS, std::optional<std::string> regime = "POSITIVE") {
        // Written before make(), so the core finds the file however early it reads it. A null
        // stats leaves the file missing.
        if (stats) write_text(reg.DATA_DIR / data_files::LEVEL_STATS_JSON, stats);
        core = make();
        touch_odds::BarrierLevels lv;
        lv.call_wall = 21100.0;
        lv.put_wall = 20900.0;
        lv.flip = 21300.0;
        lv.hvl = 20700.0;
        lv.regime = "POSITIVE";
        core->handoff.levels = lv;
        core->handoff.lv_src = LevelSource::TARSEL;
        // The reg= part of a log line follows this field and not lv.regime, which stays POSITIVE
        // even in the test that expects reg=None.
        core->handoff.board_snap.regime = regime;
    }
    void pass(double px) {
        // The desk refuses a jump of more than 0.4 % between two samples: the price walks there.
        for (double p = last_px.value_or(px); std::fabs(px - p) > 40.0;) {
            // From 21000 to 21100 the walk quotes 21040 and 21080, then stops because 20 points
            // remain. Each step is taken in by _price() alone, without a tick or clock movement.
            // The first pass has no last_px and does not walk.
            p += px > p ? 40.0 : -40.0;
            quote(p);
            core->_price();
        }
        last_px = px;
        quote(px);
        core->_tick_1s(clock.now());
        // Moving the clock after the tick makes the next pass due at exactly the five-second board
        // period.
        clock.advance(5.0);
    }
    void quote(double px) { line(R"({"type":"quote","price":)" + std::to_string(px) + R"(,"vol":1})"); }
    std::optional<double> last_px;
    // Touch a level from the side of `from` (+1 above), then move away by the reject distance.
    void touch_and_reject(double level, int from) {
        // Half the touch distance is well inside the touch zone. The second pass lies REJECT_PTS
        // beyond that first price, on the same side, so the level is left the way it was
        // approached.
        pass(level + from * th.TOUCH_PTS / 2);
        pass(level + from * (th.TOUCH_PTS / 2 + th.REJECT_PTS));
    }
};

TEST(OneSecond, AnnotatesBarrierEventsWithRegimeSourceAndOdds) {
    BoardRig r;
    r.pass(21000.0);
    r.touch_and_reject(21100.0, -1);  // call_wall: shrunk 62.5 reads 62
    r.touch_and_reject(20900.0, +1);  // put_wall: 63.5 reads 64
    r.touch_and_reject(21300.0, -1);  // flip: no read, no q
    r.touch_and_reject(20700.0, +1);  // hvl: no odds, no q
    const auto m = flow_lines(r.core->settings.EVENTS_LOG);
    // Four levels with two events each: even indexes are touches, odd ones their verdicts.
    ASSERT_EQ(m.size(), 8u);
    EXPECT_EQ(m[0], "TOUCH call_wall | reg=POSITIVE src=TARSEL");
    EXPECT_EQ(m[1].substr(0, 26), "REJECT call_wall touched 2");
    EXPECT_TRUE(ends_with(m[1], "min | reg=POSITIVE src=TARSEL q=62")) << m[1];
    EXPECT_TRUE(ends_with(m[3], "src=TARSEL q=64")) << m[3];
    EXPECT_TRUE(ends_with(m[5], "min | reg=POSITIVE src=TARSEL")) << m[5];
    EXPECT_TRUE(ends_with(m[7], "min | reg=POSITIVE src=TARSEL")) << m[7];
    // One mark per touch and per verdict, with the level's price; the list is sent whole.
    ASSERT_EQ(r.core->series.marks.size(), 8u);
    EXPECT_EQ(r.core->series.marks[0].kind, "TOUCH");
    EXPECT_EQ(r.core->series.marks[0].level, 21100.0);
    EXPECT_EQ(r.core->series.marks[1].kind, "REJECT");
    ASSERT_FALSE(r.rec.marks.empty());
    EXPECT_EQ(r.rec.marks.back()->size(), 8u);
    // The ledger rows: a barrier event has no size, half-life or outcome.
    SQLite::Statement q(r.db.conn.database(), "SELECT kind, side, px, size, halflife_s, outcome, details FROM flow_events ORDER BY id");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getString(), "TOUCH");
    EXPECT_EQ(q.getColumn(1).getInt(), -1);
    EXPECT_EQ(q.getColumn(2).getDouble(), 21100.0);
    EXPECT_TRUE(q.getColumn(3).isNull());
    EXPECT_TRUE(q.getColumn(4).isNull());
    EXPECT_TRUE(q.getColumn(5).isNull());
    EXPECT_EQ(q.getColumn(6).getString(), "call_wall | reg=POSITIVE src=TARSEL");
}

TEST(OneSecond, NoQWithoutUsableOddsAndEmptyRegimeReadsNone) {
    // The cast is needed because a braced list mixing nullptr with string literals has no common
    // type to deduce.
    for (const char* stats : {static_cast<const char*>(nullptr), "{}", "{broken"}) {
        SCOPED_TRACE(stats ? stats : "missing");
        BoardRig r(stats, std::string(""));
        r.pass(21000.0);
        r.touch_and_reject(21100.0, -1);
        const auto m = flow_lines(r.core->settings.EVENTS_LOG);
        ASSERT_EQ(m.size(), 2u);
        EXPECT_EQ(m[0], "TOUCH call_wall | reg=None src=TARSEL");
        EXPECT_TRUE(ends_with(m[1], "min | reg=None src=TARSEL")) << m[1];
    }
}

TEST(OneSecond, TimeoutIsLoggedUntouchedWithoutAMark) {
    BoardRig r;
    r.pass(21000.0);
    // Same price before and after the wait, so neither a rejection nor a break can end the touch;
    // only the elapsed window, given in minutes, does.
    r.pass(21100.0 - r.th.TOUCH_PTS / 2);
    r.clock.advance(60.0 * (r.th.WINDOW_MIN + 1));
    r.pass(21100.0 - r.th.TOUCH_PTS / 2);
    const auto m = flow_lines(r.core->settings.EVENTS_LOG);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[1].substr(0, 33), "TIMEOUT call_wall touched 21100, ");
    EXPECT_EQ(m[1].find(" | reg="), std::string::npos);
    EXPECT_EQ(r.core->series.marks.size(), 1u);
}

TEST(OneSecond, MarksRollAtEightyAndGoOutOnEveryBoardPass) {
    BoardRig r;
    // The marks carry t = 0 to 79. The touch below would be the 81st, so the mark with t = 0 drops
    // out and the front becomes t = 1.
    for (int i = 0; i < 80; ++i) r.core->series.marks.push_back({1.0 * i, 1.0, "TOUCH"});
    r.pass(21000.0);  // a board pass without events still sends the marks
    ASSERT_EQ(r.rec.marks.size(), 1u);
    EXPECT_EQ(r.rec.marks[0]->size(), 80u);
    r.pass(21100.0 - r.th.TOUCH_PTS / 2);
    ASSERT_EQ(r.core->series.marks.size(), 80u);
    EXPECT_EQ(r.core->series.marks.front().t, 1.0);
    EXPECT_EQ(r.rec.marks.back()->back().kind, "TOUCH");
    EXPECT_EQ(r.rec.marks.back()->back().level, 21100.0);
}

TEST(OneSecond, BoardAtMostEveryFiveSecondsAndNeverOnStale) {
    const struct {
        double gap;
        LevelSource src;
        bool second_pass;
    } cases[] = {{4.99, LevelSource::TARSEL, false}, {5.0, LevelSource::TARSEL, true}, {5.0, LevelSource::OWN, true},
                 {5.0, LevelSource::STALE, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gap);
        BoardRig r;
        r.core->handoff.lv_src = c.src;
        // Quoted directly because pass() would advance the clock by five seconds itself and hide
        // the gap under test.
        r.line(R"({"type":"quote","price":21000.0,"vol":1})");
        r.core->_tick_1s(r.clock.now());
        const auto first = r.core->timers().board_t;
        EXPECT_EQ(first.has_value(), c.src != LevelSource::STALE);
        r.clock.advance(c.gap);
        r.core->_tick_1s(r.clock.now());
        // On STALE both values are empty and compare equal, which counts as no second pass.
        EXPECT_EQ(r.core->timers().board_t != first, c.second_pass);
    }
}

TEST(OneSecond, OnePriceSampleASecondAndNoneWithoutAPrice) {
    for (const double gap : {0.9, 1.0}) {
        CoreRig rig;
        auto core = rig.make();
        core->_tick_1s(rig.clock.now());  // no price yet: nothing, but the emission goes out
        EXPECT_TRUE(core->series.px_hist.empty());
        EXPECT_EQ(rig.rec.strips.size(), 1u);
        rig.line(R"({"type":"quote","price":21000.0,"vol":1})");
        core->_tick_1s(rig.clock.now());
        rig.clock.advance(gap);
        core->_tick_1s(rig.clock.now());
        // The tick without a price must not start the one-second wait: otherwise the priced tick
        // at the same instant would be skipped and the counts would be 0 and 1.
        EXPECT_EQ(core->series.px_hist.size(), gap < 1.0 ? 1u : 2u);
        EXPECT_EQ(core->series.px_hist.back().px, 21000.0);
    }
}

TEST(OneSecond, FlowEventsStayOutOfTheLedgerUnderNoLog) {
    CoreRig rig;
    auto core = rig.make(true);
    core->_log_event(touch_odds::BarrierEvent{"TOUCH", 1, 21000.0, "flip"});
    core->_log_event(microflow::SweepEvent{"SWEEP", 1, 21000.0, 120.0});
    EXPECT_EQ(read_text(core->settings.EVENTS_LOG), "");
    SQLite::Statement q(rig.db.conn.database(), "SELECT COUNT(*) FROM flow_events");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getInt(), 0);
}

TEST(OneSecond, SweepEventWithoutDetailsKeepsTheBlank) {
    CoreRig rig;
    auto core = rig.make();
    core->_log_event(microflow::SweepEvent{"SWEEP", -1, 21000.0, 120.0});
    core->_log_event(microflow::SweepEvent{"REFILL", 1, 21000.0, 90.0, 12.5, "FAST", "refill 12.5s"});
    const auto m = messages(core->settings.EVENTS_LOG);
    ASSERT_EQ(m.size(), 2u);
    // The blank after the kind is written even when details is empty.
    EXPECT_EQ(m[0], "SWEEP ");
    EXPECT_EQ(m[1], "REFILL refill 12.5s");
    // Newest row first, so the values checked are those of the REFILL event.
    SQLite::Statement q(rig.db.conn.database(), "SELECT size, halflife_s, outcome FROM flow_events ORDER BY id DESC");
    ASSERT_TRUE(q.executeStep());
    EXPECT_EQ(q.getColumn(0).getDouble(), 90.0);
    EXPECT_EQ(q.getColumn(1).getDouble(), 12.5);
    EXPECT_EQ(q.getColumn(2).getString(), "FAST");
}

TEST(OneSecond, EventLinesFromThreeThreadsStayWhole) {
    CoreRig rig;
    auto core = rig.make();
    std::vector<std::thread> ts;
    // k is captured by copy, since the loop changes it while the threads run.
    for (int k = 0; k < 3; ++k)
        ts.emplace_back([&, k] {
            for (int i = 0; i < 200; ++i) core->_ev("thread " + std::to_string(k) + " " + std::string(200, 'x'));
        });
    for (auto& t : ts) t.join();
    const auto m = messages(core->settings.EVENTS_LOG);
    ASSERT_EQ(m.size(), 600u);
    // "thread 0 " is 9 characters, followed by 200 x's. Interleaved writes would change a length
    // or the count of 600.
    for (const auto& l : m) EXPECT_EQ(l.size(), 9u + 200u);
}

}  // namespace

// The live first-touch state machine, its agreement with the scorecard's walk, and the board.
#include <cmath>
#include <cstdint>

#include "support.h"

namespace {

using namespace to_test;
using touch_odds::BarrierBoard;
using touch_odds::BarrierEvent;
using touch_odds::BarrierLevels;
using touch_odds::OddsCache;
using testing_support::FakeClock;
using testing_support::TempDir;
using testing_support::write_text;
using Lvl = std::optional<double>;

// Levels left out stay absent rather than zero, and the regime is POSITIVE for each test here, so
// a test that wants another regime has to pass it to board() itself.
BarrierLevels lv(Lvl cw, Lvl pw = std::nullopt, Lvl fl = std::nullopt, Lvl hv = std::nullopt) {
    BarrierLevels l;
    l.call_wall = cw;
    l.put_wall = pw;
    l.flip = fl;
    l.hvl = hv;
    l.regime = "POSITIVE";
    return l;
}

// A board on NQ's thresholds (touch 6, arm 18, reject 12, break 8, window 20 min) and its own
// odds file in a temp data directory.
struct Board {
    explicit Board(const char* stats = nullptr)
        : rs(thresholds(dir.dir.path())), cache(dir.s, clock), b(rs, cache, clock) {
        // The odds file is written after the cache has been constructed, so these tests also
        // depend on the cache reading the file later, when the board asks for odds.
        if (stats) write_text(dir.s.STATS_JSON, stats);
    }
    // Members are initialized in declaration order whatever the initializer list says: the
    // directory and clock must stand before the thresholds and cache built from them, and the
    // board comes last because it takes all three.
    DataDir dir;
    FakeClock clock{JUNE_1};
    reject_stats::Settings rs;
    OddsCache cache;
    BarrierBoard b;
};

constexpr double T0 = JUNE_1;

// Pins the order in which the state map is walked as well as its contents; the event order within
// one pass and the tie-breaks in the board rows follow that same order.
TEST(TouchStateMachine, StartsArmedWithEmptyStatesInLevelsOrder) {
    Board t;
    ASSERT_EQ(t.b.state.size(), 4u);
    const char* order[] = {"call_wall", "put_wall", "flip", "hvl"};
    std::size_t i = 0;
    for (const auto& [key, text] : t.b.state) {
        EXPECT_EQ(key, order[i++]);
        EXPECT_EQ(text, "");
        EXPECT_TRUE(*t.b.armed.find(key));
    }
    EXPECT_TRUE(t.b.last_touch.empty());
    EXPECT_TRUE(t.b.open_ep.empty());
    // Never touched: the empty text however far price goes.
    t.b.update(21000.0, lv(21500.0), T0);
    // Price is 500 points away, well past the arming distance of 18, yet the text stays empty.
    // ARMED appears for a level that has been touched before, as the end of the re-arm test shows.
    EXPECT_EQ(*t.b.state.find("call_wall"), "");
    EXPECT_TRUE(t.b.poll_events().empty());
}

TEST(TouchStateMachine, ThresholdsAreTheScorecardsOwn) {
    TempDir base;
    const auto es = thresholds(base.path(), "ES");
    OddsCache cache(touch_odds::settings_from(base.path()));
    const BarrierBoard b(es, cache);
    // Compares addresses, not values: the board refers to the caller's settings object instead of
    // copying it, so that object has to outlive the board.
    EXPECT_EQ(&b.thresholds(), &es);
    EXPECT_EQ(b.thresholds().TOUCH_PTS, 1.25);
    EXPECT_EQ(b.thresholds().ARM_PTS, 4.0);
    EXPECT_EQ(b.thresholds().REJECT_PTS, 2.5);
    EXPECT_EQ(b.thresholds().BREAK_PTS, 1.75);
    EXPECT_EQ(b.thresholds().WINDOW_MIN, 20);
}

// The touch band of 6 includes its edge: 1006 and 994 touch a level at 1000, while 1006.01 and
// 993.99 do not. The side is 1 when price is at or above the level and -1 when below.
TEST(TouchStateMachine, TouchDistance) {
    const struct {
        double px;
        bool touched;
        int side;
    } cases[] = {
        {1006.0, true, 1}, {1000.0, true, 1},  // dist 0 counts as from above
        {994.0, true, -1}, {1006.01, false, 0}, {993.99, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.px);
        // A fresh board for each case, because a touch disarms the level and would hide the touch
        // of the next case.
        Board t;
        t.b.update(c.px, lv(1000.0), T0);
        const auto ev = t.b.poll_events();
        if (!c.touched) {
            EXPECT_TRUE(ev.empty());
            EXPECT_EQ(*t.b.state.find("call_wall"), "");
            continue;
        }
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0], (BarrierEvent{"TOUCH", c.side, 1000.0, "call_wall"}));
        EXPECT_EQ(*t.b.state.find("call_wall"), "TOUCHED");
        // Disarming goes with the touch, and the level's value at that moment is kept in
        // last_touch; later re-arming is measured from that value.
        EXPECT_FALSE(*t.b.armed.find("call_wall"));
        EXPECT_EQ(*t.b.last_touch.find("call_wall"), 1000.0);
        EXPECT_EQ(t.b.open_ep.find("call_wall")->approach, c.side);
    }
    // A distance of exactly the arming distance is never a touch, even with a wider touch band.
    DataDir d;
    // With the touch band at 30 and the arming distance at 18, a price can lie inside both limits'
    // overlap or outside it, which the ordinary thresholds of 6 and 18 cannot show.
    reject_stats::Settings wide = thresholds(d.dir.path());
    wide.TOUCH_PTS = 30.0;
    OddsCache cache(d.s);
    BarrierBoard b(wide, cache);
    b.update(1018.0, lv(1000.0), T0);
    EXPECT_TRUE(b.poll_events().empty());
    // 17.9 is under the arming distance and inside the widened band, so the level, still armed
    // after the pass at 1018, is touched now.
    b.update(1017.9, lv(1000.0), T0);
    EXPECT_EQ(b.poll_events().size(), 1u);
}

// Distances run from the level, not from the touch price. Touched from above at 1003, a level of
// 1000 rejects at 1000 + 12 = 1012 and breaks at 1000 - 8 = 992, both edges included; touched from
// below at 997 the two mirror to 988 and 1008.
TEST(TouchStateMachine, Verdicts) {
    const struct {
        double touch_px, later_px, minutes;
        const char* kind;  // "" for none
    } cases[] = {
        {1003.0, 1012.0, 5.0, "REJECT"},   {1003.0, 1011.9, 5.0, ""},  {1003.0, 992.0, 5.0, "BREAK"},
        {1003.0, 992.1, 5.0, ""},          {997.0, 988.0, 5.0, "REJECT"}, {997.0, 1008.0, 5.0, "BREAK"},
        {997.0, 1007.9, 5.0, ""},          {1003.0, 1012.0, 20.0, "REJECT"},  // 20.0 min is inside the window
        {1003.0, 1012.0, 20.01, "TIMEOUT"}, {1003.0, 990.0, 21.0, "TIMEOUT"},  // time-out is tested first
        {1003.0, 1003.0, 20.0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.touch_px) + " -> " + std::to_string(c.later_px) + " at " +
                     std::to_string(c.minutes));
        Board t;
        t.b.update(c.touch_px, lv(1000.0), T0);
        // Drains the TOUCH event, so that the first event read after the next pass is the verdict.
        t.b.poll_events();
        t.b.update(c.later_px, lv(1000.0), T0 + 60.0 * c.minutes);
        const auto ev = t.b.poll_events();
        if (std::string(c.kind).empty()) {
            EXPECT_TRUE(ev.empty());
            EXPECT_EQ(*t.b.state.find("call_wall"), "TOUCHED");
            // With no verdict the episode stays open and can still be decided by a later pass.
            EXPECT_TRUE(t.b.open_ep.contains("call_wall"));
            continue;
        }
        ASSERT_FALSE(ev.empty());
        EXPECT_EQ(ev[0].kind, c.kind);
        // The side is the approach recorded at the touch, not where price stands at the verdict: a
        // break from 1003 to 992 still reports 1.
        EXPECT_EQ(ev[0].side, c.touch_px > 1000.0 ? 1 : -1);
        EXPECT_EQ(ev[0].px, 1000.0);
        EXPECT_EQ(*t.b.state.find("call_wall"), c.kind);
        EXPECT_FALSE(t.b.open_ep.contains("call_wall"));
    }
}

TEST(TouchStateMachine, EventTextsAndPolling) {
    Board t;
    t.b.update(990.0, lv(std::nullopt, std::nullopt, std::nullopt, 987.6), T0);
    // The level has moved from 987.6 to 987.0, but the events keep the value at the touch; the
    // detail text rounds it to 988. Price is still within touching distance, yet no second touch
    // follows because the level is disarmed.
    t.b.update(989.0, lv(std::nullopt, std::nullopt, std::nullopt, 987.0), T0 + 20.3 * 60.0);
    const auto ev = t.b.poll_events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0], (BarrierEvent{"TOUCH", 1, 987.6, "hvl"}));
    EXPECT_EQ(ev[1], (BarrierEvent{"TIMEOUT", 1, 987.6, "hvl touched 988, timeout after 20.3min"}));
    // Polling empties the queue, so events reach the first caller that asks and are not repeated.
    EXPECT_TRUE(t.b.poll_events().empty());
    // A break of a wall touched from below, three minutes on.
    t.b.update(21096.0, lv(21100.0), T0);
    // Shows that the verdict uses the wall's value at the touch: 21108.5 is 8.5 past 21100 and
    // breaks it, whereas from the moved wall at 21101 it would be 7.5, short of the 8 needed.
    t.b.update(21108.5, lv(21101.0), T0 + 180.0);
    const auto brk = t.b.poll_events();
    ASSERT_EQ(brk.size(), 2u);
    EXPECT_EQ(brk[1], (BarrierEvent{"BREAK", -1, 21100.0, "call_wall touched 21100, break after 3.0min"}));
}

// Re-arming needs 18 points between price and the value held at the last touch, not the level's
// present value. Otherwise a wall trailing price would stay disarmed, or one jumping away would
// re-arm, without price having moved.
TEST(TouchStateMachine, ReArmsFromTheValueAtTheLastTouch) {
    Board t;
    t.b.update(1002.0, lv(1000.0), T0);
    t.b.update(1014.0, lv(1000.0), T0 + 60.0);  // reject; 14 from the old value: still disarmed
    EXPECT_EQ(*t.b.state.find("call_wall"), "REJECT");
    EXPECT_FALSE(*t.b.armed.find("call_wall"));
    t.b.update(1015.0, lv(1016.0), T0 + 120.0);  // the wall followed price: no touch while disarmed
    EXPECT_EQ(*t.b.state.find("call_wall"), "REJECT");
    t.b.update(1018.0, lv(1020.0), T0 + 180.0);  // 18 from the old value: re-armed and touched in one pass
    EXPECT_EQ(*t.b.state.find("call_wall"), "TOUCHED");
    EXPECT_EQ(*t.b.last_touch.find("call_wall"), 1020.0);
    const auto ev = t.b.poll_events();
    // The events are the first touch, its reject and the new touch; re-arming itself queues
    // nothing.
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[1].kind, "REJECT");
    EXPECT_EQ(ev[2], (BarrierEvent{"TOUCH", -1, 1020.0, "call_wall"}));
    // After a verdict, far from the old value with the level far too: ARMED, no touch.
    Board u;
    u.b.update(1002.0, lv(1000.0), T0);
    u.b.update(1014.0, lv(1000.0), T0 + 60.0);
    // Price is 30 points from both the old and the present value, so the level re-arms and nothing
    // touches it in the same pass.
    u.b.update(1030.0, lv(1000.0), T0 + 120.0);
    EXPECT_EQ(*u.b.state.find("call_wall"), "ARMED");
    EXPECT_TRUE(*u.b.armed.find("call_wall"));
}

TEST(TouchStateMachine, TwoLevelsInOnePassAndAMissingLevelDelays) {
    Board t;
    // Price 1000 is 3 from the flip and 3 from the hvl, but 10 from the put wall, which stays
    // untouched. The two events come out in the levels' order.
    t.b.update(1000.0, lv(std::nullopt, 1010.0, 1003.0, 997.0), T0);
    auto ev = t.b.poll_events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].details, "flip");
    EXPECT_EQ(ev[1].details, "hvl");
    // The flip goes missing (absent, then zero) for 25 minutes while price runs through it.
    t.b.update(980.0, lv(std::nullopt, 1010.0, std::nullopt, 997.0), T0 + 5.0 * 60);
    ev = t.b.poll_events();
    // The hvl was touched from above at 997, so 980 is 17 points through it and breaks it. The
    // flip, absent from this pass, gets no verdict and keeps its open episode.
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].details, "hvl touched 997, break after 5.0min");
    t.b.update(980.0, lv(std::nullopt, 1010.0, 0.0, 997.0), T0 + 25.0 * 60);
    // A level of 0.0 counts as missing, so the flip is still not judged although its window has
    // run out. The hvl is 17 points from its last touch, one short of re-arming.
    EXPECT_TRUE(t.b.poll_events().empty());
    EXPECT_EQ(*t.b.state.find("flip"), "TOUCHED");
    t.b.update(980.0, lv(std::nullopt, 1010.0, 1003.0, 997.0), T0 + 30.0 * 60);
    ev = t.b.poll_events();
    ASSERT_EQ(ev.size(), 1u);
    // The episode's clock keeps running while its level is missing. Touched from below at 1003,
    // the flip now has price 23 points back on its own side, a reject inside the window, but at 30
    // minutes the time-out wins.
    EXPECT_EQ(ev[0].details, "flip touched 1003, timeout after 30.0min");
}

TEST(TouchStateMachine, PassesThatDoNothingAndTheClock) {
    Board t;
    const double nan = std::nan("");
    t.b.update(std::nullopt, lv(1000.0), T0);
    t.b.update(0.0, lv(1000.0), T0);
    t.b.update(nan, lv(1000.0), T0);  // a NaN price would be within every distance
    t.b.update(1000.0, std::nullopt, T0);
    // A NaN or zero level is passed over just as an absent one is, even with price close to the
    // other inputs.
    t.b.update(1000.0, lv(nan, 0.0), T0);
    EXPECT_TRUE(t.b.poll_events().empty());
    // Without a time, and with time 0, the board reads its clock.
    t.b.update(1001.0, lv(1000.0));
    EXPECT_EQ(t.b.open_ep.find("call_wall")->t0, JUNE_1);
    t.clock.set(JUNE_1 + 600.0);
    // An explicit time of 0.0 means no time given. The put wall is used here because the call wall
    // is already touched and disarmed, so it could not open a new episode to show the new clock
    // reading.
    t.b.update(1001.0, lv(std::nullopt, 1000.0), 0.0);
    EXPECT_EQ(t.b.open_ep.find("put_wall")->t0, JUNE_1 + 600.0);
}

// A deterministic price path, 5 s apart: noise around a slow swing through the levels, with
// quiet stretches pinned near the flip that outlast the window.
struct Lcg {
    std::uint64_t s;
    // Unsigned overflow wraps by definition, so the sequence is the same on each platform. The
    // shift keeps the top 53 bits, which a double holds exactly, and dividing by 2^53 keeps the
    // result below 1.
    double next() {  // [0, 1)
        s = s * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(s >> 11) / 9007199254740992.0;
    }
};

// Feeds the same rows to the live board, pass by pass, and to the scorecard's analysis in one go,
// then compares outcome counts for each level. A change to the touch rules on one side alone shows
// up here.
TEST(TouchStateMachine, AgreesWithTheScorecardWalk) {
    Board t;
    std::vector<reject_stats::GammaLogRow> rows;
    Lcg rng{42};
    double px = 21000.0;
    const int n = 12 * 720;  // twelve hours
    for (int i = 0; i < n + 300; ++i) {
        const double ep = JUNE_1 + 5.0 * i;
        // The levels drift while episodes are open, so both sides must agree on using the value at
        // the touch and not the present one.
        const double slow = 30.0 * std::sin(i / 900.0);
        std::array<std::optional<double>, 4> l = {21060.0 + slow, 20940.0 + slow, 21000.0 - slow / 3.0,
                                                  std::round(21020.0 + slow)};
        const double target = 21000.0 + 80.0 * std::sin(i / 170.0);
        // Price is pulled 5% of the way to a swinging target on each step, with noise of up to 2.5
        // points either way, which takes it back and forth across the levels.
        px += 0.05 * (target - px) + (rng.next() - 0.5) * 5.0;
        // The last 300 of each 1500 steps, 25 minutes, hold price within about 2 points of the
        // flip: too close for a reject or a break, and longer than the 20 minute window, which is
        // how time-outs arise.
        if (i % 1500 >= 1200) px = *l[2] + (rng.next() - 0.5) * 4.0;
        px = std::round(px * 4.0) / 4.0;
        // A closing 25 minutes far from every level decides whatever is still open.
        const double p = i < n ? px : 22000.0;
        // The rows alternate the regime while lv() gives the board POSITIVE throughout, so the
        // comparison also relies on the regime having no say in a verdict.
        rows.push_back({ep, p, i % 3 ? "POSITIVE" : "NEGATIVE", l});
        t.b.update(p, lv(l[0], l[1], l[2], l[3]), ep);
    }
    EXPECT_TRUE(t.b.open_ep.empty());
    // Uses the very thresholds object the board refers to, so a difference in counts cannot come
    // from differing settings.
    const auto stats = reject_stats::analyze(rows, t.rs);
    std::map<std::string, std::array<std::int64_t, 3>> live;
    for (const auto& e : t.b.poll_events()) {
        // The level's key is the text before the first space. A TOUCH event has no space, so find
        // returns npos and substr yields the whole text; such events then add to none of the three
        // counts.
        const std::string key = e.details.substr(0, e.details.find(' '));
        auto& c = live[key];
        if (e.kind == "REJECT") ++c[0];
        if (e.kind == "BREAK") ++c[1];
        if (e.kind == "TIMEOUT") ++c[2];
    }
    std::int64_t total_reject = 0, total_brk = 0, total_timeout = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const auto& ks = stats.kinds[k];
        // Relies on KINDS and the analysis's kinds array sharing one index order.
        const std::string key(reject_stats::KINDS[k]);
        SCOPED_TRACE(key);
        EXPECT_EQ(live[key][0], ks.reject);
        EXPECT_EQ(live[key][1], ks.brk);
        EXPECT_EQ(live[key][2], ks.timeout);
        total_reject += ks.reject;
        total_brk += ks.brk;
        total_timeout += ks.timeout;
    }
    // The path exercises every outcome.
    EXPECT_GT(total_reject, 3);
    EXPECT_GT(total_brk, 3);
    EXPECT_GT(total_timeout, 0);
}

// ---- Board view ---------------------------------------------------------------------------------

const char* const STATS = R"({
 "call_wall": {"reject": 30, "brk": 12, "reject_pct": 61.0,
   "by_regime": {"POSITIVE": {"reject": 24, "brk": 18, "reject_pct": 57.1, "shrunk_pct": 57.4, "ci90": [47.0, 68.0], "no_read": false}}},
 "put_wall": {"reject": 2, "brk": 2, "reject_pct": 50.0, "shrunk_pct": 50.0, "ci90": [32.8, 67.2], "no_read": true},
 "flip": {"reject": 2, "brk": 2, "reject_pct": 50.0, "shrunk_pct": 50.0, "no_read": true},
 "hvl": {"reject": 0, "brk": 0, "reject_pct": 0.0}})";

TEST(BoardView, Lines) {
    // In the call wall cases the POSITIVE cell holds 24 + 18 and the whole history 30 + 12, both
    // 42, so the percentage and the POS or ALL label tell which was used. A negative regime has no
    // cell of its own here and falls back to ALL. The put wall's interval 32.8 to 67.2 prints as
    // 33 to 67; the flip has no interval and prints 0 to 0.
    const struct {
        double px;
        BarrierLevels levels;
        std::optional<std::string> regime;
        const char* line;
    } cases[] = {
        {985.0, lv(988.0, 900.0), "POSITIVE",
         "POS gamma: call_wall 988 is fade-first \u2014 57% holds on first touch (n=42, POS, recent-weighted); "
         "breaks tend to stall."},
        {985.0, lv(988.0, 900.0), std::nullopt,
         "POS gamma: call_wall 988 is fade-first \u2014 61% holds on first touch (n=42, ALL, recent-weighted); "
         "breaks tend to stall."},
        {985.0, lv(988.0, 900.0), "",
         "POS gamma: call_wall 988 is fade-first \u2014 61% holds on first touch (n=42, ALL, recent-weighted); "
         "breaks tend to stall."},
        {985.0, lv(988.0, 900.0), "negative",
         "NEG gamma: if call_wall 988 BREAKS, hedging feeds the move \u2014 continuation. History: 61% holds on "
         "first touch (n=42, ALL, recent-weighted)."},
        {21000.0, lv(21100.0, 20990.4), "NEGATIVE",
         "put_wall 20990: NO READ \u2014 recent hold odds 33\u201367% straddle 50/50 (n=4). Trade the tape, not "
         "this level's history."},
        {21000.0, lv(std::nullopt, std::nullopt, 21004.0), "POSITIVE",
         "flip 21004: NO READ \u2014 recent hold odds 0\u20130% straddle 50/50 (n=4). Trade the tape, not this "
         "level's history."},
        // The nearest level has no odds: no line, though a farther one has.
        {1000.0, lv(1010.0, std::nullopt, std::nullopt, 1001.0), "POSITIVE", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Board t(STATS);
        const auto v = t.b.board(c.px, c.levels, c.regime);
        // A view comes back even when its line is empty, as in the last case; the two are checked
        // apart.
        ASSERT_TRUE(v);
        EXPECT_EQ(v->line, c.line);
    }
}

TEST(BoardView, RowsNearestFirst) {
    Board t(STATS);
    // 0.03 below price rounds to -0.0 and leads the rows below.
    auto v = t.b.board(1000.03, lv(1012.0, 990.0, 1000.0), "POSITIVE");
    ASSERT_TRUE(v);
    ASSERT_EQ(v->below.size(), 2u);
    EXPECT_EQ(v->below[0].key, "flip");
    EXPECT_EQ(v->below[0].dist, 0.0);
    // -0.0 compares equal to 0.0, so the check above cannot tell them apart; the sign bit can.
    EXPECT_TRUE(std::signbit(v->below[0].dist));
    EXPECT_EQ(v->below[1].key, "put_wall");
    EXPECT_EQ(v->below[1].dist, -10.0);
    ASSERT_EQ(v->above.size(), 1u);
    EXPECT_EQ(v->above[0].dist, 12.0);
    EXPECT_EQ(v->above[0].px, 1012.0);
    EXPECT_EQ(v->above[0].odds->cell, "POS");
    EXPECT_EQ(v->above[0].state, "");

    // A level at price is above; equal rounded distances keep the levels' order; a tie of the
    // nearest rows goes to the row above.
    v = t.b.board(1000.0, lv(1012.0, 988.0, 1005.04, 1004.96), "POSITIVE");
    ASSERT_TRUE(v);
    // 5.04 and 4.96 both round to 5.0, so the flip leads although the hvl is really the nearer
    // one.
    ASSERT_EQ(v->above.size(), 3u);
    EXPECT_EQ(v->above[0].key, "flip");
    EXPECT_EQ(v->above[1].key, "hvl");
    EXPECT_EQ(v->above[2].key, "call_wall");
    v = t.b.board(1000.0, lv(1012.0, 988.0), "POSITIVE");
    // Both walls are 12 points away. The first 22 characters reach just past the level's name,
    // enough to see that the call wall above was chosen.
    EXPECT_EQ(v->line.substr(0, 22), "POS gamma: call_wall 1");
    v = t.b.board(1000.0, lv(1000.0), "POSITIVE");
    EXPECT_EQ(v->above.at(0).dist, 0.0);
    EXPECT_FALSE(std::signbit(v->above.at(0).dist));

    // All four above: the nearest three; state comes from the machine.
    t.b.update(999.0, lv(1001.0), JUNE_1);
    v = t.b.board(999.0, lv(1001.0, 1030.0, 1020.0, 1040.0), "POSITIVE");
    // The distances are 2, 31, 21 and 41, so the rows run call wall, flip, put wall, and the hvl
    // is cut.
    ASSERT_EQ(v->above.size(), 3u);
    EXPECT_TRUE(v->below.empty());
    EXPECT_EQ(v->above[0].key, "call_wall");
    EXPECT_EQ(v->above[0].state, "TOUCHED");
    EXPECT_EQ(v->above[2].key, "put_wall");
    EXPECT_EQ(v->line.substr(0, 22), "POS gamma: call_wall 1");

    // The hvl has no odds: an empty odds record on its row.
    v = t.b.board(1000.0, lv(std::nullopt, std::nullopt, std::nullopt, 1003.0), "POSITIVE");
    ASSERT_EQ(v->above.size(), 1u);
    // The hvl is present in the file with zero rejects and zero breaks; a record without outcomes
    // gives no odds, but the row itself is still shown.
    EXPECT_FALSE(v->above[0].odds);
}

// A missing or zero price, or missing levels, gives no view at all. A levels record with nothing
// in it gives a view with no rows and no line, so callers have to handle both.
TEST(BoardView, EmptyInputs) {
    Board t(STATS);
    EXPECT_FALSE(t.b.board(std::nullopt, lv(1000.0), "POSITIVE"));
    EXPECT_FALSE(t.b.board(0.0, lv(1000.0), "POSITIVE"));
    EXPECT_FALSE(t.b.board(1000.0, std::nullopt, "POSITIVE"));
    const auto v = t.b.board(1000.0, lv(std::nullopt), "POSITIVE");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->above.empty());
    EXPECT_TRUE(v->below.empty());
    EXPECT_EQ(v->line, "");
}

}  // namespace

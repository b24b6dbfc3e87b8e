// Chips, transitions, the capped-book detector, the heartbeat and the rendering, on bridge
// calls answered from a plain struct the tests set.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engines/input_audit/input_audit.h"
#include "testing/fake_clock.h"

namespace {

using bridge_feed::BookSide;
using input_audit::ChainSource;
using input_audit::InputAudit;
using input_audit::IntegrityChip;

// In _gui_lag NaN means that no lag has been measured, so collect leaves the gui chip out; as a
// cross age it marks a root that must not count as fresh.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// What the bridge answers; a set `fail_*` makes that call throw.
struct Bridge {
    // The defaults describe a healthy bridge: depth 3000 is well over 60, and ages 1.0 and 2.0 are
    // inside the limits of 15 and 10 seconds. A test therefore changes just the value it is about.
    int depth = 3000;
    std::optional<double> ba = 1.0;
    std::optional<double> fa = 2.0;
    std::optional<double> ra;  // refused-price age
    // An empty BarFlow is enough for an ok chip, because the score depends on whether a value is
    // present and not on its numbers.
    std::optional<bridge_feed::BarFlow> fl = bridge_feed::BarFlow{};
    // The 7 is the print count that appears in the chip text "OPT TAPE 7/5m".
    std::optional<bridge_feed::HedgingPressure> of = bridge_feed::HedgingPressure{12.5, 7, 3.0};
    std::map<std::string, double> cross_ages;
    bool fail_depth = false, fail_ba = false, fail_fa = false, fail_flow = false, fail_of = false,
         fail_cross = false;

    // Each lambda captures this and reads the fields when it is called, so a test can alter the
    // bridge between two passes of the same audit. The Bridge must stay at its address for as long
    // as the audit uses the calls.
    input_audit::BridgeCalls calls() {
        input_audit::BridgeCalls c;
        // The other lambdas copy this helper, since it is a local that is gone once calls()
        // returns.
        auto boom = [](bool fail) { if (fail) throw std::runtime_error("bridge call failed"); };
        c.book_depth = [this, boom] { boom(fail_depth); return depth; };
        c.book_age = [this, boom] { boom(fail_ba); return ba; };
        c.feed_age = [this, boom] { boom(fail_fa); return fa; };
        c.refused_age = [this] { return ra; };
        c.flow = [this, boom](int window) {
            // Pins the window that collect asks for; a changed argument fails here even if the
            // chip would look the same.
            EXPECT_EQ(window, 20);
            boom(fail_flow);
            return fl;
        };
        c.opt_flow = [this, boom](double window_s) {
            EXPECT_EQ(window_s, 300.0);
            boom(fail_of);
            return of;
        };
        c.cross_state = [this, boom] {
            boom(fail_cross);
            bridge_feed::CrossBasket cs;
            // Only the age is set for each root. A key is created for every entry in cross_ages,
            // stale and NaN ones included, so that filtering them is left to the scorer.
            for (const auto& [root, age] : cross_ages) cs[root].age = age;
            return cs;
        };
        return c;
    }
};

// Member order matters: audit is declared last because its constructor takes the clock and the
// calls into bridge, and its log writes to logged. It is thus built after them and destroyed
// before them.
struct Rig {
    Rig() : audit([this](const std::string& line) { logged.push_back(line); }, bridge.calls(), clock) {}
    // Returns a reference into the vector passed in. With a temporary result, use it within the
    // same expression or copy the chip.
    const IntegrityChip& chip(const std::vector<IntegrityChip>& chips, const std::string& key) {
        for (const auto& c : chips) {
            if (c.key == key) return c;
        }
        // A missing chip ends the test with its key in the message, as there is no element to
        // return a reference to.
        throw std::runtime_error("no chip " + key);
    }

    testing_support::FakeClock clock{1'784'131'200.0};
    Bridge bridge;
    std::vector<std::string> logged;
    InputAudit audit;
};

// The best bid of 100.0 is below the ask of 100.25, so the book is neither crossed nor locked. The
// largest size, 20.7, is shown as "max lvl 20", which proves that it is cut and not rounded to 21.
const BookSide kBids{{100.0, 10.0}, {99.75, 20.7}};
const BookSide kAsks{{100.25, 5.0}};

std::vector<std::string> keys(const std::vector<IntegrityChip>& chips) {
    std::vector<std::string> out;
    for (const auto& c : chips) out.push_back(c.key);
    return out;
}

TEST(Collect, ChipsComeInTheirOrderWithAndWithoutAChainSource) {
    Rig r;
    // Two beats are needed for a gui chip: the first gives a time to measure from, the second,
    // exactly one second later, gives a lag of 0.
    r.audit.gui_beat(1000.0);
    r.audit.gui_beat(1001.0);
    const auto desk1 = r.audit.collect(kBids, kAsks, ChainSource{"rt", 3.0});
    EXPECT_EQ(keys(desk1.chips), (std::vector<std::string>{"book", "feed", "bvsv", "chain", "otape", "cross", "gui"}));
    // Without a chain source the chip is left out altogether and not shown as "off", so the later
    // chips move up by one place.
    const auto desk2 = r.audit.collect(kBids, kAsks);
    EXPECT_EQ(keys(desk2.chips), (std::vector<std::string>{"book", "feed", "bvsv", "otape", "cross", "gui"}));
    // Extras follow unchanged.
    const IntegrityChip extra{"mine", "purple", "X", "y"};
    // The level "purple" is not a built-in one, so this also shows that caller chips are not
    // checked or changed.
    const auto with = r.audit.collect({}, {}, std::nullopt, {extra});
    EXPECT_EQ(with.chips.back(), extra);
}

TEST(Collect, EachInputScoresAtItsBounds) {
    struct Row {
        const char* what;
        // Adjusts the healthy bridge before the single pass that the row makes.
        std::function<void(Bridge&)> set;
        BookSide bids, asks;
        std::optional<ChainSource> chain;
        double lag;  // NaN: no beat yet
        const char* key;
        const char* level;
        const char* text;
        const char* tip;  // nullptr: not checked
    };
    const auto none = [](Bridge&) {};
    // Rows come in groups by chip, most limits being tried on both sides: a book age of 15.0 is ok
    // and 15.01 bad, a chain age of 119.9 ok and 120.0 warn. Rounding differs by text: the feed's
    // 2.5 becomes 2 (half to even), while the chain's 119.9 is cut to 119. In the cross row with
    // four roots, 120.0 and NaN are not fresh, which leaves CL and ZN, listed by name and not in
    // the order given.
    const Row rows[] = {
        {"healthy book", none, kBids, kAsks, {}, kNan, "book", "ok", "BOOK 3000",
         "levels in the assembled ladder · age 1.0s · max lvl 20"},
        {"book age exactly 15 is fresh", [](Bridge& b) { b.ba = 15.0; }, kBids, kAsks, {}, kNan, "book", "ok",
         "BOOK 3000", "levels in the assembled ladder · age 15.0s · max lvl 20"},
        {"book age rounds half to even", [](Bridge& b) { b.ba = 0.25; }, {}, {}, {}, kNan, "book", "ok", "BOOK 3000",
         "levels in the assembled ladder · age 0.2s"},
        {"zero largest level has no max part", none, {{1.0, 0.0}}, {}, {}, kNan, "book", "ok", "BOOK 3000",
         "levels in the assembled ladder · age 1.0s"},
        {"book age past 15", [](Bridge& b) { b.ba = 15.01; }, kBids, kAsks, {}, kNan, "book", "bad", "BOOK stale",
         "no fresh depth in >15s — ladder/heat are history, not now"},
        {"client not started", [](Bridge& b) { b.ba.reset(); b.fa.reset(); }, {}, {}, {}, kNan, "book", "bad",
         "BOOK stale", nullptr},
        {"59 levels", [](Bridge& b) { b.depth = 59; }, kBids, kAsks, {}, kNan, "book", "warn", "BOOK thin 59",
         "aggregated ladder unusually shallow — degraded feed?"},
        {"crossed book", none, {{100.5, 5.0}}, kAsks, {}, kNan, "book", "warn", "BOOK CROSSED", nullptr},
        {"crossed outranks thin", [](Bridge& b) { b.depth = 2; }, {{100.5, 5.0}}, kAsks, {}, kNan, "book", "warn",
         "BOOK CROSSED", nullptr},
        {"locked book", none, {{100.25, 5.0}}, kAsks, {}, kNan, "book", "warn", "BOOK LOCKED",
         "best bid equals best ask — the inside market is not real; spread, microprice and imbalance are unusable"},
        {"started, no depth yet", [](Bridge& b) { b.depth = 0; b.ba = 14.0; }, {}, {}, {}, kNan, "book", "warn",
         "BOOK thin 0", nullptr},
        {"feed age exactly 10", [](Bridge& b) { b.fa = 10.0; }, {}, {}, {}, kNan, "feed", "ok", "FEED 10s",
         "age of newest message"},
        {"feed age rounds half to even", [](Bridge& b) { b.fa = 2.5; }, {}, {}, {}, kNan, "feed", "ok", "FEED 2s",
         nullptr},
        {"feed age past 10", [](Bridge& b) { b.fa = 10.01; }, {}, {}, {}, kNan, "feed", "bad", "FEED down",
         "no bridge messages — Quantower/bridge not streaming"},
        {"feed absent", [](Bridge& b) { b.fa.reset(); }, {}, {}, {}, kNan, "feed", "bad", "FEED down", nullptr},
        {"stale while unusable prices arrive", [](Bridge& b) { b.fa = 40.0; b.ra = 0.2; }, {}, {}, {}, kNan, "feed",
         "bad", "FEED unusable",
         "bridge prices outside the market's plausible band (scaled or negated?) — price, tape and book hold their "
         "last good values"},
        {"refusals long over is plain silence", [](Bridge& b) { b.fa = 40.0; b.ra = 30.0; }, {}, {}, {}, kNan,
         "feed", "bad", "FEED down", nullptr},
        {"a stray refusal beside a live feed", [](Bridge& b) { b.ra = 0.1; }, {}, {}, {}, kNan, "feed", "ok",
         "FEED 2s", nullptr},
        {"bar flow", none, {}, {}, {}, kNan, "bvsv", "ok", "BV/SV", "true buy/sell volume flowing"},
        {"no bar flow", [](Bridge& b) { b.fl.reset(); }, {}, {}, {}, kNan, "bvsv", "warn", "BV/SV —",
         "no bar flow split yet — CVD is warming or tick-rule only"},
        {"chain without an age", none, {}, {}, ChainSource{"rt", std::nullopt}, kNan, "chain", "ok", "CHAIN rt 0s",
         "options chain source driving GEX · seconds since refresh"},
        {"chain 119.9 s", none, {}, {}, ChainSource{"cboe", 119.9}, kNan, "chain", "ok", "CHAIN cboe 119s", nullptr},
        {"chain 120 s", none, {}, {}, ChainSource{"cboe", 120.0}, kNan, "chain", "warn", "CHAIN cboe 120s", nullptr},
        {"option prints", none, {}, {}, {}, kNan, "otape", "ok", "OPT TAPE 7/5m",
         "option trade prints powering DEALER PRESSURE / TIDE"},
        {"no option prints is off, not bad", [](Bridge& b) { b.of.reset(); }, {}, {}, {}, kNan, "otape", "off",
         "OPT TAPE —", "no option prints in 5m (normal overnight; red flag in RTH)"},
        {"no cross roots", none, {}, {}, {}, kNan, "cross", "off", "CROSS 0", "cross-asset roots with fresh prints: none"},
        {"two fresh roots, zero age is fresh",
         [](Bridge& b) { b.cross_ages = {{"ZN", 0.0}, {"CL", 119.0}, {"GC", 120.0}, {"YM", kNan}}; }, {}, {}, {}, kNan,
         "cross", "warn", "CROSS 2", "cross-asset roots with fresh prints: CL, ZN"},
        {"three fresh roots", [](Bridge& b) { b.cross_ages = {{"ES", 1.0}, {"CL", 2.0}, {"GC", 3.0}}; }, {}, {}, {},
         kNan, "cross", "ok", "CROSS 3", "cross-asset roots with fresh prints: CL, ES, GC"},
        {"lag 149 ms", none, {}, {}, {}, 0.149, "gui", "ok", "GUI 149ms",
         "event-loop lag (1s timer drift, EMA) — high = redraws starving the desk"},
        {"lag 150 ms", none, {}, {}, {}, 0.15, "gui", "warn", "GUI 150ms", nullptr},
        {"lag 600 ms", none, {}, {}, {}, 0.6, "gui", "bad", "GUI 600ms", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A new Rig for each row keeps the capped-book run, stored levels and bridge settings of
        // one row out of the next.
        Rig r;
        row.set(r.bridge);
        // Stored directly, because a bound such as 0.15 could not be hit exactly through beat
        // times and smoothing.
        r.audit._gui_lag = row.lag;
        const auto got = r.audit.collect(row.bids, row.asks, row.chain);
        const IntegrityChip& c = r.chip(got.chips, row.key);
        EXPECT_EQ(c.level, row.level);
        EXPECT_EQ(c.text, row.text);
        // The null check must come first: comparing a std::string with a null char pointer is
        // undefined behaviour.
        if (row.tip) {
            EXPECT_EQ(c.tip, row.tip);
        }
    }
}

TEST(Collect, NoLagNoGuiChip) {
    Rig r;
    r.audit.gui_beat(1000.0);  // the first beat only stamps the time
    // The loop binds to a member of the returned temporary, which keeps the whole result alive
    // until the loop ends.
    for (const auto& c : r.audit.collect().chips) EXPECT_NE(c.key, "gui");
}

TEST(CapState, ExactlyTheCapForTenMinutesReadsAsClipped) {
    Rig r;
    // The largest level is exactly CAP_SUSPECT, the only value that starts a run; the 12-lot level
    // beside it has no effect.
    const BookSide capped{{1.0, 50.0}, {2.0, 12.0}};
    const double t0 = 1'784'131'200.0;
    // Passes an explicit time, so the test moves through minutes without touching the clock. The
    // chip is returned by value, since the vector it comes from dies with the call.
    auto book_at = [&](const BookSide& side, double t) { return r.chip(r.audit.collect(side, {}, {}, {}, t).chips, "book"); };

    EXPECT_EQ(book_at(capped, t0).text, "BOOK 3000");
    EXPECT_EQ(book_at({{1.0, 40.0}}, t0 + 300.0).text, "BOOK 3000");  // below the cap: the run goes on
    EXPECT_EQ(book_at(capped, t0 + 599.0).text, "BOOK 3000");
    // The window is inclusive: at 599 s the text is still plain, at 600 s, equal to CAP_WINDOW_S,
    // it carries the mark. The run is counted from t0 in spite of the 40-lot book seen on the way.
    const IntegrityChip at600 = book_at(capped, t0 + 600.0);
    EXPECT_EQ(at600.level, "warn");
    EXPECT_EQ(at600.text, "BOOK 3000 · cap50!");
    EXPECT_EQ(at600.tip, "every level ≤50 lots for 10+ min — per-level size looks CLIPPED upstream; wall brightness "
                         "is a floor, not truth");
    // An empty book touches nothing.
    EXPECT_EQ(book_at({}, t0 + 601.0).text, "BOOK 3000");
    // The start of the run is still t0, so a pass without a book neither ends nor restarts it.
    EXPECT_EQ(r.audit._cap_hits, t0);

    // One level above the cap clears the run; the clipping must then persist 600 s again.
    EXPECT_EQ(book_at({{1.0, 51.0}}, t0 + 700.0).text, "BOOK 3000");
    EXPECT_FALSE(r.audit._cap_hits);
    EXPECT_EQ(r.audit._cap_free_t, t0 + 700.0);
    // This pass starts the new run at t0 + 701. Hence the two direct calls below: 1300 - 701 = 599
    // s is too short, and 1301 - 701 = 600 s is enough.
    EXPECT_EQ(book_at(capped, t0 + 701.0).text, "BOOK 3000");
    EXPECT_FALSE(r.audit._cap_state(50.0, t0 + 1300.0));
    EXPECT_TRUE(r.audit._cap_state(50.0, t0 + 1301.0));

    // A thin book wins over a clipped one.
    r.bridge.depth = 59;
    // The run is now 4000 - 701 = 3299 s old, so the cap mark would be due; depth 59 is tested
    // earlier and decides the text.
    EXPECT_EQ(book_at(capped, t0 + 4000.0).text, "BOOK thin 59");
}

TEST(Transitions, OnlyChangesAfterTheFirstSightingReachTheLogInChipOrder) {
    Rig r;
    // The feed starts out bad, to show that even a bad level is not reported when the key has no
    // earlier level to compare with.
    r.bridge.fa.reset();
    EXPECT_TRUE(r.audit.collect().trans.empty());  // first pass: whatever the levels
    EXPECT_TRUE(r.logged.empty());

    r.bridge.fa = 1.0;
    r.bridge.of.reset();
    const auto second = r.audit.collect();
    // The feed line precedes the otape line because transitions follow chip order, not the order
    // in which the test changed the bridge.
    const std::vector<std::string> want{"INTEG feed bad->ok (FEED 1s)", "INTEG otape ok->off (OPT TAPE —)"};
    EXPECT_EQ(second.trans, want);
    EXPECT_EQ(r.logged, want);
    EXPECT_TRUE(r.audit.collect().trans.empty());  // ok -> ok: nothing
    EXPECT_EQ(r.logged.size(), 2u);

    // A caller chip with a built-in key compares with what the built-in chip just stored.
    const auto extra = r.audit.collect({}, {}, {}, {{"book", "bad", "X", "t"}});
    EXPECT_EQ(extra.trans, (std::vector<std::string>{"INTEG book ok->bad (X)"}));
    EXPECT_EQ(r.audit.collect().trans, (std::vector<std::string>{"INTEG book bad->ok (BOOK 3000)"}));

    // A chip missing from a pass keeps its level until it comes back.
    r.audit._gui_lag = 0.01;
    r.audit.collect();
    r.audit._gui_lag = kNan;
    r.audit.collect();
    r.audit._gui_lag = 0.7;
    EXPECT_EQ(r.audit.collect().trans, (std::vector<std::string>{"INTEG gui ok->bad (GUI 700ms)"}));
}

TEST(Transitions, WithoutALogTheyAreStillReturned) {
    Bridge b;
    // An empty Log is a std::function with no target, and calling one throws
    // std::bad_function_call, so collect has to test it before use.
    InputAudit audit({}, b.calls());
    audit.collect();
    b.fa.reset();
    EXPECT_EQ(audit.collect().trans, (std::vector<std::string>{"INTEG feed ok->bad (FEED down)"}));
}

TEST(Failures, MeasuresFailSoftAndHealthCallsPropagateLeavingStateAlone) {
    Rig r;
    r.bridge.fail_flow = r.bridge.fail_of = r.bridge.fail_cross = true;
    // A fresh root is on offer, so "CROSS 0" can only come from the failed call. Likewise the bar
    // flow and option prints are present by default.
    r.bridge.cross_ages = {{"ES", 1.0}};
    const auto got = r.audit.collect();
    EXPECT_EQ(r.chip(got.chips, "bvsv").text, "BV/SV —");
    EXPECT_EQ(r.chip(got.chips, "otape").level, "off");
    EXPECT_EQ(r.chip(got.chips, "otape").text, "OPT TAPE —");
    EXPECT_EQ(r.chip(got.chips, "cross").level, "off");
    EXPECT_EQ(r.chip(got.chips, "cross").text, "CROSS 0");

    // Copied after one complete pass, so the map holds real levels to compare with after each
    // failed pass.
    const auto prev = r.audit._prev;
    r.bridge.fa.reset();  // would change a level if the pass got that far
    // Pointers to members let one loop raise one flag at a time; it is cleared at the end of each
    // round so that the next call is tested alone.
    for (bool Bridge::*fail : {&Bridge::fail_depth, &Bridge::fail_ba, &Bridge::fail_fa}) {
        r.bridge.*fail = true;
        EXPECT_THROW(r.audit.collect(), std::runtime_error);
        EXPECT_EQ(r.audit._prev, prev);
        EXPECT_TRUE(r.logged.empty());
        r.bridge.*fail = false;
    }
}

TEST(GuiBeat, SmoothsHowLateTheOneSecondTimerFires) {
    Rig r;
    r.audit.gui_beat(1000.0);
    EXPECT_FALSE(r.audit.gui_lag());
    // The second beat comes 1.2 s after the first, 0.2 s late, and that value is taken as it is.
    // The next two are on time, so each keeps four fifths: 0.2 * 0.8 = 0.16, then 0.16 * 0.8 =
    // 0.128.
    const std::pair<double, const char*> beats[] = {{1001.2, "GUI 200ms"}, {1002.2, "GUI 160ms"}, {1003.2, "GUI 128ms"}};
    const double want[] = {0.2, 0.16, 0.128};
    for (int i = 0; i < 3; ++i) {
        r.audit.gui_beat(beats[i].first);
        ASSERT_TRUE(r.audit.gui_lag());
        EXPECT_NEAR(*r.audit.gui_lag(), want[i], 1e-9);
        EXPECT_EQ(r.chip(r.audit.collect().chips, "gui").text, beats[i].second);
    }

    struct Gap { double seconds, lag; };
    // From a lag of 0, one fifth of the lateness is taken in: 3.0 s is 2.0 s late and gives 0.4,
    // 4.0 s is 3.0 s late and gives 0.6. A beat after 0.9 s is early and counts as 0, never as a
    // negative lag.
    for (const Gap g : {Gap{0.9, 0.0}, Gap{3.0, 0.4}, Gap{4.0, 0.6}}) {
        SCOPED_TRACE(g.seconds);
        Bridge b;
        InputAudit a({}, b.calls());
        a.gui_beat(500.0);
        a.gui_beat(501.0);  // a steady lag of 0
        a.gui_beat(501.0 + g.seconds);
        EXPECT_NEAR(*a.gui_lag(), g.lag, 1e-9);
    }
    // Absent or zero: the clock.
    r.audit.gui_beat();
    EXPECT_EQ(r.audit._gui_t, r.clock.now());
}

TEST(GuiBeat, RunsOnOneThreadWhileCollectRunsOnAnother) {
    Bridge b;
    InputAudit audit({}, b.calls());
    std::atomic<bool> done{false};
    std::thread gui([&] {
        double t = 1000.0;
        // Gaps run from 1.0 to 1.3 s in steps of 0.05, so the lag that the other thread reads
        // keeps changing.
        for (int i = 0; i < 2000; ++i) audit.gui_beat(t += 1.0 + (i % 7) * 0.05);
        done = true;
    });
    int passes = 0;
    // The count guarantees at least ten passes even if the beats are finished before the loop
    // begins.
    while (!done || passes < 10) {
        audit.collect({}, {}, {}, {}, 2000.0 + passes);
        ++passes;
    }
    // Joined before audit, done and the bridge go out of scope, since the thread holds references
    // to audit and done.
    gui.join();
    EXPECT_TRUE(audit.gui_lag());
}

TEST(ChipsHtml, SpansColouredByLevelAndJoined) {
    const IntegrityChip ok{"bvsv", "ok", "BV/SV", "tip"};
    // An unknown level falls back to the same grey that "off" has.
    const IntegrityChip odd{"x", "purple", "ODD", "tip"};
    EXPECT_EQ(input_audit::chips_html({}), "");
    EXPECT_EQ(input_audit::chips_html({ok}), "<span style='color:#3ce98a'>BV/SV</span>");
    // The default separator is two spaces, placed between spans and not after the last one.
    EXPECT_EQ(input_audit::chips_html({ok, odd}),
              "<span style='color:#3ce98a'>BV/SV</span>  <span style='color:#6b6b84'>ODD</span>");
    EXPECT_EQ(input_audit::chips_html({ok, ok}, " · "),
              "<span style='color:#3ce98a'>BV/SV</span> · <span style='color:#3ce98a'>BV/SV</span>");
    // Chip texts may come from the bridge: markup in them is shown, not obeyed.
    EXPECT_EQ(input_audit::chips_html({{"cross", "bad", "<b>R&D</b>", ""}}),
              "<span style='color:#ff5d5d'>&lt;b&gt;R&amp;D&lt;/b&gt;</span>");
    // The built-in texts come through unchanged.
    EXPECT_EQ(input_audit::chips_html({{"book", "warn", "BOOK 3000 · cap50!", ""}}),
              "<span style='color:#ffb43d'>BOOK 3000 · cap50!</span>");
    // The colours are written out as literals here, so a change in the shared palette shows up as
    // a failure.
    EXPECT_EQ(input_audit::chip_color("off"), "#6b6b84");
    EXPECT_EQ(input_audit::chip_color("warn"), "#ffb43d");
}

}  // namespace

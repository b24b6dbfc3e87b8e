/*
 * Drives the desk's analytics pass with made-up prices and analytics on a clock the tests move by
 * hand, then checks what it left behind: log lines, alert rows, chart flags, tones, banners and
 * simulator signals. The AnalyticsHook tests run whole passes, so they cover throttling,
 * cooldowns, the order of steps and which failures a pass survives. The AplusCheck, VannaCrush and
 * BiasMeter tests mostly call one function directly on the rig's panel state, to pin its
 * thresholds and exact texts. Alerts share a cooldown map keyed by name, so a test that needs an
 * alert twice must advance the clock or change side.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>

#include <QLabel>

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include "common/format.h"
#include "desk1/chart/reversion.h"
#include "desk1_panels/tests/alert_rig.h"
#include "platform/tarsel_web_export/tarsel_web_export.h"
#include "testing/tone_recorder.h"

using namespace alert_testing;
using alert_tone::Sequence;
using gex_glowmap::LiveAnalytics;
using testing_support::ToneRecorder;

namespace {

// An exporter that keeps each snapshot as JSON text. It stores the text before it throws, so a
// failed export still shows that the pass tried it.
struct Exported final : tarsel_web_export::Exporter {
    std::vector<std::string> snaps;
    bool fail = false;
    void desk1(const common::JsonValue& s) override {
        snaps.push_back(common::to_json(s));
        if (fail) throw std::runtime_error("export failed");
    }
};

// The tones played so far, sorted (threads finish in any order).
std::vector<Sequence> tones(const ToneRecorder& rec, std::size_t n) {
    // Waits for at least n tones but returns all that were played, so a surplus tone makes a
    // comparison with an exact list fail.
    EXPECT_TRUE(rec.wait_played(n));
    auto t = rec.played();
    // The order is by first note alone, so a recorded sequence must hold at least one note:
    // front() on an empty one is undefined.
    std::sort(t.begin(), t.end(), [](const Sequence& a, const Sequence& b) { return a.front().hz < b.front().hz; });
    return t;
}

}  // namespace

// The third argument of pass moves the clock after the pass, not before it. The calls here
// therefore fall at 0, 0.1, 0.3, 0.6, 0.9 and 1.2 s. Rows and export run at 0 and again at 1.2,
// the first pass a full second later, which makes two of each.
TEST(AnalyticsHook, ThrottlesPassesAndRunsRowsAndExportOnceASecond) {
    AlertRig rig;
    int rows = 0;
    rig.hooks()._update_rows = [&](const DockContext&, PanelState&) { ++rows; };
    auto ex = std::make_shared<Exported>();
    // The loader is set globally and holds its own reference to the exporter. It has to be cleared
    // at the end of the test, or later tests in the process would go on exporting into this one.
    tarsel_web_export::set_loader([ex] { return ex; });
    LiveAnalytics lv;
    lv.cvd = 1500.0;
    // Set but empty differs from never set: this key is exported as null, while rv, which nothing
    // touches, does not appear in the snapshot at all.
    lv.sweep.set_empty();
    rig.pass(21000.25, lv, 0.1);
    rig.pass(21050.0, lv, 0.2);  // 0.1 s later: nothing at all
    // The throttled pass does not even record its price: 21,050 leaves no trace.
    EXPECT_EQ(rig.tl().alerts.last_px, 21000.25);
    for (int i = 0; i < 4; ++i) rig.pass(21001.0, lv, 0.3);  // passes at 0.3, 0.6, 0.9 and 1.2 s
    EXPECT_EQ(rows, 2);
    ASSERT_EQ(ex->snaps.size(), 2u);
    const auto snap = common::parse_json(ex->snaps[0]);
    EXPECT_EQ(common::get_number(snap, "px"), 21000.25);
    EXPECT_EQ(common::get_number(common::get_object(snap, "lv"), "cvd"), 1500.0);
    EXPECT_TRUE(common::get_object(snap, "lv")["sweep"].IsNull());
    EXPECT_EQ(common::member(common::get_object(snap, "lv"), "rv"), nullptr);  // absent keys stay out

    // A failing exporter or rows refresh costs the pass nothing.
    ex->fail = true;
    rig.hooks()._update_rows = [&](const DockContext&, PanelState&) { throw std::runtime_error("rows"); };
    // The clock stood at 1.5 s after the loop. At 2.5 s both the rows and the export are due
    // again, so both failures happen in the same pass.
    rig.clock.advance(1.0);
    EXPECT_NO_THROW(rig.pass(21002.0, lv));
    EXPECT_EQ(rig.tl().alerts.last_px, 21002.0);
    // Three, because the exporter stored this snapshot before it threw.
    EXPECT_EQ(ex->snaps.size(), 3u);
    tarsel_web_export::set_loader({});
}

// Sweeps cool down per side: the sell at 100 s goes through although a buy fired at 0 s, while the
// second buy at 200 s is dropped. Sizes lose their decimals, so 120.4 lots read as 120+.
TEST(AnalyticsHook, SweepAbsorptionAndIcebergOutputs) {
    ToneRecorder rec;
    AlertRig rig;
    rig.bars(5);
    LiveAnalytics buy;
    buy.sweep = std::int64_t{1};
    buy.sweep_sz = 120.4;
    rig.pass(21000.25, buy, 100.0);
    LiveAnalytics sell;
    sell.sweep = std::int64_t{-1};  // no size: 0 lots
    rig.pass(20990.0, sell, 100.0);
    rig.pass(21000.0, buy, 100.0);  // 200 s after the first buy: still cooling down
    EXPECT_EQ(rig.logged, (std::vector<std::string>{"SWEEP BUY 120+ lots @ 21,000.25", "SWEEP SELL 0+ lots @ 20,990.00"}));
    // The alert rows run newest first, the reverse of the log.
    EXPECT_EQ(rig.rows(), (std::vector<std::string>{"SWEEP SELL 0+ lots @ 20,990.00", "SWEEP BUY 120+ lots @ 21,000.25"}));
    // Kept as a reference into the flag layer, so the checks further down see the flags that later
    // passes add: two here, four at the end.
    const auto& sp = rig.tl().alerts.flags->spots();
    ASSERT_EQ(sp.size(), 2u);
    EXPECT_EQ(sp[0].symbol, plotkit::Symbol::Triangle);
    EXPECT_EQ(sp[0].y, 21000.25);
    EXPECT_EQ(sp[1].symbol, plotkit::Symbol::TriangleDown);
    EXPECT_EQ(tones(rec, 2), (std::vector<Sequence>{tone_of("sweep"), tone_of("sweep")}));

    rig.logged.clear();
    LiveAnalytics ab;
    ab.book.absorb_side = std::int64_t{1};  // bid side, no bid wall: the flag stands at px
    ab.book.ask_wall = 21010.0;
    // Both sides show an iceberg, but just the ask with its 3 refills is expected in the log. The
    // bid with 2 refills raises nothing.
    ab.book.iceberg_bid = 20995.0;
    ab.book.iceberg_bid_n = std::int64_t{2};
    ab.book.iceberg_ask = 21005.5;
    ab.book.iceberg_ask_n = std::int64_t{3};
    rig.pass(21001.5, ab);
    EXPECT_EQ(rig.logged, (std::vector<std::string>{"ABSORPTION at bid wall 21,001.50 \xE2\x80\x94 passive side winning",
                                                    "ICEBERG ask 21,005.50 (3 refills)"}));
    EXPECT_EQ(rig.rows().front(), "ABSORPTION at bid wall 21,001.50 \xE2\x80\x94 passive side winning");  // no iceberg row
    ASSERT_EQ(sp.size(), 4u);
    EXPECT_EQ(sp[2].symbol, plotkit::Symbol::Diamond);
    EXPECT_EQ(sp[2].y, 21001.5);
    EXPECT_EQ(sp[3].symbol, plotkit::Symbol::Square);
    EXPECT_EQ(sp[3].y, 21005.5);
    // The recorder still holds the two sweep tones, so the absorption makes the third.
    EXPECT_EQ(tones(rec, 3).size(), 3u);
    EXPECT_FALSE(rec.wait_played(4, 0.1));  // the iceberg is silent
}

namespace {

// The candle array with one row per (high, low) and a forming bar after them.
void candles(AlertRig& rig, const std::vector<std::pair<double, double>>& hl, double x0 = 60.0) {
    // A fresh array replaces the window's old one on each call, so a growing session is built by
    // passing a longer list each time. A row is six numbers, with the high third and the low
    // fourth.
    auto a = std::make_shared<BarArray>();
    // Runs one step past the end of hl on purpose: the extra row is the forming bar, flat at
    // 21,000. Two pairs give three rows, at x 60, 120 and 180.
    for (std::size_t i = 0; i <= hl.size(); ++i) {
        const auto [h, l] = i < hl.size() ? hl[i] : std::pair{21000.0, 21000.0};
        a->data.insert(a->data.end(), {x0 + 60.0 * static_cast<double>(i), 21000.0, h, l, 21000.0, 5.0});
    }
    rig.win->candles.ohlc = std::move(a);
}

}  // namespace

// The newest bar makes a new high of 21,015 with CVD 400 against 500 at the old high, and a new
// low of 20,985 with 400 against -500 at the old low, so it diverges both ways at once. If the
// equal extremes at index 12 won the tie, their CVD of 0 would leave no lower flow and the bear
// alert would be lost.
TEST(AnalyticsHook, CvdDivergenceTrackerRaisesBothAlertsOnOneBarAndResetsOnReload) {
    AlertRig rig;
    // Bar 0 never counts: with two rows there is no completed bar to read yet.
    std::vector<std::pair<double, double>> hl(22, {21005.0, 20995.0});
    std::vector<std::optional<double>> cvd(22, 0.0);
    hl[4] = {21010.0, 20995.0};  // the highest high of the 20 before the newest, its CVD 500
    cvd[4] = 500.0;
    hl[9] = {21005.0, 20990.0};  // the lowest low, its CVD -500
    cvd[9] = -500.0;
    hl[12] = {21010.0, 20990.0};  // equal extremes later on: the earliest counts
    cvd[13] = std::nullopt;       // an entry without CVD is kept, only not tested
    hl.push_back({21015.0, 20985.0});  // the newest: a new high with less CVD, a new low with more
    cvd.push_back(400.0);

    std::vector<std::pair<double, double>> grown;
    for (std::size_t i = 0; i < hl.size(); ++i) {
        // The array must grow by exactly one row per pass. A bigger jump is taken for a reload and
        // would empty the history this loop is building.
        grown.push_back(hl[i]);
        candles(rig, grown);
        LiveAnalytics lv;
        lv.cvd.set_opt(cvd[i]);
        if (i + 1 == hl.size()) {
            EXPECT_EQ(rig.tl().alerts.bars.size(), 21u);
            EXPECT_TRUE(rig.logged.empty());  // fewer than 22 entries: no test yet
        }
        rig.pass(21000.0, lv);
        if (i == 5) rig.pass(21000.0, lv);  // the same bar again adds nothing
    }
    // The loop makes 23 distinct steps but 22 entries, since the first step has no completed bar
    // to read. The entry added by this last pass is the one that reaches the minimum for a test.
    EXPECT_EQ(rig.tl().alerts.bars.size(), 22u);
    EXPECT_EQ(rig.logged, (std::vector<std::string>{"CVD BEAR DIVERGENCE \xE2\x80\x94 new high 21,015, flow lower",
                                                    "CVD BULL DIVERGENCE \xE2\x80\x94 new low 20,985, flow higher"}));
    const auto& sp = rig.tl().alerts.flags->spots();
    ASSERT_EQ(sp.size(), 2u);
    EXPECT_EQ(sp[0].y, 21015.0);
    EXPECT_EQ(sp[0].symbol, plotkit::Symbol::Star);
    EXPECT_EQ(sp[1].y, 20985.0);

    // A reload that grows the array by more than one row starts the history afresh.
    for (int i = 0; i < 4; ++i) grown.push_back({21000.0, 21000.0});
    candles(rig, grown);
    rig.pass(21000.0);
    // The array jumped from 24 rows to 28. The history is cleared and the newest completed bar is
    // then added, so one entry remains rather than none. The bars and their CVD values are
    // parallel lists and must be cleared together.
    EXPECT_EQ(rig.tl().alerts.bars.size(), 1u);
    EXPECT_EQ(rig.tl().alerts.bar_cvd.size(), 1u);
}

// With the anchor at 21,000 and an expected move of 100, the share used is the distance from the
// anchor in points divided by 100. An edge fires at a share of 1 and stays quiet until the share
// falls below 0.85 or the local date changes.
TEST(AnalyticsHook, EmEdgeFiresOncePerSideUntilPriceComesBackOrTheDayChanges) {
    AlertRig rig(common::MapEnv{}, pt(2026, 3, 10, 12, 59));
    rig.bars(3);
    rig.pass(21000.0);
    EXPECT_FALSE(rig.tl().alerts.em_edge_arm);  // no frozen expected move: no arming record
    rig.tl().strip.em_anchor = 21000.0;
    rig.tl().strip.em_day = 100.0;
    const auto em_alerts = [&] {
        return std::count_if(rig.logged.begin(), rig.logged.end(), [](const std::string& s) { return s.rfind("EM EDGE", 0) == 0; });
    };
    rig.pass(21100.0);
    // The literal is split after the plus-minus sign because a hex escape takes in all the hex
    // digits that follow it. Joined, the digits of 100 would become part of the escape.
    EXPECT_EQ(rig.logged.back(), "EM EDGE touched at 21,100.00 (\xC2\xB1" "100 from 21,000)");
    // The shares are 0.90, 1.30, 0.86 and 1.40. Price crosses the edge twice more, but 0.86 is not
    // far enough back to arm it again.
    for (double px : {21090.0, 21130.0, 21086.0, 21140.0}) rig.pass(px);  // never below 0.85: quiet
    EXPECT_EQ(em_alerts(), 1);
    rig.pass(20895.0);  // the lower edge is armed on its own
    EXPECT_EQ(em_alerts(), 2);
    // A share of 0.84. Price is on the upper side here, yet the lower edge is armed again too.
    rig.pass(21084.0);  // back within 0.85: both sides armed again
    rig.pass(21100.0);
    EXPECT_EQ(em_alerts(), 3);
    // The last alert came at 21,100 and price has not been back inside since, so the new date is
    // the sole reason for the next alert.
    rig.clock.set(pt(2026, 3, 11, 6, 0));
    rig.pass(21120.0);  // a new local date arms both sides afresh
    EXPECT_EQ(em_alerts(), 4);
    EXPECT_EQ(rig.tl().alerts.em_edge_arm->day, "2026-03-11");
    EXPECT_EQ(rig.tl().alerts.flags->spots().back().symbol, plotkit::Symbol::Circle);
}

// The depth part sums resting size near the touch. At 20,997 the asks give 30 + 12 = 42 and the
// bids 40 + 25 = 65, while the 900 at 21,011 and the 1000 at 20,980 are too far off. At 21,004 the
// ask at 21,011 counts as well, so the asks become 942 and the bids stay at 65.
TEST(AnalyticsHook, LevelTouchesCarryTheirContextChip) {
    ToneRecorder rec;
    AlertRig rig;
    GammaLevels L;
    L.nq_spot = 21000.0;
    L.call_wall = 21000.0;
    L.near_cw = 21000.0;
    L.flip = 20999.0;
    rig.levels(L);
    rig.win->book._dom.bids = {{20996.0, 40.0}, {20990.0, 25.0}, {20980.0, 1000.0}};
    rig.win->book._dom.asks = {{20998.0, 30.0}, {21009.0, 12.0}, {21011.0, 900.0}};
    LiveAnalytics lv;
    lv.book.obi = -0.2;
    lv.tide_net = 1500.4;
    rig.pass(20997.0, lv);
    const std::string chip = " \xC2\xB7 book ALIGNED \xE2\x9C\x93 (obi -0.20) \xC2\xB7 depth a42/b65 \xC2\xB7 tide5m +1500";
    // Two equal lines are expected: the call wall and the near call wall both stand at 21,000, and
    // each raises its own touch under the same name. The gamma flip line carries no book verdict
    // although an imbalance is set.
    EXPECT_EQ(rig.logged, (std::vector<std::string>{"TOUCH call wall 21,000 (px 20,997.00)" + chip,
                                                    "TOUCH call wall 21,000 (px 20,997.00)" + chip,
                                                    "TOUCH gamma flip 20,999 (px 20,997.00) \xC2\xB7 depth a42/b65 \xC2\xB7 tide5m +1500"}));
    EXPECT_TRUE(rig.tl().alerts.flags->spots().empty());  // a touch places no flag
    EXPECT_EQ(tones(rec, 3), (std::vector<Sequence>(3, tone_of("wall"))));

    rig.logged.clear();
    // Long enough for the same wall to be reported again.
    rig.clock.advance(300.0);
    LiveAnalytics quiet;  // no imbalance, no pressure: the depth part alone
    L.near_cw.reset();
    L.flip.reset();
    rig.levels(L);
    rig.pass(21004.0, quiet);
    EXPECT_EQ(rig.logged, (std::vector<std::string>{"TOUCH call wall 21,000 (px 21,004.00) \xC2\xB7 depth a65/b942"}));
}

namespace {

// A calendar that fails until an event is set. Each lookahead is recorded before the throw, so
// failed queries count too. The list is mutable because the interface's query is const.
struct Cal final : event_clock::Calendar {
    std::optional<event_clock::NextEvent> next;
    mutable std::vector<double> asked;
    std::vector<std::string> cal_flags(double) const override { return {}; }
    std::optional<event_clock::Blackout> blackout(double) const override { return std::nullopt; }
    std::optional<event_clock::NextEvent> next_event(double, double within) const override {
        asked.push_back(within);
        if (!next) throw std::runtime_error("calendar down");
        return next;
    }
};

}  // namespace

// An event 11 minutes off lies inside the 12-minute lookahead but raises nothing; at 10 minutes it
// does. After 3000 s CPI is still within its hour and stays quiet, while FOMC has an hour of its
// own and fires at once. Event names go into the log as they are, angle brackets included.
TEST(AnalyticsHook, CalendarAlertsAtTenMinutesOncePerHourPerEvent) {
    AlertRig rig;
    auto cal = std::make_shared<Cal>();
    rig.frame.slots._econ = cal;
    rig.pass(21000.0);  // the calendar failing costs nothing
    cal->next = event_clock::NextEvent{"CPI", 11};
    rig.pass(21000.0);
    EXPECT_TRUE(rig.logged.empty());
    cal->next = event_clock::NextEvent{"CPI", 10};
    rig.pass(21000.0);
    rig.clock.advance(3000.0);
    rig.pass(21000.0);
    cal->next = event_clock::NextEvent{"FOMC <minutes>", 2.5};
    rig.pass(21000.0);
    EXPECT_EQ(rig.logged, (std::vector<std::string>{"ECON in 10m: CPI", "ECON in 2.5m: FOMC <minutes>"}));
    // Five passes make five queries, the failed first one included.
    EXPECT_EQ(cal->asked, (std::vector<double>(5, 12.0)));
}

// Twenty passes a second apart fall at 0 to 19 s, so samples are taken at 0, 5, 10 and 15 s.
TEST(AnalyticsHook, SamplesDealerPressureEveryFiveSeconds) {
    AlertRig rig;
    LiveAnalytics lv;
    lv.tide_net = -320.0;
    for (int i = 0; i < 20; ++i) rig.pass(21000.0, lv, 1.0);
    EXPECT_EQ(rig.tl().flow.tide_hist.size(), 4u);
    EXPECT_EQ(rig.tl().flow.tide_hist.back().second, -320.0);
    EXPECT_EQ(rig.tl().flow.tide_hist[1].first - rig.tl().flow.tide_hist[0].first, 5.0);
}

// The simulator is tried again on each pass, but its error is logged just once. The scenario,
// scorecard and bias meter still run in the same pass.
TEST(AnalyticsHook, SimulatorFailureIsReportedOnceAndTheRestOfThePassRuns) {
    AlertRig rig;
    int steps = 0, scen = 0, score = 0;
    rig.hooks().sim_step = [&](const DockContext&, PanelState&, double, const std::shared_ptr<const LiveAnalytics>&, double) {
        ++steps;
        throw std::out_of_range("no saved state");
    };
    rig.hooks()._update_scenario = [&](const DockContext&, PanelState&, bool force) {
        EXPECT_FALSE(force);
        ++scen;
    };
    rig.hooks()._update_score = [&](const DockContext&, PanelState& tl) {
        ++score;
        // The hook stamps the refresh time itself, so the two passes that follow find the
        // scorecard fresh and leave it alone.
        tl.flow.stats_t = rig.clock.now();
    };
    rig.tl().flow.stats_t = 0.0;  // installation's own scorecard refresh is a minute ago
    for (int i = 0; i < 3; ++i) rig.pass(21000.0);
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(scen, 3);
    EXPECT_EQ(score, 1);  // then not before a minute has passed
    ASSERT_EQ(rig.logged.size(), 1u);
    // The log line holds the exception's type as well as its message, while the label shows a
    // general error and points to the log.
    EXPECT_EQ(rig.logged[0], "SIM step failed: std::out_of_range: no saved state");
    EXPECT_EQ(rig.tl().sim.sim_lbl->text().toStdString(), "<span style='color:#ff6b6b'>SIM ERROR \xE2\x80\x94 see tarsel_events.log</span>");
    EXPECT_TRUE(rig.tl().sim._sim_err);
    EXPECT_NE(rig.tl().scenario.bias_lbl->text().toStdString().find("warming up"), std::string::npos);
}

// The pass's hooks share one context, built from the view the window handed in.
TEST(AnalyticsHook, OneContextPerPassFromTheViewHandedIn) {
    AlertRig rig;
    std::set<const DockContext*> contexts;
    std::vector<std::optional<double>> closes;
    const auto saw = [&](const DockContext& cx) {
        // Comparing addresses shows that the hooks received the same object, not equal copies. The
        // pointers are only counted afterwards, never followed.
        contexts.insert(&cx);
        closes.push_back(cx.view.last_close);
    };
    rig.hooks()._update_rows = [&](const DockContext& cx, PanelState&) { saw(cx); };
    rig.hooks().sim_step = [&](const DockContext& cx, PanelState&, double, const std::shared_ptr<const LiveAnalytics>&,
                               double) { saw(cx); };
    rig.hooks()._update_scenario = [&](const DockContext& cx, PanelState&, bool) { saw(cx); };
    rig.hooks()._update_score = [&](const DockContext& cx, PanelState&) { saw(cx); };
    // Makes the scorecard due, so that all four hooks run in this single pass and closes gets four
    // entries.
    rig.tl().flow.stats_t = 0.0;
    rig.bars(4);
    PanelView view = rig.win->panel_view();
    // A close set on the copied view alone. A context built afresh from the window would show a
    // different last close.
    view.last_close = 21333.0;
    rig.suite->on_analytics(*rig.win, view, 21000.0, std::make_shared<const LiveAnalytics>());
    EXPECT_EQ(contexts.size(), 1u);
    EXPECT_EQ(closes, std::vector<std::optional<double>>(4, 21333.0));
}

TEST(AnalyticsHook, AnUnguardedFailureEndsOnlyThatPass) {
    AlertRig rig;
    rig.bars(4);
    int scen = 0;
    rig.hooks()._update_scenario = [&](const DockContext&, PanelState&, bool) { ++scen; };
    // The layer's pointer is kept so that the second half of the test can put it back.
    plotkit::Scatter* layer = rig.tl().alerts.flags;
    rig.tl().alerts.flags = nullptr;  // the absorption flag fails
    LiveAnalytics lv;
    lv.book.absorb_side = std::int64_t{-1};
    lv.book.ask_wall = 21003.0;
    lv.tide_net = 10.0;
    // Called directly, to check that the exception leaves the pass and reaches its caller. What
    // follows shows where the pass stopped: the price was already recorded, but the pressure
    // sample and the scenario refresh had not been reached.
    EXPECT_ANY_THROW(rig.suite->on_analytics(*rig.win, rig.win->panel_view(), 21000.0, std::make_shared<const LiveAnalytics>(lv)));
    EXPECT_EQ(rig.tl().alerts.last_px, 21000.0);
    EXPECT_TRUE(rig.tl().flow.tide_hist.empty());
    EXPECT_EQ(scen, 0);
    // The cooldown is stamped before the flag is drawn. The alert therefore counts as raised
    // although its flag failed, and the next pass skips it.
    EXPECT_EQ(rig.tl().alerts.cool.count("absorb_-1"), 1u);
    rig.tl().alerts.flags = layer;
    rig.clock.advance(0.3);
    rig.pass(21000.0, lv);  // cooling down now; the pass runs in full
    EXPECT_EQ(rig.tl().flow.tide_hist.size(), 1u);
    EXPECT_EQ(scen, 1);
}

// ---- A+ reversion ----

namespace {

// A baseline in which a short at 21,085 just passes: 85 of 100 points used, the call wall 5 points
// away, positive gamma, realized over implied volatility 0.25 / 0.20 = 1.25, and absorption on the
// ask side. Tests change one factor at a time from here. The put wall at 20,900 serves the long
// side.
struct Aplus {
    AlertRig rig;
    GammaLevels L;
    LiveAnalytics lv;
    Aplus() {
        rig.bars(3);
        L.nq_spot = 21080.0;
        L.regime = "POSITIVE";
        L.atm_iv = 0.20;
        L.call_wall = 21090.0;
        L.near_cw = 21090.0;
        L.put_wall = 20900.0;
        rig.tl().strip.em_anchor = 21000.0;
        rig.tl().strip.em_day = 100.0;
        lv.rv = 0.25;
        lv.book.absorb_side = std::int64_t{-1};
    }
    bool check(double px) {
        // A firing is recognized by the banner's hold time moving. The signal or the cooldown
        // entry would not do, as either may be left over from an earlier firing.
        const auto before = rig.tl().alerts.aplus_until;
        _aplus_check(dock_context(*rig.win), px, lv, L, rig.tl().alerts, rig.tl().strip, rig.tl().sim, rig.clock.now());
        return rig.tl().alerts.aplus_until != before;
    }
};

}  // namespace

TEST(AplusCheck, FiresWithAllFourFactorsAndTellsTheSimulator) {
    ToneRecorder rec;
    Aplus a;
    // A full pass reads the levels from the window, so they must be published there. The check
    // helper hands them over directly.
    a.rig.levels(a.L);
    // With absorption gone, the buy fraction of 0.3 has to supply the flow factor.
    a.lv.book.absorb_side.reset();
    a.lv.of_buyfrac = 0.3;
    std::optional<AplusSignal> taken;
    a.rig.hooks().sim_step = [&](const DockContext&, PanelState& tl, double, const std::shared_ptr<const LiveAnalytics>&,
                                 double) {
        // Taking and clearing the signal here works only if the A+ check runs before the simulator
        // step within the same pass.
        taken = tl.sim.aplus_sig;
        tl.sim.aplus_sig.reset();
    };
    a.rig.pass(21085.0, a.lv);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->side, -1);
    EXPECT_EQ(taken->px, 21085.0);
    EXPECT_EQ(taken->tags, "CallWall + nearCW");
    EXPECT_EQ(taken->flow, "buyers exhausted");
    // An exact comparison holds, because 85 divided by 100 rounds to the same double as the
    // literal.
    EXPECT_EQ(taken->used, 0.85);
    EXPECT_FALSE(a.rig.tl().sim.aplus_sig);
    EXPECT_EQ(a.rig.tl().alerts.aplus_lbl->text().toStdString(),
              "\xE2\x98\x85 A+ REVERSION SHORT @ 21,085 \xE2\x80\x94 stretched 85% EM \xC2\xB7 CallWall + nearCW \xC2\xB7 "
              "buyers exhausted \xC2\xB7 +gamma");
    // isHidden tells whether the label itself was hidden. isVisible would also be false whenever
    // the window is not on screen.
    EXPECT_FALSE(a.rig.tl().alerts.aplus_lbl->isHidden());
    EXPECT_EQ(a.rig.logged.back(), "A+ REVERSION SHORT @ 21,085.00 \xE2\x80\x94 85% EM, CallWall + nearCW, buyers exhausted, +gamma");
    EXPECT_EQ(a.rig.rows().front(), a.rig.logged.back());
    EXPECT_EQ(a.rig.tl().alerts.flags->spots().back().symbol, plotkit::Symbol::Star);
    EXPECT_EQ(tones(rec, 1), (std::vector<Sequence>{tone_of("aplus")}));
}

TEST(AplusCheck, FactorBoundaries) {
    // One change to the baseline and its expected outcome. A null tags or flow means that text is
    // not checked for the case.
    struct Case {
        const char* what;
        std::function<void(Aplus&)> set;
        double px;
        bool fires;
        const char* tags = nullptr;
        const char* flow = nullptr;
    };
    // Cases come in pairs on each side of a limit: a ratio of 1.25 passes and 0.2501 / 0.20 =
    // 1.2505 does not; 21,085 uses 0.85 and 21,084.9 only 0.849; a wall 8 points away counts and
    // one 8.5 away does not. An unknown realized volatility does not block the signal, but an
    // expected move of zero does.
    const Case cases[] = {
        {"all four", [](Aplus&) {}, 21085.0, true, "CallWall + nearCW", "absorption"},
        {"negative gamma", [](Aplus& a) { a.L.regime = "NEGATIVE"; }, 21085.0, false},
        {"ratio exactly 1.25", [](Aplus& a) { a.lv.rv = 0.25; a.L.atm_iv = 0.2; }, 21085.0, true},
        {"ratio above 1.25", [](Aplus& a) { a.lv.rv = 0.2501; }, 21085.0, false},
        {"no rv", [](Aplus& a) { a.lv.rv.reset(); }, 21085.0, true},
        {"used below 0.85", [](Aplus&) {}, 21084.9, false},
        {"no expected move", [](Aplus& a) { a.rig.tl().strip.em_day = 0.0; }, 21085.0, false},
        {"wall exactly 8 away", [](Aplus& a) { a.L.near_cw.reset(); a.L.call_wall = 21093.0; }, 21085.0, true, "CallWall"},
        {"wall 8.5 away", [](Aplus& a) { a.L.near_cw.reset(); a.L.call_wall = 21093.5; }, 21085.0, false},
        {"put wall above the anchor", [](Aplus& a) { a.L.call_wall.reset(); a.L.near_cw.reset(); a.L.put_wall = 21088.0; },
         21085.0, false},
        {"stretched down onto a floor zone", [](Aplus& a) {
             // The mirrored long: 20,906 is 94 points below the anchor, 6 above the put wall and 2
             // from the zone, so both supports are named in the tags.
             a.lv.book.absorb_side = std::int64_t{1};
             a.rig.win->analytics._rev_zones = std::make_shared<gex_glowmap::RevZones>(
                 gex_glowmap::RevZones{gex_glowmap::RevZone{20908.0, 2.0, "PDL+PW"}, std::nullopt});
         }, 20906.0, true, "PutWall + REVERT[PDL+PW]", "absorption"},
        {"bear divergence 899 s old", [](Aplus& a) {
             // Absorption is removed so that the divergence alone can supply the flow factor.
             a.lv.book.absorb_side.reset();
             a.rig.tl().alerts.cool["div_bear"] = a.rig.clock.now() - 899;
         }, 21085.0, true, "CallWall + nearCW", "CVD bear div"},
        {"bear divergence 900 s old", [](Aplus& a) {
             a.lv.book.absorb_side.reset();
             // The cooldown map doubles as the record of when a divergence last fired. Its age
             // must be under 900 s: 899 counts and exactly 900 does not.
             a.rig.tl().alerts.cool["div_bear"] = a.rig.clock.now() - 900;
         }, 21085.0, false},
        {"bull divergence for a short", [](Aplus& a) {
             a.lv.book.absorb_side.reset();
             a.rig.tl().alerts.cool["div_bull"] = a.rig.clock.now();
         }, 21085.0, false},
        {"absorption beats the buy fraction", [](Aplus& a) { a.lv.of_buyfrac = 0.2; }, 21085.0, true, nullptr, "absorption"},
        {"buyers exhausted at 0.35", [](Aplus& a) { a.lv.book.absorb_side.reset(); a.lv.of_buyfrac = 0.35; }, 21085.0, true,
         nullptr, "buyers exhausted"},
        {"buy fraction 0.36", [](Aplus& a) { a.lv.book.absorb_side.reset(); a.lv.of_buyfrac = 0.36; }, 21085.0, false},
        {"sellers exhausted at 0.65", [](Aplus& a) { a.lv.book.absorb_side.reset(); a.lv.of_buyfrac = 0.65; }, 20907.0, true,
         "PutWall", "sellers exhausted"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so no cooldown, signal or changed level carries over.
        Aplus a;
        c.set(a);
        EXPECT_EQ(a.check(c.px), c.fires) << c.what;
        if (!c.fires) {
            EXPECT_FALSE(a.rig.tl().sim.aplus_sig) << c.what;
            // A check that does not fire must not start the cooldown either, or it would silence
            // the next real signal. The short's key is enough here, since the cases that do not
            // fire all lie above the anchor.
            EXPECT_TRUE(a.rig.tl().alerts.cool.empty() || !a.rig.tl().alerts.cool.count("aplus_-1")) << c.what;
            continue;
        }
        ASSERT_TRUE(a.rig.tl().sim.aplus_sig) << c.what;
        // The guard is needed: comparing a string with a null pointer is undefined.
        if (c.tags) {
            EXPECT_EQ(a.rig.tl().sim.aplus_sig->tags, c.tags) << c.what;
        }
        if (c.flow) {
            EXPECT_EQ(a.rig.tl().sim.aplus_sig->flow, c.flow) << c.what;
        }
    }
}

// The cooldown is kept per side, and the banner goes away by distance or by time. Each rule is
// tested with the other held harmless.
TEST(AplusCheck, CooldownPerSideAndBannerExpiry) {
    Aplus a;
    EXPECT_TRUE(a.check(21085.0));
    a.rig.tl().sim.aplus_sig.reset();
    a.rig.clock.advance(300.0);
    EXPECT_FALSE(a.check(21086.0));  // a second short within 900 s: nothing at all
    EXPECT_FALSE(a.rig.tl().sim.aplus_sig);
    // Moves the absorption to the bid, the flow factor a long needs. The put wall at 20,900 is
    // already in reach of 20,906.
    a.lv.book.absorb_side = std::int64_t{1};
    EXPECT_TRUE(a.check(20906.0));  // a long is not blocked by the short
    EXPECT_EQ(a.rig.tl().sim.aplus_sig->side, 1);
    QLabel* b = a.rig.tl().alerts.aplus_lbl;
    EXPECT_FALSE(b->isHidden());
    a.lv = LiveAnalytics{};  // nothing fires from here on
    a.check(20936.0);  // exactly 30 points from the firing price: kept
    EXPECT_FALSE(b->isHidden());
    a.check(20936.5);
    EXPECT_TRUE(b->isHidden());

    // Shown again by hand so that the time rule can be tested alone. Price returns to the firing
    // price, where the distance rule cannot hide the banner.
    b->show();
    a.rig.clock.set(a.rig.tl().alerts.aplus_until);
    a.check(20906.0);  // at exactly the hold's end: kept
    EXPECT_FALSE(b->isHidden());
    a.rig.clock.advance(0.5);
    a.check(20906.0);
    EXPECT_TRUE(b->isHidden());
}

// ---- Vanna crush ----

TEST(VannaCrush, NeedsTwelveSamplesAnElevatedPeakAndARawTwoPointBleed) {
    struct Case {
        const char* what;
        int samples;  // in the hour before the last, at the peak
        double peak, now_iv, vex;
        bool fires;
    };
    // The check adds the current reading itself, so 11 stored samples make the 12 it needs. The
    // drop is compared unrounded: 0.25 minus 0.23 comes out a little under 0.02 in floating point
    // and does not fire, though both would display as two points apart.
    const Case cases[] = {
        {"11 samples", 10, 0.30, 0.27, 0.6, false},
        {"12 samples", 11, 0.30, 0.27, 0.6, true},
        {"peak exactly 0.20", 11, 0.20, 0.17, 0.6, true},
        {"peak below 0.20", 11, 0.199, 0.10, 0.6, false},
        {"0.25 to 0.23 is 0.0199...", 11, 0.25, 0.23, 0.6, false},
        {"a drop of 0.021", 11, 0.25, 0.229, 0.6, true},
        {"vanna exactly 0.5", 11, 0.30, 0.27, 0.5, true},
        {"vanna 0.49", 11, 0.30, 0.27, 0.49, false},
        {"negative vanna", 11, 0.30, 0.27, -0.8, false},
        {"the current sample is the peak", 11, 0.30, 0.31, 0.6, false},
    };
    for (const Case& c : cases) {
        AlertRig rig;
        const double t0 = rig.clock.now();
        // The first sample lies exactly an hour back and has to count: without it the 12-sample
        // case would come one short.
        for (int i = 0; i < c.samples; ++i) rig.tl().alerts.iv_hist.push_back({t0 - 3600 + 60.0 * i, c.peak});
        // If this reading counted, it would complete the twelve in the 11-sample case, and as a
        // peak of 0.9 it would make the low-peak case fire.
        rig.tl().alerts.iv_hist.push_back({t0 - 3601, 0.9});  // older than the hour: left out
        GammaLevels L;
        L.atm_iv = c.now_iv;
        L.vex_n = c.vex;
        _vanna_crush_check(dock_context(*rig.win), rig.tl().alerts, L, t0);
        EXPECT_EQ(!rig.tl().alerts.vanna_lbl->isHidden(), c.fires) << c.what;
        // The current reading joins the history whether or not the alert fires.
        EXPECT_EQ(rig.tl().alerts.iv_hist.back().second, c.now_iv) << c.what;
    }
}

TEST(VannaCrush, BannerTextsCooldownAndExpiry) {
    ToneRecorder rec;
    AlertRig rig;
    const double t0 = rig.clock.now();
    for (int i = 0; i < 11; ++i) rig.tl().alerts.iv_hist.push_back({t0 - 600 + i, 0.31});
    GammaLevels L;
    L.atm_iv = 0.28;
    L.vex_n = 0.62;
    _vanna_crush_check(dock_context(*rig.win), rig.tl().alerts, L, t0);
    QLabel* b = rig.tl().alerts.vanna_lbl;
    EXPECT_EQ(b->text().toStdString(),
              "\xE2\x9A\xA1 VANNA CRUSH \xE2\x80\x94 IV bleeding 31%\xE2\x86\x92" "28% with vanna +0.62: dealers are FORCED "
              "BUYERS as fear deflates. Snap-back fuel is live.");
    EXPECT_EQ(rig.logged, (std::vector<std::string>{"VANNA CRUSH armed \xE2\x80\x94 IV 31%\xE2\x86\x92" "28%, vanna +0.62"}));
    EXPECT_EQ(rig.rows().front(), rig.logged.front());
    EXPECT_EQ(tones(rec, 1), (std::vector<Sequence>{tone_of("vanna")}));
    // Unlike the A+ signal, this alert places no chart flag and sends nothing to the simulator.
    EXPECT_TRUE(rig.tl().alerts.flags->spots().empty());
    EXPECT_FALSE(rig.tl().sim.aplus_sig);

    _vanna_crush_check(dock_context(*rig.win), rig.tl().alerts, L, t0 + 1799);  // still qualifying, within the cooldown
    EXPECT_EQ(rig.logged.size(), 1u);
    EXPECT_FALSE(b->isHidden());
    GammaLevels no_iv;
    // Levels without an implied volatility add no sample, yet the call must still run the expiry,
    // or the banner would stay up while data is absent.
    _vanna_crush_check(dock_context(*rig.win), rig.tl().alerts, no_iv, t0 + 1800.5);  // no sample, but the banner expires
    EXPECT_TRUE(b->isHidden());
    // The 11 stored samples plus one from each of the two calls that had a reading.
    EXPECT_EQ(rig.tl().alerts.iv_hist.size(), 13u);
}

// ---- Bias meter ----

TEST(BiasMeter, NeedlePositionTiesToEvenAndClamps) {
    // The needle has the score plus one, times ten, characters before it, held to 0 to 20. Halves
    // go to the even number: 0.25 gives 12.5 and so 12, 0.75 gives 17.5 and so 18. A score of 1.3
    // would give 23 and stops at 20.
    const std::pair<double, int> cases[] = {{-1.0, 0}, {0.0, 10}, {1.0, 20}, {1.3, 20}, {-1.2, 0}, {0.25, 12},
                                            {0.75, 18}, {-0.25, 8}, {-0.75, 2}, {0.05, 10}, {0.15, 12}};
    AlertRig rig;
    for (const auto& [score, n] : cases) {
        LiveAnalytics lv;
        lv.mkt_bias = score;
        // A direction must be set as well, or the label would show its warming-up text and have no
        // needle to measure.
        lv.mkt_bias_dir = std::int64_t{score >= 0 ? 1 : -1};
        _update_bias(rig.tl().scenario, lv);
        const std::string t = rig.tl().scenario.bias_lbl->text().toStdString();
        const auto dot = t.find("\xE2\x97\x8F");
        // The track's own colour locates its first span and skips the differently coloured SHORT
        // label before it. The 2 steps over the quote and bracket that close the tag.
        const auto first = t.find("'>", t.find("#3a3a4d")) + 2;
        const std::string left = t.substr(first, t.find("</span>", first) - first);
        // Counted in code points, since one track character takes three bytes in UTF-8.
        EXPECT_EQ(common::code_point_count(left), static_cast<std::size_t>(n)) << score;
        EXPECT_NE(dot, std::string::npos);
    }
}

// At the scenario dock's width in the default window the meter and the drivers stay two lines.
TEST(BiasMeter, KeepsTwoLinesAtTheDocksWidth) {
    AlertRig rig;
    rig.win->resize(1240, 780);
    rig.win->show();
    // The label gets its real width only once the pending layout events have run, and the height
    // below depends on that width.
    QApplication::processEvents();
    LiveAnalytics lv;
    lv.mkt_bias = -0.35;
    lv.mkt_bias_dir = std::int64_t{-1};
    lv.mkt_bias_conv = 0.16;
    lv.mkt_bias_tgt = 30508.0;
    lv.mkt_bias_parts = gex_glowmap::NamedNumbers{{"magnet", -0.8}, {"vwap_rev", 0.6}, {"flow", -0.3}};
    _update_bias(rig.tl().scenario, lv);
    QLabel* lbl = rig.tl().scenario.bias_lbl;
    ASSERT_GT(lbl->width(), 50);
    const int line = QFontMetrics(lbl->font()).lineSpacing();
    // Two and a half line heights leave room for margins around two lines but not for a third
    // line.
    EXPECT_LT(lbl->heightForWidth(lbl->width()), 2.5 * line) << lbl->width() << " px";
    EXPECT_NE(lbl->text().toStdString().find("SHORT 16%"), std::string::npos);
    rig.win->hide();
}

TEST(BiasMeter, WorkedExampleWarmingUpAndDrivers) {
    AlertRig rig;
    LiveAnalytics lv;
    lv.mkt_bias = 0.25;
    lv.mkt_bias_dir = std::int64_t{1};
    lv.mkt_bias_conv = 0.42;
    lv.mkt_bias_tgt = 21345.4;
    // Four drivers are given and three are shown, ranked by size regardless of sign: 0.8, -0.6,
    // 0.3. The arrow gives the sign, and obi at 0.1 drops out.
    lv.mkt_bias_parts = gex_glowmap::NamedNumbers{{"gravity", 0.8}, {"flow", -0.6}, {"tape", 0.3}, {"obi", 0.1}};
    _update_bias(rig.tl().scenario, lv);
    const std::string g = "<span style='color:#3a3a4d'>";
    std::string track12, track8;
    for (int i = 0; i < 12; ++i) track12 += "\xE2\x94\x80";
    for (int i = 0; i < 8; ++i) track8 += "\xE2\x94\x80";
    EXPECT_EQ(rig.tl().scenario.bias_lbl->text().toStdString(),
              "<span style='color:#9a9ab0'>SHORT</span> \xE2\x97\x80" + g + track12 +
                  "</span><b style='color:#3ce98a'>\xE2\x97\x8F</b>" + g + track8 +
                  "</span>\xE2\x96\xB6 <span style='color:#9a9ab0'>LONG</span>&nbsp;&nbsp;<b style='color:#3ce98a'>LONG 42%</b>"
                  " \xE2\x86\x92 21,345<br><span style='color:#7a7a92'>drivers: gravity\xE2\x96\xB2 \xC2\xB7 flow\xE2\x96\xBC \xC2\xB7 "
                  "tape\xE2\x96\xB2</span>");

    // Direction rules word and colour; ties keep the mapping's order; zero shows a down arrow.
    lv.mkt_bias_dir = std::int64_t{-1};
    lv.mkt_bias_conv = 0.425;
    // A target of zero counts as no target: the line break follows the conviction directly,
    // without an arrow or a price.
    lv.mkt_bias_tgt = 0.0;
    lv.mkt_bias_parts = gex_glowmap::NamedNumbers{{"wall", 0.0}, {"smt", -0.5}, {"macro", 0.5}};
    _update_bias(rig.tl().scenario, lv);
    const std::string t = rig.tl().scenario.bias_lbl->text().toStdString();
    EXPECT_NE(t.find("<b style='color:#ff6b6b'>SHORT 42%</b><br>"), std::string::npos) << t;
    EXPECT_NE(t.find("drivers: smt\xE2\x96\xBC \xC2\xB7 macro\xE2\x96\xB2 \xC2\xB7 wall\xE2\x96\xBC</span>"), std::string::npos) << t;

    lv.mkt_bias.set_empty();
    _update_bias(rig.tl().scenario, lv);
    EXPECT_EQ(rig.tl().scenario.bias_lbl->text().toStdString(),
              "<span style='color:#9a9ab0'>BIAS</span>  <span style='color:#7a7a92'>warming up</span>");
    // A score without a direction is not enough for the meter, so it falls back to the warming-up
    // text.
    LiveAnalytics no_dir;
    no_dir.mkt_bias = 0.3;
    lv.mkt_bias_tgt.reset();
    _update_bias(rig.tl().scenario, no_dir);
    EXPECT_NE(rig.tl().scenario.bias_lbl->text().toStdString().find("warming up"), std::string::npos);

    LiveAnalytics bare;  // no conviction, no drivers, no target
    bare.mkt_bias = 0.0;
    bare.mkt_bias_dir = std::int64_t{1};
    _update_bias(rig.tl().scenario, bare);
    const std::string b = rig.tl().scenario.bias_lbl->text().toStdString();
    EXPECT_NE(b.find("LONG 0%</b><br><span style='color:#7a7a92'>drivers: </span>"), std::string::npos) << b;
}

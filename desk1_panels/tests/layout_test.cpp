// Desk 1's window with its docks at the desk's own size and at 1920 x 1080, filled as a busy
// session fills it: the chart's room and the text bands above it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <string>
#include <vector>

#include "common/clock.h"
#include "common/format.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1/money.h"
#include "desk1/window/glowmap.h"
#include "ledgers/gex_store/gex_store.h"
#include "desk1_panels/scenario/scenario_dock.h"
#include "desk1_panels/sim/sim_glue.h"
#include "desk1_panels/strip/longest.h"
#include "registry/tarsel_instruments.h"
#include "deskkit/parts.h"
#include "desk1_panels/tests/rig.h"

using namespace panels_testing;

namespace {


const QString READ_HEAD = "<span style='color:#6a6a85'>THE READ \xC2\xB7</span> ";

// The height the label's text needs at its width, without the height it holds.
int needed(QLabel& l) {
    const int held = l.minimumHeight();
    l.setMinimumHeight(0);
    const int h = l.heightForWidth(l.width());
    l.setMinimumHeight(held);
    return h;
}

// One line of the label's rich text as the bands write it (parts kept together, so with their
// joiners): a second line's height over the first's.
int line_of(QLabel& l) {
    QLabel probe;
    probe.setStyleSheet(l.styleSheet());
    probe.setTextFormat(Qt::RichText);
    probe.setWordWrap(true);
    probe.ensurePolished();
    const QString line = QString::fromStdString(deskkit::join_parts(
        {"GAMMA <b>NEGATIVE $-2.1B</b> <span>amplified \xE2\x80\x94 trends run</span>", "EM \xC2\xB1" "444",
         "SKEW <b>+1.2\xCF\x83 fear</b>", "<span>bar 12s \xC2\xB7 close 4h02m</span>"}));
    probe.setText(line + "<br>" + line);
    const int two = probe.heightForWidth(1000);
    probe.setText(line);
    return two - probe.heightForWidth(1000);
}

// Joined as the strip joins them: the gamma hint, third, may take the next line alone.
QString strip_of(const std::vector<std::string>& parts) { return QString::fromStdString(tarsel_panels::join_strip(parts, 2)); }

// A busy session's strip and read: their usual forms and, later in the session, their fullest.
const std::vector<std::string> STRIP_USUAL = {
    "NQ <b>30,559.25</b>", "GAMMA <b>POSITIVE $3.5B</b>", "<span>dampened \xE2\x80\x94 fade edges</span>", "<b>RANGE</b>",
    "EM \xC2\xB1" "444 <b>used 33%</b>", "VRP <b>1.05</b>", "SKEW <b>+1.2\xCF\x83 fear</b>", "BIAS <b>SHORT 12%</b>",
    "DEALERS <b>BUYING</b>", "<span>bar 35s \xC2\xB7 close 6h16m</span>"};
// With a month in the ledger: the gamma percentile beside a stretched skew.
const std::vector<std::string> STRIP_FULL = {
    "NQ <b>30,612.50</b>", "GAMMA <b>NEGATIVE $-2.1B</b> <span>(18%ile/30d)</span>",
    "<span>amplified \xE2\x80\x94 trends run</span>", "OPEN <b>DRIVE \xE2\x86\x93</b>", "<b>TREND_DN</b>",
    "EM \xC2\xB1" "444 <b>used 71%</b>", "VRP <b>1.31</b>", "SKEW <b>-1.5\xCF\x83 greed</b>", "BIAS <b>SHORT 64%</b>",
    "DEALERS <b>SELLING</b>", "<span>bar 12s \xC2\xB7 close 4h02m</span>"};
const std::vector<QString> READ_USUAL = {
    "Dealers are <b>absorbing</b> moves \xE2\x80\x94 chop is likely; fading stretched pushes into walls is the play.",
    "Price has used <b>33%</b> of the range options priced in for today (\xC2\xB1" "444 pts).",
    "Right now option flow is forcing dealers to <b>buy</b>.",
    "Options are paying up for <b>crash protection</b> \xE2\x80\x94 fear is elevated."};
const std::vector<QString> READ_FULL = {
    "Dealers are <b>amplifying</b> moves \xE2\x80\x94 trends can run; don't step in front of momentum.",
    "Price has used <b>71%</b> of the range options priced in for today (\xC2\xB1" "444 pts).",
    "The tape is moving <b>more</b> than options expected (VRP 1.31) \xE2\x80\x94 breakouts are real, careful fading.",
    "Right now dealer hedging is a net <b>weight down</b> and the resting book leans <b>offered</b> and option flow is "
    "forcing dealers to <b>sell</b>.",
    "The open was a <b>DRIVE</b> \xE2\x80\x94 trend-day odds elevated; fading is fighting the day type."};

// A month of gamma rows in the lab database, as every day after the first finds it.
void month_of_gamma(const std::filesystem::path& db, double now) {
    testing_support::FakeClock c(now);
    gex_store::GexStore store(db, {100, &c});
    std::vector<tarsel_sqlite::Params> rows;
    for (int i = 0; i < 600; ++i)
        rows.push_back({tarsel_sqlite::Value(common::local_stamp(now - 3600.0 * (i + 1))),
                        tarsel_sqlite::Value(-5e9 + 1.7e7 * i)});
    store.conn.transaction(
        [&](tarsel_sqlite::Session& s) { s.exec_many("INSERT INTO gex_log (ts, total_gex) VALUES (?, ?)", rows); });
}

// A day's strip parts that vary in width: the opening type, the market regime and the last
// close (with it the price and the expected move's share show).
struct DayForm {
    std::string open_type;
    std::string regime;
    std::optional<double> close;
};
const DayForm DRIVE_DAY{"DRIVE \xE2\x86\x93", "TREND_DN", std::nullopt};
// The opening type and the regime at their widest, with the price and the expected move.
const DayForm WIDE_DAY{"TEST+GO \xE2\x86\x93", "EXPANSION", 30612.5};

// The strip of a day with a month of gamma rows in the ledger: the percentile, a stretched skew
// and every usual part.
void full_ledger_strip(Rig& rig, gex_glowmap::GammaLevels& levels, const DayForm& day = DRIVE_DAY) {
    month_of_gamma(rig.dir.path() / tarsel_panels::LAB_DB_FILE, rig.clock.now());
    rig.frame.slots._fmt_money = [](double x) { return gex_glowmap::fmt_money(x); };
    rig.frame.slots._market_regime = [r = day.regime](std::optional<double>, std::optional<double>) { return r; };
    rig.tl().strip.open_type = day.open_type;
    rig.tl().strip.open_type_day = common::local_date(rig.clock.now());
    if (day.close) {
        auto bars = std::make_shared<gex_glowmap::BarArray>();
        bars->data = {0.0, *day.close, *day.close, *day.close, *day.close, 1.0};
        rig.win->candles.ohlc = bars;
    }
    levels.regime = "NEGATIVE";
    levels.total = -2.1e9;
    levels.skew_bias = -1.5;
    levels.atm_iv = 0.2;
    rig.win->gamma.levels = std::make_shared<gex_glowmap::GammaLevels>(levels);
    auto lv = std::make_shared<gex_glowmap::LiveAnalytics>();
    lv->rv = 0.262;
    lv->mkt_bias = -0.4;
    lv->mkt_bias_dir = -1;
    lv->mkt_bias_conv = 0.64;
    lv->tide_net = -40.0;
    rig.win->analytics._last_lv = lv;
    rig.tl().strip.em_anchor = 30900.0;
    rig.tl().strip.em_day = 444.0;
    tarsel_panels::_update_strip(dock_context(*rig.win), rig.tl().strip, rig.win->panel_view().last_close, true);
}

}  // namespace

// The chart is the desk's reason to exist: at 1240 x 780, with the footer and status line a busy
// session shows, the price plot keeps at least 320 px, and neither text band above it keeps more
// than one blank line under what it shows. The plot's top stays where it is through the session's
// fullest strip and read.
TEST(Layout, ThePricePlotKeepsItsRoomAndItsTop) {
    for (QSize size : {QSize(1240, 780), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        Rig rig;
        // The price as the program writes it, so the footer wraps as the desk's does.
        GlowmapSeams seams = desk_seams(rig.clock, rig.dir.path());
        seams.source = "quantower";
        seams.code = "NQ";
        seams.book_depth = [] { return 3000; };
        seams.px = [](std::optional<double> v, bool) {
            return "NQ <b>" + common::format_fixed(v.value_or(0.0), {2, false, true}) + "</b>";
        };
        testing::internal::CaptureStderr();
        rig.win = std::make_unique<Glowmap>(seams);
        testing::internal::GetCapturedStderr();
        Glowmap& w = rig.install_shown(size);
        QLabel& strip = *rig.tl().strip.strip;
        QLabel& read = *rig.tl().strip.read_lbl;
        auto levels = std::make_shared<gex_glowmap::GammaLevels>();
        levels->regime = "POSITIVE";
        w.gamma.levels = levels;
        w.on_dom({{30559.25, 1}, {30559.0, 4}}, {{30559.5, 2}, {30559.75, 3}});
        w.on_status("candles from the bridge");
        auto show = [&](const std::vector<std::string>& s, const std::vector<QString>& r) {
            deskkit::set_steady_text(strip, strip_of(s));
            deskkit::set_steady_fitting(read, READ_HEAD, r, "&nbsp; ");
            w._banner(30559.25);
            QApplication::processEvents();
            w.frame.glw->replot_now();
            QApplication::processEvents();
        };
        show(STRIP_USUAL, READ_USUAL);
        const int top = w.frame.glw->mapTo(&w, QPoint(0, 0)).y() + static_cast<int>(w.frame.p->view_rect().top());
        const double plot_h = w.frame.p->view_rect().height();
        if (size.width() == 1240) {
            EXPECT_GE(plot_h, 320.0);
        }
        // Less than two lines' height under the text: one blank line at most.
        EXPECT_LT(strip.height() - needed(strip), 2 * line_of(strip)) << strip.height() << " for " << needed(strip);
        EXPECT_LT(read.height() - needed(read), 2 * line_of(read)) << read.height() << " for " << needed(read);

        show(STRIP_FULL, READ_FULL);
        EXPECT_EQ(w.frame.glw->mapTo(&w, QPoint(0, 0)).y() + static_cast<int>(w.frame.p->view_rect().top()), top);
        EXPECT_EQ(w.frame.p->view_rect().height(), plot_h);
        EXPECT_LE(needed(strip), strip.height()) << "the fullest strip shows whole";
        EXPECT_LE(needed(read), read.height()) << "what the read shows fits its lines";
        show(STRIP_USUAL, READ_USUAL);
        EXPECT_EQ(w.frame.p->view_rect().height(), plot_h);

        // The strip itself with a month in the ledger: the percentile and a stretched skew take no
        // line of the chart's.
        full_ledger_strip(rig, *levels);
        QApplication::processEvents();
        w.frame.glw->replot_now();
        QApplication::processEvents();
        const std::string shown = strip.text().toStdString();
        ASSERT_NE(shown.find("%ile"), std::string::npos) << shown;
        ASSERT_NE(shown.find("SKEW"), std::string::npos) << shown;
        EXPECT_EQ(w.frame.glw->mapTo(&w, QPoint(0, 0)).y() + static_cast<int>(w.frame.p->view_rect().top()), top);
        EXPECT_EQ(w.frame.p->view_rect().height(), plot_h);
        EXPECT_LE(needed(strip), strip.height());
    }
}

// The room the strip keeps from the start is at least what a day with a full ledger shows, at
// every width the window may give it, whatever the font's metrics: a drive day, and a day whose
// every varying part is at its widest beside the stretched skew.
TEST(Layout, TheStripsReservedFormHoldsAFullLedgerDay) {
    for (const DayForm& form : {DRIVE_DAY, WIDE_DAY}) {
        SCOPED_TRACE(form.open_type);
        Rig rig;
        rig.clock.set(1.8e9 + 27000.0);  // a Friday, 10:30 in New York: the clock shows the cash close
        Glowmap& w = rig.install_shown(QSize(1240, 780));
        gex_glowmap::GammaLevels levels;
        full_ledger_strip(rig, levels, form);
        const QLabel& strip = *rig.tl().strip.strip;
        const QString day = strip.text();
        for (const std::string& part : {std::string("ile/"), std::string("SKEW"), form.open_type.substr(0, 5),
                                        form.regime, std::string(form.close ? "used" : "close")})
            ASSERT_TRUE(day.contains(QString::fromStdString(part))) << part << " in " << day.toStdString();
        QLabel probe;
        probe.setFont(strip.font());
        probe.setTextFormat(Qt::RichText);
        probe.setWordWrap(true);
        const QString longest = QString::fromStdString(tarsel_panels::strip_longest(w.seams()));
        for (int width = 360; width <= 1400; width += 8) {
            probe.setText(day);
            const int need = probe.heightForWidth(width);
            probe.setText(longest);
            EXPECT_LE(need, probe.heightForWidth(width)) << width << " px";
        }
    }
}

// A desk 1 started beside another records no rows, and its strip says so on a line the reserved
// form leaves out. Once the other closes and this one records, the line goes and the chart has its
// usual room back for the rest of the run: at each width where the line took a line of the chart's.
TEST(Layout, TheLedgersLineGivesItsRoomBackOnceItGoes) {
    Rig rig;
    rig.clock.set(1.8e9 + 27000.0);  // 10:30 in New York: the clock shows the cash close
    Glowmap& w = rig.install_shown(QSize(1240, 780));
    const auto draw = [&] {
        tarsel_panels::_update_strip(dock_context(w), rig.tl().strip, w.panel_view().last_close, true);
        QApplication::processEvents();
        w.frame.glw->replot_now();
        QApplication::processEvents();
        return w.frame.p->view_rect().height();
    };
    gex_glowmap::GammaLevels levels;
    full_ledger_strip(rig, levels, WIDE_DAY);
    int taken = 0;
    for (int width = 1240; width <= 1920; width += 40) {
        SCOPED_TRACE(width);
        w.resize(width, 780);
        const double usual = draw();
        w.ledger.waiting = true;
        const double told = draw();
        ASSERT_NE(rig.tl().strip.strip->text().indexOf("another&nbsp;desk&nbsp;writes"), -1);
        w.ledger.waiting = false;
        const double back = draw();
        if (told == usual) continue;
        ++taken;
        EXPECT_EQ(back, usual);
        EXPECT_EQ(draw(), usual) << "and keeps it";
    }
    EXPECT_GT(taken, 0) << "no width where the line took one of the chart's";
}

// No DEALER FLOW row moves while the session fills them: from their warming lines to a busy
// session's (a full cross basket with every tail, an expansion VRP with both readings, the
// dealer pressure's sparkline), at the desk's size and at 1920.
TEST(Layout, TheDockRowsKeepTheirPlaces) {
    for (QSize size : {QSize(1240, 780), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        Rig rig;
        Glowmap& w = rig.install_shown(size);
        PanelState& tl = rig.tl();
        auto places = [&] {
            std::vector<int> ys;
            for (const auto& [key, row] : tl.flow.rows) ys.push_back(row->mapTo(&w, QPoint(0, 0)).y());
            return ys;
        };
        tarsel_panels::_update_rows(dock_context(w), (*tl_of(w)).flow, (*tl_of(w)).strip, (*tl_of(w)).alerts);
        QApplication::processEvents();
        const std::vector<int> start = places();

        auto L = std::make_shared<gex_glowmap::GammaLevels>();
        L->regime = "POSITIVE";
        L->total = 3.5e9;
        L->atm_iv = 0.2;
        L->vex_n = 0.91;
        L->cex_n = -0.47;
        L->flow_lean = 0.35;
        L->gex_tilt = 0.41;
        L->cw_drift = 25.0;
        L->pw_drift = -5.0;
        L->skew_bias = 1.1;
        L->term_slope = -0.02;
        w.gamma.levels = L;
        auto lv = std::make_shared<gex_glowmap::LiveAnalytics>();
        lv->book.obi = 0.53;
        lv->book.ask_wall = 30612.0;
        lv->book.bid_wall = 30498.0;
        lv->tide_net = 2210.0;
        lv->tide_n = std::int64_t{7120};
        lv->cross = gex_glowmap::NamedNumbers{
            {"ES", 0.0121}, {"YM", 0.0098}, {"RTY", -0.0154}, {"ZN", -0.0031}, {"6E", 0.0012}, {"GC", 0.004}};
        lv->x_lean = 0.0012;
        auto es = std::make_shared<gex_glowmap::EsGammaState>();
        es->total = 2.0e9;
        lv->es_gex = std::shared_ptr<const gex_glowmap::EsGammaState>(es);
        lv->es_tide = 12345.0;
        lv->smt = std::int64_t{1};
        lv->smt_who = std::string("RTY");
        lv->rv = 0.27;
        w.analytics._last_lv = lv;
        for (int i = 0; i < 40; ++i) tl.flow.tide_hist.push_back({i * 5.0, (i % 3 - 1) * 700.0});
        tl.strip.em_anchor = 30612.0;
        tl.strip.em_day = 444.0;
        tarsel_panels::_update_rows(dock_context(w), (*tl_of(w)).flow, (*tl_of(w)).strip, (*tl_of(w)).alerts);
        QApplication::processEvents();
        EXPECT_EQ(places(), start);
        for (const auto& [key, row] : tl.flow.rows)
            EXPECT_LE(needed(*row), row->height()) << key << " shows whole";
    }
}

// No SCENARIO row moves after the first pass, at the desk's size and at 1920, through what a
// trading session does to the dock: the simulator opens and closes trades, the meter's drivers
// take their widest names, the research line gains its capture mean, and the dock's room changes
// so that its content fits it or not (the scroll bar would come and go).
TEST(Layout, TheScenarioRowsKeepTheirPlaces) {
    for (QSize size : {QSize(1240, 780), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        Rig rig;
        testing_support::write_text(rig.dir.path() / "level_stats.json",
                                    R"({"call_wall": {"n": 41, "reject_pct": 63.4}, "put_wall": {"n": 38, "reject_pct": 58.0},)"
                                    R"( "hvl": {"n": 22, "reject_pct": 44.1}, "flip": {"n": 9, "reject_pct": 51.0}, "since": "2026-05-01"})");
        std::string book = "{";
        for (int h = 0; h < 24; ++h)
            book += (h ? ", \"" : "\"") + std::to_string(h) + "\": {\"eff\": 0.31, \"rng\": 84, \"n\": 41}";
        testing_support::write_text(rig.dir.path() / "playbook.json", book + "}");
        Glowmap& w = rig.install_shown(size);
        PanelState& tl = rig.tl();
        const DockContext cx = dock_context(w);
        auto sim = tarsel_sim::make_simulator(common::MapEnv{}, *tarsel_instruments::find_instrument("NQ"),
                                              rig.dir.path(), rig.clock);
        QLabel* rows[] = {tl.scenario.bias_lbl, tl.scenario.scen_lbl, tl.scenario.score_lbl, tl.scenario.playbook_lbl,
                          tl.sim.sim_lbl};
        // Each row's place in the dock's list.
        auto places = [&] {
            // A held height set while laying out asks for another layout: let it run.
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
            std::vector<int> ys;
            for (QLabel* r : rows) ys.push_back(r->y());
            return ys;
        };
        // Each row's width: the scroll bar's room is kept, so no row is laid out at another.
        auto widths = [&] {
            std::vector<int> ws;
            for (QLabel* r : rows) ws.push_back(r->width());
            return ws;
        };
        auto L = std::make_shared<gex_glowmap::GammaLevels>();
        L->regime = "POSITIVE";
        L->call_wall = 30650.0;
        L->near_cw = 30600.0;
        L->put_wall = 30450.0;
        L->hvl = 30520.0;
        w.gamma.levels = L;
        auto lv = std::make_shared<gex_glowmap::LiveAnalytics>();
        lv->em_scalp = 20.0;
        lv->mkt_bias = 0.3;
        lv->mkt_bias_dir = 1;
        lv->mkt_bias_conv = 0.42;
        lv->mkt_bias_parts = gex_glowmap::NamedNumbers{{"flow", 0.4}, {"obi", 0.3}, {"tape", 0.2}};
        SessionRefs refs;
        double t = rig.clock.now();
        auto pass = [&](double px) {
            _update_bias(tl.scenario, *lv);
            _update_scen_map(cx, tl.scenario, tl.strip, *L, refs, px);
            sim_step_with(*sim, cx, sim_records(tl), px, lv, t);
            t += 2.0;
            rig.clock.set(t);
        };
        // The first minute: the rows' first texts.
        pass(30559.0);
        _update_score(cx, tl.scenario, tl.flow, tl.magnet);
        pass(30560.0);
        // A dock with room to spare below its rows, as at 1920.
        QDockWidget* dock = nullptr;
        for (QDockWidget* d : w.findChildren<QDockWidget*>())
            if (d->windowTitle().contains("SCENARIO")) dock = d;
        ASSERT_TRUE(dock);
        auto* area = qobject_cast<QScrollArea*>(dock->widget());
        ASSERT_TRUE(area);
        places();
        const int content = tl.sim.sim_lbl->geometry().bottom() + 8;  // the list's own height
        w.resizeDocks({dock}, {content + 80}, Qt::Vertical);
        const std::vector<int> start = places();
        const std::vector<int> start_w = widths();

        // A trade opens, then closes at its target: the SIM box keeps the height its open trade's
        // line took, so its border stays where it was.
        tl.sim.aplus_sig = tarsel_sim::AplusSignal{t, +1, 30560.0, "rej pw", "absorb", 0.5};
        pass(30560.0);
        ASSERT_TRUE(sim->state().pos);
        EXPECT_EQ(places(), start) << "a trade opens";
        const int sim_h = tl.sim.sim_lbl->height();
        pass(30600.0);
        ASSERT_FALSE(sim->state().pos);
        EXPECT_EQ(places(), start) << "a trade closes";
        EXPECT_EQ(tl.sim.sim_lbl->height(), sim_h) << "the SIM box after the close";
        // A second trade: its close drops the open trade's line from a box that already lists the
        // setups. It comes after the cool-down.
        rig.clock.set(t += tarsel_sim::COOLDOWN_S);
        tl.sim.aplus_sig = tarsel_sim::AplusSignal{t, +1, 30600.0, "rej pw", "absorb", 0.5};
        pass(30600.0);
        ASSERT_TRUE(sim->state().pos);
        EXPECT_EQ(places(), start) << "a second trade opens";
        const int sim_h2 = tl.sim.sim_lbl->height();
        pass(30640.0);
        ASSERT_FALSE(sim->state().pos);
        EXPECT_EQ(places(), start) << "a second trade closes";
        EXPECT_EQ(tl.sim.sim_lbl->height(), sim_h2) << "the SIM box after the second close";

        // The meter's drivers with the widest names, and the levels the map lists change.
        lv->mkt_bias_parts = gex_glowmap::NamedNumbers{{"gex_tilt", 0.5}, {"vwap_rev", -0.4}, {"hvl_pin", 0.3}};
        L->near_cw = 30566.0;
        pass(30562.0);
        EXPECT_EQ(places(), start) << "the meter's widest drivers";

        // Levels that stack on each side of the price: the map keeps its height, from its NOW line
        // down to the levels that fit it.
        const int map_h = tl.scenario.scen_lbl->height();
        refs.settle = 30598.0;
        L->near_cw = 30600.0;
        refs.pdh = 30603.0;
        L->call_wall = 30606.0;
        refs.onh = 30609.0;
        L->flip = 30612.0;
        L->vol_cw = std::optional<double>(30700.0);
        refs.pdl = 30455.0;
        L->near_pw = 30452.0;
        L->put_wall = 30449.0;
        refs.onl = 30446.0;
        tl.strip.em_anchor = 30560.0;
        tl.strip.em_day = 250.0;
        pass(30562.0);
        EXPECT_EQ(places(), start) << "stacked levels";
        EXPECT_EQ(tl.scenario.scen_lbl->height(), map_h);
        EXPECT_TRUE(tl.scenario.scen_lbl->text().startsWith("<b>NOW 30,562</b>"));
        EXPECT_NE(tl.scenario.scen_lbl->text().indexOf("PDH"), -1) << tl.scenario.scen_lbl->text().toStdString();

        // The next scorecard refresh: a closed magnet trade gives the research line its capture mean.
        {
            const auto ledger = rig.dir.path() / "tarsel_sim_trades.csv";
            const std::string text = testing_support::read_text(ledger);
            const std::string head = text.substr(0, text.find("\r\n"));
            std::string row;
            std::size_t from = 0;
            for (bool first = true;; first = false) {
                const std::size_t comma = head.find(',', from);
                row += std::string(first ? "" : ",") + (head.substr(from, comma - from) == "capture" ? "0.42" : "");
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
            ASSERT_NE(row.find("0.42"), std::string::npos) << head;
            testing_support::write_text(ledger, text + row + "\r\n");
        }
        rig.clock.set(t += 120.0);
        _update_score(cx, tl.scenario, tl.flow, tl.magnet);
        ASSERT_TRUE(tl.scenario.score_lbl->text().contains("capture")) << tl.scenario.score_lbl->text().toStdString();
        EXPECT_EQ(places(), start) << "the research line grows";

        // The dock's room made less than its content, then more again: the scroll bar's room is
        // the same either way.
        for (int room : {content - 60, content + 80}) {
            w.resizeDocks({dock}, {room}, Qt::Vertical);
            EXPECT_EQ(places(), start) << "dock room " << room << " for " << content;
            EXPECT_EQ(widths(), start_w) << "dock room " << room << " for " << content;
        }
        pass(30561.0);
        EXPECT_EQ(places(), start);
        for (QLabel* r : rows) EXPECT_LE(needed(*r), r->height()) << r->text().toStdString() << " shows whole";
    }
}

namespace {

// The first row of the label's text, in its own pixels: the first row inside its contents that is
// not the box's background.
int first_text_row(QLabel& l) {
    QImage img(l.size(), QImage::Format_ARGB32);
    img.fill(Qt::black);
    l.render(&img);
    const QRect c = l.contentsRect();
    const QRgb bg = img.pixel(c.left(), c.top());
    for (int y = c.top(); y <= c.bottom(); ++y)
        for (int x = c.left(); x <= c.right(); ++x)
            if (img.pixel(x, y) != bg) return y;
    return -1;
}

}  // namespace

// The SIM box holds its tallest height, so a closed trade's shorter text has room to spare below
// it: the text stays at the box's top through two trades, whatever its lines and the title's wrap.
TEST(Layout, TheSimTextKeepsItsPlaceInItsBox) {
    for (QSize size : {QSize(1240, 780), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        Rig rig;
        Glowmap& w = rig.install_shown(size);
        PanelState& tl = rig.tl();
        const DockContext cx = dock_context(w);
        auto sim = tarsel_sim::make_simulator(common::MapEnv{}, *tarsel_instruments::find_instrument("NQ"),
                                              rig.dir.path(), rig.clock);
        auto lv = std::make_shared<gex_glowmap::LiveAnalytics>();
        lv->em_scalp = 20.0;
        QLabel& box = *tl.sim.sim_lbl;
        double t = rig.clock.now();
        auto pass = [&](double px) {
            sim_step_with(*sim, cx, sim_records(tl), px, lv, t);
            rig.clock.set(t += 2.0);
            for (int i = 0; i < 3; ++i) QApplication::processEvents();
        };
        pass(30559.0);
        const int top = first_text_row(box);
        ASSERT_GE(top, box.contentsRect().top());
        for (int trade = 0; trade < 2; ++trade) {
            SCOPED_TRACE(trade + 1);
            rig.clock.set(t += tarsel_sim::COOLDOWN_S);
            const double entry = 30560.0 + 40.0 * trade;
            tl.sim.aplus_sig = tarsel_sim::AplusSignal{t, +1, entry, "rej pw", "absorb", 0.5};
            pass(entry);
            ASSERT_TRUE(sim->state().pos);
            EXPECT_EQ(first_text_row(box), top) << "open: " << box.text().toStdString();
            pass(entry + 40.0);
            ASSERT_FALSE(sim->state().pos);
            // The second close drops the open trade's lines from a box held at their height.
            if (trade == 1) {
                EXPECT_LT(needed(box), box.height()) << "the closed trade's text is the shorter";
            }
            EXPECT_EQ(first_text_row(box), top) << "closed: " << box.text().toStdString();
        }
    }
}

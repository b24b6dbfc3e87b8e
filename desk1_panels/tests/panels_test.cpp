/*
 * Exercises the desk's side panels from their texts and number formats up to a shown window
 * rendered to images. The first tests call plain functions; the Install tests build a Rig, which
 * joins a window, a PanelSuite, a recorder of calls and a PanelState that exists once installation
 * has succeeded. The layout tests first show the window at a given size and let Qt process its
 * events, because widths, positions and pixels are valid just after a layout pass. Expected pixel
 * rows are worked out with map_to_scene and not fixed, so they follow the plot's size.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "common/env.h"
#include "desk1/window/trader_view.h"
#include "common/format.h"
#include "desk1/window/glowmap.h"
#include "desk1/chart/order_flow.h"
#include "desk1/window/chart_view.h"
#include "desk1_panels/strip/longest.h"
#include "deskkit/parts.h"
#include "desk1_panels/suite.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"
#include "desk1_panels/tests/rig.h"

using namespace tarsel_panels;
using gex_glowmap::GlowmapSeams;
using gex_glowmap::LadderGex;
using gex_glowmap::LadderSmile;
using gex_glowmap::LadderVanna;
using gex_glowmap::PanelInstallArgs;

using namespace panels_testing;

// make_frame builds what the panels share: the tooltip table, the paths and the settings read from
// the environment. Checking the keys as an ordered list and not as a set pins the table's order
// too.
TEST(Frame, TooltipsSettingsAndGuide) {
    const Frame f = make_frame(common::MapEnv{}, "NQ", "/data/nq");
    const std::vector<std::string> keys = {"gamma", "ladder", "vanna", "charm", "lean", "0dte", "skew", "term",
                                           "em", "barrier", "vrp", "book", "ftape", "tide", "strip", "bias",
                                           "scenario", "score", "read", "aplus", "flags", "overview", "sec_force",
                                           "sec_state", "sec_flow", "legend", "dock_flow", "dock_scen", "cross"};
    EXPECT_EQ(f.TIP.keys(), keys);
    for (const auto& k : keys) {
        const std::string& t = f.TIP.at(k);
        // The texts must neither start nor end with a line break, which a multi-line literal
        // easily brings in and which a tooltip would show as an empty line.
        EXPECT_NE(t.front(), '\n') << k;
        EXPECT_NE(t.back(), '\n') << k;
    }
    // The ladder's text: 480 characters in nine lines, the second empty.
    const std::string& ladder = f.TIP.at("ladder");
    // Counted in code points, since the texts hold characters such as the long dash that take
    // several bytes in UTF-8; size() would give a larger number.
    EXPECT_EQ(common::code_point_count(ladder), 480u);
    EXPECT_EQ(std::count(ladder.begin(), ladder.end(), '\n'), 8);
    EXPECT_EQ(ladder.substr(0, ladder.find('\n')), "GEX PROFILE — dealers' gamma strike by strike.");
    // The frame's own table has no feed entry. It is added during installation, which is why the
    // table has 29 keys here and 30 in the Install tests.
    EXPECT_THROW(f.TIP.at("feed"), std::out_of_range);
    EXPECT_EQ(f.STATS_JSON, std::filesystem::path("/data/nq") / "level_stats.json");

    for (const char* code : {"NQ", "ES"}) {
        const std::string strip = make_frame(common::MapEnv{}, code, "/d").TIP.at("strip");
        std::vector<std::string> lines;
        std::size_t at = 0;
        // Splits at each line end; the text after the last one has no terminator, so it is pushed
        // separately below. The strip's third line begins with the instrument's code, which is why
        // both codes are run through.
        for (std::size_t nl; (nl = strip.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(strip.substr(at, nl - at));
        lines.push_back(strip.substr(at));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "THE REGIME STRIP — the day's vital signs, left to right:");
        EXPECT_EQ(lines[1], "");
        EXPECT_EQ(lines[2], std::string(code) + "  last price.");
        EXPECT_EQ(lines.back(), "Hover any row in the right-hand panels for the full story.");
    }

    struct Case {
        std::optional<std::string> value;
        bool on;
    } cases[] = {{std::nullopt, true}, {"1", true}, {"0", false}, {"true", false}, {" 1", false}, {"01", false}, {"", false}};
    // Sound is on when the variable is unset or exactly "1". Anything else switches it off,
    // including an empty value, "true" and a "1" with a blank in front.
    for (const auto& c : cases) {
        common::MapEnv env;
        if (c.value) env.set("TL_SOUND", *c.value);
        EXPECT_EQ(make_frame(env, "NQ", "/d").SOUND_ON, c.on) << c.value.value_or("(unset)");
    }

    const std::string& g = GUIDE_TEXT();
    EXPECT_EQ(std::count(g.begin(), g.end(), '\n') + 1, 34);
    EXPECT_EQ(common::code_point_count(g), 2599u);
    EXPECT_NE(g.front(), '\n');
    EXPECT_NE(g.back(), '\n');
}

// The formatter used when the window passes none: whole dollars with thousands separators and the
// sign after the dollar mark. A value that is not finite is refused with an exception instead of
// being printed.
TEST(Frame, FallbackMoneyLabelAndDot) {
    EXPECT_EQ(fallback_fmt_money(999.5), "$1,000");
    EXPECT_EQ(fallback_fmt_money(998.5), "$998");  // ties go to the even neighbour
    EXPECT_EQ(fallback_fmt_money(-2500), "$-2,500");
    EXPECT_EQ(fallback_fmt_money(-12.4), "$-12");
    EXPECT_THROW(fallback_fmt_money(std::nan("")), std::invalid_argument);
    EXPECT_THROW(fallback_fmt_money(INFINITY), std::invalid_argument);

    // Qt needs a QApplication before the first widget is created, so app() has to run ahead of the
    // labels. They have no parent here, hence the unique_ptr that deletes them.
    app();
    std::unique_ptr<QLabel> a(_lbl());
    EXPECT_EQ(a->styleSheet(), "color:#e8e8f4;font-family:Consolas;font-size:12px;");
    EXPECT_EQ(a->textFormat(), Qt::RichText);
    EXPECT_TRUE(a->wordWrap());
    EXPECT_EQ(a->toolTipDuration(), 60000);
    std::unique_ptr<QLabel> b(_lbl(11, "#9a9ab0", true));
    EXPECT_EQ(b->styleSheet(), "color:#9a9ab0;font-family:Consolas;font-size:11px;font-weight:bold;");
    EXPECT_EQ(_dot("#3ce98a"), "<span style='color:#3ce98a'>●</span>");
}

// The unit is picked from the value before rounding, so 999999 stays in thousands and reads 1000K
// rather than 1M. Billions keep one decimal, the smaller units none, and ties go to the even
// digit: 2500 gives 2K, while 1.5e6 gives 2M.
TEST(MoneyAxis, TickLabels) {
    // Ties go to the even digit; a value just under a unit keeps the lower one.
    const std::pair<double, const char*> rows[] = {
        {0, "0"},           {-400, "-400"},     {999, "999"},         {1000, "1K"},
        {2500, "2K"},       {999999, "1000K"},  {1e6, "1M"},          {1.5e6, "2M"},
        {2.5e6, "2M"},      {999999999, "1000M"}, {1.25e9, "1.2B"},   {-3e9, "-3.0B"},
        {-2.5e8, "-250M"},  {3.25e9, "3.2B"},
        // The empty axis before any data ticks a hair either side of zero: never "-0".
        {-0.4, "0"},        {-0.2, "0"},        {-0.0, "0"},
    };
    MoneyAxis axis;
    std::vector<double> values;
    for (const auto& [v, text] : rows) {
        EXPECT_EQ(money_tick(v), text) << v;
        values.push_back(v);
    }
    // The axis passes its tick spacing along, but the text may depend on the value alone; two very
    // different spacings must agree. The index check below then ties the axis texts to a known
    // one, as two equal wrong lists would also pass.
    const auto a = axis.tick_strings(values, 1.0);
    const auto b = axis.tick_strings(values, 1e9);
    ASSERT_EQ(a.size(), values.size());
    EXPECT_EQ(a, b) << "the spacing has no effect";
    EXPECT_EQ(a[10].toStdString(), "1.2B");
}

// hover_row picks the strike nearest to the pointer's price and gives nothing when that strike is
// more than 12 points away or the mode has no data. The returned price is the strike's and not the
// pointer's, so the readout sits on the bar it describes.
TEST(Hover, RowSearchAndTexts) {
    LadderData d;
    d.GEX = LadderGex{{21340, 21350, 21360}, {1.5e9, -2e6, 3e3}, {2e6, 0.0, -4e5}};
    d.SMILE = LadderSmile{{21350}, {0.2234}};
    // The formatter is passed in, which lets the expected texts use full dollar amounts here
    // without an installed window.
    const auto money = [](double v) { return fallback_fmt_money(v); };

    auto gex = hover_row(d, "GEX", 21340, money);
    ASSERT_TRUE(gex);
    EXPECT_EQ(gex->text, " 21,340  ·  $1,500,000,000/1% · 0DTE $2,000,000 ");
    EXPECT_EQ(gex->price, 21340);
    EXPECT_EQ(hover_row(d, "GEX", 21350, money)->text, " 21,350  ·  $-2,000,000/1% ") << "zero 0DTE is left out";
    // 21362 is 2 points from 21360 and 8 from the next possible reading halfway, so the upper
    // strike is chosen; its 0DTE part is negative and still shown, since just a zero is left out.
    EXPECT_EQ(hover_row(d, "GEX", 21362, money)->text, " 21,360  ·  $3,000/1% · 0DTE $-400,000 ");
    EXPECT_EQ(hover_row(d, "GEX", 21345, money)->price, 21340) << "halfway reads the lower strike";
    EXPECT_TRUE(hover_row(d, "GEX", 21372.0, money)) << "12 points still counts";
    // 21372.01 is 12.01 points above the last strike and 21327.99 is 12.01 below the first, so the
    // limit holds at both ends of the ladder.
    EXPECT_FALSE(hover_row(d, "GEX", 21372.01, money));
    EXPECT_FALSE(hover_row(d, "GEX", 21327.99, money));

    EXPECT_EQ(hover_row(d, "SMILE", 21351, money)->text, " 21,350  ·  IV 22.3% ");
    EXPECT_FALSE(hover_row(d, "VANNA", 21350, money)) << "no VANNA entry";
    d.VANNA = LadderVanna{{21350}, {-7.5e5}};
    EXPECT_EQ(hover_row(d, "VANNA", 21350, money)->text, " 21,350  ·  vanna $-750,000 per vol pt ");
    EXPECT_FALSE(hover_row(LadderData{}, "GEX", 21350, money));

    // The strikes, gamma and 0DTE values are parallel lists. With one value removed, three strikes
    // face two 0DTE entries, and the call must throw rather than read past the shorter list, even
    // for a strike whose own value is still there.
    d.GEX->zero_day.pop_back();
    EXPECT_THROW(hover_row(d, "GEX", 21350, money), std::invalid_argument);
}

// The readout table fixes the order of the rows in the dock; the Install test below expects the
// labels in the same order.
TEST(Readout, TableAndSimulatorSwitch) {
    std::vector<std::string> keys;
    for (const auto& s : readout_table())
        for (const auto& r : s.rows) keys.push_back(r.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"feed", "book", "ftape", "tide", "cross", "em", "vrp", "barrier", "gamma",
                                              "vanna", "charm", "lean", "odte", "skew", "term"}));
    const std::pair<std::optional<std::string>, bool> rows[] = {
        {std::nullopt, false}, {"", false}, {"0", false}, {"true", false}, {"1 ", false}, {"1", true}};
    // The simulator is hidden by exactly "1" and by nothing else, so unset means shown. The blank
    // in "1 " is enough to make it another value.
    for (const auto& [v, hidden] : rows) {
        common::MapEnv env;
        if (v) env.set("TARSEL_HIDE_SIM", *v);
        EXPECT_EQ(hide_sim(env), hidden) << v.value_or("(unset)");
    }
}

// Installs with no optional arguments and checks the starting state of each group of the panel
// state. Nothing has been fed in yet, so overlays are hidden, rows are empty and the two status
// lines say they are warming up.
TEST(Install, WithTheWindowAlone) {
    Rig rig;
    // A slot is filled beforehand to show that installing overwrites it: an argument that is not
    // given clears its slot and does not leave an older callback in place.
    rig.frame.slots._ev = [](const std::string&) {};
    rig.install();
    ASSERT_TRUE(tl_of(*rig.win));
    PanelState& tl = rig.tl();
    EXPECT_EQ(tl.flow.ladder_mode, "GEX");
    EXPECT_TRUE(tl.flow.glv_on);
    EXPECT_TRUE(rig.ladder().empty());
    ASSERT_EQ(tl.scenario.block_lines.size(), 5u);
    for (auto* l : tl.scenario.block_lines) {
        EXPECT_FALSE(l->visible());
        EXPECT_EQ(l->z(), 4);
    }
    EXPECT_EQ(tl.alerts.spots.cap(), 60u);
    EXPECT_EQ(tl.alerts.bars.cap(), 60u);
    EXPECT_EQ(tl.alerts.iv_hist.cap(), 720u);
    EXPECT_EQ(tl.flow.tide_hist.cap(), 400u);
    // 65 entries go into a history capped at 60, so the first five, 0 to 4, are dropped and the
    // front is 5.
    for (int i = 0; i < 65; ++i) {
        plotkit::Spot s;
        s.x = i;
        tl.alerts.spots.push_back(s);
    }
    EXPECT_EQ(tl.alerts.spots.size(), 60u);
    EXPECT_EQ(tl.alerts.spots.front().x, 5.0) << "the oldest falls off";
    EXPECT_EQ(tl.alerts.bar_n, 0);
    EXPECT_FALSE(tl.strip.em_anchor);
    // The money slot is the exception among the absent arguments: it falls back to the built-in
    // formatter and is never empty after installation.
    EXPECT_EQ(rig.frame.slots._fmt_money(999.5), "$1,000");
    EXPECT_EQ(rig.frame.slots._fmt_money(-2500), "$-2,500");
    EXPECT_FALSE(rig.frame.slots._ev) << "absent arguments clear the slots";
    EXPECT_FALSE(rig.frame.slots._market_regime);
    EXPECT_FALSE(rig.frame.slots._econ);
    EXPECT_EQ(rig.rec.update_score, 1);

    // The overlays wait hidden; the flag scatter is there without points.
    for (plotkit::Item* it : {static_cast<plotkit::Item*>(tl.strip.em_hi), static_cast<plotkit::Item*>(tl.strip.em_lo),
                              static_cast<plotkit::Item*>(tl.strip.em_region), static_cast<plotkit::Item*>(tl.magnet.magnet_ln),
                              static_cast<plotkit::Item*>(tl.magnet.magnet_band_it), static_cast<plotkit::Item*>(tl.flow.spot_ln),
                              static_cast<plotkit::Item*>(tl.flow.sess_region), static_cast<plotkit::Item*>(tl.flow.sess_open_ln)})
        EXPECT_FALSE(it->visible());
    EXPECT_TRUE(tl.alerts.flags->visible());
    EXPECT_TRUE(tl.alerts.flags->spots().empty());
    ASSERT_EQ(tl.flow.glv_lines.size(), 4u);
    ASSERT_EQ(tl.flow.vlv_lines.size(), 2u);
    EXPECT_EQ(tl.flow.glv_lines[0]->pen().color(), QColor(0x3c, 0xe9, 0x8a, 150));
    EXPECT_EQ(tl.flow.vlv_lines[0]->pen().color(), QColor(0x7f, 0xe8, 0xff, 140));
    EXPECT_EQ(tl.strip.strip->text(), "TARSEL · warming up — waiting for the options chain…");
    EXPECT_EQ(tl.sim.sim_lbl->text(), "<span style='color:#9a9ab0'>SIM</span>  warming up…");
    EXPECT_FALSE(tl.sim.sim_lbl->isHidden());
    EXPECT_TRUE(tl.alerts.aplus_lbl->isHidden());
    EXPECT_TRUE(tl.alerts.vanna_lbl->isHidden());
    // One bar of zero width keeps the item non-empty without painting anything.
    EXPECT_EQ(tl.flow.bars_call->bars().size(), 1u) << "the placeholder bar";
    EXPECT_EQ(tl.flow.bars_call->bars()[0].x1 - tl.flow.bars_call->bars()[0].x0, 0.0);

    // Rows: 15 labels in order, tooltips from the table.
    std::vector<std::string> row_keys;
    for (const auto& [k, l] : tl.flow.rows) {
        row_keys.push_back(k);
        EXPECT_TRUE(l->text().isEmpty()) << k;
    }
    EXPECT_EQ(row_keys, (std::vector<std::string>{"feed", "book", "ftape", "tide", "cross", "em", "vrp", "barrier",
                                                  "gamma", "vanna", "charm", "lean", "odte", "skew", "term"}));
    // The row is keyed odte but its tooltip is stored under 0dte, so this row needs a mapping;
    // looking the tip up by the row's own key would throw.
    EXPECT_EQ(tl.flow.rows[12].first, "odte");
    EXPECT_EQ(tl.flow.rows[12].second->toolTip(), rig.frame.TIP.q("0dte"));
    EXPECT_EQ(common::keyed_at(tl.flow.rows, "tide")->toolTip(), rig.frame.TIP.q("tide"));
    EXPECT_EQ(common::keyed_at(tl.flow.rows, "feed")->toolTip().toStdString(), feed_tip());
    EXPECT_EQ(rig.frame.TIP.size(), 30u);
    EXPECT_EQ(rig.frame.TIP.keys().back(), "feed");

    // Docks: both panel docks movable and floatable only.
    int panel_docks = 0;
    // Every dock in the window is tested, not just the two panels. DockWidgetClosable must be
    // missing from the features, so that a dock cannot be closed by its title bar button.
    for (auto* d : rig.win->findChildren<QDockWidget*>()) {
        EXPECT_EQ(d->features(), QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
        panel_docks += d->windowTitle().contains("DEALER FLOW") || d->windowTitle().contains("SCENARIO");
    }
    EXPECT_EQ(panel_docks, 2);
}

// The counterpart to the test above: what the caller passes is kept. A feed text put into the
// table beforehand survives as well, since the installer adds its own just when the key is absent.
TEST(Install, KeepsAGivenFormatterAndFeedText) {
    Rig rig(common::MapEnv{{"TARSEL_HIDE_SIM", "1"}});
    rig.frame.TIP.add_if_absent("feed", "FEED — mine");
    PanelInstallArgs args;
    args.fmt_money = [](double) { return std::string("given"); };
    args.ev = [](const std::string&) {};
    args.market_regime = [](std::optional<double>, std::optional<double>) { return std::string("RANGE"); };
    args.news_risk = [] { return std::optional<gex_glowmap::NewsRisk>(); };
    rig.install(args);
    EXPECT_EQ(rig.frame.slots._fmt_money(1.0), "given");
    EXPECT_TRUE(rig.frame.slots._ev);
    EXPECT_TRUE(rig.frame.slots._market_regime);
    EXPECT_TRUE(rig.frame.slots._news_risk);
    EXPECT_FALSE(rig.frame.slots._econ) << "an absent calendar stays absent";
    EXPECT_EQ(common::keyed_at(rig.tl().flow.rows, "feed")->toolTip(), "FEED — mine");
    EXPECT_TRUE(rig.tl().sim.sim_lbl->isHidden());
}

// A missing tooltip makes the lookup throw in the middle of the installation, and the two keys
// fail at different points of it. In both cases the error reaches the caller and no panel state is
// left behind; a half-built one would be taken for a working one by the timer and the keys.
TEST(Install, FailuresLeaveTheChart) {
    {
        Rig rig;
        rig.frame.TIP.erase("strip");
        EXPECT_THROW(rig.install(), std::out_of_range);
        EXPECT_FALSE(tl_of(*rig.win));
        EXPECT_EQ(rig.win->centralWidget(), rig.win->frame.glw) << "the chart stays the central widget";
    }
    {
        Rig rig;
        rig.frame.TIP.erase("ladder");
        EXPECT_THROW(rig.install(), std::out_of_range);
        EXPECT_FALSE(tl_of(*rig.win));
        // By the time the ladder's tooltip is looked up the timer is already running, so its tick
        // and the G key must each cope with a window that has no panel state.
        ASSERT_TRUE(rig.suite->_selftest_timer);
        EXPECT_TRUE(rig.suite->_selftest_timer->isActive());
        fire(rig.suite->_selftest_timer);
        EXPECT_EQ(rig.rec.self_test, 0) << "no panel state, no self-test";
        rig.suite->toggle_levels(*rig.win);  // G without a panel state does nothing
    }
    {
        // A flow pane that fails after moving the footer: the footer stays, the rest installs.
        Rig rig;
        // The probe is called with the number of each step of the flow pane's construction;
        // throwing at step 3 fails it partway. Unlike a missing tooltip, this error is contained:
        // install() returns normally, and the pane's pointers stay null for later code to test.
        rig.suite->flow_pane_probe = [](int step) {
            if (step == 3) throw std::runtime_error("no plot");
        };
        rig.install();
        ASSERT_TRUE(tl_of(*rig.win));
        EXPECT_FALSE(rig.tl().flow.fp);
        EXPECT_FALSE(rig.tl().flow.sess_region);
        EXPECT_EQ(rig.tl().scenario.block_lines.size(), 5u);
        // The footer has no size until the plots are laid out, so a render is needed before its
        // height can show that it is still in the grid.
        rig.win->frame.glw->render_image(QSize(600, 500));
        EXPECT_GT(rig.win->tape.banner->rect().height(), 0.0);
    }
}

// The recorder counts the call before it throws, so 2 shows that the failing tick did run. The
// exception must end in the tick, because Qt does not support exceptions passing through its event
// handling, and the timer must go on for the next try.
TEST(Install, SelfTestTicksAreSwallowed) {
    Rig rig;
    rig.install();
    fire(rig.suite->_selftest_timer);
    EXPECT_EQ(rig.rec.self_test, 1);
    rig.rec.self_test_throws = true;
    fire(rig.suite->_selftest_timer);
    EXPECT_EQ(rig.rec.self_test, 2);
    EXPECT_TRUE(rig.suite->_selftest_timer->isActive());
}

// Switching off acts at once on both sets of shelves. Switching on just sets the flag, because the
// positions may be out of date by then; the lines return with the next gamma refresh.
TEST(Install, GHidesTheShelvesOnce) {
    Rig rig;
    rig.install();
    PanelState& tl = rig.tl();
    for (auto* l : tl.flow.glv_lines) l->show();
    for (auto* l : tl.flow.vlv_lines) l->show();
    rig.suite->toggle_levels(*rig.win);
    EXPECT_FALSE(tl.flow.glv_on);
    for (auto* l : tl.flow.glv_lines) EXPECT_FALSE(l->visible());
    for (auto* l : tl.flow.vlv_lines) EXPECT_FALSE(l->visible());
    rig.suite->toggle_levels(*rig.win);
    EXPECT_TRUE(tl.flow.glv_on);
    for (auto* l : tl.flow.glv_lines) EXPECT_FALSE(l->visible()) << "the next gamma refresh shows them";
}

TEST(Install, ModeButtonsAreExclusive) {
    Rig rig;
    rig.install();
    PanelState& tl = rig.tl();
    // Writes the checked state of the buttons as digits in their order, GEX, VANNA and SMILE, so
    // one comparison covers both the new choice and the release of the old one.
    auto checks = [&] {
        std::string s;
        for (const auto& [m, b] : tl.flow.lbtns) s += b->isChecked() ? "1" : "0";
        return s;
    };
    EXPECT_EQ(checks(), "100");
    common::keyed_at(tl.flow.lbtns, "VANNA")->click();
    EXPECT_EQ(checks(), "010");
    EXPECT_EQ(tl.flow.ladder_mode, "VANNA");
    EXPECT_EQ(rig.rec.draw_ladder, 1);
    // A checkable button would normally be released by a second click; in this group one stays
    // checked. The click still redraws, which the count of 2 shows.
    common::keyed_at(tl.flow.lbtns, "VANNA")->click();
    EXPECT_EQ(checks(), "010") << "a repeated click stays checked";
    EXPECT_EQ(rig.rec.draw_ladder, 2);
    common::keyed_at(tl.flow.lbtns, "SMILE")->click();
    EXPECT_EQ(checks(), "001");
    EXPECT_EQ(tl.flow.ladder_mode, "SMILE");
    EXPECT_EQ(rig.rec.draw_ladder, 3);
}

TEST(Install, HoverFollowsThePointer) {
    Rig rig;
    rig.install();
    PanelState& tl = rig.tl();
    plotkit::Plot& pi = *tl.flow.bars_call->plot();
    tl.flow.pw->resize(320, 240);
    pi.set_x_range(-1e9, 1e9);
    pi.set_y_range(21300, 21400);
    // Rendering lays the plot out at this size, and the scene positions computed below depend on
    // it.
    tl.flow.pw->render_image(QSize(320, 240));
    rig.ladder().GEX = LadderGex{{21350}, {2e6}, {0.0}};

    // 21352 is 2 points from the single strike at 21350, well within the 12-point reach, so the
    // readout appears at the strike.
    const QPointF at = pi.map_to_scene({0.0, 21352});
    rig.suite->_ladder_hover(*rig.win, at);
    const QImage shown = tl.flow.pw->render_image(QSize(320, 240));

    // Over the left axis the readout still follows the mapped price.
    const QRectF whole = pi.scene_rect();
    const QPointF over_axis(whole.left() + 3, at.y());
    ASSERT_LT(over_axis.x(), pi.view_rect().left());
    rig.suite->_ladder_hover(*rig.win, over_axis);
    const QImage on_axis = tl.flow.pw->render_image(QSize(320, 240));
    // A point outside the plot hides the readout. This image is the reference for everything that
    // follows, so the pixels are compared with the plot's own empty state and not with fixed
    // colours.
    rig.suite->_ladder_hover(*rig.win, QPointF(-5, -5));
    const QImage hidden = tl.flow.pw->render_image(QSize(320, 240));

    // The hover line is drawn at the strike row: the dotted pixels differ from the hidden state.
    const int row = static_cast<int>(std::lround(pi.map_to_scene({0.0, 21350}).y()));
    // Counts changed pixels across the full width in the three rows around the strike. The band of
    // three allows for rounding of the row, and the threshold of 20 is far below the width because
    // a dotted line leaves gaps.
    auto differs = [&](const QImage& a) {
        int n = 0;
        for (int x = 0; x < a.width(); ++x)
            for (int y = row - 1; y <= row + 1; ++y) n += a.pixel(x, y) != hidden.pixel(x, y);
        return n;
    };
    EXPECT_GT(differs(shown), 20);
    EXPECT_GT(differs(on_axis), 20);

    // Far from every strike hides both items again.
    rig.suite->_ladder_hover(*rig.win, at);
    // 21320 is 30 points from the strike. The readout is shown first and then hidden, and
    // comparing the whole image shows that neither the line nor the text leaves anything behind.
    rig.suite->_ladder_hover(*rig.win, pi.map_to_scene({0.0, 21320}));
    EXPECT_EQ(tl.flow.pw->render_image(QSize(320, 240)), hidden);
}

// At the window's default size the bars are a few pixels high: their colours must show, not
// an outline over them.
TEST(Install, LadderColoursShowAtTheDefaultSize) {
    Rig rig;
    Glowmap& w = rig.install_shown(QSize(1240, 780));
    PanelState& tl = rig.tl();
    LadderGex g;
    // 113 strikes 5 points apart run from 21000 to 21560, with 21280 in the middle as the price.
    // The sign alternates so both colours fill the view, the size varies between 1e8 and 1.48e8,
    // and each third strike has a 0DTE part.
    for (int i = 0; i < 113; ++i) {
        g.bins.push_back(21000 + 5.0 * i);
        g.gamma.push_back((i % 2 ? -1.0 : 1.0) * (1e8 + 3e6 * (i % 17)));
        g.zero_day.push_back(i % 3 == 0 ? 4e7 : 0.0);
    }
    rig.ladder().GEX = g;
    rig.ladder().px = 21280;
    tl.flow.ladder_mode = "GEX";
    tarsel_panels::_draw_ladder(dock_context(w), (*tl_of(w)).flow);
    const QImage img = tl.flow.pw->render_image(tl.flow.pw->size());
    const QRect area = tl.flow.bars_call->plot()->view_rect().toRect();
    // Classifies each pixel by loose limits on its channels, so that antialiased edges still
    // count. The white count is compared with the coloured fill instead of a fixed number, because
    // an outline around bars a few pixels high can easily take more area than the bars.
    int red = 0, green = 0, gold = 0, white = 0;
    for (int y = area.top(); y < area.bottom(); ++y)
        for (int x = area.left(); x < area.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            red += c.red() > 150 && c.green() < 110 && c.blue() < 110;
            green += c.green() > 150 && c.red() < 110 && c.blue() < 150;
            gold += c.red() > 150 && c.green() > 140 && c.blue() < 90;
            white += c.red() > 190 && c.green() > 190 && c.blue() > 200;
        }
    EXPECT_GT(red, 200);
    EXPECT_GT(green, 200);
    EXPECT_GT(gold, 20);
    EXPECT_LT(white, red + green) << "the outline does not cover the fill";
}

// The tape at the desk's sizes: every print row whole, bursts with their mark, and nothing in
// it changes width whichever row came first (plain, burst, bold, ES's shorter prices).
TEST(Install, TapeRowsShowWholeAndKeepTheirWidth) {
    // Builds a row the way the tape does. An odd count gives a buy and an even one a sell, so the
    // samples hold both sides, and the last flag is set from size 10 on: 3 and 2 leave it off,
    // while 214, 1250 and 16 set it.
    auto row = [](double price, double size, int count) {
        gex_glowmap::TapeGroup g;
        g.first_t = 1.8e9;
        g.price = price;
        g.size = size;
        g.side = count % 2 ? 1 : -1;
        g.count = count;
        return gex_glowmap::FlowRow{gex_glowmap::tape_row_text(g), g.side > 0, size >= 10};
    };
    const std::vector<gex_glowmap::FlowRow> plain{row(30579.75, 3, 1), row(6890.25, 2, 1)};
    const std::vector<gex_glowmap::FlowRow> bursts{row(30579.75, 214, 12), row(30580.5, 1250, 37),
                                                   row(4012.4, 16, 3)};
    for (QSize size : {QSize(1240, 780), QSize(1920, 1080)}) {
        for (bool burst_first : {false, true}) {
            SCOPED_TRACE(std::to_string(size.width()) + (burst_first ? " burst first" : " plain first"));
            Rig rig;
            Glowmap& w = rig.install_shown(size);
            QListWidget& log = *w.tape.log;
            // Taken while the list is still empty; if a vertical scroll bar appeared with the rows
            // and took space, the later comparison would fail.
            const int viewport_w = log.viewport()->width();
            // Oldest first: the last inserted row is on top and is the list's size sample.
            gex_glowmap::insert_flow_rows(log, burst_first ? plain : bursts);
            gex_glowmap::insert_flow_rows(log, burst_first ? bursts : plain);
            // 40 more rows overfill the visible height, with sizes from 2 to 41 and counts from 1
            // to 3, so that both forms of the last flag and both sides occur among them.
            for (int i = 0; i < 40; ++i) gex_glowmap::insert_flow_rows(log, {row(30579.75 + i, 2 + i, 1 + i % 3)});
            QApplication::processEvents();
            EXPECT_EQ(log.viewport()->width(), viewport_w);
            EXPECT_FALSE(log.horizontalScrollBar()->isVisible());
            // A hidden scroll bar may merely be switched off while the content is still too wide.
            // A maximum of 0 shows that there is nothing to scroll to.
            EXPECT_EQ(log.horizontalScrollBar()->maximum(), 0);
            for (int i = 0; i < log.count(); ++i) {
                QListWidgetItem* it = log.item(i);
                const QRect r = log.visualItemRect(it);
                // The text plus the item's margins, within the row's rect and the visible area.
                const int need = QFontMetrics(it->font()).horizontalAdvance(it->text()) + 6;
                EXPECT_GE(r.width(), need) << it->text().toStdString();
                EXPECT_LE(r.left() + need, viewport_w) << it->text().toStdString();
            }
        }
    }
}

// An alert longer than the tape's rows goes on rows of its own, broken between words, each whole;
// read top down they give the alert's text.
TEST(Install, TapeAlertRowsShowWhole) {
    for (QSize size : {QSize(1240, 780), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        Rig rig;
        Glowmap& w = rig.install_shown(size);
        QListWidget& log = *w.tape.log;
        // A row that is already there lets the test tell where the alert goes: it must end up
        // below the alert's rows.
        log.addItem("tape row");
        for (const std::string& msg : {std::string("SWEEP BUY 135+ lots @ 30,561.25"),
                                      std::string("ABSORPTION at bid wall 30,561.25 \xE2\x80\x94 passive side winning")}) {
            const int before = log.count();
            tarsel_panels::_alert_ui(dock_context(w), msg);
            QApplication::processEvents();
            // The alert's rows are the newly added ones at the top, so indexes 0 to rows - 1
            // belong to it, in reading order.
            const int rows = log.count() - before;
            ASSERT_GE(rows, 1);
            QString joined;
            for (int i = 0; i < rows; ++i) {
                QListWidgetItem* it = log.item(i);
                const int need = QFontMetrics(it->font()).horizontalAdvance(it->text()) + 6;
                EXPECT_LE(need, log.viewport()->width()) << it->text().toStdString();
                EXPECT_TRUE(it->font().bold());
                // Joining with single blanks and trimming each row undoes the breaks and any
                // indentation. The check is for the end of the text, which leaves room for
                // something in front of the message.
                joined += (i ? " " : "") + it->text().simplified();
            }
            EXPECT_TRUE(joined.endsWith(QString::fromStdString(msg))) << joined.toStdString();
            if (before == 1) {
                EXPECT_EQ(log.item(rows)->text(), "tape row");
            }
        }
        // The tape row and two alerts of one row each would make 3, so more than 3 means that a
        // message was broken.
        EXPECT_GT(log.count(), 3) << "the long alert took more than one row";
    }
}

// The strip holds its longest form from the start and THE READ the tallest it has needed:
// whatever they show next, the chart under them stays where it is until the window is resized.
TEST(Install, TheChartsTopMovesOnlyWithTheWindow) {
    for (QSize size : {QSize(1240, 780), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        Rig rig;
        Glowmap& w = rig.install_shown(size);
        QLabel& strip = *rig.tl().strip.strip;
        QLabel& read = *rig.tl().strip.read_lbl;
        // The chart's upper edge in window coordinates. It moves whenever either label above it
        // changes its height, so this one number covers both.
        auto top = [&] { return w.frame.glw->mapTo(&w, QPoint(0, 0)).y(); };
        const QString strip_long = QString::fromStdString(tarsel_panels::strip_longest(w.seams()));
        // Each text is UTF-8 written as hex escapes. The literal is split before 447 because a hex
        // escape takes in every hex digit that follows, and \xB1447 would be read as one oversized
        // character.
        const QString read_long =
            "THE READ \xC2\xB7 Dealers are <b>absorbing</b> moves \xE2\x80\x94 chop is likely; fading stretched pushes "
            "into walls is the play.&nbsp; Price has used <b>27%</b> of the range options priced in for today "
            "(\xC2\xB1" "447 pts).&nbsp; Right now the resting book leans <b>offered</b>.";
        // Layout changes are delivered as events, so they have to be processed before the position
        // is read.
        auto show = [&](const QString& s, const QString& r) {
            deskkit::set_steady_text(strip, s);
            deskkit::set_steady_text(read, r);
            QApplication::processEvents();
            return top();
        };
        // Starts with the short strip and the long READ text. The next call swaps them, so the
        // strip must already have had its full height reserved, and the READ label must keep the
        // height it once needed.
        const int start = show("NQ 30,567.00", read_long);
        EXPECT_EQ(show(strip_long, "THE READ \xC2\xB7 warming up"), start);
        EXPECT_EQ(show("NQ 30,567.00 \xC2\xB7 bar 49s", "THE READ \xC2\xB7 short"), start);
        EXPECT_GE(strip.height(), strip.heightForWidth(strip.width()));
        // A new width: the strip's longest form is reserved there at once.
        w.resize(size.width() - 200, size.height());
        QApplication::processEvents();
        // The narrower window may wrap the texts differently, so a new reference is taken. Going
        // to the longest strip text from there must not move the chart, which shows that the
        // reserve was worked out again for the new width.
        const int narrow = show("NQ 30,567.00", "THE READ \xC2\xB7 short");
        EXPECT_EQ(show(strip_long, "THE READ \xC2\xB7 short"), narrow);
    }
}

TEST(Install, AnUnbrokenReadLineNeverWidensTheWindow) {
    Rig rig;
    Glowmap& w = rig.install_shown(QSize(1240, 780));
    // A label that wraps at words cannot break 400 digits without a blank, and by default its
    // minimum width would grow to hold them and push the window wider. The size hint is checked as
    // well as the width, since it is what a later layout would enforce.
    rig.tl().strip.read_lbl->setText(QString::fromStdString("EM \xC2\xB1" + std::string(400, '9')));
    QApplication::processEvents();
    EXPECT_EQ(w.width(), 1240);
    EXPECT_LE(w.minimumSizeHint().width(), 1240);
}

TEST(Install, RendersTheLayout) {
    Rig rig;
    Glowmap& w = rig.install_shown(QSize(1240, 780));
    PanelState& tl = rig.tl();
    const QImage shot = w.grab().toImage();
    ASSERT_FALSE(shot.isNull());

    // The two lines stand above the chart, strip first.
    const QPoint strip = tl.strip.strip->mapTo(&w, QPoint(0, 0));
    const QPoint read = tl.strip.read_lbl->mapTo(&w, QPoint(0, 0));
    const QPoint chart = w.frame.glw->mapTo(&w, QPoint(0, 0));
    EXPECT_LT(strip.y(), read.y());
    EXPECT_LE(read.y() + tl.strip.read_lbl->height(), chart.y() + 1);
    // Plot rows: price, volume, flow (at most 170 px), footer last.
    const QRectF pv = w.frame.pv->scene_rect();
    const QRectF fp = tl.flow.fp->scene_rect();
    EXPECT_GE(fp.top(), pv.bottom() - 1);
    EXPECT_LE(fp.height(), 171.0);
    EXPECT_GE(w.tape.banner->rect().top(), fp.bottom() - 1);
    // Docks on the right, SCENARIO below DEALER FLOW.
    QDockWidget *flow = nullptr, *scen = nullptr;
    for (auto* d : w.findChildren<QDockWidget*>()) {
        if (d->windowTitle().contains("DEALER FLOW")) flow = d;
        if (d->windowTitle().contains("SCENARIO")) scen = d;
    }
    ASSERT_TRUE(flow && scen);
    EXPECT_GE(flow->x(), chart.x() + w.frame.glw->width() - 1);
    EXPECT_GT(scen->y(), flow->y());
    EXPECT_EQ(scen->x(), flow->x());

    plotkit::Plot& p = *w.frame.p;
    // Fixed ranges give the price 153 a known place. The image taken next, before any overlay is
    // shown, serves as the reference for the line further down.
    p.set_x_range(0, 100);
    p.set_y_range(100, 200);
    const QSize size = w.frame.glw->size();
    const QImage before = w.frame.glw->render_image(size);
    // No overlay at start: the price plot holds only grey grid lines on the dark background.
    int coloured = 0;
    // The view is shrunk by 2 pixels on each side to leave out its frame. A pixel counts as
    // coloured when its strongest and weakest channels differ by more than 24, which grey grid
    // lines do not reach.
    const QRect pview = p.view_rect().toRect().adjusted(2, 2, -2, -2);
    for (int x = pview.left(); x < pview.right(); x += 2)
        for (int yy = pview.top(); yy < pview.bottom(); ++yy) {
            const QColor c = before.pixelColor(x, yy);
            coloured += std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 24;
        }
    EXPECT_EQ(coloured, 0);
    // A shown shelf line is the green at alpha 150 over the background.
    tl.flow.glv_lines[0]->set_pos(153);  // off every grid line the plot's height may give
    tl.flow.glv_lines[0]->show();
    const QImage after = w.frame.glw->render_image(size);
    const int y = static_cast<int>(std::lround(p.map_to_scene({50, 153}).y()));
    const QRectF view = p.view_rect();
    const QColor bg(0x07, 0x07, 0x0c);
    // Ordinary alpha blending with 150 of 255: the green channel gives (233 * 150 + 7 * 105) / 255
    // = 139, red 38 and blue 86.
    auto blend = [&](int fg, int b) { return (fg * 150 + b * 105) / 255; };
    const QColor want(blend(0x3c, bg.red()), blend(0xe9, bg.green()), blend(0x8a, bg.blue()));
    // Starts far above any possible distance, so if no pixel changes the test fails instead of
    // passing on an untouched value.
    int best = 1 << 30;
    for (int x = int(view.left()) + 2; x < int(view.left()) + 200; ++x)
        for (int dy = -1; dy <= 1; ++dy) {
            const QColor c = after.pixelColor(x, y + dy);
            // Pixels equal to the reference are skipped, so grid and background cannot count as
            // the line; the best of the changed ones must come close to the blended colour, as
            // antialiasing weakens the others.
            if (c == before.pixelColor(x, y + dy)) continue;
            best = std::min(best, std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                                      std::abs(c.blue() - want.blue()));
        }
    EXPECT_LT(best, 12) << "want " << want.name().toStdString();
    w.hide();
}

// The panels' labelled lines on the price plot keep clear of the book readout and of each
// other at the desk's own size, like the window's own.
TEST(Install, PanelLineLabelsKeepClearOfTheReadout) {
    // With the Forward suite no install() call follows; the panel state is there once the rig has
    // been built.
    Rig rig({}, WindowSuite::Forward);
    Glowmap& w = *rig.win;
    w.resize(1240, 780);
    w.show();
    QApplication::processEvents();
    PanelState& tl = rig.tl();
    w.frame.p->set_x_range(0, 6000);
    w.frame.p->set_y_range(30300, 30900);
    // 30750 and 30752 are 2 points apart in a range of 600, which is under 3 pixels at this
    // height, so their labels cannot share a column. The first also meets the book's number, which
    // is placed at the same price at the right edge.
    const double at[] = {30750, 30700, 30752, 30400};
    for (std::size_t i = 0; i < tl.flow.glv_lines.size(); ++i) {
        tl.flow.glv_lines[i]->set_pos(at[i]);
        tl.flow.glv_lines[i]->set_label_text(QString::fromUtf8("\xCE\xB3 30,%1  +1.2B").arg(int(at[i]) % 1000));
        tl.flow.glv_lines[i]->show();
    }
    plotkit::TextItem* book = w.layers.liq_labels[0];
    book->set_text("777");
    book->set_pos(6000, 30750);
    book->show();
    // Runs after every line and the readout have been placed and shown, since it arranges the
    // labels around what is visible at that moment.
    gex_glowmap::place_line_labels(w);
    const QRectF v = w.frame.p->view_rect();
    const QSizeF bs = book->box_size();
    const QPointF bp = w.frame.p->map_to_scene(book->pos());
    // The readout's box ends at its position and extends to the left, centred on the price in
    // height.
    const QRectF readout(QPointF(bp.x() - bs.width(), bp.y() - bs.height() / 2), bs);
    std::vector<QRectF> boxes;
    for (plotkit::InfiniteLine* l : tl.flow.glv_lines) {
        if (!l->label_shown()) continue;
        const QSizeF s = l->label_size();
        // The label's position is a fraction of the plot's width. The box is centred there and
        // pushed back inside the view, the way a label near an edge is drawn.
        const double cx = v.left() + l->label()->position * v.width();
        const double py = w.frame.p->map_to_scene({0, l->pos()}).y();
        const QRectF b(QPointF(std::clamp(cx - s.width() / 2, v.left(), v.right() - s.width()), py - s.height() / 2), s);
        // Text rows only: box edges may touch, text never.
        auto rows = [](const QRectF& r) { return r.adjusted(0, 2, 0, -2); };
        EXPECT_FALSE(rows(b).intersects(rows(readout))) << l->label()->text.toStdString();
        for (const QRectF& o : boxes) EXPECT_FALSE(rows(b).intersects(rows(o))) << l->label()->text.toStdString();
        boxes.push_back(b);
    }
    // The loop passes over labels that are not shown, so without this count a placement that
    // simply hid the clashing ones would pass.
    EXPECT_EQ(boxes.size(), 4u);
}

// The desk at its own size with its docks, the busy book's readout down the right edge (a
// number beside every row) and the put walls and the HVL at one price near the last: the shared
// label, longer than the room left of the readout, is drawn whole where a row holds it, else
// without its trailing parts, never under the readout or another label; it keeps its name and
// price, and the whole text returns on a wider chart.
TEST(Install, LongSharedWallLabelKeepsClearOfTheBookReadout) {
    for (QSize size : {QSize(1240, 780), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        Rig rig({}, WindowSuite::Forward);
        // The temporary stream closes at the end of the statement, so the statistics are on disk
        // before the window is shown and fed. They supply the end of the wall's label: 66.2
        // becomes 66% rej, and reject 50 plus brk 26 gives the 76 in brackets.
        std::ofstream(rig.dir.path() / "level_stats.json")
            << R"({"put_wall": {"shrunk_pct": 66.2, "reject": 50, "brk": 26}})";
        Glowmap& w = *rig.win;
        w.resize(size);
        w.show();
        QApplication::processEvents();
        // Two bars, the newest opened now: the live book lands at the right edge.
        auto bars = std::make_shared<gex_glowmap::BarArray>();
        bars->data = {5880, 30560, 30566, 30556, 30562, 1, 5940, 30566, 30570, 30560, 30566, 1};
        w.candles.ohlc = bars;
        w.candles._real_ts =
            std::make_shared<const std::vector<double>>(std::vector<double>{rig.clock.now() - 60, rig.clock.now()});
        auto f = std::make_shared<gex_glowmap::GammaFrame>();
        // The grid runs from 30000 to 30958 in steps of 2 and so covers the view of 30480 to 30820
        // on both sides. The intensities are all zero.
        for (int i = 0; i < 480; ++i) {
            f->grid.push_back(30000.0 + i * 2);
            f->inten.push_back(0.0);
            f->dollar.push_back(i);
        }
        gex_glowmap::GammaLevels& lv = f->levels;
        lv.nq_spot = 30566;
        // Levels at the same price share one label. The call walls meet at 30800 and both put
        // walls with the HVL at 30500, so with the flip three labels remain. The -66 in the long
        // text is 30500 minus the spot of 30566.
        lv.near_cw = lv.call_wall = 30800.0;
        lv.near_cw_val = lv.call_wall_val = 4.0e9;
        lv.near_pw = lv.put_wall = lv.hvl = 30500.0;
        lv.near_pw_val = lv.put_wall_val = -4.6e9;
        lv.flip = 30544.0;
        lv.regime = "POSITIVE";
        w.on_gamma(f);
        w.frame.p->set_x_range(0, 6000);
        w.frame.p->set_y_range(30480, 30820);
        plotkit::InfiniteLine* wall = w.overlays.walls.at("put_wall");
        const QString whole = wall->label()->text;
        ASSERT_EQ(whole.toStdString(), "Put Wall  \xC2\xB7  \xE2\x98\x85 HVL (magnet)  \xC2\xB7  far PW  30,500  \xC2\xB7  "
                                       "$-4.6B  \xC2\xB7  -66  \xC2\xB7  66% rej (76)");
        // The bridge's book, a level every tick from the last price past the view's edges.
        bridge_feed::BookSide bids, asks;
        // 1300 levels of 0.25 reach 324.75 points each way, down to 30241.25 and up to 30891, past
        // both edges of the view, so the readout has numbers along its full height.
        for (int i = 0; i < 1300; ++i) {
            bids.push_back({30566.0 - 0.25 * i, 20.0 + (i * 7) % 13});
            asks.push_back({30566.25 + 0.25 * i, 20.0 + (i * 5) % 11});
        }
        w.on_dom(bids, asks);
        gex_glowmap::place_line_labels(w);

        const QRectF v = w.frame.p->view_rect();
        auto rows = [](const QRectF& r) { return r.adjusted(0, 2, 0, -2); };
        std::vector<QRectF> readout;
        for (plotkit::TextItem* t : w.layers.liq_labels) {
            if (!t->visible()) continue;
            const QSizeF s = t->box_size();
            const QPointF at = w.frame.p->map_to_scene(t->pos());
            readout.push_back(QRectF(QPointF(at.x() - s.width(), at.y() - s.height() / 2), s));
        }
        ASSERT_GE(readout.size(), 8u) << "a number beside every row";
        std::vector<std::pair<plotkit::InfiniteLine*, QRectF>> shown;
        for (auto& [key, l] : w.overlays.walls) {
            // Lines whose label is empty or not drawn are left out, which is how the levels merged
            // into another label drop out of the count.
            if (!l->visible() || l->label_size().isEmpty() || !l->label_shown()) continue;
            const QSizeF s = l->label_size();
            const double cx = v.left() + l->label()->position * v.width();
            // The label may have been moved off its line to a free row, so its offset is part of
            // the real position. Without it the boxes would be tested where nothing is drawn.
            const double py = w.frame.p->map_to_scene({0, l->pos()}).y() + l->label_offset();
            shown.push_back({l, QRectF(QPointF(std::clamp(cx - s.width() / 2, v.left(), v.right() - s.width()),
                                               std::clamp(py - s.height() / 2, v.top(), v.bottom() - s.height())),
                                       s)});
        }
        ASSERT_EQ(shown.size(), 3u) << "the call walls, the flip, and the put walls with the HVL";
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const auto& [l, box] = shown[i];
            const std::string text = l->label_drawn_text().toStdString();
            EXPECT_TRUE(v.contains(box)) << text;
            for (const QRectF& r : readout) EXPECT_FALSE(rows(box).intersects(rows(r))) << text;
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(rows(box).intersects(rows(shown[j].second))) << text;
        }
        const QString drawn = wall->label_drawn_text();
        // A shortened label must be the whole text cut at a separator and not in the middle of a
        // part. As the next check requires the far PW price, the shortest form allowed ends right
        // after 30,500.
        EXPECT_TRUE(drawn == whole || whole.startsWith(drawn + "  \xC2\xB7  ")) << drawn.toStdString();
        EXPECT_TRUE(drawn.contains("far PW  30,500")) << drawn.toStdString();
        EXPECT_EQ(wall->label()->text, whole) << "the line keeps its whole text";
        for (const char* key : {"call_wall", "flip"})
            EXPECT_EQ(w.overlays.walls.at(key)->label_drawn_text(), w.overlays.walls.at(key)->label()->text)
                << key << ": with room beside the readout, whole";
        // With LABEL_PNG set, the chart is saved under that prefix plus the window's width for
        // viewing by eye. It has no effect on the checks.
        if (const char* out = std::getenv("LABEL_PNG"))
            w.frame.glw->render_image(w.frame.glw->size()).save(QString::fromUtf8(out) + QString::number(size.width()) + ".png");

        // On the wider chart the whole label has room on its line again.
        w.resize(1920, 1080);
        QApplication::processEvents();
        gex_glowmap::place_line_labels(w);
        EXPECT_EQ(wall->label_drawn_text(), whole);
        EXPECT_EQ(wall->label_offset(), 0.0);
        w.hide();
    }
}

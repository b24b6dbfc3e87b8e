// The chart drawing applied to real plot items and a list widget, rendered offscreen.
#include <gtest/gtest.h>

// Before Qt: the feed headers use a name that a Qt keyword macro takes.
#include "feed/bridge_feed.h"

#include <QApplication>
#include <QImage>
#include <QListWidget>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "desk1/settings.h"
#include "desk1/window/chart_view.h"

namespace {

using namespace gex_glowmap;

// Qt needs a QApplication before the first widget and allows only one per process, so the first
// test to get here creates it and later ones find it through instance(). It is not deleted and
// lives until the process ends.
void ensure_app() {
    // QApplication keeps referring to argc and argv for as long as it exists, so both must outlive
    // this call; static storage gives them that.
    static int argc = 1;
    static char name[] = "gex_glowmap_tests";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

// Session lines and reaction zones on a price plot.
struct Chart {
    Chart() {
        ensure_app();
        grid = std::make_unique<plotkit::PlotGrid>();
        p = &grid->add_plot(0);
        // Regions and lines start hidden, so a later visible() shows that the function under test
        // did the work. The vectors hold plain pointers, to be used only while grid lives.
        for (int i = 0; i < 6; ++i) {
            zones.push_back(&p->add_region(plotkit::Orientation::Horizontal));
            zones.back()->hide();
        }
        for (int i = 0; i < 8; ++i) {
            sess_lines.push_back(&p->add_line(plotkit::Orientation::Vertical));
            sess_lines.back()->hide();
        }
    }
    std::unique_ptr<plotkit::PlotGrid> grid;
    plotkit::Plot* p = nullptr;
    std::vector<plotkit::Region*> zones;
    std::vector<plotkit::InfiniteLine*> sess_lines;
};

TEST(ChartView, SessionLinesZonesAndFocusMode) {
    Chart c;
    SessionPass pass;
    pass.action = SessionPass::Action::draw;
    pass.marks = {{0, 120, SessionKind::cash_open}, {0, 300, SessionKind::futures_open}};
    apply_sessions(c.sess_lines, pass);
    EXPECT_TRUE(c.sess_lines[0]->visible());
    EXPECT_EQ(c.sess_lines[0]->pos(), 120.0);
    EXPECT_EQ(c.sess_lines[0]->pen().color(), QColor(SESSION_CASH_PEN));
    EXPECT_EQ(c.sess_lines[1]->pen().color(), QColor(SESSION_FUTURES_PEN));
    EXPECT_EQ(c.sess_lines[1]->pen().style(), Qt::DashLine);
    EXPECT_FALSE(c.sess_lines[2]->visible());
    apply_sessions(c.sess_lines, SessionPass{});  // unchanged
    EXPECT_TRUE(c.sess_lines[1]->visible());
    apply_sessions(c.sess_lines, SessionPass{SessionPass::Action::hide_all, {}});
    for (auto* l : c.sess_lines) EXPECT_FALSE(l->visible());

    // The braces hold low edge, high edge and count. Band i goes to region i, so region 1 starts
    // at 20 and region 2, which has no band, stays hidden.
    apply_reaction_zones(c.zones, std::vector<ReactionBand>{{10, 12, 3}, {20, 21, 2}});
    EXPECT_TRUE(c.zones[1]->visible());
    EXPECT_EQ(c.zones[1]->bounds().lo, 20.0);
    EXPECT_FALSE(c.zones[2]->visible());
    c.zones[0]->hide();  // as focus mode does
    // No value means "leave the regions alone": region 0, hidden by hand, must not come back, and
    // region 1 keeps showing its band.
    apply_reaction_zones(c.zones, std::nullopt);
    EXPECT_FALSE(c.zones[0]->visible());
    EXPECT_TRUE(c.zones[1]->visible());
}

TEST(ChartView, FlowRowsStyleAndTheTrimCountsEveryRow) {
    ensure_app();
    QListWidget log;
    // 298 rows plus the two inserted make 300, which is just at the cap, so no alert is lost in
    // this step.
    for (int i = 0; i < 298; ++i) log.addItem(QString("alert %1").arg(i));
    // The first flag chooses the buy colour over the sell colour; the second makes the row bold.
    insert_flow_rows(log, {{"a", true, false}, {"b", false, true}});
    ASSERT_EQ(log.count(), 300);
    EXPECT_EQ(log.item(0)->text(), "b") << "the last row inserted is on top";
    EXPECT_EQ(log.item(0)->foreground().color(), QColor(FLOW_SELL_COLOR));
    EXPECT_TRUE(log.item(0)->font().bold());
    EXPECT_EQ(log.item(1)->foreground().color(), QColor(FLOW_BUY_COLOR));
    EXPECT_FALSE(log.item(1)->font().bold());

    // A tape update whose prints all fail the size filter adds nothing but still trims.
    for (int i = 0; i < 5; ++i) log.addItem("alert");
    TapeState st;
    // The lambda stands in for the feed. The list holds 305 rows here: b, a, alert 0 to alert 297,
    // then five plain alerts. Cutting to 300 drops exactly those five and leaves alert 297 at
    // index 299.
    run_live_tape(log, st, 0.0, [](double) { return std::vector<bridge_feed::PrintTuple>{{5.0, 100, 1, 1}}; }, {});
    EXPECT_EQ(log.count(), 300);
    EXPECT_EQ(log.item(299)->text(), "alert 297") << "the bottom rows go, alerts included";

    // Without a new print the list is left alone, even above the cap.
    log.addItem("extra");
    // This print carries the same 5.0 as the one st has already seen, so it does not count as new
    // and the trim is skipped. That depends on passing the same st to both calls.
    run_live_tape(log, st, 1.0, [](double) { return std::vector<bridge_feed::PrintTuple>{{5.0, 100, 9, 1}}; }, {});
    EXPECT_EQ(log.count(), 301);
}

}  // namespace

namespace {

TEST(ChartView, MarksPointAwayFromTheirWickAndBarsTakeTheirTones) {
    ensure_app();
    plotkit::PlotGrid grid;
    plotkit::Plot& p = grid.add_plot(0);
    StructureResult r;
    // The flag turns the mark: true gives the upward triangle in the up colours, false the
    // downward one.
    r.spots = {{60, 106.45, true}, {120, 95.55, false}};
    r.vol = {{60, 120, 180}, {10, 40, 5}};
    r.tone = {VolTone::up, VolTone::spike, VolTone::down};
    r.vol_width = 42;
    plotkit::Scatter& rej = p.add_scatter();
    apply_rejections(rej, r);
    ASSERT_EQ(rej.spots().size(), 2u);
    EXPECT_EQ(rej.spots()[0].symbol, plotkit::Symbol::Triangle);  // "t1", pointing up
    EXPECT_EQ(rej.spots()[0].brush.color(), QColor(REJ_UP_BRUSH));
    EXPECT_EQ(rej.spots()[0].pen.color(), QColor(REJ_UP_PEN));
    EXPECT_EQ(rej.spots()[1].symbol, plotkit::Symbol::TriangleDown);
    EXPECT_EQ(rej.spots()[1].brush.color(), QColor(REJ_DN_BRUSH));
    EXPECT_EQ(rej.spots()[1].size, 13.0);

    plotkit::Bars& vol = p.add_bars();
    apply_volume_bars(vol, r);
    ASSERT_EQ(vol.brushes().size(), 3u);
    EXPECT_EQ(vol.brushes()[1].color(), QColor(VOL_SPIKE));
    EXPECT_EQ(vol.brushes()[2].color(), QColor(VOL_DOWN));
    // The width is in x units: bars 42 wide at a spacing of 60 leave 18 between neighbours.
    EXPECT_DOUBLE_EQ(vol.bars()[0].x1 - vol.bars()[0].x0, 42.0);
}

}  // namespace

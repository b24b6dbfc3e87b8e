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

void ensure_app() {
    static int argc = 1;
    static char name[] = "gex_glowmap_tests";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

bool near(const QColor& a, const QColor& b, int tol = 14) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

// The window's overlay items with their looks, on a price plot over a volume plot.
struct Chart {
    Chart() {
        ensure_app();
        grid = std::make_unique<plotkit::PlotGrid>();
        grid->resize(600, 500);
        p = &grid->add_plot(0);
        pv = &grid->add_plot(1);
        pv->link_x(*p);
        it.p = p;
        it.pv = pv;
        it.vol_item = &pv->add_bars();
        it.vwap = &p->add_curve();
        it.vwap->set_pen(plotkit::pen("#ffd24a", 1.6, Qt::DashLine));
        it.vwap->set_z(3);
        for (int i = 0; i < 4; ++i) it.vwap_bands.push_back(&p->add_curve());
        it.rej = &p->add_scatter();
        it.rej->set_z(9);
        for (int i = 0; i < 6; ++i) {
            plotkit::Region& z = p->add_region(plotkit::Orientation::Horizontal);
            z.set_brush(QBrush(QColor(255, 170, 60, 30)));
            z.set_z(-6);
            z.hide();
            it.zones.push_back(&z);
        }
        for (plotkit::InfiniteLine** l : {&it.rev_down, &it.rev_up}) {
            *l = &p->add_line(plotkit::Orientation::Horizontal);
            (*l)->set_pen(plotkit::pen("#ffe14d", 2.8));
            (*l)->set_z(8);
            (*l)->set_label({"", 0.72, QColor("#0a0a12"), QBrush(QColor("#ffe14d"))});
            (*l)->hide();
        }
        for (int i = 0; i < 8; ++i) {
            plotkit::InfiniteLine& s = p->add_line(plotkit::Orientation::Vertical);
            s.set_ignore_bounds(true);
            s.hide();
            it.sess_lines.push_back(&s);
        }
        log = std::make_unique<QListWidget>();
        it.log = log.get();
    }
    QColor at(const QImage& img, const plotkit::Plot& plot, double x, double y) const {
        const QPointF px = plot.map_to_scene(QPointF(x, y));
        return img.pixelColor(static_cast<int>(std::floor(px.x())), static_cast<int>(std::floor(px.y())));
    }
    std::unique_ptr<plotkit::PlotGrid> grid;
    plotkit::Plot* p = nullptr;
    plotkit::Plot* pv = nullptr;
    StructureItems it;
    std::unique_ptr<QListWidget> log;
};

// n flat bars at 100 with volume 10, the one at `spike` with volume 100.
BarTable flat_bars(int n, int spike) {
    BarTable t;
    for (int i = 0; i < n; ++i) t.data.insert(t.data.end(), {i * 60.0, 100, 100.5, 99.5, 100, i == spike ? 100.0 : 10.0});
    return t;
}

TEST(ChartView, StructurePassDrawsAnAmberBarAndAReversionLine) {
    Chart c;
    const BarTable bars = flat_bars(30, 20);
    StructureInputs in;
    in.ohlc = bars.view();
    in.rev.have_levels = true;
    in.rev.near_cw = 102.0;
    StructureState st;
    c.p->set_x_range(-60, 30 * 60);
    c.p->set_y_range(95, 105);
    run_structure(c.it, in, st);

    ASSERT_TRUE(st._vol_xy);
    EXPECT_EQ(st._vol_xy->x.size(), 30u);
    // The 98th percentile of 29 tens and one 100 lies at rank 28.42: the spike is cut off.
    EXPECT_NEAR(c.pv->y_range().hi, 1.25 * (10 + 0.42 * 90), 1e-9);
    ASSERT_TRUE(st._rev_zones && st._rev_zones->down);
    EXPECT_EQ(st._rev_zones->down->tags, "CallWall");
    EXPECT_FALSE(st._rev_zones->up) << "the VWAP sits at the price";
    EXPECT_TRUE(c.it.rev_down->visible());
    EXPECT_FALSE(c.it.rev_up->visible());
    ASSERT_TRUE(c.it.rev_down->label());
    EXPECT_EQ(c.it.rev_down->label()->text.toStdString(), "REVERT v 102  [CallWall]");
    // Another source: the bar log writes the closed bars after its cursor at 0 (the first opens at 0).
    EXPECT_EQ(c.log->count(), 28);
    EXPECT_EQ(st._last_log_t, 28 * 60.0);

    const QImage img = c.grid->render_image(QSize(600, 500));
    EXPECT_TRUE(near(c.at(img, *c.pv, 20 * 60, 50), QColor(VOL_SPIKE))) << c.at(img, *c.pv, 20 * 60, 50).name().toStdString();
    EXPECT_TRUE(near(c.at(img, *c.pv, 10 * 60, 5), QColor(VOL_UP)));
    EXPECT_TRUE(near(c.at(img, *c.p, 5 * 60, 102), QColor("#ffe14d")));
}

TEST(ChartView, NoBarsTouchNothingAndTheBridgeSourceLeavesTheListToTheTape) {
    Chart c;
    StructureState st;
    run_structure(c.it, StructureInputs{}, st);
    EXPECT_FALSE(st._vol_xy);
    EXPECT_FALSE(st._rev_zones);
    EXPECT_TRUE(c.it.vwap->xs().empty());

    const BarTable bars = flat_bars(12, -1);
    StructureInputs in;
    in.ohlc = bars.view();
    in.bridge_source = true;
    run_structure(c.it, in, st);
    EXPECT_EQ(c.log->count(), 0);
    EXPECT_EQ(c.it.vwap->xs().size(), 12u);
    ASSERT_TRUE(st._rev_zones);
    EXPECT_EQ(*st._rev_zones, RevZones{}) << "no gamma levels yet";
}

TEST(ChartView, SessionLinesZonesAndFocusMode) {
    Chart c;
    SessionPass pass;
    pass.action = SessionPass::Action::draw;
    pass.marks = {{0, 120, SessionKind::cash_open}, {0, 300, SessionKind::futures_open}};
    apply_sessions(c.it.sess_lines, pass);
    EXPECT_TRUE(c.it.sess_lines[0]->visible());
    EXPECT_EQ(c.it.sess_lines[0]->pos(), 120.0);
    EXPECT_EQ(c.it.sess_lines[0]->pen().color(), QColor(SESSION_CASH_PEN));
    EXPECT_EQ(c.it.sess_lines[1]->pen().color(), QColor(SESSION_FUTURES_PEN));
    EXPECT_EQ(c.it.sess_lines[1]->pen().style(), Qt::DashLine);
    EXPECT_FALSE(c.it.sess_lines[2]->visible());
    apply_sessions(c.it.sess_lines, SessionPass{});  // unchanged
    EXPECT_TRUE(c.it.sess_lines[1]->visible());
    apply_sessions(c.it.sess_lines, SessionPass{SessionPass::Action::hide_all, {}});
    for (auto* l : c.it.sess_lines) EXPECT_FALSE(l->visible());

    apply_reaction_zones(c.it.zones, std::vector<ReactionBand>{{10, 12, 3}, {20, 21, 2}});
    EXPECT_TRUE(c.it.zones[1]->visible());
    EXPECT_EQ(c.it.zones[1]->bounds().lo, 20.0);
    EXPECT_FALSE(c.it.zones[2]->visible());
    c.it.zones[0]->hide();  // as focus mode does
    apply_reaction_zones(c.it.zones, std::nullopt);
    EXPECT_FALSE(c.it.zones[0]->visible());
    EXPECT_TRUE(c.it.zones[1]->visible());
}

TEST(ChartView, FlowRowsStyleAndTheTrimCountsEveryRow) {
    ensure_app();
    QListWidget log;
    for (int i = 0; i < 298; ++i) log.addItem(QString("alert %1").arg(i));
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
    run_live_tape(log, st, 0.0, [](double) { return std::vector<bridge_feed::PrintTuple>{{5.0, 100, 1, 1}}; }, {});
    EXPECT_EQ(log.count(), 300);
    EXPECT_EQ(log.item(299)->text(), "alert 297") << "the bottom rows go, alerts included";

    // Without a new print the list is left alone, even above the cap.
    log.addItem("extra");
    run_live_tape(log, st, 1.0, [](double) { return std::vector<bridge_feed::PrintTuple>{{5.0, 100, 9, 1}}; }, {});
    EXPECT_EQ(log.count(), 301);
}

}  // namespace

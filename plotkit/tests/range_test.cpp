// View ranges: the user/program notification, x links and the automatic y fit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <vector>

#include "plotkit/tests/helpers.h"

namespace {

using namespace plotkit;
using plotkit_test::surface;

// Drives one or two plots in a grid through program calls, synthesised mouse events and automatic
// fits, then checks both the resulting ranges and the cause each change was reported with. Most
// tests build a linked pair whose recorders start empty, change one plot, and read the ranges and
// recorded notifications of either. Program sets, link updates and one-off fits are read straight
// after the call, while automatic fits are read after a replot or a render. Tests that remove a
// plot run the event loop before counting rows.
struct Recorder {
    std::vector<RangeChange> seen;
    void attach(Plot& p) {
        p.on_range_changed([this](const RangeChange& c) { seen.push_back(c); });
    }
    int count(Dim d, RangeCause cause) const {
        int n = 0;
        // The comparison and the && bind tighter than +=, so each matching notification adds 1 and
        // the others add 0.
        for (const auto& c : seen) n += c.axis == d && c.cause == cause;
        return n;
    }
};

// Sends one vertical wheel step; 120 is Qt's angle delta for a single notch. sendEvent delivers
// synchronously, so the caller can check ranges on return.
void wheel(QWidget* w, QPointF at, int delta) {
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    QApplication::sendEvent(w, &e);
}

// Plays a whole left-button drag. Following Qt's convention, the move names no changed button but
// holds Left, and the release names Left with none held any more.
void drag(QWidget* w, QPointF from, QPointF to) {
    QMouseEvent press(QEvent::MouseButtonPress, from, w->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, w->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Two stacked plots with p at 0..100 on both axes and pv following its x. The grid must stay
// declared before p and pv, because their initialisers call it.
struct TwoLinked {
    TwoLinked() : p(grid.add_plot(0)), pv(grid.add_plot(1)) {
        grid.resize(400, 400);
        grid.show();
        QApplication::processEvents();
        p.set_x_range(0, 100);
        p.set_y_range(0, 100);
        pv.set_y_range(0, 10);
        pv.link_x(p);
        // Mouse gestures on pv may change x but not y; the drag test depends on this.
        pv.set_mouse_enabled(true, false);
        grid.replot_now();
        // Attached last, so the changes made during set-up are not recorded and a test can expect
        // exact counts.
        rp.attach(p);
        rv.attach(pv);
    }
    PlotGrid grid;
    Plot& p;
    Plot& pv;
    Recorder rp, rv;
};

TEST(Range, ProgramSetIsReportedAsProgramWithPadding) {
    TwoLinked f;
    // Padding is a fraction of the span added at each end: span 2 times 0.1 is 0.2, giving
    // -1.2..1.2.
    f.p.set_y_range(-1.0, 1.0, 0.1);
    ASSERT_EQ(f.rp.seen.size(), 1u);
    EXPECT_EQ(f.rp.seen[0].axis, Dim::Y);
    EXPECT_EQ(f.rp.seen[0].cause, RangeCause::Program);
    EXPECT_FALSE(f.rp.seen[0].by_user());
    EXPECT_DOUBLE_EQ(f.p.y_range().lo, -1.2);
    EXPECT_DOUBLE_EQ(f.p.y_range().hi, 1.2);

    f.p.set_x_range(30, 10);  // swapped bounds are put in order
    EXPECT_DOUBLE_EQ(f.p.x_range().lo, 10);
    EXPECT_DOUBLE_EQ(f.p.x_range().hi, 30);
    EXPECT_THROW(f.p.set_x_range(0, std::nan("")), std::invalid_argument);
    EXPECT_THROW(f.p.set_y_range(0, 1, std::nan("")), std::invalid_argument);
    EXPECT_DOUBLE_EQ(f.p.y_range().lo, -1.2);  // a refused range leaves the view as it was
    f.p.set_y_range(5, 5);  // an empty span widens instead of failing
    EXPECT_DOUBLE_EQ(f.p.y_range().lo, 4.5);
}

TEST(Range, LinkedPlotsShareXBothWays) {
    TwoLinked f;
    f.p.set_x_range(10, 20);
    EXPECT_DOUBLE_EQ(f.pv.x_range().lo, 10);
    EXPECT_DOUBLE_EQ(f.pv.x_range().hi, 20);
    // Exactly one: the follower is told once, with no echo coming back round the link.
    EXPECT_EQ(f.rv.count(Dim::X, RangeCause::Link), 1);
    f.pv.set_x_range(30, 50);
    EXPECT_DOUBLE_EQ(f.p.x_range().lo, 30);
    EXPECT_EQ(f.rp.count(Dim::X, RangeCause::Link), 1);

    // A third plot linked to either joins the same group.
    Plot& fp = f.grid.add_plot(2);
    // The joining plot takes over the group's current x range, here 30..50.
    fp.link_x(f.pv);
    EXPECT_DOUBLE_EQ(fp.x_range().lo, 30);
    f.p.set_x_range(1, 2);
    EXPECT_DOUBLE_EQ(fp.x_range().hi, 2);
    // Unlinking keeps the last shared range, 1..2, so the next set on p no longer reaches fp.
    fp.unlink_x();
    f.p.set_x_range(3, 4);
    EXPECT_DOUBLE_EQ(fp.x_range().hi, 2);
    EXPECT_DOUBLE_EQ(f.pv.x_range().hi, 4);
}

TEST(Range, ARangeMovedAgainByAListenerReachesTheLinkedPlots) {
    // A listener on the price plot keeps its x range at or above 0, whichever plot was moved.
    for (const bool move_volume_plot : {true, false}) {
        TwoLinked f;
        f.p.on_range_changed([&f](const RangeChange& c) {
            // Shifts -10..40 to 0..50, keeping the width. The nested call notifies this listener
            // again, but lo is then 0, so it stops there.
            if (c.axis == Dim::X && c.range.lo < 0) f.p.set_x_range(0, c.range.hi - c.range.lo);
        });
        (move_volume_plot ? f.pv : f.p).set_x_range(-10, 40);
        EXPECT_DOUBLE_EQ(f.p.x_range().lo, 0);
        EXPECT_DOUBLE_EQ(f.p.x_range().hi, 50);
        EXPECT_DOUBLE_EQ(f.pv.x_range().lo, 0);
        EXPECT_DOUBLE_EQ(f.pv.x_range().hi, 50);
    }
}

// The first listener captures id2 by reference because the id is only assigned by the next
// registration. The third listener shows that removing one in mid-notification doesn't skip those
// after it.
TEST(Range, AListenerRemovedByAnEarlierOneIsNotCalled) {
    TwoLinked f;
    int second = 0, later = 0;
    int id2 = 0;
    f.p.on_range_changed([&](const RangeChange&) { f.p.remove_range_listener(id2); });
    id2 = f.p.on_range_changed([&](const RangeChange&) { ++second; });
    f.p.on_range_changed([&](const RangeChange&) { ++later; });
    f.p.set_x_range(5, 6);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(later, 1);
}

// The listener removes the very plot being notified, so the plot has to outlive that call, and p's
// own change must still complete.
TEST(Range, APlotRemovedByItsOwnListenerGoesAfterTheNotification) {
    TwoLinked f;
    f.pv.on_range_changed([&f](const RangeChange&) { f.grid.remove(f.pv); });
    f.p.set_x_range(5, 6);  // reaches pv through the link
    EXPECT_DOUBLE_EQ(f.p.x_range().lo, 5);
    QApplication::processEvents();
    EXPECT_EQ(f.grid.rows(), 1);
    f.p.set_x_range(7, 8);  // the link to the removed plot is gone
    EXPECT_DOUBLE_EQ(f.p.x_range().hi, 8);
}

// No range is set on either plot, so the render fits both. The first fit's notification removes
// its plot, which must not cut short the pass over the rest.
TEST(Range, AutoFitOfEveryPlotRunsWhenAFitRemovesAPlot) {
    PlotGrid grid;
    grid.resize(400, 400);
    Plot& first = grid.add_plot(0);
    Plot& second = grid.add_plot(1);
    first.add_curve().set_data({0, 10}, {0, 1});
    second.add_curve().set_data({0, 10}, {100, 200});
    first.on_range_changed([&](const RangeChange&) { grid.remove(first); });
    grid.render_image(QSize(400, 400));
    EXPECT_GT(second.y_range().hi, 150);  // its own fit still ran
    QApplication::processEvents();
    EXPECT_EQ(grid.rows(), 1);
}

TEST(Range, UserZoomIsReportedAsUserOnlyWhereItHappened) {
    TwoLinked f;
    // Switched on so that the check below, that the gesture turned it off, has something to prove;
    // x was already fixed by set_x_range.
    f.p.set_auto_fit(Dim::Y, true);
    wheel(surface(f.grid), f.p.view_rect().center(), 120);
    EXPECT_GE(f.rp.count(Dim::X, RangeCause::User), 1);
    EXPECT_GE(f.rp.count(Dim::Y, RangeCause::User), 1);
    EXPECT_LT(f.p.x_range().hi - f.p.x_range().lo, 100.0);
    // The linked plot follows, but as a link: its own user notification stays silent.
    EXPECT_EQ(f.rv.count(Dim::X, RangeCause::User), 0);
    EXPECT_GE(f.rv.count(Dim::X, RangeCause::Link), 1);
    EXPECT_DOUBLE_EQ(f.pv.x_range().lo, f.p.x_range().lo);
    // The gesture took the view away from the automatic fit.
    EXPECT_FALSE(f.p.auto_fit(Dim::Y));
    EXPECT_FALSE(f.p.auto_fit(Dim::X));
}

TEST(Range, DragOnAPlotWithYMouseOffMovesOnlyX) {
    TwoLinked f;
    const QRectF v = f.pv.view_rect();
    const Span y0 = f.pv.y_range();
    // The 25 pixels of vertical travel would shift y if the mouse were enabled for it, so an
    // unchanged y range is a real check.
    drag(surface(f.grid), v.center(), v.center() + QPointF(-40, 25));
    EXPECT_GE(f.rv.count(Dim::X, RangeCause::User), 1);
    EXPECT_EQ(f.rv.count(Dim::Y, RangeCause::User), 0);
    EXPECT_DOUBLE_EQ(f.pv.y_range().lo, y0.lo);
    EXPECT_GT(f.p.x_range().lo, 0.0);  // dragged left: the view moved to later x
    EXPECT_EQ(f.rp.count(Dim::X, RangeCause::User), 0);
}

TEST(Range, AutoFitFollowsVisibleDataAndSkipsIgnoredOrHiddenItems) {
    TwoLinked f;
    Curve& c = f.p.add_curve();
    std::vector<double> xs, ys;
    for (int i = 0; i <= 100; ++i) {
        xs.push_back(i);
        ys.push_back(i);
    }
    c.set_data(xs, ys);
    InfiniteLine& far = f.p.add_line(Orientation::Horizontal);
    far.set_pos(500);
    far.set_ignore_bounds(true);
    InfiniteLine& hidden = f.p.add_line(Orientation::Horizontal);
    hidden.set_pos(-500);
    hidden.hide();

    // Narrowing x first shows that, by default, the y fit still takes in points outside the view.
    f.p.set_x_range(0, 10);
    f.p.set_auto_fit(Dim::Y, true);
    f.grid.replot_now();
    EXPECT_NEAR(f.p.y_range().lo, 0.0 - 100 * 0.02, 1e-9);  // all data: 0..100 padded 2 %
    EXPECT_NEAR(f.p.y_range().hi, 100.0 + 100 * 0.02, 1e-9);

    f.p.set_fit_visible_only(true);
    f.grid.replot_now();
    EXPECT_NEAR(f.p.y_range().lo, -0.2, 1e-9);  // only x 0..10 is visible
    EXPECT_NEAR(f.p.y_range().hi, 10.2, 1e-9);
    EXPECT_GE(f.rp.count(Dim::Y, RangeCause::AutoFit), 1);

    // The curve has y equal to x, so the visible y is 50..60 and 2 % of 10 puts the top at 60.2.
    f.p.set_x_range(50, 60);  // panning refits
    f.grid.replot_now();
    EXPECT_NEAR(f.p.y_range().hi, 60.2, 1e-9);

    hidden.show();  // now it counts
    f.grid.replot_now();
    // The line at -500 stretches the span to -500..60, so the padding is 560 * 0.02 = 11.2 and the
    // low end is -511.2.
    EXPECT_NEAR(f.p.y_range().lo, -500 - 560 * 0.02, 1e-9);
}

TEST(Range, FitOnceUsesAllDataAndCountsAsProgram) {
    TwoLinked f;
    Curve& c = f.p.add_curve();
    c.set_data({-10, 30}, {5, 15});
    // Works at once, without a replot: x -10..30 is padded by 0.8 and y 5..15 by 0.2.
    f.p.fit();
    EXPECT_NEAR(f.p.x_range().lo, -10 - 40 * 0.02, 1e-9);
    EXPECT_NEAR(f.p.y_range().hi, 15 + 10 * 0.02, 1e-9);
    EXPECT_EQ(f.rp.count(Dim::X, RangeCause::User), 0);
    EXPECT_GE(f.rp.count(Dim::X, RangeCause::Program), 1);
    EXPECT_DOUBLE_EQ(f.pv.x_range().lo, f.p.x_range().lo);
}

TEST(Range, SecondAxisKeepsItsOwnRange) {
    TwoLinked f;
    Curve& tide = f.p.add_curve(YAxis::Right);
    tide.set_data({0, 100}, {-250, 40});
    // Span 500 times 0.1 adds 50 at each end, giving -300..300.
    f.p.set_y_range(-250, 250, 0.1, YAxis::Right);
    EXPECT_DOUBLE_EQ(f.p.y_range(YAxis::Right).lo, -300);
    EXPECT_DOUBLE_EQ(f.p.y_range().hi, 100);  // the left axis is untouched
    EXPECT_EQ(f.rp.count(Dim::Y2, RangeCause::Program), 1);
    // Scene and data coordinates map both ways on either axis.
    const QPointF s = f.p.map_to_scene(QPointF(40, 100), YAxis::Right);
    // The axis must match the one used for the forward mapping: y 100 is the top of the left axis
    // but only two thirds of the way up the right one.
    const QPointF d = f.p.map_to_data(s, YAxis::Right);
    EXPECT_NEAR(d.x(), 40, 1e-9);
    EXPECT_NEAR(d.y(), 100, 1e-9);
}

}  // namespace

// The chart follow on real plots (the window rule's edges as one table, pausing by a user's
// gesture, R, re-arming) and the guide overlay (its place, the close button, the key filter).
#include <gtest/gtest.h>


#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>

#include "desk2_panels/look/palette.h"
#include "desk2_panels/tests/window_rig.h"

namespace {

using tarsel2::SeriesPayload;
using tarsel2_panels_testing::WindowRig;

// Near 1.7e9 neighbouring doubles lie about 2.4e-7 apart, so window edges with fractions such as T
// - 0.6 are compared to within 1e-6 and not for equality.
constexpr double T = 1'700'000'000.0;

// Only px is filled, at one constant price, because the follow works on sample times alone.
SeriesPayload px_at(std::vector<double> ts) {
    SeriesPayload d;
    for (double t : ts) d.px.push_back({t, 21000.0});
    return d;
}

// The range starts 5000 s before T, far from where a followed window would land. The follow takes
// only the width from it, so a range still starting there shows that nothing moved.
void width(WindowRig& rig, double w) { rig.t2.plots.p0->set_x_range(T - 5000.0, T - 5000.0 + w); }

plotkit::Span x_of(plotkit::Plot* p) { return p->x_range(); }

// Finds the first child widget of the plot area, which receives the simulated mouse events. One
// has to exist, since the callers use the pointer at once.
QWidget* surface(WindowRig& rig) { return rig.t2.plots.glw->findChild<QWidget*>(); }

// One wheel notch (an angle delta of 120) at the centre of the given plot, to zoom it as a user
// would.
void wheel(WindowRig& rig, plotkit::Plot* p) {
    QWidget* w = surface(rig);
    const QPointF at = p->view_rect().center();
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                  false);
    // sendEvent delivers synchronously, so the gesture's effects can be checked as soon as the
    // helper returns.
    QApplication::sendEvent(w, &e);
}

// A whole left-button drag: press, one move, release. The move names no changed button but reports
// the left one as held, as Qt does for real moves. The path goes 40 px across and 20 px down, so
// the y range is dragged along with x.
void drag(WindowRig& rig, plotkit::Plot* p) {
    QWidget* w = surface(rig);
    const QPointF from = p->view_rect().center();
    const QPointF to = from + QPointF(40, 20);
    QMouseEvent press(QEvent::MouseButtonPress, from, w->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, w->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// The window keeps the top plot's width w if it is 60 to 14,400 s, both ends included, and takes
// 900 s otherwise. While the samples span less than 0.94 w it starts 0.01 w before the oldest one.
// From 0.94 w on it ends 0.03 w after the newest. For w = 900 the switch comes at 846 s: below it
// the window is T - 9 to T + 891, and at it the window runs from 873 s before the newest sample to
// 27 s after.
TEST(Tarsel2Follow, TheWindowRuleAtItsEdges) {
    struct Case {
        const char* name;
        double w;  // the top plot's width before the payload
        SeriesPayload d;
        double lo, hi;
    };
    // The oldest time comes from ofi (T + 50) and the newest from vpin (T + 300), so the extent
    // has to be taken over all the series. The span of 250 s is below 846, and the window starts 9
    // s before the ofi sample.
    SeriesPayload mixed;
    mixed.px = {{T + 100, 1.0}, {T + 200, 1.0}};
    mixed.ofi = {{T + 50, 0.1}, {T + 150, 0.1}};
    mixed.vpin = {{T + 120, 0.2}, {T + 300, 0.2}};
    // Burst samples count as timed samples even when no other series has data.
    SeriesPayload bursts;
    bursts.hawkes = {{T, 1.0, 1.0}, {T + 10, 1.0, 1.0}};
    const std::vector<Case> cases = {
        {"one sample, 900 s", 900, px_at({T}), T - 9, T + 891},
        {"samples at one time", 900, px_at({T, T, T}), T - 9, T + 891},
        {"span just under 0.94 w grows", 900, px_at({T, T + 845.9}), T - 9, T + 891},
        {"span exactly 0.94 w slides", 900, px_at({T, T + 846}), T + 846 - 873, T + 846 + 27},
        {"60 s kept", 60, px_at({T}), T - 0.6, T + 59.4},
        {"14,400 s kept", 14400, px_at({T}), T - 144, T + 14256},
        {"59.9 s gives 900", 59.9, px_at({T}), T - 9, T + 891},
        {"14,400.1 s gives 900", 14400.1, px_at({T}), T - 9, T + 891},
        {"mixed extents", 900, mixed, T + 50 - 9, T + 50 + 891},
        {"bursts alone", 900, bursts, T - 9, T + 891},
    };
    // Each case gets a new rig, so neither a width nor a follow state carries over from the case
    // before.
    for (const Case& c : cases) {
        WindowRig rig;
        width(rig, c.w);
        tarsel2_panels::_apply_follow(rig.t2, c.d);
        const plotkit::Span x = x_of(rig.t2.plots.p0);
        EXPECT_NEAR(x.lo, c.lo, 1e-6) << c.name;
        EXPECT_NEAR(x.hi, c.hi, 1e-6) << c.name;
        // The other two follow through their link.
        EXPECT_NEAR(x_of(rig.t2.plots.p2).lo, c.lo, 1e-6) << c.name;
        // The follow's own range change must not be taken for a user's gesture, which would switch
        // following off after the first payload.
        EXPECT_TRUE(rig.t2.follow) << c.name;
    }
}

// The prem and tide series carry times too, but they do not count towards the window. The first
// two calls run with following on, the last one with it off.
TEST(Tarsel2Follow, NothingMovesWithoutTimedSamplesOrWhilePaused) {
    WindowRig rig;
    width(rig, 900);
    const plotkit::Span before = x_of(rig.t2.plots.p0);
    SeriesPayload side;
    side.prem = {{T, 1.0}};
    side.tide = {{T, 5.0}};
    tarsel2_panels::_apply_follow(rig.t2, side);
    tarsel2_panels::_apply_follow(rig.t2, SeriesPayload{});
    tarsel2_panels::set_follow(rig.t2, false);
    // With following on, this payload would move the window to T - 9. The range still starting at
    // T - 5000 therefore shows the pause at work.
    tarsel2_panels::_apply_follow(rig.t2, px_at({T}));
    EXPECT_EQ(x_of(rig.t2.plots.p0).lo, before.lo);
    EXPECT_EQ(x_of(rig.t2.plots.p0).hi, before.hi);
}

// With a width of 1000 s the switch comes at a span of 940 s. At 939 the window starts at T - 10;
// one second later it starts at T - 30, so it steps back by 20 s although the newest sample moved
// forward.
TEST(Tarsel2Follow, GrowingIntoASlideStepsBackOnce) {
    WindowRig rig;
    width(rig, 1000);
    tarsel2_panels::_apply_follow(rig.t2, px_at({T, T + 939}));
    EXPECT_NEAR(x_of(rig.t2.plots.p0).lo, T - 10, 1e-6);  // newest at 95 % of the width
    tarsel2_panels::_apply_follow(rig.t2, px_at({T, T + 940}));
    EXPECT_NEAR(x_of(rig.t2.plots.p0).lo, T + 940 - 970, 1e-6);  // now at 97 %
}

TEST(Tarsel2Follow, AUsersGesturePausesAndTheProgramsRangesNever) {
    WindowRig rig;
    width(rig, 900);
    // Three payloads with shifted times move the window each time, and reset_view then changes the
    // ranges once more. All of these come from the program, so following has to stay on.
    for (int i = 0; i < 3; ++i) tarsel2_panels::_apply_follow(rig.t2, px_at({T + i, T + 100 + i}));
    tarsel2_panels::reset_view(rig.t2);
    rig.settle();
    EXPECT_TRUE(rig.t2.follow);

    const plotkit::Span before = x_of(rig.t2.plots.p0);
    // The wheel turns over the middle plot, not the top one whose width the follow reads, so a
    // gesture on a linked plot has to pause it too.
    wheel(rig, rig.t2.plots.p1);
    EXPECT_FALSE(rig.t2.follow);
    // The recorded value is an optional, so this also shows that the pause was reported at all: an
    // empty one would differ from false.
    EXPECT_EQ(rig.rec.follow, std::optional<bool>(false));
    EXPECT_FALSE(rig.t2.frame.follow_btn->isChecked());
    EXPECT_EQ(rig.t2.frame.follow_btn->text(), QString("⟲ FOLLOW · OFF"));
    for (plotkit::Plot* p : {rig.t2.plots.p0, rig.t2.plots.p1, rig.t2.plots.p2})
        EXPECT_NE(x_of(p).hi - x_of(p).lo, before.hi - before.lo);

    // A drag paused nothing more, but switched the dragged plot's y fit off; arming restores it.
    drag(rig, rig.t2.plots.p2);
    EXPECT_FALSE(rig.t2.plots.p2->auto_fit(plotkit::Dim::Y));
    // Arming has to do more than set the flag: it also turns the y fit back on, or the dragged
    // plot would keep its hand-set y range while following.
    tarsel2_panels::set_follow(rig.t2, true);
    EXPECT_TRUE(rig.t2.plots.p2->auto_fit(plotkit::Dim::Y));
    EXPECT_TRUE(rig.t2.frame.follow_btn->isChecked());
}

// A fit over five hours leaves a width above the 14,400 s limit. The next payload must not keep
// it, so it falls back to 900 s and, with a span of 18,000 s, slides.
TEST(Tarsel2Follow, FitAllOverFourHoursThenTheNextPayloadSlides900) {
    WindowRig rig;
    const double five_h = 5 * 3600.0;
    // The data goes straight into the curve, so the fit has five hours to show before any payload
    // has been followed.
    rig.t2.plots.ofi_curve->set_data({T, T + five_h}, {0.0, 1.0});
    // Following is switched off first, so that finding it on afterwards proves that reset_view
    // arms it again.
    tarsel2_panels::set_follow(rig.t2, false);
    tarsel2_panels::reset_view(rig.t2);
    rig.settle();
    EXPECT_TRUE(rig.t2.follow);
    EXPECT_GT(x_of(rig.t2.plots.p0).hi - x_of(rig.t2.plots.p0).lo, 14400.0);
    SeriesPayload d;
    d.ofi = {{T, 0.0}, {T + five_h, 1.0}};
    tarsel2_panels::_apply_follow(rig.t2, d);
    EXPECT_NEAR(x_of(rig.t2.plots.p0).lo, T + five_h - 873, 1e-6);
    EXPECT_NEAR(x_of(rig.t2.plots.p0).hi, T + five_h + 27, 1e-6);
}

// ---- the guide overlay ----

void key(QObject* to, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    // The event goes straight to the given object, whichever widget has the focus, and passes the
    // event filters installed on it.
    QKeyEvent e(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(to, &e);
}

TEST(Tarsel2Guide, ItSitsInsideTheWindowsMarginsWithItsButtonTopRight) {
    // The docks' minimums keep the window wider than 1000 px: the margins are checked at 1500 x 950.
    WindowRig rig;
    // The sizes below are worked out from this one, so the test stops here if the window differs.
    // With margins of 46 px at the sides and 40 px above and below, 1500 x 950 leaves 1408 x 870.
    ASSERT_EQ(rig.win->size(), QSize(1500, 950));
    EXPECT_FALSE(tarsel2_panels::guide_visible(rig.t2));
    // An empty optional flips the guide's visibility, while true or false forces it.
    tarsel2_panels::toggle_guide(rig.t2, std::nullopt);
    EXPECT_TRUE(tarsel2_panels::guide_visible(rig.t2));
    EXPECT_EQ(rig.t2.guide.guide->geometry(), QRect(46, 40, 1408, 870));
    const QRect b = rig.t2.guide.guide_close->geometry();
    // The button's right edge is taken as x plus width because QRect::right() gives one pixel
    // less.
    EXPECT_EQ(b.x() + b.width(), 1408 - 26);
    EXPECT_EQ(b.y(), 10);
    EXPECT_EQ(rig.t2.guide.guide_close->text(), QString("✕  CLOSE"));
    tarsel2_panels::toggle_guide(rig.t2, std::nullopt);
    EXPECT_FALSE(tarsel2_panels::guide_visible(rig.t2));

    // Refitted while hidden, it opens at the new size.
    rig.win->resize(1600, 1000);
    rig.settle();
    // The fit has to set the geometry without showing the guide: 1600 - 92 = 1508 and 1000 - 80 =
    // 920.
    tarsel2_panels::guide_fit(rig.t2);
    EXPECT_EQ(rig.t2.guide.guide->geometry(), QRect(46, 40, 1508, 920));
    EXPECT_FALSE(tarsel2_panels::guide_visible(rig.t2));
}

// Scrolled anywhere, the guide's text shows only below its close button.
TEST(Tarsel2Guide, ScrolledTextNeverRunsUnderTheCloseButton) {
    WindowRig rig;
    tarsel2_panels::toggle_guide(rig.t2, true);
    rig.settle();
    QScrollArea* g = rig.t2.guide.guide;
    QScrollBar* bar = g->verticalScrollBar();
    // Without a scroll range the loop below would only ever test the top position.
    ASSERT_GT(bar->maximum(), 0) << "the guide is longer than the window";
    for (int at : {0, bar->maximum() / 2, bar->maximum()}) {
        bar->setValue(at);
        rig.settle();
        EXPECT_GE(g->viewport()->geometry().top(), rig.t2.guide.guide_close->geometry().bottom()) << at;
        // The picture covers what the geometry check cannot: text painted above the viewport.
        // Pixels are sampled every 7 px at the button's mid-height and must have the plain
        // background colour.
        const QImage shot = g->grab().toImage();
        const QRect b = rig.t2.guide.guide_close->geometry();
        // the band under the button and left of it is bare background: no text passes there
        for (int x = 30; x < b.left() - 10; x += 7)
            EXPECT_EQ(shot.pixelColor(x, b.center().y()).name().toStdString(), tarsel2_panels::GUIDE_BG) << at;
    }
}

TEST(Tarsel2Guide, EscAndF1OnTheOverlayCloseItAndNeverOpenIt) {
    WindowRig rig;
    QScrollArea* g = rig.t2.guide.guide;
    // A key press goes to whichever of these has the focus, so the filter has to work on each of
    // them.
    for (QObject* target : {static_cast<QObject*>(g), static_cast<QObject*>(g->viewport()),
                            static_cast<QObject*>(g->widget()), static_cast<QObject*>(rig.t2.guide.guide_close)}) {
        for (auto [k, mods] : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers(Qt::NoModifier)},
                               std::pair{Qt::Key_F1, Qt::KeyboardModifiers(Qt::ShiftModifier)}}) {
            // The guide is opened again before each press, because the press before has closed it.
            tarsel2_panels::toggle_guide(rig.t2, true);
            ASSERT_TRUE(tarsel2_panels::guide_visible(rig.t2));
            key(target, k, mods);
            EXPECT_FALSE(tarsel2_panels::guide_visible(rig.t2)) << k;
        }
    }
    // Consumed: the press never reaches the window; and F1 there does not open it.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The loop left the guide closed, and the filter is now called directly to read its result:
    // true means that the event goes no further.
    EXPECT_TRUE(rig.t2.guide.guide_flt->eventFilter(g, &esc));
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    // On a closed guide F1 is still consumed but changes nothing, so in this filter the key closes
    // and does not toggle.
    EXPECT_TRUE(rig.t2.guide.guide_flt->eventFilter(g, &f1));
    EXPECT_FALSE(tarsel2_panels::guide_visible(rig.t2));
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // Other keys must pass through, or the guide's widgets would stop reacting to the keyboard.
    EXPECT_FALSE(rig.t2.guide.guide_flt->eventFilter(g, &other));
    // The close button closes it; force true on an open guide keeps it open.
    tarsel2_panels::toggle_guide(rig.t2, true);
    tarsel2_panels::toggle_guide(rig.t2, true);
    EXPECT_TRUE(tarsel2_panels::guide_visible(rig.t2));
    rig.t2.guide.guide_close->click();
    EXPECT_FALSE(tarsel2_panels::guide_visible(rig.t2));
    tarsel2_panels::toggle_guide(rig.t2, false);
    EXPECT_FALSE(tarsel2_panels::guide_visible(rig.t2));
}

// A default-constructed state has no guide built, so the calls must cope with that and report the
// guide as hidden.
TEST(Tarsel2Guide, WithoutAPanelStateNothingHappens) {
    tarsel2_panels::FlowPanelState none;
    tarsel2_panels::toggle_guide(none, std::nullopt);
    tarsel2_panels::guide_fit(none);
    EXPECT_FALSE(tarsel2_panels::guide_visible(none));
}

}  // namespace

// The linked plots: whole replacement of points, the p95 line's life, the right-hand ranges
// (their floors, both signs, samples that are not finite), the optional tide handles, a failing
// step, and the OFI curve's colour on screen.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "desk2_panels/tests/window_rig.h"

namespace {

using tarsel2::SeriesPayload;
using tarsel2_panels_testing::WindowRig;

// Base time in epoch seconds. The builders below place sample i at T + i, one second apart.
constexpr double T = 1'700'000'000.0;

SeriesPayload with_prem(std::vector<double> ys) {
    SeriesPayload d;
    for (std::size_t i = 0; i < ys.size(); ++i) d.prem.push_back({T + i, ys[i]});
    return d;
}
// Each pair holds the two burst values of one sample: the first goes to hkb_curve, the second to
// hks_curve, both at the same time.
SeriesPayload with_hawkes(std::vector<std::pair<double, double>> zs) {
    SeriesPayload d;
    for (std::size_t i = 0; i < zs.size(); ++i) d.hawkes.push_back({T + i, zs[i].first, zs[i].second});
    return d;
}
SeriesPayload with_tide(std::vector<double> ys) {
    SeriesPayload d;
    for (std::size_t i = 0; i < ys.size(); ++i) d.tide.push_back({T + i, ys[i]});
    return d;
}

// The margins come out of floating-point arithmetic, so the ends are compared within 1e-9 instead
// of exactly.
void expect_span(plotkit::Span s, double lo, double hi) {
    EXPECT_NEAR(s.lo, lo, 1e-9);
    EXPECT_NEAR(s.hi, hi, 1e-9);
}

// Each range is widened on both sides by a tenth of its full span. Premium and tide are symmetric
// about zero, with floors of 1 and 10: a premium of 3.5 spans 7, adds 0.7 and gives ±4.2, while a
// tide of 7 is raised to 10, spans 20 and gives ±12. Bursts run from -0.5 to the largest
// magnitude, at least 2: for 4.0 the span is 4.5, giving -0.95 to 4.45. Samples that are not
// finite are ignored.
TEST(Tarsel2Series, RightHandRangesWithTheirFloorsAndAMarginOfATenth) {
    struct Case {
        const char* name;
        SeriesPayload d;
        int axis;  // 0 premium, 1 bursts, 2 tide
        double lo, hi;
    };
    const Case cases[] = {
        {"premium within 0.4", with_prem({0.4, -0.4, 0.1}), 0, -1.2, 1.2},
        {"premium +3.5", with_prem({0.2, 3.5}), 0, -4.2, 4.2},
        {"premium -3.5", with_prem({-3.5, 1.0}), 0, -4.2, 4.2},
        {"premium not finite", with_prem({NAN, 0.5, INFINITY, -INFINITY}), 0, -1.2, 1.2},
        {"bursts to 4.0 by a negative zs", with_hawkes({{1.2, 0.3}, {0.5, -4.0}}), 1, -0.95, 4.45},
        {"bursts under 2", with_hawkes({{1.9, -1.9}, {0.1, 0.2}}), 1, -0.75, 2.25},
        {"bursts not finite", with_hawkes({{NAN, 2.5}, {INFINITY, 0.0}}), 1, -0.8, 2.8},
        {"tide 7", with_tide({3.0, -7.0}), 2, -12.0, 12.0},
        {"tide -250", with_tide({10.0, -250.0, 40.0}), 2, -300.0, 300.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case keeps a range left by an earlier one from passing for this
        // one's result.
        WindowRig rig;
        const tarsel2_panels::PlotHandles& h = rig.t2.plots;
        const tarsel2_panels::TwinAxis vb[] = {h.vb0, h.vb1, h.vb2};
        const plotkit::Span x_before = h.p0->x_range();
        tarsel2_panels::on_series(rig.t2, c.d);
        expect_span(vb[c.axis].y_range(), c.lo, c.hi);
        // The follow ran after the ranges (premium and tide place no window).
        if (c.axis == 1) {
            EXPECT_NE(h.p0->x_range().lo, x_before.lo);
        }
    }
}

// A list with points replaces its curve outright; an empty list means no news and leaves the curve
// alone. The second payload has fewer px points than the first, so appending or overwriting in
// place would show.
TEST(Tarsel2Series, CurvesAreReplacedWholeAndEmptySeriesKeepThem) {
    WindowRig rig;
    const tarsel2_panels::PlotHandles& h = rig.t2.plots;
    SeriesPayload a;
    a.ofi = {{T, 1.0}, {T + 10, -1.5}};
    a.vpin = {{T, 0.3}};
    a.hawkes = {{T, 0.5, 1.5}, {T + 1, 0.7, 1.7}};
    a.px = {{T, 21000.0}, {T + 1, 21001.0}};
    a.tide = {{T, 5.0}};
    tarsel2_panels::on_series(rig.t2, a);
    EXPECT_EQ(h.ofi_curve->xs(), (std::vector<double>{T, T + 10}));
    EXPECT_EQ(h.ofi_curve->ys(), (std::vector<double>{1.0, -1.5}));
    EXPECT_EQ(h.hkb_curve->xs(), h.hks_curve->xs());
    EXPECT_EQ(h.hkb_curve->ys(), (std::vector<double>{0.5, 0.7}));
    EXPECT_EQ(h.hks_curve->ys(), (std::vector<double>{1.5, 1.7}));
    EXPECT_EQ(h.px_curve->ys(), (std::vector<double>{21000.0, 21001.0}));
    EXPECT_EQ(h.tide_curve->ys(), (std::vector<double>{5.0}));
    EXPECT_TRUE(h.prem_curve->xs().empty());

    // An empty OFI list keeps its points while the others take theirs whole, not appended.
    SeriesPayload b;
    b.vpin = {{T + 5, 0.4}, {T + 6, 0.5}};
    b.px = {{T + 9, 20990.0}};
    tarsel2_panels::on_series(rig.t2, b);
    EXPECT_EQ(h.ofi_curve->ys(), (std::vector<double>{1.0, -1.5}));
    EXPECT_EQ(h.vpin_curve->xs(), (std::vector<double>{T + 5, T + 6}));
    EXPECT_EQ(h.px_curve->ys(), (std::vector<double>{20990.0}));
    EXPECT_EQ(h.tide_curve->ys(), (std::vector<double>{5.0}));
}

TEST(Tarsel2Series, TheP95LineShowsAtZeroAndStaysAtItsLastLevel) {
    WindowRig rig;
    plotkit::InfiniteLine* p95 = rig.t2.plots.vpin_p95;
    tarsel2_panels::on_series(rig.t2, SeriesPayload{});
    EXPECT_FALSE(p95->visible());
    SeriesPayload d;
    d.vpin_p95 = 0.0;
    // Moving the line to 0.7 first proves that 0.0 was really written. A level of zero counts as a
    // level; only an absent one leaves the line as it was, hidden at first and at its last
    // position later.
    p95->set_pos(0.7);
    tarsel2_panels::on_series(rig.t2, d);
    EXPECT_TRUE(p95->visible());
    EXPECT_EQ(p95->pos(), 0.0);
    SeriesPayload later;
    later.vpin = {{T, 0.5}};
    tarsel2_panels::on_series(rig.t2, later);
    EXPECT_TRUE(p95->visible());
    EXPECT_EQ(p95->pos(), 0.0);
}

TEST(Tarsel2Series, WithoutTideHandlesTheRestUpdatesAndTheFollowRuns) {
    WindowRig rig;
    tarsel2_panels::PlotHandles& h = rig.t2.plots;
    // The curve still exists in the window, so keeping its pointer lets the test check that
    // nothing was drawn on it once the handle is gone.
    plotkit::Curve* tide = h.tide_curve;
    h.tide_curve = nullptr;
    h.vb2 = {};
    SeriesPayload d = with_prem({2.0});
    d.px = {{T, 21000.0}, {T + 60, 21002.0}};
    d.tide = {{T, 99.0}};
    tarsel2_panels::on_series(rig.t2, d);
    EXPECT_TRUE(tide->ys().empty());
    EXPECT_EQ(h.px_curve->ys().size(), 2u);
    // A premium of 2.0 spans 4, and a tenth on each side gives ±2.4, so this axis is still ranged
    // without the tide's.
    expect_span(h.vb0.y_range(), -2.4, 2.4);
    // Grow phase in the default 900 s window: the series start near the left edge.
    expect_span(h.p0->x_range(), T - 9.0, T + 891.0);
}

TEST(Tarsel2Series, AFailingStepSkipsTheRestRangesAndFollowIncluded) {
    WindowRig rig;
    tarsel2_panels::PlotHandles& h = rig.t2.plots;
    const plotkit::Span x_before = h.p0->x_range();
    const plotkit::Span vb0_before = h.vb0.y_range();
    plotkit::Curve* vpin = h.vpin_curve;
    // A null handle makes the VPIN step fail. The checks fix the order around it: OFI and premium
    // are already drawn, while px, the ranges and the follow come later and are skipped. The call
    // must return normally, leaving the curves drawn so far in place.
    h.vpin_curve = nullptr;
    SeriesPayload d = with_prem({3.0});
    d.ofi = {{T, 1.0}};
    d.vpin = {{T, 0.2}};
    d.px = {{T, 21000.0}};
    tarsel2_panels::on_series(rig.t2, d);
    h.vpin_curve = vpin;
    EXPECT_EQ(h.ofi_curve->ys(), (std::vector<double>{1.0}));
    EXPECT_EQ(h.prem_curve->ys(), (std::vector<double>{3.0}));
    EXPECT_TRUE(h.px_curve->ys().empty());
    // The premium points arrived, but their range did not: 3.0 would have given ±3.6.
    expect_span(h.vb0.y_range(), vb0_before.lo, vb0_before.hi);
    expect_span(h.p0->x_range(), x_before.lo, x_before.hi);
}

TEST(Tarsel2Series, TheOfiCurveDrawsCyan) {
    WindowRig rig;
    const tarsel2_panels::PlotHandles& h = rig.t2.plots;
    SeriesPayload d;
    // A flat line at 1.0 sampled every 10 s runs level through T + 300, so the probed pixel does
    // not depend on a slope.
    for (int i = 0; i <= 600; i += 10) d.ofi.push_back({T + i, 1.0});
    tarsel2_panels::on_series(rig.t2, d);
    rig.settle();
    // The image is rendered at the widget's own size so that scene coordinates can serve directly
    // as pixel coordinates.
    const QImage img = h.glw->render_image(h.glw->size());
    const QPointF at = h.p0->map_to_scene({T + 300.0, 1.0});
    const int x = static_cast<int>(std::lround(at.x())), y = static_cast<int>(std::lround(at.y()));
    bool cyan = false;
    // One row either way allows for rounding and for how the thin line falls on the pixel grid.
    for (int dy = -1; dy <= 1; ++dy) {
        const QColor c = img.pixelColor(x, y + dy);
        cyan = cyan || (c.blue() > 200 && c.green() > 150 && c.red() < 120);
    }
    EXPECT_TRUE(cyan) << img.pixelColor(x, y).name().toStdString();
    // Twelve rows higher the picture must be dark; otherwise a bright background or a fill could
    // pass for the line.
    const QColor off = img.pixelColor(x, y - 12);
    EXPECT_LT(off.blue(), 100) << off.name().toStdString();
}

}  // namespace

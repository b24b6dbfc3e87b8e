// The ladder plot of the DEALER FLOW dock in its three lenses: dealer gamma with the same-day
// slice and the session's hedging pressure, dealer vanna, and the front-expiry smile.
#include <algorithm>
#include <cmath>

#include "common/numeric.h"
#include "desk1_panels/dealer_flow/dealer_flow.h"
#include "engines/tide_flow/tide_flow.h"

namespace tarsel_panels {

namespace {

// The Y window is at most 560 points tall. With the price at 30500 it runs from 30220 to 30780, or
// less where the strikes end sooner.
inline constexpr double REACH = 280.0;  // points either side of the price
inline constexpr double CLIP_PCT = 96.0;
inline constexpr double WIDE = 7.8, ZERO_DAY = 2.4, TIDE = 1.6;  // bar thickness in points
// Share of the gamma clip bound that the longest pressure bar gets. The X axis ends at 1.1 times
// the bound, so that bar covers about 27% of its half of the axis.
inline constexpr double TIDE_SHARE = 0.3;
const QColor LABEL_COLOR(0x7a, 0x7a, 0x92);

// The drawing loops take their count from the first sequence and index the second with it, so
// unequal lengths have to stop here before an element is read past the end.
void check_len(std::size_t a, std::size_t b) {
    if (a != b) throw std::invalid_argument("ladder sequences differ in length");
}

// The 96th percentile of the absolute values; 0 becomes 1.
double clip_bound(const std::vector<double>& v) {
    // The bound becomes the X range and a factor in the pressure scale, so it must never be 0: an
    // empty series gives 1, as an all-zero one does below.
    if (v.empty()) return 1.0;
    std::vector<double> a(v.size());
    std::transform(v.begin(), v.end(), a.begin(), [](double x) { return std::abs(x); });
    const double c = common::percentile(a, CLIP_PCT);
    return c == 0.0 ? 1.0 : c;
}

// Bars from 0 to each value at the strikes selected by keep.
template <class Keep>
void draw_bars(plotkit::Bars& bars, const std::vector<double>& ks, const std::vector<double>& vs, double thick,
               Keep keep) {
    std::vector<double> y, x0, x1;
    for (std::size_t i = 0; i < ks.size(); ++i)
        if (keep(vs[i])) {
            y.push_back(ks[i]);
            x0.push_back(0.0);
            x1.push_back(vs[i]);
        }
    // When no strike passes keep, the lists are empty and still replace what the item held before.
    bars.set_horizontal(y, x0, x1, thick);
}

// Positive-or-zero and negative halves of a clipped series into their two items.
void draw_split(plotkit::Bars& pos, plotkit::Bars& neg, const std::vector<double>& ks, const std::vector<double>& vs,
                double clip) {
    // One outlier must not flatten the other bars, so values are cut to the bound on either side:
    // with a bound of 40, 100 is drawn as 40 and -55 as -40. The sign survives, so the split below
    // is the same as on the raw values.
    std::vector<double> c(vs.size());
    std::transform(vs.begin(), vs.end(), c.begin(), [&](double x) { return std::clamp(x, -clip, clip); });
    draw_bars(pos, ks, c, WIDE, [](double x) { return x >= 0.0; });
    draw_bars(neg, ks, c, WIDE, [](double x) { return x < 0.0; });
}

// Cuts the strikes' span to REACH around the price. Strikes 30000 to 30650 with the price at 30500
// give 30220 to 30650. Without strikes both ends stay empty. A price far outside the strikes gives
// lo above hi (price 31000: 30720 and 30650), which the caller has to test for.
void window_of(const std::vector<double>& ks, double px, std::optional<double>& lo, std::optional<double>& hi) {
    if (ks.empty()) return;
    const auto [mn, mx] = std::minmax_element(ks.begin(), ks.end());
    lo = std::max(*mn, px - REACH);
    hi = std::min(*mx, px + REACH);
}

// Draws the session's hedging pressure on the gamma axis. Its own unit does not fit that axis, so
// the bars show proportions and signs, not amounts that can be read off the scale.
void draw_tide(const DockContext& cx, plotkit::Bars& bars, double gclip) {
    try {
        if (!cx.view.tide) return;
        const tide_flow::TideSnapshot snap = cx.view.tide->snapshot();
        if (snap.strikes.empty()) return;
        const Binned b = _bin({snap.strikes.begin(), snap.strikes.end()});
        double hmax = 0.0;
        for (double v : b.sums) hmax = std::max(hmax, std::abs(v));
        // With every sum at 0 the scale below would divide by zero; 1 leaves the bars at zero
        // length.
        if (hmax == 0.0) hmax = 1.0;
        // Example: a gamma bound of 200 and a largest sum of 50 give a scale of 1.2, so that sum
        // is drawn 60 long, which is 0.3 of 200.
        const double scale = TIDE_SHARE * gclip / hmax;
        std::vector<double> x1(b.sums.size());
        std::transform(b.sums.begin(), b.sums.end(), x1.begin(), [&](double v) { return v * scale; });
        bars.set_horizontal(b.bins, std::vector<double>(b.bins.size(), 0.0), x1, TIDE);
    } catch (...) {
        // The pressure bars are an extra: the rest of the ladder is drawn without them.
        try {
            // Back to the single zero-length bar that the caller's reset uses. This call may fail
            // too, hence its own try: nothing may leave the function and stop the levels from
            // being drawn.
            bars.set_horizontal({0.0}, {0.0}, {0.0}, 1.0);
        } catch (...) {
        }
    }
}

// A stored 0 means there is no such level, so it becomes empty and its line is hidden. The
// overloads bring the different field types of the levels to this one form.
std::optional<double> level(const std::optional<double>& v) {
    if (v && *v != 0.0) return v;
    return std::nullopt;
}
std::optional<double> level(const gex_glowmap::Maybe<double>& v) { return v ? level(*v) : std::nullopt; }
std::optional<double> level(double v) { return level(std::optional<double>(v)); }

}  // namespace

// Redraws the plot for the current lens: clear the items, fill those of the lens, set the Y range,
// then place the price line and the level lines. Without a price it returns before touching
// anything, so the last picture stays.
void _draw_ladder(const DockContext& cx, FlowState& flow) {
    const LadderData& D = cx.view.ladder;
    if (!D.px || *D.px == 0.0) return;
    const double px = *D.px;
    const std::string mode = flow.ladder_mode;
    static const GammaLevels no_levels;
    const GammaLevels& L = cx.view.levels ? *cx.view.levels : no_levels;
    plotkit::Plot& pi = *flow.bars_call->plot();

    // The lenses share one plot, so the bars of all of them are emptied first; otherwise the gamma
    // bars would remain after a switch to vanna or the smile. A lens whose data is absent then
    // shows no bars.
    for (plotkit::Bars* b : {flow.bars_call, flow.bars_put, flow.bars_0dte, flow.bars_tide,
                             flow.vbars_pos, flow.vbars_neg})
        b->set_horizontal({0.0}, {0.0}, {0.0}, 1.0);
    flow.smile_curve->clear();
    // Both are set or both are empty. The marks loop relies on this: it tests lo and then reads hi
    // as well.
    std::optional<double> lo, hi;

    if (mode == "GEX" && D.GEX) {
        const auto& g = *D.GEX;
        check_len(g.bins.size(), g.gamma.size());
        check_len(g.bins.size(), g.zero_day.size());
        // Gamma's own bound also limits the same-day slice and sizes the pressure bars, so the
        // three sets share one axis.
        const double gclip = clip_bound(g.gamma);
        draw_split(*flow.bars_call, *flow.bars_put, g.bins, g.gamma, gclip);
        std::vector<double> zk, zv;
        for (std::size_t i = 0; i < g.bins.size(); ++i)
            if (g.zero_day[i] != 0.0) {
                zk.push_back(g.bins[i]);
                zv.push_back(std::clamp(g.zero_day[i], -gclip, gclip));
            }
        // With no same-day gamma the zero-length bar from the reset stays in place.
        if (!zk.empty()) draw_bars(*flow.bars_0dte, zk, zv, ZERO_DAY, [](double) { return true; });
        pi.set_x_range(-1.1 * gclip, 1.1 * gclip);
        pi.bottom().set_label("dealer gamma $ / 1% move", LABEL_COLOR);
        window_of(g.bins, px, lo, hi);
        draw_tide(cx, *flow.bars_tide, gclip);
    } else if (mode == "VANNA" && D.VANNA) {
        const auto& v = *D.VANNA;
        check_len(v.bins.size(), v.vanna.size());
        const double vclip = clip_bound(v.vanna);
        draw_split(*flow.vbars_pos, *flow.vbars_neg, v.bins, v.vanna, vclip);
        pi.set_x_range(-1.1 * vclip, 1.1 * vclip);
        pi.bottom().set_label("vanna $ (vol \xE2\x86\x93" "1pt \xE2\x86\x92 dealers buy/sell here)", LABEL_COLOR);
        window_of(v.bins, px, lo, hi);
    } else if (mode == "SMILE" && D.SMILE) {
        const auto& s = *D.SMILE;
        check_len(s.strikes.size(), s.iv.size());
        std::vector<double> xs, ys;
        for (std::size_t i = 0; i < s.strikes.size(); ++i)
            if (s.strikes[i] >= px - REACH && s.strikes[i] <= px + REACH) {
                // Implied vol comes as a fraction: 0.18 is plotted as 18.
                xs.push_back(100.0 * s.iv[i]);
                ys.push_back(s.strikes[i]);
            }
        if (!ys.empty()) {
            flow.smile_curve->set_data(xs, ys);
            const auto [mn, mx] = std::minmax_element(xs.begin(), xs.end());
            // Vols from 18 to 30 give an axis from 17.28 to 31.2. Unlike the bar lenses, this one
            // does not centre on 0.
            pi.set_x_range(0.96 * *mn, 1.04 * *mx);
            pi.bottom().set_label("implied vol %  (front expiry)", LABEL_COLOR);
            // First and last kept strike serve as the window, which takes the strikes to be in
            // ascending order.
            lo = ys.front();
            hi = ys.back();
        }
    }

    // A single strike (lo equal to hi) or a price far outside the strikes (lo above hi) leaves the
    // Y range as it was.
    if (lo && hi && *hi > *lo) pi.set_y_range(*lo, *hi, 0.02);
    flow.spot_ln->set_pos(px);
    flow.spot_ln->show();

    const bool show_marks = mode != "SMILE";
    const std::pair<std::optional<double>, plotkit::InfiniteLine*> marks[] = {
        {level(L.flip), flow.flip_ln}, {level(L.hvl), flow.hvl_ln},
        {level(L.vol_cw), flow.vcw_ln}, {level(L.vol_pw), flow.vpw_ln}};
    for (const auto& [v, line] : marks) {
        // A level outside the window is hidden rather than drawn off the ladder. With no window,
        // because the lens had no data, every mark is hidden.
        if (show_marks && v && lo && *lo <= *v && *v <= *hi) {
            line->set_pos(*v);
            line->show();
        } else {
            line->hide();
        }
    }
}

}  // namespace tarsel_panels

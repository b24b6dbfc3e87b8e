// The linked plots' points, replaced whole each second, the p95 line and the right-hand axes;
// then the chart follow moves the time window.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "desk2_panels/guard/safe.h"
#include "desk2_panels/plots/plots.h"

namespace tarsel2_panels {

namespace {

constexpr double W_MIN = 60.0;
constexpr double W_MAX = 14400.0;  // 4 h
constexpr double W_DEFAULT = 900.0;
constexpr double SLIDE_AT = 0.94;

using Column = std::vector<double>;

template <class Samples, class Get>
Column column(const Samples& s, Get get) {
    Column out;
    out.reserve(s.size());
    for (const auto& p : s) out.push_back(get(p));
    return out;
}

Column times(const auto& s) {
    return column(s, [](const auto& p) { return p.t; });
}

plotkit::Curve& need(plotkit::Curve* c) {
    if (!c) throw std::logic_error("curve missing");
    return *c;
}

// The largest magnitude among the finite values, at least floor. A NaN or an infinity would
// make the range unsettable and so cost the axes and the follow for as long as it stays in
// the series: it takes no part.
double reach(const Column& ys, double floor) {
    double m = floor;
    for (double y : ys)
        if (std::isfinite(y)) m = std::max(m, std::fabs(y));
    return m;
}

void set_twin(const TwinAxis& vb, double lo, double hi) {
    if (!vb.plot) throw std::logic_error("twin axis missing");
    vb.set_y_range(lo, hi, 0.1);
}

template <class Samples>
void take(const Samples& s, double& tmin, double& tmax, bool& any) {
    if (s.empty()) return;
    tmin = std::min(tmin, s.front().t);
    tmax = std::max(tmax, s.back().t);
    any = true;
}

void on_series_impl(PlotsView plots, const tarsel2::SeriesPayload& d) {
    PlotHandles& h = plots.plots;
    if (!d.ofi.empty())
        need(h.ofi_curve).set_data(times(d.ofi), column(d.ofi, [](const auto& p) { return p.z; }));
    Column prem;
    if (!d.prem.empty()) {
        prem = column(d.prem, [](const auto& p) { return p.prem; });
        need(h.prem_curve).set_data(times(d.prem), prem);
    }
    if (!d.vpin.empty())
        need(h.vpin_curve).set_data(times(d.vpin), column(d.vpin, [](const auto& p) { return p.vpin; }));
    if (d.vpin_p95) {
        if (!h.vpin_p95) throw std::logic_error("p95 line missing");
        h.vpin_p95->set_pos(*d.vpin_p95);
        h.vpin_p95->show();
    }
    Column zb, zs;
    if (!d.hawkes.empty()) {
        const Column t = times(d.hawkes);
        zb = column(d.hawkes, [](const auto& p) { return p.zb; });
        zs = column(d.hawkes, [](const auto& p) { return p.zs; });
        need(h.hkb_curve).set_data(t, zb);
        need(h.hks_curve).set_data(t, zs);
    }
    if (!d.px.empty())
        need(h.px_curve).set_data(times(d.px), column(d.px, [](const auto& p) { return p.px; }));
    Column tide;
    if (!d.tide.empty() && h.tide_curve) {
        tide = column(d.tide, [](const auto& p) { return p.cum; });
        h.tide_curve->set_data(times(d.tide), tide);
    }

    if (!d.prem.empty()) {
        const double m = reach(prem, 1.0);
        set_twin(h.vb0, -m, m);
    }
    if (!d.hawkes.empty()) {
        const double m = std::max(reach(zb, 2.0), reach(zs, 2.0));
        set_twin(h.vb1, -0.5, m);
    }
    if (!d.tide.empty() && h.vb2.plot) {
        // Without the curve the axis still ranges on the series, as the payload has it.
        if (tide.empty()) tide = column(d.tide, [](const auto& p) { return p.cum; });
        const double m = reach(tide, 10.0);
        set_twin(h.vb2, -m, m);
    }
    _apply_follow(plots, d);
}

}  // namespace

void on_series(PlotsView plots, const tarsel2::SeriesPayload& d) { _safe(on_series_impl)(plots, d); }

void _apply_follow(PlotsView plots, const tarsel2::SeriesPayload& d) {
    if (!plots.follow) return;
    double tmin = INFINITY, tmax = -INFINITY;
    bool any = false;
    take(d.px, tmin, tmax, any);
    take(d.ofi, tmin, tmax, any);
    take(d.vpin, tmin, tmax, any);
    take(d.hawkes, tmin, tmax, any);
    if (!any) return;
    plotkit::Plot* p0 = plots.plots.p0;
    if (!p0) throw std::logic_error("no top plot");
    const plotkit::Span x = p0->x_range();
    double w = x.hi - x.lo;
    if (!(w >= W_MIN && w <= W_MAX)) w = W_DEFAULT;
    if (tmax - tmin < SLIDE_AT * w)
        p0->set_x_range(tmin - 0.01 * w, tmin + 0.99 * w, 0.0);  // GROW
    else
        p0->set_x_range(tmax - 0.97 * w, tmax + 0.03 * w, 0.0);  // SLIDE
}

}  // namespace tarsel2_panels

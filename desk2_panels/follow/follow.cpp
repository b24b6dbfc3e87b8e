#include <QSignalBlocker>

#include <cmath>

#include "desk2_panels/look/palette.h"
#include "desk2_panels/suite.h"
#include "deskkit/fonts.h"

namespace tarsel2_panels {

namespace {

constexpr double W_MIN = 60.0;
constexpr double W_MAX = 14400.0;  // 4 h
constexpr double W_DEFAULT = 900.0;
constexpr double SLIDE_AT = 0.94;

void set_follow_impl(FlowPanelState& t2, bool on) {
    t2.follow = on;
    if (t2.rec) t2.rec->follow = on;
    if (on)
        for (plotkit::Plot* p : {t2.plots.p0, t2.plots.p1, t2.plots.p2}) {
            if (!p) continue;
            p->set_fit_visible_only(true);
            p->set_auto_fit(plotkit::Dim::Y, true);
        }
    QPushButton* b = t2.frame.follow_btn;
    if (!b) return;
    {
        const QSignalBlocker quiet(b);
        b->setChecked(on);
    }
    if (on) {
        b->setText("⟲ FOLLOW · ON");
        b->setStyleSheet(QString("QPushButton{color:%1;background:%2;font-family:" DESKKIT_MONO ";font-size:11px;"
                                 "font-weight:bold;border:1px solid %2;border-radius:3px;padding:2px 10px;}")
                             .arg(ON_ACCENT, CYN));
    } else {
        b->setText("⟲ FOLLOW · OFF");
        b->setStyleSheet(QString("QPushButton{color:%1;background:%2;font-family:" DESKKIT_MONO ";font-size:11px;"
                                 "border:1px solid %3;border-radius:3px;padding:2px 10px;}")
                             .arg(MUTED, BUTTON_BG, LINE));
    }
}

void reset_view_impl(FlowPanelState& t2) {
    for (plotkit::Plot* p : {t2.plots.p0, t2.plots.p1, t2.plots.p2}) {
        if (!p) throw std::logic_error("no plot");
        p->fit();
    }
    set_follow(t2, true);
}

template <class Samples>
void take(const Samples& s, double& tmin, double& tmax, bool& any) {
    if (s.empty()) return;
    tmin = std::min(tmin, s.front().t);
    tmax = std::max(tmax, s.back().t);
    any = true;
}

}  // namespace

void set_follow(FlowPanelState& t2, bool on) { _safe(set_follow_impl)(t2, on); }
void reset_view(FlowPanelState& t2) { _safe(reset_view_impl)(t2); }

void _apply_follow(FlowPanelState& t2, const tarsel2::SeriesPayload& d) {
    if (!t2.follow) return;
    double tmin = INFINITY, tmax = -INFINITY;
    bool any = false;
    take(d.px, tmin, tmax, any);
    take(d.ofi, tmin, tmax, any);
    take(d.vpin, tmin, tmax, any);
    take(d.hawkes, tmin, tmax, any);
    if (!any) return;
    plotkit::Plot* p0 = t2.plots.p0;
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

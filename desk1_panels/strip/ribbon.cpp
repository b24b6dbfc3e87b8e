// The regime ribbon: a faint green (positive gamma) or red (negative) band behind the candles,
// drawn forward from the first candle the desk saw in that regime.
#include "desk1_panels/strip/strip.h"
#include "plotkit/plot.h"
#include "plotkit/style.h"

namespace tarsel_panels {

namespace {

constexpr double RIBBON_EVERY_S = 2.0;

}  // namespace

void _regime_ribbon(const DockContext& cx, StripState& strip, const GammaLevels* L, double now) {
    if (now - strip._rib_t < RIBBON_EVERY_S) return;
    strip._rib_t = now;
    if (!L) return;
    const std::string& reg = L->regime;
    if (reg != "POSITIVE" && reg != "NEGATIVE") return;
    const std::shared_ptr<const gex_glowmap::BarArray> ohlc = cx.view.ohlc;
    if (!ohlc || ohlc->rows() == 0) return;
    const double x = ohlc->at(ohlc->rows() - 1, 0);

    if (strip._rib_cur && strip._rib_cur->regime == reg) {
        strip._rib_cur->band->set_bounds(strip._rib_cur->x0, x);
        return;
    }
    plotkit::Plot& p = *cx.view.price_plot;
    plotkit::Region& band = p.add_region(plotkit::Orientation::Vertical);
    band.set_bounds(x, x);
    band.set_brush(QBrush(reg == "POSITIVE" ? plotkit::with_alpha(palette::RIBBON_POS, 14)
                                            : plotkit::with_alpha(palette::RED, 12)));
    band.set_z(-30);
    band.set_pen(QPen(Qt::NoPen));
    strip._rib_items.push_back(&band);
    if (strip._rib_items.size() > RIBBON_ITEMS) {
        plotkit::Region* old = strip._rib_items.front();
        strip._rib_items.pop_front();
        p.remove(*old);
    }
    strip._rib_cur = StripState::RibbonSegment{reg, &band, x};
}

}  // namespace tarsel_panels

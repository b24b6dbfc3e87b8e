// Operations of the window whose behaviour comes with the chart drawing, the book readout, the
// gamma view and the live analytics. Until then each does the least the rest of the window
// relies on.
#include "desk1/window/glowmap.h"

namespace gex_glowmap {

void Glowmap::on_gamma(std::shared_ptr<const GammaFrame>) {}
void Glowmap::on_candles(std::shared_ptr<const BarArray>) {}
void Glowmap::on_tick(double, double) {}
void Glowmap::on_price_live(double, double) {}

void Glowmap::on_dom(bridge_feed::BookSide bids, bridge_feed::BookSide asks) {
    book._dom = bridge_feed::BookLadder{std::move(bids), std::move(asks)};
}

void Glowmap::_draw_candles() {}
void Glowmap::_rebuild() {}
void Glowmap::_place_bg() {}
void Glowmap::_maybe_init_view() {}
void Glowmap::_on_zoom_settle() {}
void Glowmap::_draw_liquidity() {}
void Glowmap::_draw_dom() {}
void Glowmap::_fill_through(double) {}

void Glowmap::_compute_analytics(double, double) {
    if (!gamma.levels) return;
}

}  // namespace gex_glowmap

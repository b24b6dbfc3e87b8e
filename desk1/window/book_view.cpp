// The book intake, the liquidity heat and the book readout (filled by the order-book code).
// Until then the window keeps the latest book, which the footer reads.
#include "desk1/window/glowmap.h"

namespace gex_glowmap {

void Glowmap::on_dom(bridge_feed::BookSide bids, bridge_feed::BookSide asks) {
    book._dom = bridge_feed::BookLadder{std::move(bids), std::move(asks)};
}

void Glowmap::_on_zoom_settle() {}
void Glowmap::_draw_liquidity() {}
void Glowmap::_draw_dom() {}
void Glowmap::_fill_through(double) {}

}  // namespace gex_glowmap

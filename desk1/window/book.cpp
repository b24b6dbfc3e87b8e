// The window's book operations: each hands its state to the book code and its result to the
// items (desk1/book/, desk1/window/book_view.h).
#include "desk1/book/intake.h"
#include "desk1/window/book_view.h"
#include "desk1/window/glowmap.h"

#include <functional>
#include <span>
#include <vector>

namespace gex_glowmap {

namespace {

constexpr const char* BRIDGE_SOURCE = "quantower";

// The bars' first column: grid x with the bridge source, the real open time otherwise.
std::vector<double> first_column(const BarArray* ohlc) {
    std::vector<double> x;
    if (!ohlc) return x;
    x.reserve(ohlc->rows());
    for (std::size_t r = 0; r < ohlc->rows(); ++r) x.push_back(ohlc->at(r, 0));
    return x;
}

}  // namespace

void Glowmap::on_dom(bridge_feed::BookSide bids, bridge_feed::BookSide asks, bool crossed) {
    book._dom.crossed = crossed;  // before the readout is drawn from the new sides
    book::on_dom(
        book, std::move(bids), std::move(asks), {SHOW_LIQ, seams_.liq_view_band}, *seams_.clock, liq_saver_.get(),
        [this] { _draw_dom(); }, [this] { _draw_liquidity(); });
}

void Glowmap::_draw_liquidity() {
    const std::vector<double> grid_x = first_column(candles.ohlc.get());
    std::span<const double> real_ts;
    if (candles._real_ts) real_ts = *candles._real_ts;
    const book::HeatInputs in{&book.liq_hist, &book.liq_profile, seams_.clock->now(), view_of(*frame.p), grid_x,
                              real_ts};
    show_heat(*layers.liq_img, layers.liq_labels, book::draw_liquidity(in, book._liq_norm, book._liq_cache));
}

void Glowmap::_draw_dom() {
    const book::View v = view_of(*frame.p);
    show_readout(layers.liq_labels, book::draw_dom(book._dom, {v.x_hi, v.y_lo, v.y_hi}, seams_.dom_bands,
                                                   layers.liq_labels.size(), book.dom_smoothing));
}

void Glowmap::_fill_through(double px) {
    static const std::function<void(double, double)> not_the_bridge;
    book::fill_through(book, px, seams_.source == BRIDGE_SOURCE ? seams_.consume : not_the_bridge);
}

void Glowmap::_on_zoom_settle() {
    book::on_zoom_settle(
        book, view_of(*frame.p), SHOW_LIQ, *seams_.clock, [this] { _draw_liquidity(); }, [this] { _draw_dom(); },
        [this] { _fit_vol_y(); });
}

}  // namespace gex_glowmap

// The candle history, the first view and the per-tick path (filled by the gamma view).
#include "desk1/window/glowmap.h"

namespace gex_glowmap {

void Glowmap::on_candles(std::shared_ptr<const BarArray>) {}
void Glowmap::on_tick(double, double) {}
void Glowmap::on_price_live(double, double) {}
void Glowmap::_draw_candles() {}
void Glowmap::_rebuild() {}
void Glowmap::_maybe_init_view() {}

}  // namespace gex_glowmap

// The gamma refresh and the gamma background (filled by the gamma view).
#include "desk1/window/glowmap.h"

namespace gex_glowmap {

void Glowmap::on_gamma(std::shared_ptr<const GammaFrame>) {}
void Glowmap::_place_bg() {}

}  // namespace gex_glowmap

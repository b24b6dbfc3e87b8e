// The structure layers: VWAP, volume, marks, zones, sessions, reversion (filled by the chart
// drawing).
#include "desk1/window/glowmap.h"

namespace gex_glowmap {

void Glowmap::_structure() {}
void Glowmap::_fit_vol_y() {}

}  // namespace gex_glowmap

// The live analytics tick (filled by the live analytics).
#include "desk1/window/glowmap.h"

namespace gex_glowmap {

void Glowmap::_compute_analytics(double, double) {
    if (!gamma.levels) return;
}

}  // namespace gex_glowmap

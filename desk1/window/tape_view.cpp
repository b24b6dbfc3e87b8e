// The trade tape rows and the heartbeat file (filled by the chart drawing).
#include "desk1/window/glowmap.h"

namespace gex_glowmap {

void Glowmap::_live_tape(double) {}
void Glowmap::_write_status() {}

}  // namespace gex_glowmap

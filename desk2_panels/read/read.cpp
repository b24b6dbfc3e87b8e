#include "desk2_panels/tarsel2_panels.h"

namespace tarsel2_panels {

bool _earning(const FlowPanelState& /*t2*/, const char* /*cell*/) { return true; }

namespace {
void update_read_impl(FlowPanelState& /*t2*/) {}
}  // namespace

void update_read(FlowPanelState& t2) { _safe(update_read_impl)(t2); }

}  // namespace tarsel2_panels

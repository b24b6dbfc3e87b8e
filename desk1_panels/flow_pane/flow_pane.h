#pragma once
// The flow pane under the chart.
#include "desk1_panels/shared/panels.h"

namespace tarsel_panels {

// The flow pane's refresh, the scenario dock's fourth stage.
void _update_flow_pane(const DockContext& cx, FlowState& flow);

}  // namespace tarsel_panels

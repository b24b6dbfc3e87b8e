#pragma once
// The alerts dock: the forensics alert rules an analytics pass runs, on the alert primitives.
#include "desk1_panels/shared/panels.h"

namespace tarsel_panels {

// One analytics pass's forensics rules in order: sweep, absorption, icebergs, CVD divergence (a
// failure ignored), expected-move edge, level touches, economic calendar (a failure ignored).
void forensics_alerts(const DockContext& cx, AlertState& alerts, const StripState& strip, double px,
                      const GammaLevels& L, const LiveAnalytics& lv, double now);

}  // namespace tarsel_panels

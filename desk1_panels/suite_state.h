#pragma once
// The whole suite's state: one record per dock. Only the suite's own layer holds it; each dock is
// handed the records it uses.
#include "desk1_panels/shared/panel_state.h"
#include "desk1_panels/sim/sim_glue.h"

namespace tarsel_panels {

struct PanelState {
    FlowState flow;
    ScenarioState scenario;
    StripState strip;
    AlertState alerts;
    MagnetState magnet;
    SimGlueState sim;
};

inline MagnetRecords magnet_records(PanelState& tl) { return {tl.magnet, tl.strip, tl.alerts, tl.flow}; }
inline ScenarioRecords scenario_records(PanelState& tl) {
    return {tl.scenario, tl.strip, tl.alerts, tl.flow, tl.magnet};
}
inline SimRecords sim_records(PanelState& tl) { return {&tl.strip, &tl.sim, &tl.magnet}; }

}  // namespace tarsel_panels

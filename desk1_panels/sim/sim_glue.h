#pragma once
// The panel suite's side of the paper-trading simulator: the record of what one step reads,
// built from the window, its panel records, its gamma levels and the pass's live record, and the
// SIM label as the step's text sink.
#include <memory>

#include "desk1_panels/shared/dock_context.h"
#include "desk1_panels/shared/panel_state.h"
#include "sim/signals.h"
#include "sim/tarsel_sim.h"


namespace tarsel_panels {

// The panel records a step reads and writes; all null on a window without a panel state.
struct SimRecords {
    const StripState* strip = nullptr;
    SimGlueState* sim = nullptr;
    const MagnetState* magnet = nullptr;
};

// What a step of the simulator reads; lv may be null (no live keys).
tarsel_sim::StepInput sim_input(const DockContext& cx, const SimRecords& records, const gex_glowmap::LiveAnalytics* lv);
// One step of the given simulator, its label text going to the records' sim_lbl.
void sim_step_with(tarsel_sim::Simulator& sim, const DockContext& cx, const SimRecords& records, double px,
                   const std::shared_ptr<const gex_glowmap::LiveAnalytics>& lv, double now);
// The process-wide simulator's closed-trade tallies, loading it first.
tarsel_sim::SimStats sim_stats();

}  // namespace tarsel_panels

#pragma once
// The scenario refresh's stage table. Internal to the panel suite; tests and benchmarks run the
// refresh over a table of their own.
#include <functional>
#include <string>
#include <vector>

#include "desk1_panels/magnet/magnet_log.h"
#include "desk1_panels/shared/panels.h"

namespace tarsel_panels {

inline constexpr double SCEN_GATE_S = 5.0;          // unforced refreshes at most this often

// The values one refresh reads once and hands to every stage; missing window records are empty
// ones, and px is present and non-zero.
struct ScenarioRun {
    const DockContext& cx;
    const ScenarioRecords& records;
    double now;
    const GammaLevels& L;
    const LiveAnalytics& lv;
    const SessionRefs& refs;
    double px;
};

struct ScenarioStage {
    std::string name;
    std::function<void(const ScenarioRun&)> run;
};

// The five stages in run order: "read", "scen_map", "blocks", "flow", "magnet".
std::vector<ScenarioStage> scenario_stages();
// One refresh over the given table (the gate, the records, the price test, each stage guarded).
void run_scenario(const DockContext& cx, const ScenarioRecords& records, bool force, const std::vector<ScenarioStage>& stages);

}  // namespace tarsel_panels

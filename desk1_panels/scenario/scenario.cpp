// The scenario refresh: at most one unforced run in 5 s (gamma frames force one), the window's
// records read once, then the five stages in order, each under its own guard so one failing
// stage costs only its own update; failures go to magnet_err.txt at most once per 300 s each.
#include "desk1/analytics/live_analytics.h"
#include "desk1_panels/dealer_flow/dealer_flow.h"
#include "desk1_panels/flow_pane/flow_pane.h"
#include "desk1_panels/magnet/magnet.h"
#include "desk1_panels/scenario/scenario.h"
#include "desk1_panels/scenario/scenario_dock.h"
#include "desk1_panels/strip/strip.h"

namespace tarsel_panels {

std::vector<ScenarioStage> scenario_stages() {
    return {
        {"read",
         [](const ScenarioRun& r) {
             const std::optional<double> before = r.records.strip.em_shown;
             _update_read(r.cx, r.px, r.L, &r.lv, r.records.strip, r.records.alerts);
             em_row_follows(r.cx, r.records.flow, r.records.strip, r.records.alerts, before);
         }},
        {"scen_map",
         [](const ScenarioRun& r) { _update_scen_map(r.cx, r.records.scenario, r.records.strip, r.L, r.refs, r.px); }},
        {"blocks", [](const ScenarioRun& r) { _update_blocks(r.cx, r.records.scenario, r.px); }},
        {"flow", [](const ScenarioRun& r) { _update_flow_pane(r.cx, r.records.flow); }},
        {"magnet",
         [](const ScenarioRun& r) {
             _update_magnet(r.cx, MagnetRecords{r.records.magnet, r.records.strip, r.records.alerts, r.records.flow}, r.L, &r.lv, r.px);
         }},
    };
}

void run_scenario(const DockContext& cx, const ScenarioRecords& records, bool force, const std::vector<ScenarioStage>& stages) {
    const double now = cx.seams.clock->now();
    if (!force && now - records.scenario.scen_t < SCEN_GATE_S) return;
    records.scenario.scen_t = now;  // before the price test: a run without a price still counts for the gate

    static const GammaLevels no_levels;
    static const LiveAnalytics no_lv;
    static const SessionRefs no_refs;
    const std::shared_ptr<const GammaLevels> L = cx.view.levels;
    const std::shared_ptr<const LiveAnalytics> lv = shown_lv(cx, records.strip);
    const std::shared_ptr<const SessionRefs> refs = cx.view.refs;
    const std::optional<double> px = cx.view.last_close;
    if (!px || *px == 0.0) return;

    const ScenarioRun run{cx, records, now, L ? *L : no_levels, lv ? *lv : no_lv, refs ? *refs : no_refs, *px};
    for (const ScenarioStage& s : stages) {
        try {
            s.run(run);
        } catch (...) {
            const std::string report = magnet_io::error_text(std::current_exception());
            std::optional<std::filesystem::path> dir;
            try {
                dir = cx.frame.DIR;
            } catch (...) {
                dir.reset();  // no frame: the entry is lost, the limit still holds
            }
            magnet_io::record_stage_failure(records.scenario, dir, s.name, now, report);
        }
    }
}

}  // namespace tarsel_panels

// The docks' calls on a window: each hands the dock the window's context for the call.
#include "desk1/window/glowmap.h"
#include "desk1_panels/suite.h"

namespace tarsel_panels {

// Reads the price from the window's candle series, and gives no value when none can be found
// there.
std::optional<double> _px_of(const Glowmap& win) { return gex_glowmap::chart::_px_of(win.candles.ohlc.get()); }

// The inner call passes a context as its first argument, so overload resolution picks the dock's
// own function and not this one again. The other forwarders here rely on the same rule.
void _update_chart_levels(Glowmap& win, FlowState& flow, const GammaLevels& L, std::optional<double> px) {
    _update_chart_levels(dock_context(win), flow, L, px);
}
// Returns the result to the caller, where _update_magnet below returns nothing. The records are
// const in both.
std::optional<MagnetResult> _compute_magnet(Glowmap& win, const MagnetRecords& tl, const GammaLevels& L,
                                            const LiveAnalytics* lv, double px) {
    return _compute_magnet(dock_context(win), tl, L, lv, px);
}
// Only the flow state is passed as mutable; the strip and alert states are there to be read.
void _update_rows(Glowmap& win, FlowState& flow, const StripState& strip, const AlertState& alerts) {
    _update_rows(dock_context(win), flow, strip, alerts);
}
void _update_tide(Glowmap& win, FlowState& flow, const StripState& strip, const AlertState& alerts,
                  const LiveAnalytics* lv) {
    _update_tide(dock_context(win), flow, strip, alerts, lv);
}
void _alert_ui(Glowmap& win, const std::string& msg) { _alert_ui(dock_context(win), msg); }
// The alert state is a pointer here, unlike in the neighbouring calls, and goes on unchecked, so
// the dock's function decides what null means.
void _flag(Glowmap& win, AlertState* alerts, const std::string& kind, std::optional<double> y) {
    _flag(dock_context(win), alerts, kind, y);
}
// Both the alert and the simulator state can be changed by this call, while the strip stays const.
// The time comes from the caller, so one pass can give the same now to several docks.
void _aplus_check(Glowmap& win, double px, const LiveAnalytics& lv, const GammaLevels& L, AlertState& alerts,
                  const StripState& strip, SimGlueState& sim, double now) {
    _aplus_check(dock_context(win), px, lv, L, alerts, strip, sim, now);
}
void show_em_band(Glowmap& win, StripState& strip, double anchor, double em) {
    show_em_band(dock_context(win), strip, anchor, em);
}
// No value means there is no opening type to report at this time.
std::optional<std::string> _opening_type(Glowmap& win, StripState& strip, double now) {
    return _opening_type(dock_context(win), strip, now);
}
void _regime_ribbon(Glowmap& win, StripState& strip, const GammaLevels* L, double now) {
    _regime_ribbon(dock_context(win), strip, L, now);
}
void _draw_ladder(Glowmap& win, FlowState& flow) { _draw_ladder(dock_context(win), flow); }
void _self_test(Glowmap& win, AlertState& alerts) { _self_test(dock_context(win), alerts); }
void _update_score(Glowmap& win, ScenarioState& scenario, FlowState& flow, MagnetState& magnet) {
    _update_score(dock_context(win), scenario, flow, magnet);
}
// The two halves are separate optionals, so a caller has to test each before using it.
std::pair<std::optional<double>, std::optional<double>> _em_day(Glowmap& win, StripState& strip) {
    return _em_day(dock_context(win), strip);
}
void _vanna_crush_check(Glowmap& win, AlertState& alerts, const GammaLevels& L, double now) {
    _vanna_crush_check(dock_context(win), alerts, L, now);
}
void _update_strip(Glowmap& win, StripState& strip, bool force) {
    // The price is looked up here from the candles, so callers of this overload pass none, unlike
    // those of _update_read or _update_blocks.
    _update_strip(dock_context(win), strip, _px_of(win), force);
}
void _update_scen_map(Glowmap& win, ScenarioState& scenario, const StripState& strip, const GammaLevels& L,
                      const SessionRefs& refs, double px) {
    _update_scen_map(dock_context(win), scenario, strip, L, refs, px);
}
void _update_blocks(Glowmap& win, ScenarioState& scenario, double px) { _update_blocks(dock_context(win), scenario, px); }
void _update_flow_pane(Glowmap& win, FlowState& flow) { _update_flow_pane(dock_context(win), flow); }
void _update_magnet(Glowmap& win, const MagnetRecords& tl, const GammaLevels& L, const LiveAnalytics* lv, double px) {
    _update_magnet(dock_context(win), tl, L, lv, px);
}
void _update_playbook(Glowmap& win, ScenarioState& scenario) { _update_playbook(dock_context(win), scenario); }
std::string _research_html(Glowmap& win, ScenarioState& scenario) { return _research_html(dock_context(win), scenario); }
void _update_read(Glowmap& win, double px, const GammaLevels& L, const LiveAnalytics* lv, StripState& strip,
                  const AlertState& alerts) {
    _update_read(dock_context(win), px, L, lv, strip, alerts);
}
// The stage list is handed on by reference, so it has to live until the call returns.
void run_scenario(Glowmap& win, const ScenarioRecords& tl, bool force, const std::vector<ScenarioStage>& stages) {
    run_scenario(dock_context(win), tl, force, stages);
}
// lv may be null, which leaves the analytics part of the step input empty.
tarsel_sim::StepInput sim_input(Glowmap& win, const SimRecords& tl, const LiveAnalytics* lv) {
    return sim_input(dock_context(win), tl, lv);
}
// The simulator stays the first argument and the window takes the place of the context. Analytics
// travel as a shared pointer here, but as a plain one in sim_input.
void sim_step_with(tarsel_sim::Simulator& sim, Glowmap& win, const SimRecords& tl, double px,
                   const std::shared_ptr<const LiveAnalytics>& lv, double now) {
    sim_step_with(sim, dock_context(win), tl, px, lv, now);
}

}  // namespace tarsel_panels

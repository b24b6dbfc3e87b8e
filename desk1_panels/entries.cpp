// The suite's entry points: each finds the window's panel state and hands the docks the records
// they own.
#include <stdexcept>

#include "desk1/window/glowmap.h"
#include "desk1_panels/suite.h"

namespace tarsel_panels {

// Without panel state both values are empty, the same form a caller has to handle for an unknown
// anchor or move.
std::pair<std::optional<double>, std::optional<double>> _em_day(Glowmap& win) {
    // Held for the call: the records are replaced whole, never changed in place.
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return {std::nullopt, std::nullopt};
    return _em_day(dock_context(win), keep->strip);
}

// Takes the price from the view's last close; the overload below serves callers that bring their
// own, which may be empty.
void _update_strip(Glowmap& win, bool force) { _update_strip(win, force, win.panel_view().last_close); }

void _update_strip(Glowmap& win, bool force, std::optional<double> px) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    _update_strip(dock_context(win), keep->strip, px, force);
}

void _draw_ladder(Glowmap& win) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    _draw_ladder(dock_context(win), keep->flow);
}

// Unlike the strip and the ladder, which return quietly, a window without panel state is an error
// here and in _update_tide, so callers must be ready for the throw.
void _update_rows(Glowmap& win) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) throw std::runtime_error("no panel state");
    _update_rows(dock_context(win), keep->flow, keep->strip, keep->alerts);
}

void _update_tide(Glowmap& win, const LiveAnalytics* lv) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) throw std::runtime_error("no panel state");
    _update_tide(dock_context(win), keep->flow, keep->strip, keep->alerts, lv);
}

void _flag(Glowmap& win, const std::string& kind, std::optional<double> y) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    // Still called without panel state: the null pointer tells the callee that there are no alert
    // records.
    _flag(dock_context(win), keep ? &keep->alerts : nullptr, kind, y);
}

void _update_score(Glowmap& win) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    _update_score(dock_context(win), keep->scenario, keep->flow, keep->magnet);
}

void _update_bias(Glowmap& win, const LiveAnalytics& lv) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    // Throws std::logic_error, not the runtime_error of the row updaters, so a handler for one
    // does not catch the other.
    if (!keep) throw std::logic_error("no bias meter");
    _update_bias(keep->scenario, lv);
}

void run_scenario(Glowmap& win, bool force, const std::vector<ScenarioStage>& stages) {
    // Held for the run: a stage may not drop the state or a record under the stages after it.
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    run_scenario(dock_context(win), scenario_records(*keep), force, stages);
}

void _update_scenario(Glowmap& win, bool force) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    const Hooks& h = hooks_of(win);
    // Goes through the window's hook rather than calling run_scenario directly; with no hook set,
    // nothing happens. The state is held by keep until the hook returns.
    if (h._update_scenario) h._update_scenario(dock_context(win), *keep, force);
}

tarsel_sim::StepInput sim_input(Glowmap& win, const LiveAnalytics* lv) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    // Without panel state the input is still built, from default records, so the caller always
    // gets a StepInput unless something throws.
    return sim_input(dock_context(win), keep ? sim_records(*keep) : SimRecords{}, lv);
}

void sim_step_with(tarsel_sim::Simulator& sim, Glowmap& win, double px, const std::shared_ptr<const LiveAnalytics>& lv,
                   double now) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    // The simulator also steps without panel state, on default records; price, analytics and time
    // come from the caller.
    sim_step_with(sim, dock_context(win), keep ? sim_records(*keep) : SimRecords{}, px, lv, now);
}

}  // namespace tarsel_panels

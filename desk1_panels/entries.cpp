// The suite's entry points: each finds the window's panel state and hands the docks the records
// they own.
#include <stdexcept>

#include "desk1/window/glowmap.h"
#include "desk1_panels/suite.h"
#include "deskkit/slot_guard.h"

namespace tarsel_panels {

std::pair<std::optional<double>, std::optional<double>> _em_day(Glowmap& win) {
    // Held for the call: the records are replaced whole, never changed in place.
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return {std::nullopt, std::nullopt};
    return _em_day(win, keep->strip);
}

void on_refs(Glowmap& win) { on_refs(win, win.panel_view()); }

void on_refs(Glowmap& win, const PanelView& view) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    on_refs(dock_context(win, view), keep->strip);
}

void _update_strip(Glowmap& win, bool force) { _update_strip(win, force, _px_of(win)); }

void _update_strip(Glowmap& win, bool force, std::optional<double> px) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    const DockContext cx = dock_context(win);
    const std::optional<double> before = keep->strip.em_shown;
    _update_strip(cx, keep->strip, px, force);
    // The readout's EXPECTED MOVE row shows the strip's share: a new one redraws it at once.
    if (keep->strip.em_shown != before)
        deskkit::quietly([&] { _update_em_row(cx, keep->flow, keep->strip, keep->alerts); });
}

void on_tick(Glowmap& win, double px) { on_tick(win, win.panel_view(), px); }

void on_tick(Glowmap& win, const PanelView& view, double px) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    on_tick(dock_context(win, view), keep->strip, px);
}

void _draw_ladder(Glowmap& win) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    _draw_ladder(win, keep->flow);
}

void _update_rows(Glowmap& win) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) throw std::runtime_error("no panel state");
    _update_rows(win, keep->flow, keep->strip, keep->alerts);
}

void _update_tide(Glowmap& win, const LiveAnalytics* lv) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) throw std::runtime_error("no panel state");
    _update_tide(win, keep->flow, keep->strip, keep->alerts, lv);
}

void _flag(Glowmap& win, const std::string& kind, std::optional<double> y) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    _flag(win, keep ? &keep->alerts : nullptr, kind, y);
}

void _update_score(Glowmap& win) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    _update_score(win, keep->scenario, keep->flow, keep->magnet);
}

void _update_bias(Glowmap& win, const LiveAnalytics& lv) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) throw std::logic_error("no bias meter");
    _update_bias(keep->scenario, lv);
}

void run_scenario(Glowmap& win, bool force, const std::vector<ScenarioStage>& stages) {
    // Held for the run: a stage may not drop the state or a record under the stages after it.
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    run_scenario(win, scenario_records(*keep), force, stages);
}

void _update_scenario(Glowmap& win, bool force) { run_scenario(win, force, scenario_stages()); }

namespace {

SimRecords sim_records(PanelState* tl) {
    if (!tl) return {};
    return SimRecords{&tl->strip, &tl->sim, &tl->magnet};
}

}  // namespace

tarsel_sim::StepInput sim_input(Glowmap& win, const LiveAnalytics* lv) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    return sim_input(win, sim_records(keep.get()), lv);
}

void sim_step_with(tarsel_sim::Simulator& sim, Glowmap& win, double px, const std::shared_ptr<const LiveAnalytics>& lv,
                   double now) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    sim_step_with(sim, win, sim_records(keep.get()), px, lv, now);
}

void sim_step(Glowmap& win, double px, const std::shared_ptr<const LiveAnalytics>& lv, double now) {
    sim_step_with(tarsel_sim::simulator(), win, px, lv, now);
}

}  // namespace tarsel_panels

// The hook table, the window-to-suite lookups, the per-pass dock context, the window's tick and
// session-reference entries and the registration.
#include <map>

#include "desk1/window/glowmap.h"
#include "desk1_panels/suite.h"
#include "desk1_panels/sim/sim_glue.h"

namespace tarsel_panels {

Hooks default_hooks() {
    Hooks h;
    h._draw_ladder = [](const DockContext& cx, FlowState& flow) { _draw_ladder(cx, flow); };
    h._self_test = [](const DockContext& cx, AlertState& alerts) { _self_test(cx, alerts); };
    h._update_score = [](const DockContext& cx, PanelState& tl) { _update_score(cx, tl.scenario, tl.flow, tl.magnet); };
    h._update_chart_levels = [](const DockContext& cx, FlowState& flow, const GammaLevels& L, std::optional<double> px) {
        _update_chart_levels(cx, flow, L, px);
    };
    h._em_day = [](const DockContext& cx, StripState& strip) { return _em_day(cx, strip); };
    h._update_rows = [](const DockContext& cx, PanelState& tl) { _update_rows(cx, tl.flow, tl.strip, tl.alerts); };
    h._vanna_crush_check = [](const DockContext& cx, AlertState& alerts, const GammaLevels& L, double now) {
        _vanna_crush_check(cx, alerts, L, now);
    };
    h._update_strip = [](const DockContext& cx, PanelState& tl, bool force, std::optional<double> px) {
        const std::optional<double> before = tl.strip.em_shown;
        _update_strip(cx, tl.strip, px, force);
        em_row_follows(cx, tl.flow, tl.strip, tl.alerts, before);
    };
    h._update_scenario = [](const DockContext& cx, PanelState& tl, bool force) {
        run_scenario(cx, scenario_records(tl), force, scenario_stages());
    };
    h.guide_visible = [](Glowmap& win) { return guide_visible(win); };
    h.toggle_guide = [](Glowmap& win, std::optional<bool> force) { toggle_guide(win, force); };
    h.sim_step = [](const DockContext& cx, PanelState& tl, double px, const std::shared_ptr<const LiveAnalytics>& lv,
                    double now) { sim_step_with(tarsel_sim::simulator(), cx, sim_records(tl), px, lv, now); };
    h.sim_stats = sim_stats;
    return h;
}

const Hooks& hooks_of(const Glowmap& win) {
    if (Suite* suite = suite_of(win)) return suite->hooks();
    static const Hooks defaults = default_hooks();
    return defaults;
}

Frame& frame_of(const Glowmap& win) {
    if (Suite* suite = suite_of(win)) return suite->frame();
    return module_frame();
}

namespace {

// Window to the suite last installed into it: the suite's entry points find its state from the
// window they are handed, whichever object the window itself calls. One GUI thread uses it.
std::map<const Glowmap*, Suite*>& attached() {
    static std::map<const Glowmap*, Suite*> m;
    return m;
}

}  // namespace

void attach(const Glowmap& win, Suite& suite) { attached()[&win] = &suite; }

Suite* suite_of(const Glowmap& win) {
    auto& m = attached();
    auto it = m.find(&win);
    return it == m.end() ? nullptr : it->second;
}

const common::Env& env_of(const Glowmap& win) {
    if (Suite* suite = suite_of(win)) return suite->env();
    return common::system_env();
}

DockContext dock_context(Glowmap& win) { return dock_context(win, win.panel_view()); }

DockContext dock_context(Glowmap& win, const PanelView& view) {
    DockContext cx{view, win.seams(), frame_of(win), suite_of(win) != nullptr, env_of(win), FLAG_STYLE(), feed_tip()};
    cx.sim_stats = hooks_of(win).sim_stats;
    return cx;
}

std::shared_ptr<PanelState>& tl_of(const Glowmap& win) {
    if (Suite* suite = suite_of(win)) return suite->tl();
    static std::shared_ptr<PanelState> none;
    none.reset();
    return none;
}

Suite::Suite(Frame& frame, Hooks hooks, const common::Env* env) : frame_(frame), hooks_(std::move(hooks)), env_(env) {}

Suite::~Suite() {
    auto& m = attached();
    std::erase_if(m, [this](const auto& kv) { return kv.second == this; });
}

bool Suite::guide_visible(Glowmap& win) { return hooks_.guide_visible ? hooks_.guide_visible(win) : false; }
void Suite::toggle_guide(Glowmap& win, std::optional<bool> force) {
    if (hooks_.toggle_guide) hooks_.toggle_guide(win, force);
}
void Suite::on_gamma(Glowmap& win, const PanelView& view) { gamma_refresh(win, view, hooks_); }

void Suite::on_tick(Glowmap& win, const PanelView& view, double px) {
    // Held for the call: the records are replaced whole, never changed in place.
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    PanelState& tl = *keep;
    // An analytics pass follows in this tick and takes a bias reading the strip may not show yet:
    // the strip's timed draw is left to it, so one frame's strip is drawn once. Once only: a tick
    // that comes after an owed draw no pass took draws it itself.
    const double now = win.seams().clock->now();
    if (!tl.strip.draw_owed && pass_follows(tl.alerts, now) && strip_due(tl.strip, now)) {
        tl.strip.draw_owed = true;
        return;
    }
    if (hooks_._update_strip) hooks_._update_strip(dock_context(win, view), tl, false, px);
}

void Suite::on_refs(Glowmap& win, const PanelView& view) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    const DockContext cx = dock_context(win, view);
    const EmDay em = hooks_._em_day ? hooks_._em_day(cx, keep->strip) : EmDay{};
    tarsel_panels::on_refs(cx, keep->strip, em);
}

void Suite::on_feed(Glowmap& win, const PanelView& view) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    _update_feed_row(dock_context(win, view), keep->flow, keep->strip, keep->alerts);
}

void register_suite() {
    gex_glowmap::PanelSuites::set([] { return std::make_unique<Suite>(module_frame()); });
}

}  // namespace tarsel_panels

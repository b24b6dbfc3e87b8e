// The window's hooks into the suite, the later panels' entry points and the registration.
#include <map>

#include "desk1/window/glowmap.h"
#include "desk1_panels/suite.h"
#include "desk1_panels/scenario/scenario_dock.h"
#include "desk1_panels/sim/sim_glue.h"

namespace tarsel_panels {


Hooks default_hooks() {
    Hooks h;
    h._draw_ladder = [](Glowmap& win) { _draw_ladder(win); };
    h._self_test = [](Glowmap& win, AlertState& alerts) { _self_test(win, alerts); };
    h._update_score = [](Glowmap& win) { _update_score(win); };
    h._update_chart_levels = [](Glowmap& win, FlowState& flow, const GammaLevels& L, std::optional<double> px) {
        _update_chart_levels(win, flow, L, px);
    };
    h._em_day = [](Glowmap& win) { return _em_day(win); };
    h._update_rows = [](Glowmap& win) { _update_rows(win); };
    h._vanna_crush_check = [](Glowmap& win, AlertState& alerts, const GammaLevels& L, double now) {
        _vanna_crush_check(win, alerts, L, now);
    };
    h._update_strip = [](Glowmap& win, bool force, std::optional<double> px) { _update_strip(win, force, px); };
    h._update_scenario = [](Glowmap& win, bool force) { _update_scenario(win, force); };
    h.on_tick = [](Glowmap& win, const PanelView& view, double px) { on_tick(win, view, px); };
    h.on_refs = [](Glowmap& win, const PanelView& view) { on_refs(win, view); };
    h.guide_visible = [](Glowmap& win) { return guide_visible(win); };
    h.toggle_guide = [](Glowmap& win, std::optional<bool> force) { toggle_guide(win, force); };
    h._compute_magnet = [](Glowmap& win, const MagnetRecords& tl, const GammaLevels& L, const LiveAnalytics* lv,
                           double px) { return _compute_magnet(win, tl, L, lv, px); };
    h._magnet_report_html = [](Glowmap& win, MagnetState& magnet) {
        return _magnet_report_html(magnet, dock_dir(dock_context(win)));
    };
    h.sim_step = [](Glowmap& win, double px, const std::shared_ptr<const LiveAnalytics>& lv, double now) {
        sim_step(win, px, lv, now);
    };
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

const Frame* installed_frame(const Glowmap& win) {
    if (Suite* suite = suite_of(win)) return &suite->frame();
    return nullptr;
}

const common::Env& env_of(const Glowmap& win) {
    if (Suite* suite = suite_of(win)) return suite->env();
    return common::system_env();
}

DockContext dock_context(Glowmap& win) { return dock_context(win, win.panel_view()); }

DockContext dock_context(Glowmap& win, const PanelView& view) {
    const Hooks& h = hooks_of(win);
    DockContext cx{view, win.seams(), frame_of(win), suite_of(win) != nullptr, env_of(win), FLAG_STYLE(),
                   feed_tip()};
    Glowmap* w = &win;
    if (h._update_strip) cx.update_strip = [w, &h](bool force, std::optional<double> px) { h._update_strip(*w, force, px); };
    if (h._em_day) cx.em_day = [w, &h] { return h._em_day(*w); };
    cx.sim_stats = h.sim_stats;
    cx.compute_magnet = [w, &h](const MagnetRecords& tl, const GammaLevels& L, const LiveAnalytics* lv, double px) {
        return h._compute_magnet(*w, tl, L, lv, px);
    };
    if (h._magnet_report_html) cx.magnet_report_html = [w, &h](MagnetState& magnet) { return h._magnet_report_html(*w, magnet); };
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
void on_gamma(Glowmap& win) { gamma_refresh(win, default_hooks()); }
void Suite::on_tick(Glowmap& win, const PanelView& view, double px) {
    if (hooks_.on_tick) hooks_.on_tick(win, view, px);
}
void Suite::on_refs(Glowmap& win, const PanelView& view) {
    if (hooks_.on_refs) hooks_.on_refs(win, view);
}
void Suite::on_gamma(Glowmap& win) { on_gamma(win, win.panel_view()); }
void Suite::on_tick(Glowmap& win, double px) { on_tick(win, win.panel_view(), px); }
void Suite::on_refs(Glowmap& win) { on_refs(win, win.panel_view()); }

void register_suite() {
    gex_glowmap::PanelSuites::set([] { return std::make_unique<Suite>(module_frame()); });
}

}  // namespace tarsel_panels

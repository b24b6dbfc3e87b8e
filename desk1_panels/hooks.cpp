// The window's hooks into the suite, the later panels' entry points and the registration.
#include <map>

#include "desk1/window/glowmap.h"
#include "desk1_panels/suite.h"
#include "desk1_panels/scenario/scenario_dock.h"
#include "desk1_panels/sim/sim_glue.h"

namespace tarsel_panels {


Hooks default_hooks() {
    Hooks h;
    h._draw_ladder = _draw_ladder;
    h._self_test = _self_test;
    h._update_score = _update_score;
    h._update_chart_levels = _update_chart_levels;
    h._em_day = _em_day;
    h._update_rows = _update_rows;
    h._vanna_crush_check = _vanna_crush_check;
    h._update_strip = _update_strip;
    h._update_scenario = _update_scenario;
    h.on_tick = on_tick;
    h.on_refs = on_refs;
    h.guide_visible = guide_visible;
    h.toggle_guide = toggle_guide;
    h._compute_magnet = _compute_magnet;
    h._magnet_report_html = [](Glowmap& win, MagnetState& magnet) { return _magnet_report_html(magnet, dock_dir(win)); };
    h.sim_step = sim_step;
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

// Window to the suite last installed into it: the panels reach their state from the window they
// are handed, whichever object the window itself calls. One GUI thread uses it.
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
void Suite::on_gamma(Glowmap& win) { gamma_refresh(win, hooks_); }
void on_gamma(Glowmap& win) { gamma_refresh(win, default_hooks()); }
void Suite::on_tick(Glowmap& win, double px) {
    if (hooks_.on_tick) hooks_.on_tick(win, px);
}
void Suite::on_refs(Glowmap& win) {
    if (hooks_.on_refs) hooks_.on_refs(win);
}

void register_suite() {
    gex_glowmap::PanelSuites::set([] { return std::make_unique<Suite>(module_frame()); });
}

}  // namespace tarsel_panels

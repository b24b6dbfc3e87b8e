// The window's hooks into the suite, the later panels' entry points and the registration.
#include "desk1/window/glowmap.h"
#include "desk1_panels/tarsel_panels.h"

namespace tarsel_panels {

// Filled by the ladder drawing.
void _draw_ladder(Glowmap&) {}
// Filled by the desk self-test.
void _self_test(Glowmap&, PanelState&) {}
// Filled by the scenario dock.
void _update_score(Glowmap&) {}
// Filled by the gamma refresh.
void on_gamma(Glowmap&) {}
// Filled by the regime strip.
void on_tick(Glowmap&, double) {}
void on_refs(Glowmap&) {}
// Filled by the analytics hook.
void on_analytics(Glowmap&, double) {}
// Filled by the guide overlay.
bool guide_visible(Glowmap&) { return false; }
void toggle_guide(Glowmap&, std::optional<bool>) {}

Hooks default_hooks() {
    Hooks h;
    h._draw_ladder = _draw_ladder;
    h._self_test = _self_test;
    h._update_score = _update_score;
    h.on_gamma = on_gamma;
    h.on_tick = on_tick;
    h.on_refs = on_refs;
    h.guide_visible = guide_visible;
    h.toggle_guide = toggle_guide;
    return h;
}

Suite::Suite(Frame& frame, Hooks hooks, const common::Env* env) : frame_(frame), hooks_(std::move(hooks)), env_(env) {}

bool Suite::guide_visible(Glowmap& win) { return hooks_.guide_visible ? hooks_.guide_visible(win) : false; }
void Suite::toggle_guide(Glowmap& win, std::optional<bool> force) {
    if (hooks_.toggle_guide) hooks_.toggle_guide(win, force);
}
void Suite::on_gamma(Glowmap& win) {
    if (hooks_.on_gamma) hooks_.on_gamma(win);
}
void Suite::on_tick(Glowmap& win, double px) {
    if (hooks_.on_tick) hooks_.on_tick(win, px);
}
void Suite::on_refs(Glowmap& win) {
    if (hooks_.on_refs) hooks_.on_refs(win);
}

void register_suite() {
    gex_glowmap::register_panel_suite([] { return std::make_unique<Suite>(module_frame()); });
}

}  // namespace tarsel_panels

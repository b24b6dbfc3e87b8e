// The suite's entry points: each finds the window's panel state and hands the docks the records
// they own.
#include "desk1_panels/suite.h"

namespace tarsel_panels {

std::pair<std::optional<double>, std::optional<double>> _em_day(Glowmap& win) {
    // Held for the call: the records are replaced whole, never changed in place.
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return {std::nullopt, std::nullopt};
    return _em_day(win, keep->strip);
}

void on_refs(Glowmap& win) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    on_refs(win, keep->strip);
}

void _update_strip(Glowmap& win, bool force) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    _update_strip(win, keep->strip, force);
}

void on_tick(Glowmap& win, double px) {
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    on_tick(win, keep->strip, px);
}

}  // namespace tarsel_panels

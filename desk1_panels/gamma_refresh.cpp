// One gamma frame's refresh: the ladder's plot and the chart shelves, the expected-move band,
// then the readouts, the vanna-crush check, the strip and the scenario dock.
#include "common/format.h"
#include "desk1/window/glowmap.h"
#include "desk1_panels/suite.h"

namespace tarsel_panels {

void gamma_refresh(Glowmap& win, const Hooks& h) { gamma_refresh(win, win.panel_view(), h); }

void gamma_refresh(Glowmap& win, const PanelView& view, const Hooks& h) {
    // Held for the pass: a hook may not drop the state under the steps that follow.
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    PanelState& tl = *keep;
    static const GammaLevels no_levels;
    const std::shared_ptr<const GammaLevels> hold = view.levels;
    const GammaLevels& L = hold ? *hold : no_levels;

    // The window rebuilt the ladder before this refresh; a failed rebuild ends the pass here.
    const auto& built = view.ladder_build;
    if (built.error) std::rethrow_exception(built.error);
    if (built.built) {
        if (h._draw_ladder) h._draw_ladder(win);
        if (h._update_chart_levels) h._update_chart_levels(win, tl.flow, L, view.ladder.px);
    }

    std::pair<std::optional<double>, std::optional<double>> em{std::nullopt, std::nullopt};
    if (h._em_day) em = h._em_day(win);
    const auto [anchor, move] = em;
    tl.strip.em_anchor = anchor;
    tl.strip.em_day = move;
    if (anchor && move && *anchor != 0.0 && *move != 0.0) {
        show_em_band(dock_context(win, view), tl.strip, *anchor, *move);
    } else {
        tl.strip.em_hi->hide();
        tl.strip.em_lo->hide();
        tl.strip.em_region->hide();
    }

    if (h._update_rows) h._update_rows(win);
    if (h._vanna_crush_check) h._vanna_crush_check(win, tl.alerts, L, win.seams().clock->now());
    if (h._update_strip) h._update_strip(win, true, view.last_close);
    if (h._update_scenario) h._update_scenario(win, true);
}

}  // namespace tarsel_panels

// One gamma frame's refresh: the ladder's plot and the chart shelves, the expected-move band,
// then the readouts, the vanna-crush check, the strip and the scenario dock.
#include "common/format.h"
#include "desk1/window/glowmap.h"
#include "desk1_panels/suite.h"

namespace tarsel_panels {

void gamma_refresh(Glowmap& win, const PanelView& view, const Hooks& h) {
    // Held for the pass: a hook may not drop the state under the steps that follow.
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) return;
    PanelState& tl = *keep;
    const DockContext cx = dock_context(win, view);
    static const GammaLevels no_levels;
    const std::shared_ptr<const GammaLevels> hold = view.levels;
    const GammaLevels& L = hold ? *hold : no_levels;

    // The window rebuilt the ladder before this refresh; a failed rebuild ends the pass here.
    const auto& built = view.ladder_build;
    if (built.error) std::rethrow_exception(built.error);
    if (built.built) {
        if (h._draw_ladder) h._draw_ladder(cx, tl.flow);
        if (h._update_chart_levels) h._update_chart_levels(cx, tl.flow, L, view.ladder.px);
    }

    EmDay em{std::nullopt, std::nullopt};
    if (h._em_day) em = h._em_day(cx, tl.strip);
    const auto [anchor, move] = em;
    tl.strip.em_anchor = anchor;
    tl.strip.em_day = move;
    if (anchor && move && *anchor != 0.0 && *move != 0.0) {
        show_em_band(cx, tl.strip, *anchor, *move);
    } else {
        tl.strip.em_hi->hide();
        tl.strip.em_lo->hide();
        tl.strip.em_region->hide();
    }

    if (h._update_rows) h._update_rows(cx, tl);
    if (h._vanna_crush_check) h._vanna_crush_check(cx, tl.alerts, L, cx.seams.clock->now());
    if (h._update_strip) h._update_strip(cx, tl, true, view.last_close);
    if (h._update_scenario) h._update_scenario(cx, tl, true);
}

}  // namespace tarsel_panels

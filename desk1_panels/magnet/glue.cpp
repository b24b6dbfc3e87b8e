// The magnet fusion on the window: fills the core's inputs from the panel state, the window's
// seams and the suite's settings, and keeps the magnet's memory in the panel state.
#include <QLabel>

#include <cmath>

#include "common/clock.h"
#include "desk1_panels/magnet/magnet_core.h"
#include "desk1_panels/shared/exchange_time.h"
#include "desk1_panels/magnet/magnet.h"

namespace tarsel_panels {

std::optional<MagnetResult> _compute_magnet(const DockContext& cx, const MagnetRecords& records, const GammaLevels& L,
                                            const LiveAnalytics* lv, double px) {
    MagnetInputs in;
    if (const auto& g = cx.view.ladder.GEX) in.gex = MagnetLadder{g->bins, g->gamma};
    if (const auto& v = cx.view.ladder.VANNA) in.vanna = MagnetLadder{v->bins, v->vanna};
    in.em_day = records.strip.em_day;
    in.em_anchor = records.strip.em_anchor;
    in.crush = records.alerts.vanna_lbl && records.alerts.vanna_lbl->isVisible();
    in.stats = records.flow.stats.get();
    in.L = &L;
    in.lv = lv;
    if (std::isfinite(px)) in.px = px;

    const Frame* frame = cx.suite_frame();
    const common::Env& env = cx.env;
    in.hvl_on = env.get("TL_MAG_HVL") == "1";  // read on every call: a change needs no restart
    in.dir = frame ? frame->DIR : cx.seams.data_dir;
    in.now = cx.seams.clock->now();
    try {
        in.et_hour = et_wall(in.now).hour;
    } catch (const std::exception&) {
        // The hour factor then keeps 1.0.
    }
    in.dom = &cx.seams.analytics_bridge.dom;
    const std::shared_ptr<const event_clock::Calendar> calendar = event_clock::load();
    in.calendar = calendar.get();

    MagnetMemory mem{records.magnet._mag_prev_g, records.magnet._mag_pick, records.magnet._mag_lastpx, records.magnet._mstats,
                     records.magnet._pbk};
    // What the core stored before a failure stays stored, as in a completed call.
    struct WriteBack {
        MagnetMemory& mem;
        const MagnetRecords& records;
        ~WriteBack() {
            records.magnet._mag_prev_g = mem._mag_prev_g;
            records.magnet._mag_pick = mem._mag_pick;
            records.magnet._mag_lastpx = mem._mag_lastpx;
            records.magnet._mstats = std::move(mem._mstats);
            records.magnet._pbk = std::move(mem._pbk);
        }
    } write_back{mem, records};

    const std::optional<MagnetFusion> f = compute_magnet(in, mem);
    if (!f) return std::nullopt;
    return MagnetResult{f->target, f->conf, f->why, MagnetExtras{f->band, f->regime, f->vrp}};
}

}  // namespace tarsel_panels

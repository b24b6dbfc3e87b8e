// The simulator's step record and label sink, and its closed-trade tallies.
#include "desk1_panels/sim/sim_glue.h"

#include <QLabel>
#include <QString>

#include "desk1/analytics/live_analytics.h"
#include "deskkit/parts.h"

namespace tarsel_panels {

namespace {

// Gathers what the window, the live pass and the panel records hold into one simulator step.
// sim_step_with has sim_input fill a fresh StepInput, then passes it on with the price, the time
// and a sink that writes the SIM label. A source that is absent is skipped, leaving its fields at
// their defaults.
template <class T>
std::optional<double> as_number(const gex_glowmap::Slot<T>& s) {
    // An empty slot stays empty; 0.0 would read as a measured zero.
    if (!s) return std::nullopt;
    return static_cast<double>(*s);
}

}  // namespace

tarsel_sim::StepInput sim_input(const DockContext& cx, const SimRecords& records, const gex_glowmap::LiveAnalytics* lv) {
    tarsel_sim::StepInput in;
    in.has_tl = records.sim != nullptr;
    in.logs_rows = cx.view.records_rows;
    if (const auto& L = cx.view.levels) {
        in.levels.regime = L->regime;
        in.levels.atm_iv = L->atm_iv;
        in.levels.call_wall = L->call_wall;
        in.levels.near_cw = L->near_cw;
        in.levels.put_wall = L->put_wall;
        in.levels.near_pw = L->near_pw;
    }
    if (lv != nullptr) {
        in.lv.em_scalp = as_number(lv->em_scalp);
        in.lv.rv = as_number(lv->rv);
        in.lv.mkt_bias = as_number(lv->mkt_bias);
        in.lv.mkt_bias_dir = as_number(lv->mkt_bias_dir);
        in.lv.mkt_bias_conv = as_number(lv->mkt_bias_conv);
        in.lv.of_buyfrac = as_number(lv->of_buyfrac);
        in.lv.sweep = as_number(lv->sweep);
        in.lv.sweep_sz = as_number(lv->sweep_sz);
        in.lv.depth_topn = as_number(lv->book.depth_topn);
        in.lv.mins_to_close = as_number(lv->mins_to_close);
    }
    // Testing sim alone covers strip and magnet: the three must be set together or all be null.
    if (records.sim) {
        in.panel.em_anchor = records.strip->em_anchor;
        in.panel.em_day = records.strip->em_day;
        // Passed by address, so the simulator clears the signal in the panel record itself and a
        // later step does not take it again.
        in.panel.aplus_sig = &records.sim->aplus_sig;
        in.panel.magnet_now = records.magnet->magnet_now;
    }
    return in;
}

void sim_step_with(tarsel_sim::Simulator& sim, const DockContext& cx, const SimRecords& records, double px,
                   const std::shared_ptr<const gex_glowmap::LiveAnalytics>& lv, double now) {
    const tarsel_sim::StepInput in = sim_input(cx, records, lv.get());
    tarsel_sim::LabelSink sink;
    // Without a label the sink stays empty and the step still runs.
    if (records.sim && records.sim->sim_lbl != nullptr) {
        QLabel* lbl = records.sim->sim_lbl;
        // Held: a trade opening or closing adds or drops a line, and the box keeps its tallest.
        sink = [lbl](const std::string& text) { deskkit::set_steady_text(*lbl, QString::fromStdString(text)); };
    }
    sim.step(in, px, now, sink);
}

// Unqualified, this call would recurse into itself.
tarsel_sim::SimStats sim_stats() { return tarsel_sim::sim_stats(); }

}  // namespace tarsel_panels

// The live analytics tick: the window gathers its members and hands the pass to Analytics.
#include <stdexcept>

#include "desk1/analytics/analytics.h"
#include "desk1/analytics/handshake.h"
#include "desk1/module.h"
#include "desk1/window/glowmap.h"
#include "desk1/worker/worker.h"
#include "engines/input_audit/input_audit.h"
#include "engines/tide_flow/tide_flow.h"

namespace gex_glowmap {

namespace {

// Collects the settings for a new Analytics. It runs when the window has none yet, so a setting
// changed later does not reach an existing one through here.
AnalyticsConfig analytics_config(const GlowmapSeams& seams) {
    AnalyticsConfig cfg;
    cfg.clock = seams.clock;
    cfg.source = seams.source;
    const Module& m = process_module();
    cfg.et = m.ET;
    cfg.econ = m.econ;
    cfg.dom_range = m.settings.DOM_RANGE;
    cfg.dom_touch = m.settings.DOM_TOUCH;
    cfg.liq_tgt_range = m.settings.LIQ_TGT_RANGE;
    cfg.liq_pool_zone = m.settings.LIQ_POOL_ZONE;
    // The whole bridge is copied first and its recent_prints replaced after; the other way round
    // the copy would overwrite the replacement.
    cfg.bridge = seams.analytics_bridge;
    cfg.bridge.recent_prints = seams.recent_prints;  // one print source for the window and its analytics
    cfg.sweep_sz = m.settings.TL_SWEEP_SZ;
    cfg.sweep_pts = m.settings.TL_SWEEP_PTS;
    return cfg;
}

}  // namespace

void Glowmap::_compute_analytics(double px, double epoch) {
    // Without gamma levels there is no pass, and no Analytics is created either.
    if (!gamma.levels) return;
    if (!analytics._ana) analytics._ana = std::make_shared<Analytics>(analytics_config(seams_));

    // The inputs mostly borrow: raw pointers into the window's members and lambdas that hold this
    // or an engine's pointer. They are built anew for each pass, and the owners must stay in place
    // until compute returns.
    AnalyticsInputs in;
    in.levels = gamma.levels;
    in.ohlc = candles.ohlc.get();
    in.real_ts = candles._real_ts.get();
    in.dom = &book._dom;
    in.refs = analytics.refs.get();
    in.rev_zones = analytics._rev_zones.get();
    in.gamma_seen_t = gamma._gamma_seen_t;
    if (worker) {
        in.has_worker = true;
        in.dx_used = worker->dx_used();
        in.macro = worker->macro();
    }
    if (tide) in.tide_update = [t = tide.get()](double now) { t->update(now); };
    if (integ) {
        // The ladder comes in as an argument, so the audit sees the book that the pass hands over
        // and does not look at the window's book itself.
        in.collect = [a = integ.get()](const bridge_feed::BookLadder& book, const input_audit::ChainSource& src,
                                       double now) {
            return a->collect(book.bids, book.asks, src, {}, now, book.crossed);
        };
    }
    // Each sample gets the previous signal and replaces it with the new one. _ana can be used here
    // because it was created above.
    in.sample_t2 = [this](double now) {
        analytics._t2sig = sample_t2(seams_.data_dir, now, seams_.clock->monotonic(), analytics._t2sig,
                                     analytics._ana->_t2stats_t);
    };
    in.has_tl = panels_live();
    // The suite is looked up when the hook runs. A missing one is reported as an exception to the
    // caller of the hook.
    in.hook = [this, px](const std::shared_ptr<const LiveAnalytics>& lv) {
        PanelSuite* suite = panels();
        if (!suite) throw std::runtime_error("no panel suite");
        suite->on_analytics(*this, panel_view(), px, lv);
    };
    in.db = db.get();
    // Passed by address, so the chips and the last result live in the window and not in the pass.
    in.chips = &analytics._integ_chips;
    in.last_lv = &analytics._last_lv;
    analytics._ana->compute(px, epoch, in);
}

// Refreshes the input audit's chips when the analytics pass has not done so lately, for example
// when no ticks arrive.
void Glowmap::_feed_beat() {
    if (!integ) return;
    const double mono = seams_.clock->monotonic();
    // A pass scored the chips within the last beats: the chips are its own.
    const Analytics* ana = analytics._ana.get();
    // The age is measured on the monotonic clock, so a change of the wall clock cannot distort it.
    // A pass 1.5 periods old still counts; from 2 periods on the beat collects by itself.
    if (ana && ana->_side_t && mono - *ana->_side_t < 2.0 * SIDE_PERIOD_S) return;
    const double now = seams_.clock->now();
    const bool dx = worker && worker->dx_used();
    input_audit::Collected got =
        integ->collect(book._dom.bids, book._dom.asks, chain_source(dx, gamma._gamma_seen_t, now), {}, now, book._dom.crossed);
    analytics._integ_chips = std::move(got.chips);
    // Runs after the new chips are stored, so panels that read them from the window find the
    // current ones.
    if (panels_live()) panels_->on_feed(*this, panel_view());
}

}  // namespace gex_glowmap

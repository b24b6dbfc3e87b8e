// The sweep and hedging-pressure step (bridge source, four times a second at most) and the
// market-bias vote on the record as it stands.
#include <algorithm>
#include <cmath>

#include "desk1/analytics/analytics.h"
#include "deskkit/slot_guard.h"

namespace gex_glowmap {

// A sweep needs enough prints, enough net signed size, a wide enough price range, and a
// first-to-last move in the direction of the net size. The size returned is the absolute net, not
// the total traded.
std::optional<Sweep> find_sweep(const std::vector<bridge_feed::PrintTuple>& prints, double min_size,
                                double min_span) {
    if (prints.size() < SWEEP_MIN_PRINTS) return std::nullopt;
    double net = 0.0;
    double lo = prints.front().price;
    double hi = lo;
    for (const auto& p : prints) {
        net += p.size * p.side;
        lo = std::min(lo, p.price);
        hi = std::max(hi, p.price);
    }
    const double moved = prints.back().price - prints.front().price;
    // With a net of 60 and a move of 2 points the product is 120 and the sweep is up. With the
    // same net and a move of -2 it is -120, so there is no sweep; a net or a move of exactly zero
    // fails too.
    if (std::abs(net) >= min_size && hi - lo >= min_span && moved * net > 0.0) {
        return Sweep{net > 0.0 ? 1 : -1, std::abs(net)};
    }
    return std::nullopt;
}

// On a pass that is skipped, the sweep and tide keys of lv are not written here.
void Analytics::_flow_step(LiveAnalytics& lv) {
    const double now = cfg_.clock->monotonic();
    if (cfg_.source != "quantower") return;
    if (_flow_chk_t && now - *_flow_chk_t < FLOW_PERIOD_S) return;
    // Stamped before the bridge is asked, so an error also waits out the period.
    _flow_chk_t = now;
    deskkit::quietly([&] {
        const auto prints = cfg_.bridge.recent_prints(SWEEP_WINDOW_S);
        if (const auto s = find_sweep(prints, cfg_.sweep_sz, cfg_.sweep_pts)) {
            lv.sweep = s->dir;
            lv.sweep_sz = s->size;
        }
        const auto h = cfg_.bridge.opt_flow(TIDE_WINDOW_S);
        // Without a reading the tide keys and the cached tide stay as they were.
        if (!h) return;
        lv.tide_net = h->net_delta;
        lv.tide_n = h->n;
        // Kept with its time because _es_linkage also needs the value on passes where this step is
        // skipped, and judges its age there.
        _nq_tide_cache = TideCache{h->net_delta, cfg_.clock->monotonic()};
    });
}

// Copies the vote's inputs out of the record by key. number() folds absent, empty and non-numeric
// keys into nullopt, so the vote cannot tell these apart.
BiasInputs bias_inputs(const LiveAnalytics& lv) {
    BiasInputs b;
    const auto n = [&lv](std::string_view key) { return number(lv, key); };
    b.em_scalp = n("em_scalp");
    if (const auto r = lookup(lv, "regime")) {
        // The regime is text, for which number() would give nullopt. It is copied because the view
        // points into the record.
        if (const auto* s = std::get_if<std::string_view>(&*r)) b.regime = std::string(*s);
    }
    b.gravity = n("gravity");
    b.gex_tilt = n("gex_tilt");
    b.hvl = n("hvl");
    b.pin_strength = n("pin_strength");
    b.cvd = n("cvd");
    b.flow_lean = n("flow_lean");
    b.tape_bignet = n("tape_bignet");
    b.obi = n("obi");
    b.absorb_side = n("absorb_side");
    b.iceberg_bid = n("iceberg_bid");
    b.iceberg_ask = n("iceberg_ask");
    b.trend = n("trend");
    b.drift60 = n("drift60");
    b.vwap = n("vwap");
    b.near_cw = n("near_cw");
    b.near_pw = n("near_pw");
    b.risk_tone = n("risk_tone");
    b.nq_vs_es = n("nq_vs_es");
    b.rvol = n("rvol");
    b.flip = n("flip");
    b.call_wall = n("call_wall");
    b.put_wall = n("put_wall");
    b.liq_above = n("liq_above");
    b.liq_below = n("liq_below");
    b.settle = n("settle");
    b.pdh = n("pdh");
    b.pdl = n("pdl");
    b.onh = n("onh");
    b.onl = n("onl");
    b.wk_open = n("wk_open");
    b.rev_ceil = n("rev_ceil");
    b.rev_ceil_w = n("rev_ceil_w");
    b.rev_floor = n("rev_floor");
    b.rev_floor_w = n("rev_floor_w");
    return b;
}

// Reads whatever lv holds at this moment, so the steps that write its inputs must have run before
// it.
void Analytics::_bias_step(LiveAnalytics& lv, double px) const {
    deskkit::quietly([&] {
        const auto b = market_bias(px, bias_inputs(lv));
        if (!b) return;
        lv.mkt_bias = b->score;
        lv.mkt_bias_dir = b->dir;
        lv.mkt_bias_conv = b->conviction;
        lv.mkt_bias_tgt.set_opt(b->target);
        // An empty list is stored as the empty state, so a reader by name gets Null and not a
        // pointer to a list with nothing in it.
        if (b->parts.empty()) {
            lv.mkt_bias_parts.set_empty();
        } else {
            lv.mkt_bias_parts = b->parts;
        }
    });
}

}  // namespace gex_glowmap

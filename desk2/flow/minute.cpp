// The minute stage and the ledger's minute row.
#include "desk2/flow/flow_core.h"

namespace tarsel2 {

namespace {

using tarsel_sqlite::Record;
using tarsel_sqlite::Value;

// Absence becomes an empty value, while a reading of zero is stored as a number, so the two stay
// distinct in the ledger.
Value opt(const std::optional<double>& v) { return v ? Value(*v) : Value(); }
Value opt_text(const std::optional<std::string>& v) { return v ? Value(*v) : Value(); }
// An empty text counts as none.
Value text_or_null(const std::string& v) { return v.empty() ? Value() : Value(v); }

}  // namespace

// Rows and spot come from one snapshot, so the levels are not computed from a chain and a spot of
// different moments. read_levels receives this as a callback.
std::pair<std::optional<touch_odds::BarrierLevels>, std::optional<std::string>> FlowCore::_own_levels() {
    const bridge_feed::ChainSnapshot chain = client_.chain_state();
    surface_watch::OwnLevelsResult r = surface_watch::own_levels(chain.rows, chain.spot, clock_);
    return {std::move(r.levels), std::move(r.error)};
}

// Each step fills the handoff that later steps and the other stages read, so the order matters:
// levels, board, forecasts, ATM blend, playbook, then the ledger row that collects them.
void FlowCore::_tick_60s(double) {
    // 1. Level source.
    auto [levels, src] = touch_odds::read_levels([this] { return _own_levels(); }, odds_settings_, clock_);
    // Stored even when empty, so a failed read replaces the previous minute's levels instead of
    // leaving them in force.
    handoff.levels = levels;
    handoff.lv_src = src;
    // 2-3.
    const std::optional<double> px = _price();
    // A price of zero counts as no price. That drops the board view, the end-of-day forecast and
    // the ledger row, while the remaining steps still run.
    const bool have_px = px && *px != 0.0;
    std::optional<std::string> regime;
    std::optional<double> gamma_intensity;
    if (levels) {
        regime = counted_regime(levels->regime);
        gamma_intensity = levels->gamma_intensity;
    }
    // 4-5. Board view and its record, every minute.
    BoardSnapshot bs;
    // Stale levels give no board view, yet the snapshot still carries the levels, their source and
    // the regime.
    if (have_px && levels && src != touch_odds::LevelSource::STALE) bs.board = eng.board.board(*px, levels, regime);
    bs.levels = levels;
    bs.src = src;
    bs.regime = regime;
    // Copied before the local is moved into the sink; the other way round the heartbeat and the
    // ledger would read an emptied snapshot. A minute without a view also clears the old one here.
    handoff.board_snap = bs;
    if (sink.barrierReady) sink.barrierReady(std::make_shared<const BoardSnapshot>(std::move(bs)));
    // 6-9. Forecasts.
    ForecastSnapshot fc;
    if (have_px) fc.eod = eng.eod.compute(px, regime, gamma_intensity);
    // The leveraged-fund flow is derived from the day's return, so without an end-of-day forecast
    // it is not read and both its fields stay unset.
    if (fc.eod) {
        due_flows::LetfRead lr = due_flows::read_letf_flow(fc.eod->day_ret, frame_);
        fc.letf = std::move(lr.flow);
        fc.letf_why = std::move(lr.why);
    }
    fc.cta = eng.cta.compute();
    fc.volctl = eng.volctl.compute();
    handoff.fc_snap = fc;
    if (sink.forecastReady) sink.forecastReady(std::make_shared<const ForecastSnapshot>(std::move(fc)));
    // 10. The term-blended ATM volatility, before the mirror divides by it.
    const bridge_feed::ChainSnapshot chain = client_.chain_state();
    // Replaced every minute, even by none, and _vrp_mirror below then gives none rather than using
    // an old blend.
    handoff.atm_blend = surface_watch::atm_blend(chain.rows, chain.spot, clock_);
    // 11-13.
    const std::optional<double> vrp2 = handoff.vol_snap.vrp2;
    const std::optional<bridge_feed::BarFlow> fl = read_flow(30);
    const std::optional<double> cvd = fl ? std::optional<double>(fl->cvd) : std::nullopt;
    // Missing regime, ratio or flow is passed on as none, so the playbook is computed and sent in
    // every pass that gets this far.
    handoff.play_snap = eng.play.compute(regime, _vrp_mirror(), cvd);
    if (sink.playbookReady) sink.playbookReady(std::make_shared<const PlaybookResult>(handoff.play_snap));
    // 14. The ledger row.
    if (!settings.NO_LOG && have_px) _ledger_row(*px, vrp2);
    // 15-16. Both state files, each guarded on its own.
    _write_vpin_state();
    // Both writes sit outside the price check, so engine state is still kept in a minute without a
    // price.
    _write_checkpoint();
}

// Builds the row from engine snapshots and the handoff, so it must run after the minute's other
// steps, or it would pair this price with the previous minute's board and forecasts. Missing
// readings are stored as empty values, except for the two board sides.
Record FlowCore::ledger_record(double px, std::optional<double> vrp2) {
    const microflow::OfiSnapshot o = eng.ofi.snapshot();
    const microflow::MicroSnapshot m = eng.micro.snapshot();
    const microflow::KyleSnapshot k = eng.kyle.snapshot();
    const microflow::VpinSnapshot v = eng.vpin.snapshot();
    const microflow::HawkesSnapshot h = eng.hawkes.snapshot();
    const microflow::SweepSnapshot sw = eng.resil.snapshot();
    const auto& fx = handoff.vol_snap.fixed;
    const auto& svb_r = handoff.vol_snap.svb;
    const auto& har_r = handoff.vol_snap.har;
    const auto& e = handoff.fc_snap.eod;
    const auto& letf = handoff.fc_snap.letf;
    const auto& ct = handoff.fc_snap.cta;
    const auto& vc = handoff.fc_snap.volctl;
    const PlaybookResult& pl = handoff.play_snap;

    Record r;
    r["px"] = px;
    r["ofi_int"] = opt(o.ofi_int);
    r["ofi_z"] = opt(o.ofi_z);
    r["ofi_beta"] = opt(o.beta);
    r["ofi_r2"] = opt(o.r2);
    // While the book is crossed the engine's last reading is no inside market: none is stored.
    const bool crossed = handoff.book_flag == "CROSSED";
    r["micro_prem"] = crossed ? Value() : opt(m.prem);
    r["spread"] = crossed ? Value() : opt(m.spread);
    r["book_imb"] = crossed ? Value() : opt(m.imb);
    r["kyle_lambda"] = opt(k.lam);
    r["kyle_pctl"] = opt(k.pctl);
    r["vpin"] = opt(v.vpin);
    r["vpin_pctl"] = opt(v.pctl);
    r["vpin_bucket"] = opt(v.V);
    r["hawkes_buy"] = opt(h.zb);
    r["hawkes_sell"] = opt(h.zs);
    r["endo"] = opt(h.endo);
    r["burst_flag"] = text_or_null(h.burst);
    r["resil_state"] = opt_text(sw.state);
    r["resil_halflife"] = opt(sw.half);
    // The direction goes in as text, unlike the confidence and the return beside it.
    r["eod_dir"] = e ? Value(std::to_string(e->dir)) : Value();
    r["eod_conf"] = e ? Value(e->conf) : Value();
    r["day_ret"] = e ? Value(e->day_ret) : Value();
    r["letf_musd"] = letf ? Value(letf->musd) : Value();
    r["cta_z"] = ct ? Value(ct->z) : Value();
    r["volctl_lo"] = vc ? Value(vc->lo) : Value();
    r["volctl_hi"] = vc ? Value(vc->hi) : Value();
    r["vol_reprice"] = fx ? Value(fx->d_sigma_med) : Value();
    r["vol_firming"] = fx ? text_or_null(fx->firming) : Value();
    r["svb_beta"] = svb_r ? Value(svb_r->beta) : Value();
    r["svb_t"] = svb_r ? Value(svb_r->t) : Value();
    // A flip is 1.0 and no flip is 0.0; empty means there was no reading at all.
    r["svb_flip"] = svb_r ? Value(svb_r->flip ? 1.0 : 0.0) : Value();
    r["har_rv_f"] = har_r ? Value(har_r->rv_f) : Value();
    r["vrp2"] = opt(vrp2);
    r["atm_iv"] = opt(handoff.atm);
    r["atm_blend"] = opt(handoff.atm_blend);
    r["play_n"] = pl.n30 ? Value(*pl.n30) : Value();
    r["play_med"] = opt(pl.med30);
    r["play_mad"] = opt(pl.mad30);
    r["play_pup"] = opt(pl.pup30);
    r["lv_src"] = std::string(touch_odds::to_text(handoff.lv_src));
    r["regime"] = opt_text(handoff.board_snap.regime);
    r["feed_age"] = opt(client_.feed_age());
    r["book_age"] = opt(client_.book_age());
    r["book_n"] = static_cast<std::int64_t>(client_.book_depth());
    // The nearest row on each side; a side without rows stays out.
    if (const auto& view = handoff.board_snap.board) {
        // Like the heartbeat, this takes the front row as the nearest. The prefix makes the column
        // names, so bar_above gives bar_above_px and so on. An existing row without odds still
        // writes its odds and n columns, as empty values.
        const auto side = [&](const std::vector<touch_odds::BoardRow>& rows, const std::string& prefix) {
            if (rows.empty()) return;
            const touch_odds::BoardRow& b = rows.front();
            r[prefix + "_type"] = b.key;
            r[prefix + "_px"] = b.px;
            r[prefix + "_dist"] = b.dist;
            r[prefix + "_odds"] = b.odds ? opt(b.odds->pct) : Value();  // the raw cell, never shrunk
            r[prefix + "_n"] = b.odds ? Value(b.odds->n) : Value();
        };
        side(view->above, "bar_above");
        side(view->below, "bar_below");
    }
    std::string states;
    // Joins the kinds that have a state, in the container's order. If k1 holds s1, k2 is empty and
    // k3 holds s3, the text is k1:s1,k3:s3; with no states at all the column is empty.
    for (const auto& [kind, state] : eng.board.state)
        if (!state.empty()) states += (states.empty() ? "" : ",") + kind + ":" + state;
    r["bar_state"] = text_or_null(states);
    return r;
}

// The counter moves only after the ledger call returns. If that call throws, the row is not
// counted and the caller's state-file writes are skipped for that minute.
void FlowCore::_ledger_row(double px, std::optional<double> vrp2) {
    db.log_minute(ledger_record(px, vrp2));
    ++counts.ledger_rows;
}

}  // namespace tarsel2

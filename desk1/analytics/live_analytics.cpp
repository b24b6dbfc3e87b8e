/*
 * Lets readers fetch a member of the typed record by its name. A table pairs each key with a small
 * function that reads the member; lookup finds the entry and calls it, and number narrows the
 * result to a double. The read overloads turn the different ways a member is stored into one
 * variant, and keep "absent" (nullopt) apart from "empty" (Null) throughout.
 */
#include "desk1/analytics/live_analytics.h"

#include <algorithm>

namespace gex_glowmap {

namespace {

// The fallback for types the variant holds by value. Strings, vectors and the gamma state have
// closer overloads below, which overload resolution prefers.
template <class T>
KeyValue value_of(const T& v) {
    return KeyValue{v};
}
KeyValue value_of(const std::string& v) { return KeyValue{std::string_view(v)}; }
// Hands out the bare pointer without sharing ownership, so it is valid only while some shared_ptr
// keeps the state alive.
KeyValue value_of(const std::shared_ptr<const EsGammaState>& v) { return KeyValue{v.get()}; }
template <class T>
KeyValue value_of(const std::vector<T>& v) {
    return KeyValue{&v};
}

// The order matters: presence is tested first, then emptiness, and only then is the slot
// dereferenced.
template <class T>
std::optional<KeyValue> read(const Slot<T>& s) {
    if (!s.present()) return std::nullopt;
    if (s.empty()) return KeyValue{Null{}};
    return value_of(*s);
}

// Levels members are plain fields and not slots, so their type decides: these three are present
// whenever there is a levels record.
std::optional<KeyValue> read_level(double v) { return KeyValue{v}; }
std::optional<KeyValue> read_level(const std::string& v) { return value_of(v); }
std::optional<KeyValue> read_level(const std::vector<StrikeGamma>& v) { return value_of(v); }
// A plain optional has a single "no value" state, and it is read as absent.
template <class T>
std::optional<KeyValue> read_level(const std::optional<T>& v) {
    if (!v) return std::nullopt;
    return value_of(*v);
}
// Maybe has two layers: an unset outer one means the key is absent, an unset inner one means it is
// present but empty.
template <class T>
std::optional<KeyValue> read_level(const Maybe<T>& v) {
    if (!v) return std::nullopt;
    if (!*v) return KeyValue{Null{}};
    return value_of(**v);
}
// Levels keys that are always present, empty when the chain gave none.
std::optional<KeyValue> read_always(const std::optional<double>& v) {
    if (!v) return KeyValue{Null{}};
    return KeyValue{*v};
}

}  // namespace

// The key's name is made from the member's own name, so the two cannot drift apart. Without a
// levels record each levels key is absent, including those read by GLA.
#define GL(k) KeyEntry{#k, [](const LiveAnalytics& r) -> std::optional<KeyValue> { \
    return r.levels ? read_level(r.levels->k) : std::nullopt; }}
#define GLA(k) KeyEntry{#k, [](const LiveAnalytics& r) -> std::optional<KeyValue> { \
    return r.levels ? read_always(r.levels->k) : std::nullopt; }}
#define LV(k) KeyEntry{#k, [](const LiveAnalytics& r) { return read(r.k); }}
#define BK(k) KeyEntry{#k, [](const LiveAnalytics& r) { return read(r.book.k); }}

// Built on the first call and shared afterwards. A new member of the record can be found by name
// only once it has a line here.
const std::vector<KeyEntry>& key_table() {
    static const std::vector<KeyEntry> table = {
        GL(call_wall), GL(put_wall), GL(call_wall_2), GL(put_wall_2), GL(hvl), GL(hvl_far), GL(flip),
        GL(regime), GL(total), GL(call_wall_val), GL(put_wall_val), GL(near_cw_val), GL(near_pw_val),
        GL(near_cw), GL(near_pw), GL(nq_spot), GL(strikes), GL(vanna_strikes), GL(smile),
        GL(gamma_intensity), GL(pin_strength), GL(wall_dom_call), GL(wall_dom_put), GL(gravity),
        GL(gamma_range), GL(vol_src), GL(gex_tilt), GL(vol_cw), GL(vol_pw), GL(cw_drift), GL(pw_drift),
        GL(flow_lean), GL(vex_n), GL(cex_n), GL(dex_n), GL(skew_bias), GLA(atm_iv), GLA(skew_raw),
        GL(put_iv), GL(call_iv), GL(front_iv), GL(back_iv), GL(term_slope),
        LV(risk_tone), LV(semis_chg), LV(semis_div), LV(vix_lvl), LV(vix_chg), LV(vix_term), LV(dxy_chg),
        LV(rates_chg), LV(nq_vs_es), LV(crude_chg), LV(gold_chg), LV(btc_chg), LV(hyg_chg), LV(copper_chg),
        LV(vwap), LV(rhi), LV(rlo), LV(rvol), LV(rvol_z), LV(bar_up), LV(trend), LV(drift60), LV(swing_hi),
        LV(swing_lo), LV(cvd), LV(of_delta), LV(of_buyfrac), LV(of_vol), LV(of_absorb),
        BK(ask_wall), BK(ask_wall_r), BK(bid_wall), BK(bid_wall_r), BK(obi), BK(depth_topn), BK(liq_above),
        BK(liq_above_sz), BK(pools_above), BK(liq_below), BK(liq_below_sz), BK(pools_below),
        BK(path_above_r), BK(path_below_r), BK(book_n), BK(settle), BK(wk_open), BK(pdh), BK(pdl), BK(onh),
        BK(onl), BK(oi_reg), BK(cal), BK(tape_bignet), BK(tape_ratez), BK(es_px), BK(es_hi5), BK(es_lo5),
        BK(es_hi30), BK(es_lo30), BK(iceberg_bid), BK(iceberg_bid_n), BK(iceberg_ask), BK(iceberg_ask_n),
        BK(absorb_side),
        LV(rev_floor), LV(rev_floor_w), LV(rev_ceil), LV(rev_ceil_w), LV(mins_to_close), LV(em_scalp), LV(rv),
        LV(sweep), LV(sweep_sz), LV(tide_net), LV(tide_n), LV(mkt_bias), LV(mkt_bias_dir), LV(mkt_bias_conv),
        LV(mkt_bias_tgt), LV(mkt_bias_parts), LV(cross), LV(x_lean), LV(x_bonds),
        LV(es_gex), LV(es_tide), LV(es_tide_n), LV(idx_tide), LV(smt), LV(smt_who), LV(nq_beta),
    };
    return table;
}

#undef GL
#undef GLA
#undef LV
#undef BK

std::optional<KeyValue> lookup(const LiveAnalytics& lv, std::string_view name) {
    const auto& t = key_table();
    // A linear scan that compares names, so the cost of a lookup grows with the table.
    const auto it = std::find_if(t.begin(), t.end(), [&](const KeyEntry& e) { return e.name == name; });
    if (it == t.end()) return std::nullopt;
    return it->get(lv);
}

std::optional<double> number(const LiveAnalytics& lv, std::string_view name) {
    const auto v = lookup(lv, name);
    if (!v) return std::nullopt;
    if (const auto* d = std::get_if<double>(&*v)) return *d;
    // A bool is deliberately not converted: number(lv, "bar_up") is nullopt even when the key
    // holds true.
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return static_cast<double>(*i);
    return std::nullopt;
}

}  // namespace gex_glowmap

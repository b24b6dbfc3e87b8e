// The option delta push and the realised-volatility mirror.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "desk2/flow/flow_core.h"

namespace tarsel2 {

namespace {

// "YYYY-MM-DD" at the head of an expiry text; nullopt for anything else.
std::optional<common::CivilDate> iso_head(const std::string& exp) {
    // Only the first ten characters count, so "2023-12-14T16:00:00" is read as 2023-12-14. The
    // length test comes first because the fixed positions below rely on it.
    if (exp.size() < 10 || exp[4] != '-' || exp[7] != '-') return std::nullopt;
    auto part = [&](std::size_t at, std::size_t n) -> std::optional<int> {
        int v = 0;
        const char* b = exp.data() + at;
        const auto [p, ec] = std::from_chars(b, b + n, v);
        // The number must fill its whole field: "1x" stops after one character and is refused
        // rather than read as 1.
        if (ec != std::errc() || p != b + n) return std::nullopt;
        return v;
    };
    const auto y = part(0, 4), m = part(5, 2), d = part(8, 2);
    if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
    const common::CivilDate date{*y, *m, *d};
    // An impossible day of the month (30 February) does not survive the round trip.
    if (common::civil_from_days(common::days_from_civil(date)) != date) return std::nullopt;
    return date;
}

}  // namespace

// Computes Black-Scholes deltas at zero rate: N(d1) for a call, N(d1) - 1 for a put. The new map
// is built in full and handed over in one call, so entries from an earlier push don't mix with it.
void FlowCore::_push_deltas(const surface_watch::IvGrid& grid, double s0) {
    const std::int64_t today = common::days_from_civil(surface_watch::et_now(et_).date);
    bridge_feed::DeltaMap out;
    out.reserve(grid.size());
    // Expiries repeat across a chain's strikes: each text is read once.
    std::unordered_map<std::string, std::optional<common::CivilDate>> dates;
    for (const auto& [key, iv] : grid) {
        // Zero volatility would put a zero under the division for d1; a NaN fails the first test.
        if (!std::isfinite(iv) || !(iv > 0.0)) continue;
        auto found = dates.find(key.exp);
        if (found == dates.end()) found = dates.emplace(key.exp, iso_head(key.exp)).first;
        const std::optional<common::CivilDate>& exp = found->second;
        if (!exp) continue;
        const double days = static_cast<double>(common::days_from_civil(*exp) - today);
        // The floor of half a day keeps T above zero on expiry day and after it, where the square
        // root would otherwise give a zero or NaN divisor.
        const double T = std::max(days, 0.5) / 365.0;
        // A zero strike gives an infinite ratio and a negative one a negative ratio; both are
        // dropped before the logarithm.
        const double ratio = s0 / key.strike;
        if (!std::isfinite(ratio) || !(ratio > 0.0)) continue;
        // With s0 21000, strike 21200, iv 0.2 and 30 days: (-0.00948 + 0.00164) / 0.0573 = -0.137,
        // a call delta of about 0.446 and a put delta of about -0.554.
        const double d1 = (std::log(ratio) + 0.5 * iv * iv * T) / (iv * std::sqrt(T));
        if (!std::isfinite(d1)) continue;
        const double n = 0.5 * (1.0 + std::erf(d1 / std::sqrt(2.0)));
        // The first letter decides, in either case. The cast matters because toupper is undefined
        // for a negative char.
        const bool call = !key.cp.empty() && std::toupper(static_cast<unsigned char>(key.cp[0])) == 'C';
        // The expiry text is kept whole in the key, time part included, so a lookup must use the
        // same text as the chain.
        out[bridge_feed::OptionKey{key.exp, key.strike, call ? "C" : "P"}] = call ? n : n - 1.0;
    }
    if (!out.empty()) client_.set_delta_map(std::move(out));
}

// One pass over a single chain state: grid, deltas, handoff, then the record. Missing inputs leave
// fields empty but don't stop the record from being sent.
void FlowCore::_tick_5s(double now) {
    const bridge_feed::ChainSnapshot chain = client_.chain_state();
    surface_watch::IvGridResult g;
    if (!chain.rows.empty() && chain.spot) g = surface_watch::iv_grid(chain.rows, chain.spot, et_);
    if (!g.grid.empty() && chain.spot) {
        // A failed push stops here, so the handoff and the record below are still brought up to
        // date.
        try {
            _push_deltas(g.grid, *chain.spot);
        } catch (...) {
        }
    }
    handoff.grid = g.grid;
    // An empty grid clears the front volatility instead of leaving the last tick's value in place.
    handoff.atm = g.grid.empty() ? std::nullopt
                          : surface_watch::atm_iv_from_grid(g.grid, chain.spot, g.meta ? &g.meta->spread : nullptr, et_);
    const std::optional<double> px = _price();
    if (eng.fixed && !settings.NO_LOG) eng.fixed->maybe_snap(handoff.grid);
    VolSnapshot v;
    if (eng.fixed) {
        v.fixed = eng.fixed->compute(handoff.grid, chain.spot, px);
        v.heat = eng.fixed->heat_row(handoff.grid, chain.spot);
    }
    if (chain.spot && handoff.atm && *handoff.atm != 0.0) eng.svb.update(chain.spot, handoff.atm, now);
    v.svb = eng.svb.compute();
    v.har = eng.har.compute();
    v.atm_iv = handoff.atm;
    // Implied less forecast volatility: 0.21 against a forecast of 0.18 gives 0.03. A zero on
    // either side counts as no value.
    if (handoff.atm && *handoff.atm != 0.0 && v.har && v.har->rv_f != 0.0) v.vrp2 = *handoff.atm - v.har->rv_f;
    v.atm_blend = handoff.atm_blend;
    // The copy must come before the move below, which empties v.
    handoff.vol_snap = v;
    if (sink.volReady) sink.volReady(std::make_shared<const VolSnapshot>(std::move(v)));
}

std::optional<double> FlowCore::_vrp_mirror() const {
    const std::optional<double> atm = handoff.atm_blend;
    // Ten bars leave nine closes and eight returns, so the divisions by the number of returns
    // can't meet a zero.
    if (!atm || !(*atm > 0.0) || series.tb_cache.size() < 10) return std::nullopt;
    const std::size_t end = series.tb_cache.size() - 1;  // the forming minute is left out
    // At most 31 closes, hence 30 returns: with 40 bars end is 39 and begin is 8.
    const std::size_t begin = end > 31 ? end - 31 : 0;
    std::vector<double> closes;
    for (std::size_t i = begin; i < end; ++i) closes.push_back(series.tb_cache[i].c);
    // A close that is not a finite positive number gives none: a NaN would reach the playbook.
    for (double c : closes)
        if (!std::isfinite(c) || !(c > 0.0)) return std::nullopt;
    std::vector<double> rets;
    for (std::size_t i = 0; i + 1 < closes.size(); ++i) rets.push_back(std::log(closes[i + 1] / closes[i]));
    double mu = 0.0;
    for (double r : rets) mu += r;
    mu /= static_cast<double>(rets.size());
    double var = 0.0;
    for (double r : rets) var += (r - mu) * (r - mu);
    var /= static_cast<double>(rets.size());
    // 525600 is 365 * 24 * 60, the minutes in a year. A deviation of 0.001 a minute becomes 0.725
    // a year, and over a blend of 0.20 that is 3.625.
    return std::sqrt(var) * std::sqrt(525600.0) / *atm;
}

}  // namespace tarsel2

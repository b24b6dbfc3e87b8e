// The gamma pass's last stage: strike ladders, vanna and smile, advanced gamma, volume tilt and
// walls with their drift, volatility features, dealer flow and the skew bias.
#include <cmath>
#include <map>
#include <numeric>
#include <utility>

#include "common/format.h"
#include "desk1/worker_core/gamma_pass.h"

namespace gex_glowmap {

namespace {

// The ladder band (chain units, both ends included).
struct Band {
    double lo, hi;
    bool contains(double k) const { return lo <= k && k <= hi; }
};

// Net gamma per strike in the band, with its zero-day part.
void strike_ladder(const gex::OptionChainTable& t, const std::vector<double>& gex, const gex::ByStrike& by_strike,
                   double scale, const Band& band, GammaLevels& L) {
    const std::size_t n = t.size();
    try {
        // Zero-day sums are keyed by the raw strike in chain units; the lookup below matches on
        // exactly the same double, and a strike without such rows gets 0.0.
        std::map<double, double> zero;
        for (std::size_t i = 0; i < n; ++i)
            if (t.T[i] <= ZERO_DAY_T && std::isfinite(gex[i])) zero[t.strike[i]] += gex[i];
        std::vector<StrikeGamma> out;
        for (const auto& [k, g] : by_strike) {
            if (!band.contains(k)) continue;
            const auto z = zero.find(k);
            out.push_back({k * scale, g, z == zero.end() ? 0.0 : z->second});
        }
        L.strikes = std::move(out);
    } catch (const std::exception&) {
        // The ladder is a plain vector, so a failed step shows as an empty one, while
        // vanna_strikes and smile are optional and stay absent.
        L.strikes.clear();
    }
}

// Dealer vanna per strike in the band (calls positive, puts negative).
void vanna_ladder(const gex::OptionChainTable& t, double spot, double scale, const Band& band, GammaLevels& L) {
    const std::size_t n = t.size();
    try {
        const std::vector<double> va = gex::bs_vanna(spot, t.strike, t.T, t.iv);
        std::map<double, double> per;
        for (std::size_t i = 0; i < n; ++i) {
            // A NaN key would break the map's ordering, so such rows are dropped before they reach
            // it.
            if (!std::isfinite(t.strike[i])) continue;
            const double sign = t.kind[i] == "call" ? 1.0 : -1.0;
            // The two factors of 100 cancel up to rounding: a call with vanna 0.002, open interest
            // 500 and spot 20000 adds 20000, and the same put takes 20000 away.
            per[t.strike[i]] += sign * va[i] * (t.oi[i] * 100.0) * spot / 100.0;
        }
        std::vector<StrikeValue> out;
        for (const auto& [k, v] : per)
            if (band.contains(k)) out.push_back({k * scale, v});
        L.vanna_strikes = std::move(out);
    } catch (const std::exception&) {
    }
}

// The smile: the nearest expiry's mean iv per strike in the band.
void nearest_smile(const gex::OptionChainTable& t, double scale, const Band& band, GammaLevels& L) {
    const std::size_t n = t.size();
    const std::vector<double>& T = t.T;
    try {
        std::optional<double> tmin;
        for (const double x : T)
            if (std::isfinite(x) && (!tmin || x < *tmin)) tmin = x;
        // Caught at the end of this same function, which leaves the smile absent.
        if (!tmin) throw std::runtime_error("no finite T");
        std::map<double, std::pair<double, int>> per;
        for (std::size_t i = 0; i < n; ++i) {
            // Expiries match within a tolerance rather than exactly: for a nearest T of 0.004 it
            // is about 5e-8. The negated test also drops rows whose T is NaN.
            if (!(std::abs(T[i] - *tmin) <= 1e-8 + 1e-5 * std::abs(*tmin))) continue;
            if (!band.contains(t.strike[i])) continue;
            // A strike seen for the first time starts at sum 0.0 and count 0, so the mean below
            // never divides by zero.
            auto& [sum, cnt] = per[t.strike[i]];
            sum += t.iv[i];
            ++cnt;
        }
        std::vector<StrikeValue> out;
        for (const auto& [k, sc] : per) {
            const double mean = sc.first / sc.second;
            // Drops a zero mean and also a NaN one, since a comparison with NaN is false.
            if (mean > 0.0) out.push_back({k * scale, mean});
        }
        L.smile = std::move(out);
    } catch (const std::exception&) {
    }
}

void advanced_gamma(const gex::OptionChainTable& t, double spot, const gex::ByStrike& by_strike, double scale,
                    GammaLevels& L) {
    try {
        // If this call throws, nothing has been written yet and the levels below keep their absent
        // state.
        const gex::GexAdvanced adv = gex::gex_advanced(spot, t, &by_strike);
        L.gamma_intensity = adv.gamma_intensity.value_or(0.0);
        L.pin_strength = adv.pin_strength.value_or(0.0);
        L.wall_dom_call = adv.wall_dom_call;
        L.wall_dom_put = adv.wall_dom_put;
        if (adv.gravity_pts) L.gravity = *adv.gravity_pts * scale;
        if (adv.gamma_range_pts) L.gamma_range = *adv.gamma_range_pts * scale;
    } catch (const std::exception&) {
    }
}

// The tape's volume per chain row; nullopt when the tape traded none of the chain's contracts.
std::optional<std::vector<double>> tape_weights(const gex::OptionChainTable& t, const bridge_feed::OptionVolumeMap& tape) {
    const std::size_t n = t.size();
    std::map<std::pair<double, std::string>, double> per;
    // Tape entries that share strike and side fall into one sum, whatever else their keys hold.
    for (const auto& [key, v] : tape) per[{key.strike, key.cp}] += v;
    std::vector<double> rv(n, 0.0);
    double rsum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto it = per.find({t.strike[i], t.kind[i] == "call" ? "C" : "P"});
        if (it != per.end()) rv[i] = it->second, rsum += it->second;
    }
    // The negated form turns away a NaN sum as well as zero, and the caller then leaves the volume
    // levels absent.
    if (!(rsum > 0.0)) return std::nullopt;
    return rv;
}

// Gamma-weighted volume per strike, its sides of spot and the heaviest strike on each side.
struct VolumeWalls {
    double total = 0.0, above = 0.0, below = 0.0;
    std::optional<double> call, put;
};

VolumeWalls volume_walls(const gex::OptionChainTable& t, const std::vector<double>& gex, const std::vector<double>& vol,
                         double spot) {
    const std::size_t n = t.size();
    std::map<double, double> V;
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(t.strike[i])) continue;
        // Gamma per open contract, with open interest floored at 1 to avoid dividing by zero.
        // Gamma of 6e6 on 300 contracts weighs 20000, so a volume of 50 adds 1e6 to the strike.
        const double w = std::abs(gex[i]) / std::max(t.oi[i], 1.0);
        V[t.strike[i]] += w * vol[i];
    }
    VolumeWalls out;
    double cwv = 0.0, pwv = 0.0;
    for (const auto& [k, v] : V) {
        out.total += v;
        // A strike exactly at spot counts in the total but on neither side, so above plus below
        // can be less than the total.
        if (k > spot) {
            out.above += v;
            // The first strike above spot is taken even with zero volume. Strikes come in
            // ascending order and the comparison is strict, so on a tie the lower one stays.
            if (!out.call || v > cwv) out.call = k, cwv = v;
        } else if (k < spot) {
            out.below += v;
            if (!out.put || v > pwv) out.put = k, pwv = v;
        }
    }
    return out;
}

void volatility_features(const gex::OptionChainTable& t, double spot, GammaLevels& L) {
    const IvFeatures iv = iv_features(spot, t);
    L.atm_iv = iv.atm_iv;
    // A non-finite skew becomes none here, which keeps it out of the skew buffer later.
    L.skew_raw = std::isfinite(iv.skew_raw) ? std::optional<double>(iv.skew_raw) : std::nullopt;
    L.put_iv = iv.put_iv;
    L.call_iv = iv.call_iv;
    if (const auto term = term_features(spot, t)) {
        L.front_iv = term->front_iv;
        L.back_iv = term->back_iv;
        L.term_slope = term->term_slope;
    }
}

void dealer_flow_read(const gex::OptionChainTable& t, double spot, GammaLevels& L) {
    try {
        const gex::DealerFlowRead f = gex::dealer_flow(spot, t);
        L.flow_lean = f.flow_lean;
        L.vex_n = f.vex_n;
        L.cex_n = f.cex_n;
        L.dex_n = f.dex_n;
    } catch (const std::exception&) {
        L.flow_lean.reset();
    }
}

// The skew bias: a z-score of this pass's skew against the recent skews (kept in buf).
void skew_bias(std::deque<double>& buf, GammaLevels& L) {
    // Set first, so that the early returns below report a neutral bias.
    L.skew_bias = 0.0;
    if (!L.skew_raw) return;
    const double raw = *L.skew_raw;
    // This pass's skew joins the buffer before the mean is taken, so it is part of its own
    // reference.
    buf.push_back(raw);
    while (buf.size() > SKEW_BUF_CAP) buf.pop_front();
    if (buf.size() < 6) return;
    const double cnt = static_cast<double>(buf.size());
    const double mean = std::accumulate(buf.begin(), buf.end(), 0.0) / cnt;
    double var = 0.0;
    for (const double x : buf) var += (x - mean) * (x - mean);
    const double sd = std::sqrt(var / cnt);
    // A nearly flat buffer gives 0 instead of dividing by almost nothing. Five skews of 0.02
    // followed by 0.05 give mean 0.025, deviation about 0.0112 and z about 2.24, which the clamp
    // cuts to 1.5.
    const double z = sd > 1e-6 ? (raw - mean) / sd : 0.0;
    L.skew_bias = std::clamp(z, -1.5, 1.5);
}

}  // namespace

void WorkerCore::extras_stage(ChainPass& p, GammaFrame& frame) {
    GammaLevels& L = frame.levels;
    const gex::OptionChainTable& t = p.table;
    const std::size_t n = t.size();

    // Half-width of the ladder band. With spot 20000 and NEARGEX_EM 2 the floor of 8 wins and
    // gives 400, so strikes from 19600 to 20400 are kept; the setting takes over above 3.2.
    const double half = 0.0025 * p.spot * std::max(2.5 * settings().NEARGEX_EM, 8.0);
    const Band band{p.spot - half, p.spot + half};
    // The helpers index T by row, so a short column must stop the pass here. The throw leaves
    // _gamma and slow_pass reports it as a status.
    if (t.T.size() != n) throw std::runtime_error("chain table T column has the wrong length");

    strike_ladder(t, p.gex, p.by_strike, p.scale, band, L);
    vanna_ladder(t, p.spot, p.scale, band, L);
    nearest_smile(t, p.scale, band, L);
    advanced_gamma(t, p.spot, p.by_strike, p.scale, L);
    try {
        volume_stage(p, L);
    } catch (const std::exception&) {
    }
    volatility_features(t, p.spot, L);
    dealer_flow_read(t, p.spot, L);
    // Must follow volatility_features, which fills the skew_raw read here.
    skew_bias(skew_buf_, L);
}

// Volume weights (the chain's own, else the bridge tape's), the tilt, the volume walls and how
// far each wall drifted since the oldest entry of the history at least MIG_AGE_S old.
void WorkerCore::volume_stage(const ChainPass& p, GammaLevels& L) {
    const gex::OptionChainTable& t = p.table;
    const std::size_t n = t.size();
    std::vector<double> vol;
    double vsum = 0.0;
    for (const double v : t.vol) vsum += v;
    // The chain's own volume needs one value per row and a positive sum; otherwise the tape is
    // tried, and just when dx_used_ is set.
    if (t.vol.size() == n && vsum > 0.0) {
        vol = t.vol;
    } else if (dx_used_.load()) {
        bridge_feed::OptionVolumeMap tape;
        try {
            tape = seams_.bridge().opt_volume();
        } catch (const std::exception&) {
            // A failed read counts as an empty tape.
            tape.clear();
        }
        if (!tape.empty()) {
            if (auto rv = tape_weights(t, tape)) {
                vol = std::move(*rv);
                L.vol_src = "tape";
            }
        }
    }
    // Without volume the tilt, walls and drift stay absent and the history gets no entry.
    if (vol.empty()) return;
    const VolumeWalls w = volume_walls(t, p.gex, vol, p.spot);
    if (!(w.total > 0.0)) return;
    // With 600 above, 300 below and 100 at spot the tilt is 300 / 1000 = 0.3.
    L.gex_tilt = (w.above - w.below) / w.total;
    const std::optional<double> vcw = w.call ? std::optional<double>(*w.call * p.scale) : std::nullopt;
    const std::optional<double> vpw = w.put ? std::optional<double>(*w.put * p.scale) : std::nullopt;
    // Assigning an optional sets the outer level of Maybe, so a side without a strike reads as
    // present with no value rather than absent.
    L.vol_cw = vcw;
    L.vol_pw = vpw;
    if (!mig_hist_) mig_hist_.emplace();
    const double now = clock_->monotonic();
    // Entries run from oldest to newest, so the first one old enough is the oldest, and the loop
    // stops there.
    for (const MigEntry& e : *mig_hist_) {
        if (now - e.t < MIG_AGE_S) continue;
        // Needs a wall both now and then. Entries hold futures points at their own pass's scale,
        // so a change of scale also shows up as drift.
        if (vcw && e.call) L.cw_drift = common::round_to(*vcw - *e.call, 1);
        if (vpw && e.put) L.pw_drift = common::round_to(*vpw - *e.put, 1);
        break;
    }
    // Added after the comparison and even when a wall is none; the cap then drops the oldest
    // entries.
    mig_hist_->push_back({now, vcw, vpw});
    while (mig_hist_->size() > MIG_HIST_CAP) mig_hist_->erase(mig_hist_->begin());
}

}  // namespace gex_glowmap

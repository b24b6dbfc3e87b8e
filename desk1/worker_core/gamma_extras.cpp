// The gamma pass's last stage: strike ladders, vanna and smile, advanced gamma, volume tilt and
// walls with their drift, volatility features, dealer flow and the skew bias.
#include <cmath>
#include <map>
#include <numeric>
#include <utility>

#include "common/format.h"
#include "desk1/worker_core/gamma_pass.h"

namespace gex_glowmap {

void WorkerCore::extras_stage(ChainPass& p, GammaFrame& frame) {
    GammaLevels& L = frame.levels;
    const gex::OptionChainTable& t = p.table;
    const std::size_t n = t.size();

    // 2. Ladder band (chain units, both ends included).
    const double half = 0.0025 * p.spot * std::max(2.5 * settings().NEARGEX_EM, 8.0);
    const double blo = p.spot - half, bhi = p.spot + half;
    const auto in_band = [&](double k) { return blo <= k && k <= bhi; };
    const std::vector<double>& T = t.T;
    if (T.size() != n) throw std::runtime_error("chain table T column has the wrong length");

    // 3. strikes.
    try {
        std::map<double, double> zero;
        for (std::size_t i = 0; i < n; ++i)
            if (T[i] <= ZERO_DAY_T && std::isfinite(p.gex[i])) zero[t.strike[i]] += p.gex[i];
        std::vector<StrikeGamma> out;
        for (const auto& [k, g] : p.by_strike) {
            if (!in_band(k)) continue;
            const auto z = zero.find(k);
            out.push_back({k * p.scale, g, z == zero.end() ? 0.0 : z->second});
        }
        L.strikes = std::move(out);
    } catch (const std::exception&) {
        L.strikes.clear();
    }

    // 4. vanna_strikes.
    try {
        const std::vector<double> va = gex::bs_vanna(p.spot, t.strike, t.T, t.iv);
        std::map<double, double> per;
        for (std::size_t i = 0; i < n; ++i) {
            if (!std::isfinite(t.strike[i])) continue;
            const double sign = t.kind[i] == "call" ? 1.0 : -1.0;
            per[t.strike[i]] += sign * va[i] * (t.oi[i] * 100.0) * p.spot / 100.0;
        }
        std::vector<StrikeValue> out;
        for (const auto& [k, v] : per)
            if (in_band(k)) out.push_back({k * p.scale, v});
        L.vanna_strikes = std::move(out);
    } catch (const std::exception&) {
    }

    // 5. smile: the nearest expiry's mean iv per strike.
    try {
        std::optional<double> tmin;
        for (const double x : T)
            if (std::isfinite(x) && (!tmin || x < *tmin)) tmin = x;
        if (!tmin) throw std::runtime_error("no finite T");
        std::map<double, std::pair<double, int>> per;
        for (std::size_t i = 0; i < n; ++i) {
            if (!(std::abs(T[i] - *tmin) <= 1e-8 + 1e-5 * std::abs(*tmin))) continue;
            if (!in_band(t.strike[i])) continue;
            auto& [sum, cnt] = per[t.strike[i]];
            sum += t.iv[i];
            ++cnt;
        }
        std::vector<StrikeValue> out;
        for (const auto& [k, sc] : per) {
            const double mean = sc.first / sc.second;
            if (mean > 0.0) out.push_back({k * p.scale, mean});
        }
        L.smile = std::move(out);
    } catch (const std::exception&) {
    }

    // 6. Advanced gamma.
    try {
        const gex::GexAdvanced adv = gex::gex_advanced(p.spot, t, &p.by_strike);
        L.gamma_intensity = adv.gamma_intensity.value_or(0.0);
        L.pin_strength = adv.pin_strength.value_or(0.0);
        L.wall_dom_call = adv.wall_dom_call;
        L.wall_dom_put = adv.wall_dom_put;
        if (adv.gravity_pts) L.gravity = *adv.gravity_pts * p.scale;
        if (adv.gamma_range_pts) L.gamma_range = *adv.gamma_range_pts * p.scale;
    } catch (const std::exception&) {
    }

    // 7-9. Volume weights, tilt, volume walls and their drift.
    try {
        std::vector<double> vol;
        double vsum = 0.0;
        for (const double v : t.vol) vsum += v;
        if (t.vol.size() == n && vsum > 0.0) {
            vol = t.vol;
        } else if (dx_used_.load()) {
            bridge_feed::OptionVolumeMap tape;
            try {
                tape = seams_.bridge().opt_volume();
            } catch (const std::exception&) {
                tape.clear();
            }
            if (!tape.empty()) {
                std::map<std::pair<double, std::string>, double> per;
                for (const auto& [key, v] : tape) per[{key.strike, key.cp}] += v;
                std::vector<double> rv(n, 0.0);
                double rsum = 0.0;
                for (std::size_t i = 0; i < n; ++i) {
                    const auto it = per.find({t.strike[i], t.kind[i] == "call" ? "C" : "P"});
                    if (it != per.end()) rv[i] = it->second, rsum += it->second;
                }
                if (rsum > 0.0) {
                    vol = std::move(rv);
                    L.vol_src = "tape";
                }
            }
        }
        if (!vol.empty()) {
            std::map<double, double> V;
            for (std::size_t i = 0; i < n; ++i) {
                if (!std::isfinite(t.strike[i])) continue;
                const double w = std::abs(p.gex[i]) / std::max(t.oi[i], 1.0);
                V[t.strike[i]] += w * vol[i];
            }
            double total = 0.0, sa = 0.0, sb = 0.0;
            std::optional<double> cw, pw;
            double cwv = 0.0, pwv = 0.0;
            for (const auto& [k, v] : V) {
                total += v;
                if (k > p.spot) {
                    sa += v;
                    if (!cw || v > cwv) cw = k, cwv = v;
                } else if (k < p.spot) {
                    sb += v;
                    if (!pw || v > pwv) pw = k, pwv = v;
                }
            }
            if (total > 0.0) {
                L.gex_tilt = (sa - sb) / total;
                const std::optional<double> vcw = cw ? std::optional<double>(*cw * p.scale) : std::nullopt;
                const std::optional<double> vpw = pw ? std::optional<double>(*pw * p.scale) : std::nullopt;
                L.vol_cw = vcw;
                L.vol_pw = vpw;
                if (!mig_hist_) mig_hist_.emplace();
                const double now = clock_->monotonic();
                for (const MigEntry& e : *mig_hist_) {
                    if (now - e.t < MIG_AGE_S) continue;
                    if (vcw && e.call) L.cw_drift = common::round_to(*vcw - *e.call, 1);
                    if (vpw && e.put) L.pw_drift = common::round_to(*vpw - *e.put, 1);
                    break;
                }
                mig_hist_->push_back({now, vcw, vpw});
                while (mig_hist_->size() > MIG_HIST_CAP) mig_hist_->erase(mig_hist_->begin());
            }
        }
    } catch (const std::exception&) {
    }

    // 10. Volatility features.
    const IvFeatures iv = iv_features(p.spot, t);
    L.atm_iv = iv.atm_iv;
    L.skew_raw = std::isfinite(iv.skew_raw) ? std::optional<double>(iv.skew_raw) : std::nullopt;
    L.put_iv = iv.put_iv;
    L.call_iv = iv.call_iv;
    if (const auto term = term_features(p.spot, t)) {
        L.front_iv = term->front_iv;
        L.back_iv = term->back_iv;
        L.term_slope = term->term_slope;
    }

    // 11. Dealer flow.
    try {
        const gex::DealerFlowRead f = gex::dealer_flow(p.spot, t);
        L.flow_lean = f.flow_lean;
        L.vex_n = f.vex_n;
        L.cex_n = f.cex_n;
        L.dex_n = f.dex_n;
    } catch (const std::exception&) {
        L.flow_lean.reset();
    }

    // 12. Skew bias: a z-score against the recent skews.
    L.skew_bias = 0.0;
    if (L.skew_raw) {
        const double raw = *L.skew_raw;
        skew_buf_.push_back(raw);
        while (skew_buf_.size() > SKEW_BUF_CAP) skew_buf_.pop_front();
        if (skew_buf_.size() >= 6) {
            const double cnt = static_cast<double>(skew_buf_.size());
            const double mean = std::accumulate(skew_buf_.begin(), skew_buf_.end(), 0.0) / cnt;
            double var = 0.0;
            for (const double x : skew_buf_) var += (x - mean) * (x - mean);
            const double sd = std::sqrt(var / cnt);
            const double z = sd > 1e-6 ? (raw - mean) / sd : 0.0;
            L.skew_bias = std::clamp(z, -1.5, 1.5);
        }
    }
}

}  // namespace gex_glowmap

/*
 * Turns a set of optional readings into a regime label, a nearby price magnet and a directional
 * vote. market_bias squashes readings into votes between -1 and +1, averages them by weight, and
 * takes the sign as direction. It runs the magnet search once up and once down: the difference in
 * weight becomes a vote, and the price on the winning side becomes the target. A gamma regime
 * containing "NEG" makes the trend, drift and wall votes follow the move; otherwise they fade it.
 */
#include "desk1/bias.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "desk1/clusters.h"
#include "desk1/module.h"

namespace gex_glowmap {

std::string market_regime(std::optional<double> trend, std::optional<double> vrp,
                          double trend_block) {
    // The order of the tests decides overlaps: a trend beyond the block wins whatever vrp says, so
    // vrp only sorts the readings inside the block.
    if (!trend || !vrp) return "WARMUP";
    if (*trend <= -trend_block) return "TREND_DN";
    if (*trend >= trend_block) return "TREND_UP";
    if (*vrp >= IV_VRP_HI) return "EXPANSION";
    if (*vrp <= 0.85) return "QUIET";
    return "RANGE";
}

std::string market_regime(std::optional<double> trend, std::optional<double> vrp) {
    return market_regime(trend, vrp, settings().PT_TREND_BLOCK);
}

namespace {

// Present, non-zero and a number. A NaN reading carries no information, so it must not vote:
// scaled and clamped it would become a full +1.
bool is_set(const std::optional<double>& v) { return v && *v != 0.0 && !std::isnan(*v); }

// Unset and NaN both become 0 here, so a missing strength or zone weight scales its term to
// nothing instead of spreading NaN through it.
double value_or_zero(const std::optional<double>& v) { return is_set(v) ? *v : 0.0; }

// x / scale capped at +1 then floored at -1; an unset x is 0.
double clip(const std::optional<double>& x, double scale) {
    if (!is_set(x)) return 0.0;
    const double r = *x / scale;
    if (std::isnan(r)) return 0.0;
    return std::max(-1.0, std::min(1.0, r));
}

struct Candidate {
    double price;
    double weight;
};

}  // namespace

// Gathers the levels strictly beyond px and within max_dist, clusters them, and returns the best
// score. The returned weight is the raw cluster total; the distance decay only picks the winner.
MagnetTarget best_magnet_target(double px, int d, const BiasInputs& lv, double max_dist) {
    std::vector<Candidate> cands;
    auto add = [&](const std::optional<double>& p, double w) {
        if (!is_set(p)) return;
        const double v = *p;
        const bool in = d == 1    ? (px < v && v <= px + max_dist)
                        : d == -1 ? (px - max_dist <= v && v < px)
                                  : false;
        if (in) cands.push_back({v, w});
    };
    add(lv.vwap, 2.0);
    add(lv.hvl, 3.0);
    add(lv.flip, 2.0);
    add(lv.call_wall, 2.5);
    add(lv.put_wall, 2.5);
    add(d == 1 ? lv.liq_above : lv.liq_below, 2.5);
    add(lv.settle, 1.3);
    add(lv.pdh, 1.3);
    add(lv.pdl, 1.3);
    add(lv.onh, 1.3);
    add(lv.onl, 1.3);
    add(lv.wk_open, 1.0);
    const double r = value_or_zero(d == 1 ? lv.rev_ceil_w : lv.rev_floor_w);
    // A reversion zone counts half its own summed weight, so a zone of weight 4 adds 2.0, level
    // with vwap.
    add(d == 1 ? lv.rev_ceil : lv.rev_floor, 0.5 * r);
    if (cands.empty()) return {};

    // Clusters chain neighbouring levels, so the candidates go in by ascending price.
    std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
        return a.price != b.price ? a.price < b.price : a.weight < b.weight;
    });
    // At px 6000 levels up to 3.6 points apart chain together; below about 3333 the floor of 2
    // points takes over.
    const double tol = std::max(2.0, 0.0006 * px);
    // With max_dist 120 the decay length is 60, so a cluster 60 points away keeps about 37% of its
    // weight.
    const double L = std::max(0.5 * max_dist, 1.0);

    MagnetTarget best;
    double best_score = 0.0;
    bool have = false;
    const auto clusters = detail::weighted_clusters(
        cands, tol, [](const Candidate& c) { return c.price; }, [](const Candidate& c) { return c.weight; });
    for (const auto& c : clusters) {
        const double score = c.total * std::exp(-std::fabs(c.centre - px) / L);
        // The strict comparison keeps the earlier cluster on a tie.
        if (!have || score > best_score) {
            have = true;
            best_score = score;
            best = {c.centre, c.total};
        }
    }
    return best;
}

// Any exception inside ends in nullopt, so a caller gets a whole reading or none.
std::optional<BiasReading> market_bias(double px, const BiasInputs& lv) {
    try {
        // em scales most distance votes and the magnet reach, so an unset value or one of at most
        // 1 point falls back to 60.
        double em = is_set(lv.em_scalp) ? *lv.em_scalp : 60.0;
        if (em <= 1.0) em = 60.0;

        std::string regime = lv.regime.value_or("");
        for (char& c : regime) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const bool neg = regime.find("NEG") != std::string::npos;

        BiasReading out;
        std::vector<double> weights;
        // parts and weights grow together and must stay index-aligned for the blend. A vote of 0
        // still adds its weight and pulls the score toward 0, whereas a skipped vote leaves the
        // average alone.
        auto add = [&](const char* name, std::optional<double> val, double w) {
            if (!val || std::isnan(*val)) return;
            out.parts.emplace_back(name, std::max(-1.0, std::min(1.0, *val)));
            weights.push_back(w);
        };
        auto diff = [](const std::optional<double>& a, double b) -> std::optional<double> {
            if (!a) return std::nullopt;
            return *a - b;
        };

        // Recorded even when the reading is unset, as a 0 vote, so the weight sum below cannot be
        // zero.
        add("gravity", clip(lv.gravity, 1.5 * em), 1.4);
        add("gex_tilt", clip(lv.gex_tilt, 0.5), 0.8);
        if (is_set(lv.hvl)) {
            const double pin = value_or_zero(lv.pin_strength);
            // A level above px votes up. Its pull grows with pin strength and is full from 0.5 on.
            add("hvl_pin", clip(diff(lv.hvl, px), em) * std::min(1.0, 2.0 * pin), 0.8);
        }
        add("flow", 0.6 * clip(lv.cvd, 1200.0) + 0.4 * clip(lv.flow_lean, 0.5), 1.0);
        add("tape", clip(lv.tape_bignet, 5.0), 1.2);
        add("obi", clip(lv.obi, 0.5), 0.8);
        if (is_set(lv.absorb_side)) add("absorb", *lv.absorb_side * 0.7, 0.6);
        if (is_set(lv.iceberg_bid) || is_set(lv.iceberg_ask))
            add("iceberg", (is_set(lv.iceberg_bid) ? 0.5 : 0.0) - (is_set(lv.iceberg_ask) ? 0.5 : 0.0),
                0.5);
        if (lv.pool_imb && !std::isnan(*lv.pool_imb)) add("pools", clip(lv.pool_imb, 0.6), 0.6);
        // With em 60 a trend of 36 gives T = 36 / 72 = 0.5: a vote of +0.5 under negative gamma,
        // -0.3 otherwise.
        const double T = clip(lv.trend, 1.2 * em);
        add("trend", neg ? T : -0.6 * T, 1.2);
        const double D = clip(lv.drift60, 3.0 * em);
        add("drift", neg ? D : -0.6 * D, 0.7);
        if (!neg && is_set(lv.vwap)) {
            const std::optional<double> off = px - *lv.vwap;
            add("vwap_rev", -clip(off, em), 0.8);
        }
        if (is_set(lv.near_cw) && is_set(lv.near_pw) && *lv.near_cw - *lv.near_pw > 0.0) {
            const double cw = *lv.near_cw;
            const double pw = *lv.near_pw;
            // P is the position between the walls: 0 midway, +1 at the upper and -1 at the lower.
            // With walls at 5900 and 6000 and px 5975, P is 25 / 50 = 0.5.
            const double P = clip(px - 0.5 * (cw + pw), 0.5 * (cw - pw));
            add("wall", neg ? 0.6 * P : -0.6 * P, 0.6);
        }
        add("macro", clip(lv.risk_tone, 0.6), 1.0);
        add("rel_str", clip(lv.nq_vs_es, 0.4), 0.5);
        if (is_set(lv.smt)) add("smt", *lv.smt * 0.5, 0.4);

        const MagnetTarget up = best_magnet_target(px, 1, lv, 2.0 * em);
        const MagnetTarget dn = best_magnet_target(px, -1, lv, 2.0 * em);
        if (up.price || dn.price) {
            const double wu = up.price ? up.weight : 0.0;
            const double wd = dn.price ? dn.weight : 0.0;
            // A side without a magnet counts as weight 0, so a lone cluster of weight 2 above px
            // votes +0.5.
            add("magnet", clip(wu - wd, 4.0), 1.1);
        }

        double num = 0.0;
        double den = 0.0;
        for (std::size_t i = 0; i < out.parts.size(); ++i) {
            num += out.parts[i].second * weights[i];
            den += weights[i];
        }
        out.score = std::max(-1.0, std::min(1.0, num / den));
        out.dir = out.score >= 0.0 ? 1 : -1;
        // Relative volume scales conviction only, not score or direction: a score of 0.5 at rvol 2
        // gives 0.5 * 1.25 = 0.625.
        const double m = is_set(lv.rvol) ? std::min(1.25, std::max(0.6, *lv.rvol)) : 1.0;
        out.conviction = std::min(1.0, std::fabs(out.score) * m);
        // Stays empty when no level lies in the chosen direction, even though the reading itself
        // is valid.
        out.target = out.dir == 1 ? up.price : dn.price;
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace gex_glowmap

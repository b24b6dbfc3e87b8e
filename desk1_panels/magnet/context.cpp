// The magnet's context values, direction score and candidate levels.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "desk1_panels/magnet/magnet_core.h"

namespace tarsel_panels {

using gex_glowmap::GammaLevels;
using gex_glowmap::LiveAnalytics;
using gex_glowmap::Slot;

namespace {

// Widens a slot of some numeric type to an optional double, so the tide fields in magnet_direction
// can feed one variable.
template <class T>
std::optional<double> num(const Slot<T>& s) {
    if (!s.has_value()) return std::nullopt;
    return static_cast<double>(*s);
}
bool nonzero(const std::optional<double>& v) { return v && *v != 0.0; }
// Two layers are tested before the value: the Maybe itself, then the optional inside it. Reading
// the number therefore takes one dereference more than for a plain optional.
template <class T>
bool nonzero(const gex_glowmap::Maybe<T>& v) {
    return v && *v && **v != 0.0;
}


// band_rows and the loops over its rows index values by strike position, so this check has to run
// before them. magnet_context makes it for the gamma ladder and magnet_candidates for the vanna
// one.
void check_lengths(const MagnetLadder& l, const char* what) {
    if (l.strikes.size() != l.values.size())
        throw std::invalid_argument(std::string("ladder ") + what + ": " + std::to_string(l.strikes.size()) +
                                    " strikes against " + std::to_string(l.values.size()) + " values");
}

// The result is a divisor for the callers: an empty or all-zero ladder gives 1.0, so every share
// comes out as 0 instead of NaN.
double max_abs(std::span<const double> v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::abs(x));
    return m == 0.0 ? 1.0 : m;
}

// The rows within 300 points of px (ends included), largest |value| first; equal sizes keep
// ascending strike order.
std::vector<std::size_t> band_rows(const MagnetLadder& l, double px) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < l.strikes.size(); ++i)
        if (px - 300.0 <= l.strikes[i] && l.strikes[i] <= px + 300.0) rows.push_back(i);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](std::size_t a, std::size_t b) { return std::abs(l.values[a]) > std::abs(l.values[b]); });
    return rows;
}

// The largest pool by size, the first of equal sizes.
const gex_glowmap::LiquidityPool* largest_pool(const Slot<std::vector<gex_glowmap::LiquidityPool>>& s) {
    if (!s.has_value() || s->empty()) return nullptr;
    const gex_glowmap::LiquidityPool* best = &s->front();
    for (const auto& p : *s)
        if (_pool_size(p) > _pool_size(*best)) best = &p;
    return best;
}

}  // namespace

const GammaLevels& MagnetInputs::levels() const {
    // Static, so the returned reference stays valid after the call.
    static const GammaLevels none;
    return L ? *L : none;
}
const LiveAnalytics& MagnetInputs::live() const {
    static const LiveAnalytics none;
    return lv ? *lv : none;
}

double magnet_direction(const LiveAnalytics& lv) {
    const double s_raw = lv.mkt_bias.opt().value_or(0.0);
    const double conv = lv.mkt_bias_conv.opt().value_or(0.0);
    // Conviction scales the bias between 45% and 100%: a bias of 0.6 at conviction 0.5 gives 0.6 *
    // 0.725 = 0.435. Conviction above 1 adds nothing more.
    double s = s_raw * (0.45 + 0.55 * std::min(1.0, conv));
    if (lv.x_lean.has_value()) {
        const std::optional<double> beta = lv.nq_beta.opt();
        const double bta = nonzero(beta) ? *beta : 1.0;
        // The lean saturates once beta times lean reaches 0.001. With beta 1.2 and lean 0.0005 the
        // term is 0.6 and adds 0.168, while the bias keeps 72% of its weight.
        s = 0.72 * s + 0.28 * std::clamp(bta * *lv.x_lean / 0.001, -1.0, 1.0);
    }
    // One tide source is used, in this order: the index tide, the ES tide scaled by 0.685, then
    // the net tide.
    std::optional<double> eh = num(lv.idx_tide);
    if (!eh) {
        if (lv.es_tide.has_value())
            eh = 0.685 * *lv.es_tide;
        else
            eh = num(lv.tide_net);
    }
    // A tide of 50 or less leaves the score alone. Above that its pull grows up to 400: a tide of
    // +200 turns 0.435 into 0.85 * 0.435 + 0.15 * 0.5 = 0.445.
    if (eh && std::abs(*eh) > 50.0) s = 0.85 * s + 0.15 * (*eh > 0.0 ? 1.0 : -1.0) * std::min(1.0, std::abs(*eh) / 400.0);
    if (lv.smt.has_value() && *lv.smt != 0) s = 0.88 * s + 0.12 * static_cast<double>(*lv.smt);
    return s;
}

double magnet_gamma_blend(double s_eff, std::optional<double> prev_g, double total_g) {
    if (!prev_g) return s_eff;
    const double a = std::abs(total_g), b = std::abs(*prev_g);
    // A total four or more times the other (a sign change between unequal totals too) says
    // nothing about a trend.
    if (!(a > 0.0 && b > 0.0 && a > 0.25 * b && b > 0.25 * a)) return s_eff;
    // The 1e9 floor keeps small totals from looking like a big change. From 2e9 to 2.5e9 gives 0.5
    // / 2.5 = 0.2, which times 12 clamps to 1 and adds the full 0.15; changes up to 0.04 are
    // ignored.
    const double dg = (total_g - *prev_g) / std::max({a, b, 1e9});
    if (std::abs(dg) > 0.04) s_eff = 0.85 * s_eff + 0.15 * std::clamp(12.0 * dg, -1.0, 1.0);
    return s_eff;
}

std::optional<double> magnet_vrp(const LiveAnalytics& lv) {
    // The record's implied volatility is the at-the-money one of its levels.
    if (!lv.rv.has_value() || !lv.levels || !lv.levels->atm_iv) return std::nullopt;
    const double rv = *lv.rv, iv = *lv.levels->atm_iv;
    if (rv == 0.0 || iv == 0.0) return std::nullopt;
    return rv / iv;
}

// Reads px, pos_regime, em_s and vrp from the context, so those must be set first. Nearby or equal
// levels are not merged: one price can appear several times under different tags.
std::vector<MagnetCandidate> magnet_candidates(const MagnetInputs& in, const MagnetContext& ctx) {
    const GammaLevels& L = in.levels();
    const LiveAnalytics& lv = in.live();
    const double px = ctx.px;
    const bool pos = ctx.pos_regime;
    std::vector<MagnetCandidate> cands;
    auto dist = [px](double level) { return std::abs(level - px); };

    if (L.hvl != 0.0 && in.hvl_on) {
        double w = 1.3 * (pos ? 1.35 : 0.75);
        const std::optional<double> m2c = lv.mins_to_close.opt();
        // The boost applies only in the positive regime and within two hours of the close: 1.0 at
        // 120 minutes, 1.45 at 30, 1.6 at 0 and after. A non-finite time leaves the weight as it
        // was.
        if (m2c && pos && std::isfinite(*m2c)) w *= 1.0 + 0.6 * std::max(0.0, std::min(1.0, (120.0 - *m2c) / 120.0));
        cands.push_back({L.hvl, w, "HVL"});
    }

    if (in.hvl_on && in.gex) {
        const MagnetLadder& g = *in.gex;
        // Measured over the whole ladder, not just the 300-point band, so a huge strike far away
        // raises the bar for the near ones.
        const double gmax = max_abs(g.values);
        const auto rows = band_rows(g, px);
        // The five largest rows are taken before the filters below, so a skipped row is not
        // replaced by the sixth.
        for (std::size_t r = 0; r < std::min<std::size_t>(5, rows.size()); ++r) {
            const double k = g.strikes[rows[r]], v = g.values[rows[r]];
            if (std::abs(v) < 0.25 * gmax || dist(k) < 6.0) continue;
            // A shelf whose sign matches the regime gets 1.25, the other sign 0.65. A matching
            // shelf at half the maximum weighs 0.85 * 0.5 * 1.25 = 0.53.
            cands.push_back({k, 0.85 * std::abs(v) / gmax * ((v > 0.0) == pos ? 1.25 : 0.65), "γ-shelf"});
        }
    }

    if (in.vanna && !in.vanna->strikes.empty()) {
        const MagnetLadder& va = *in.vanna;
        check_lengths(va, "VANNA");
        const double net_v = std::accumulate(va.values.begin(), va.values.end(), 0.0);
        const double act = in.crush ? 1.0 : 0.35;
        const double vmax = max_abs(va.values);
        const auto rows = band_rows(va, px);
        for (std::size_t r = 0; r < std::min<std::size_t>(3, rows.size()); ++r) {
            const double k = va.strikes[rows[r]], v = va.values[rows[r]];
            if (std::abs(v) < 0.4 * vmax || dist(k) < 6.0) continue;
            double w = 0.8 * std::abs(v) / vmax * act;
            // During a crush, positive net vanna favours strikes above the price and negative net
            // vanna those below. The largest strike then weighs 1.04 on the favoured side, against
            // 0.28 with no crush.
            if (in.crush && net_v != 0.0) w *= (k > px) == (net_v > 0.0) ? 1.3 : 0.7;
            cands.push_back({k, w, "vanna"});
        }
    }

    if (const std::optional<double> vwap = lv.vwap.opt(); nonzero(vwap) && dist(*vwap) > 8.0) {
        // The pull grows with distance, up to 1.2 expected moves. The floor of 20 points keeps a
        // tiny expected move from inflating it.
        const double stretch = std::min(1.2, dist(*vwap) / std::max(ctx.em_s, 20.0));
        // Without a volatility ratio 1.0 stands in, which selects the weaker 0.55 factor; only a
        // ratio below 0.9 earns 1.45.
        const double ratio = ctx.vrp && *ctx.vrp != 0.0 ? *ctx.vrp : 1.0;
        cands.push_back({*vwap, 0.55 * stretch * (ratio < 0.9 ? 1.45 : 0.55), "VWAP"});
    }

    // At most one pool per side, with a fixed weight: size decides which pool is chosen, not how
    // strong it is.
    for (const auto* side : {&lv.book.pools_above, &lv.book.pools_below})
        if (const auto* p = largest_pool(*side); p && dist(p->centre) > 6.0) cands.push_back({p->centre, 0.5, "pool"});

    // The levels record carries no session references; the live record's copies stand.
    const std::pair<const Slot<double>*, const char*> refs[] = {
        {&lv.book.onh, "ONH"}, {&lv.book.onl, "ONL"}, {&lv.book.pdh, "PDH"}, {&lv.book.pdl, "PDL"}, {&lv.book.settle, "settle"}};
    for (const auto& [slot, tag] : refs)
        if (const std::optional<double> v = slot->opt(); nonzero(v) && dist(*v) > 6.0) cands.push_back({*v, 0.35, tag});

    for (const auto* wall : {&L.vol_cw, &L.vol_pw})
        if (nonzero(*wall) && dist(***wall) > 6.0) cands.push_back({***wall, 0.55, "0DTE-wall"});

    return cands;
}

std::optional<MagnetContext> magnet_context(const MagnetInputs& in, MagnetMemory& mem) {
    // Returning here leaves the stored gamma untouched, so the next complete call still compares
    // with the last one that got through.
    if (!in.gex || !in.px || in.gex->strikes.empty()) return std::nullopt;
    check_lengths(*in.gex, "GEX");
    const LiveAnalytics& lv = in.live();

    MagnetContext ctx;
    ctx.px = *in.px;
    ctx.total_g = std::accumulate(in.gex->values.begin(), in.gex->values.end(), 0.0);
    ctx.pos_regime = ctx.total_g > 0.0;
    const std::optional<double> em = lv.em_scalp.opt();
    ctx.em_s = nonzero(em) ? *em : 45.0;
    ctx.em_day = in.em_day;
    ctx.anchor = in.em_anchor;
    ctx.conv = lv.mkt_bias_conv.opt().value_or(0.0);
    ctx.s_eff = magnet_direction(lv);
    ctx.x_lean = lv.x_lean.opt();
    ctx.vrp = magnet_vrp(lv);
    // Must follow the price, regime, expected move and volatility ratio, which the candidates
    // read. It also precedes the memory update, so a vanna ladder of unequal lengths throws before
    // the stored gamma changes.
    ctx.cands = magnet_candidates(in, ctx);

    // The old total is taken before it is overwritten; otherwise the blend would compare the new
    // total with itself and never see a change.
    const std::optional<double> pg = mem._mag_prev_g;
    mem._mag_prev_g = ctx.total_g;
    ctx.s_eff = magnet_gamma_blend(ctx.s_eff, pg, ctx.total_g);
    return ctx;
}

}  // namespace tarsel_panels

// Signed dealer gamma, the net gamma curve with its flip, and the dealer-flow greeks.
#include <algorithm>
#include <cmath>
#include <limits>

#include "common/numeric.h"
#include "gamma/gex.h"
#include "gamma/kernels.h"
#include "gamma/vecmath.h"

namespace gex {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLog2e = 1.4426950408889634;

double dealer_sign(const std::string& kind) { return detail::is_call_kind(kind) ? 1.0 : -1.0; }

int sign_of(double v) { return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0); }

// Intervals [i, i + 1] of a sampled curve whose sign changes (a step into or out of an exact 0
// counts); a NaN value makes its intervals candidates, as it matches no sign.
std::vector<std::size_t> sign_changes(std::span<const double> tot) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i + 1 < tot.size(); ++i) {
        const bool nan = std::isnan(tot[i]) || std::isnan(tot[i + 1]);
        if (nan || sign_of(tot[i + 1]) != sign_of(tot[i])) out.push_back(i);
    }
    return out;
}

// n evenly spaced values from a to b, both included.
std::vector<double> linspace(double a, double b, int n) {
    std::vector<double> out;
    if (n <= 0) return out;
    out.resize(static_cast<std::size_t>(n));
    if (n == 1) {
        out[0] = a;
        return out;
    }
    const double step = (b - a) / (n - 1);
    for (int i = 0; i < n; ++i) out[static_cast<std::size_t>(i)] = a + i * step;
    out.back() = b;
    return out;
}

// Per-option terms of the curve: d1 at price s is (ln s + u) * inv, and the option adds
// w * exp(-d1^2 / 2) = w * 2^((ln s + u)^2 * c) with c = -inv^2 / (2 ln 2) (times the
// per-price factor applied at the end).
struct CurveTerms {
    std::vector<double> u, c, w;
};

CurveTerms curve_terms(const OptionChainTable& df, double r) {
    CurveTerms t;
    for (std::size_t j = 0; j < df.size(); ++j) {
        const double K = df.strike[j], T = df.T[j], sig = df.iv[j], oi = df.oi[j];
        if (!detail::exposure_row_ok(K, T, sig, oi)) continue;
        const double inv = 1.0 / (sig * std::sqrt(T));
        t.u.push_back((r + 0.5 * sig * sig) * T - std::log(K));
        t.c.push_back(-0.5 * kLog2e * inv * inv);
        t.w.push_back(dealer_sign(df.kind[j]) * oi * inv);
    }
    return t;
}

// acc[i] += sum over options of w * exp(-d1^2 / 2), options in row order. Options run in the
// outer loop so the inner loop over prices is element-wise.
GEX_VECTOR_CLONES
void accumulate_curve(const double* __restrict ls, double* __restrict acc, std::size_t m,
                      const double* __restrict u, const double* __restrict c,
                      const double* __restrict w, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) {
        const double uj = u[j], cj = c[j], wj = w[j];
        for (std::size_t i = 0; i < m; ++i) {
            const double x = ls[i] + uj;
            acc[i] += wj * detail::exp2_fast(x * x * cj);
        }
    }
}

double tilt(double net, std::span<const double> arr) {
    double gross = 0.0;
    for (double v : arr) gross += std::fabs(v);
    return gross > 0.0 ? net / gross : 0.0;
}

}  // namespace

std::vector<double> signed_gex(double spot, const OptionChainTable& df) {
    df.validate();
    std::vector<double> out(df.size());
    for (std::size_t j = 0; j < df.size(); ++j) {
        const double K = df.strike[j], T = df.T[j], iv = df.iv[j], oi = df.oi[j];
        if (!detail::exposure_row_ok(K, T, iv, oi)) {
            out[j] = 0.0;
            continue;
        }
        const double g = bs_gamma(spot, K, T, iv);
        out[j] = dealer_sign(df.kind[j]) * g * oi * CONTRACT * (spot * spot) * BUMP;
    }
    return out;
}

std::vector<double> total_gex_curve(std::span<const double> spots, const OptionChainTable& df,
                                    double r) {
    df.validate();
    const CurveTerms t = curve_terms(df, r);
    const std::size_t m = spots.size();
    std::vector<double> ls(m), acc(m, 0.0);
    for (std::size_t i = 0; i < m; ++i) ls[i] = std::log(spots[i]);
    accumulate_curve(ls.data(), acc.data(), m, t.u.data(), t.c.data(), t.w.data(), t.u.size());
    // Gamma x spot^2 = pdf x spot / (sigma sqrt T): the per-option 1/spot leaves one spot here.
    for (std::size_t i = 0; i < m; ++i) acc[i] = acc[i] * INV_SQRT_2PI * CONTRACT * spots[i] * BUMP;
    return acc;
}

std::optional<double> _nearest_crossing(std::span<const double> grid, std::span<const double> tot,
                                        double spot) {
    if (grid.size() != tot.size())
        throw std::invalid_argument("_nearest_crossing: grid and curve differ in length");
    std::optional<double> best;
    double best_dist = std::numeric_limits<double>::infinity();
    bool any = false;
    for (const std::size_t i : sign_changes(tot)) {
        any = true;
        const double x = grid[i] - tot[i] * (grid[i + 1] - grid[i]) / (tot[i + 1] - tot[i]);
        const double dist = std::fabs(x - spot);
        if (dist < best_dist) {  // strict: the first (lower) crossing wins a tie
            best_dist = dist;
            best = x;
        }
    }
    if (any && !best) return kNaN;
    return best;
}

std::optional<double> gamma_flip(double spot, const OptionChainTable& df, double span, int coarse,
                                 int fine) {
    const double lo = (1.0 - span) * spot;
    const double hi = (1.0 + span) * spot;
    const std::vector<double> g = linspace(lo, hi, coarse);
    const std::vector<double> t = total_gex_curve(g, df);
    const std::vector<std::size_t> cands = sign_changes(t);
    if (cands.empty()) return std::nullopt;
    std::size_t pick = cands.front();
    double pick_dist = std::numeric_limits<double>::infinity();
    for (const std::size_t i : cands) {
        const double dist = std::fabs(0.5 * (g[i] + g[i + 1]) - spot);
        if (dist < pick_dist) {
            pick_dist = dist;
            pick = i;
        }
    }
    const std::vector<double> fg = linspace(g[pick], g[pick + 1], fine);
    return _nearest_crossing(fg, total_gex_curve(fg, df), spot);
}

DealerFlowRead dealer_flow(double spot, const OptionChainTable& df) {
    df.validate();
    const std::size_t n = df.size();
    std::vector<double> de(n, 0.0), ve(n, 0.0), ce(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        const double K = df.strike[j], T = df.T[j], iv = df.iv[j], oi = df.oi[j];
        if (!detail::exposure_row_ok(K, T, iv, oi)) continue;
        // d1 and d2 once per row for all three kernels.
        const double sqT = std::sqrt(T);
        const double sq = iv * sqT;
        const double d1 = (std::log(spot / K) + (RISK_FREE + 0.5 * iv * iv) * T) / sq;
        const double d2 = d1 - sq;
        const double pdf = _norm_pdf(d1);
        const bool call = detail::is_call_kind(df.kind[j]);
        const double delta = call ? common::norm_cdf(d1) : common::norm_cdf(d1) - 1.0;
        const double vanna = -pdf * d2 / iv;
        const double charm = -(-pdf * (2.0 * RISK_FREE * T - d2 * sq) / (2.0 * T * sq));
        const double sign = call ? 1.0 : -1.0;
        const double w = oi * CONTRACT;
        de[j] = sign * delta * w * spot;
        ve[j] = sign * vanna * w * spot;
        ce[j] = sign * charm * w * spot;
    }
    DealerFlowRead out;
    for (std::size_t j = 0; j < n; ++j) {
        out.dex += de[j];
        out.vex += ve[j];
        out.cex += ce[j];
    }
    out.vex_n = tilt(out.vex, ve);
    out.cex_n = tilt(out.cex, ce);
    out.dex_n = tilt(out.dex, de);
    out.flow_lean = common::clip(0.5 * out.vex_n + 0.5 * out.cex_n, -1.0, 1.0);
    return out;
}

}  // namespace gex

// Black-Scholes kernels, greeks and the two implied-volatility solvers.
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
// A quote must exceed its discounted intrinsic value by this much before a volatility is sought;
// at or below it there is no time value to solve from.
constexpr double kIntrinsicMargin = 0.0001;

// A NaN argument fails all three comparisons and is not masked, so it carries through the formulas
// into the result.
bool masked(double K, double T, double sigma) { return T <= 0.0 || sigma <= 0.0 || K <= 0.0; }

// Runs a scalar kernel over every element of combined element-wise arguments.
template <typename F>
std::vector<double> each(const Elems& S, const Elems& K, const Elems& T, const Elems& sigma, F f) {
    const std::size_t n = detail::combined_size(S, K, T, sigma);
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = f(i, S[i], K[i], T[i], sigma[i]);
    return out;
}

// Per-option terms of the pricing passes, computed once per call: log moneyness, root of T,
// discounted strike and side.
struct SolveBlock {
    // The pointers own nothing: they refer to the caller's arrays, which must outlive the block
    // and share one length. lo and hi are the ends of each element's volatility bracket, and
    // bisection overwrites them in place.
    const double* S;
    const double* lnSK;
    const double* T;
    const double* sqT;
    const double* Kd;
    const double* sgn;
    const double* price;
    double* lo;
    double* hi;
};

// sgn * (S Phi(sgn d1) - K disc Phi(sgn d2)): the call for sgn = +1 and exactly the put
// K disc Phi(-d2) - S Phi(-d1) for sgn = -1.
inline double price_term(double S, double lnSK, double T, double sqT, double Kd, double sgn,
                         double sigma, double r) {
    // With S = K = 100, T = 1, r = 0 and sigma = 0.2, sq is 0.2, d1 is 0.1 and d2 is -0.1, so the
    // call is worth 100 * (0.53983 - 0.46017), about 7.966.
    const double sq = sigma * sqT;
    const double d1 = (lnSK + (r + 0.5 * sigma * sigma) * T) / sq;
    const double d2 = d1 - sq;
    return sgn * (S * detail::norm_cdf_fast(sgn * d1) - Kd * detail::norm_cdf_fast(sgn * d2));
}

// The same with one exp: exp(-d2^2 / 2) = exp(-d1^2 / 2) * S / (K disc) exactly in the
// mathematics. Only for options with |ln(S / (K disc))| <= kSharedExpLimit, where the product
// neither overflows nor loses a term the price could show.
constexpr double kSharedExpLimit = 600.0;

inline double price_term_shared(double S, double lnSK, double T, double sqT, double Kd, double R,
                                double sgn, double sigma, double r) {
    // Half of log2(e): it turns exp(-d1^2 / 2) into a power of two for exp2_fast.
    constexpr double kHalfLog2e = 0.7213475204444817;
    const double sq = sigma * sqT;
    const double d1 = (lnSK + (r + 0.5 * sigma * sigma) * T) / sq;
    const double d2 = d1 - sq;
    const double e1 = detail::exp2_fast(d1 * d1 * -kHalfLog2e);
    // R is S / Kd. Since d1 - d2 = sq, d1^2 - d2^2 equals 2 * ln(S / Kd), so multiplying by R
    // turns the first exponential into the second.
    const double e2 = e1 * R;
    return sgn * (S * detail::norm_cdf_from_exp(sgn * d1, e1) -
                  Kd * detail::norm_cdf_from_exp(sgn * d2, e2));
}

GEX_VECTOR_CLONES
void price_pass(const SolveBlock& b, const double* sigma, double* out, std::size_t n, double r) {
    // Reads neither price, lo nor hi, so a block used for pricing alone may leave those null.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = price_term(b.S[i], b.lnSK[i], b.T[i], b.sqT[i], b.Kd[i], b.sgn[i], sigma[i], r);
}

// Every element takes every step: no convergence test, no early exit.
GEX_VECTOR_CLONES
void bisect_shared(const double* __restrict S, const double* __restrict lnSK,
                   const double* __restrict T, const double* __restrict sqT,
                   const double* __restrict Kd, const double* __restrict R,
                   const double* __restrict sgn, const double* __restrict price,
                   double* __restrict lo, double* __restrict hi, std::size_t n, int iters,
                   double r) {
    // The steps are the outer loop so that the inner one runs over elements that do not depend on
    // each other and can be computed side by side.
    for (int step = 0; step < iters; ++step) {
        for (std::size_t i = 0; i < n; ++i) {
            const double l = lo[i], h = hi[i];
            const double mid = 0.5 * (l + h);
            const double pm =
                price_term_shared(S[i], lnSK[i], T[i], sqT[i], Kd[i], R[i], sgn[i], mid, r);
            // A model price equal to the quote, or NaN, moves the upper end.
            const bool up = pm < price[i];
            // Both ends are written through selections instead of branches, which keeps the loop
            // suitable for vector instructions. Each step halves the bracket, so its final width
            // is (hi - lo) / 2^iters.
            lo[i] = up ? mid : l;
            hi[i] = up ? h : mid;
        }
    }
}

// Repeats the steps of bisect_shared for one element, with the same rule for ties, but computes
// both exponentials and so has no limit on moneyness.
void bisect_exact(const SolveBlock& b, std::size_t i, int iters, double r) {
    for (int step = 0; step < iters; ++step) {
        const double mid = 0.5 * (b.lo[i] + b.hi[i]);
        const double pm =
            price_term(b.S[i], b.lnSK[i], b.T[i], b.sqT[i], b.Kd[i], b.sgn[i], mid, r);
        const bool up = pm < b.price[i];
        b.lo[i] = up ? mid : b.lo[i];
        b.hi[i] = up ? b.hi[i] : mid;
    }
}

}  // namespace

// ---- Kernels ----------------------------------------------------------------------------------

double _norm_pdf(double x) { return INV_SQRT_2PI * std::exp(-0.5 * x * x); }

// Uses the fast kernel where the scalar overload calls std::exp, so the two may differ in the last
// digits.
std::vector<double> _norm_pdf(std::span<const double> x) {
    std::vector<double> out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) out[i] = detail::norm_pdf_fast(x[i]);
    return out;
}

D1D2Value _d1d2(double S, double K, double T, double sigma, double r) {
    const bool bad = masked(K, T, sigma);
    // NaN in place of T and sigma makes d1 and d2 NaN for every masked input, instead of a
    // division by zero. The flag lets the greeks below return 0 for such options.
    if (bad) {
        T = kNaN;
        sigma = kNaN;
    }
    const double d1 = (std::log(S / K) + (r + 0.5 * sigma * sigma) * T) / (sigma * std::sqrt(T));
    return {d1, d1 - sigma * std::sqrt(T), bad};
}

D1D2 _d1d2(Elems S, Elems K, Elems T, Elems sigma, double r) {
    const std::size_t n = detail::combined_size(S, K, T, sigma);
    D1D2 out{std::vector<double>(n), std::vector<double>(n), std::vector<bool>(n)};
    for (std::size_t i = 0; i < n; ++i) {
        const D1D2Value v = _d1d2(S[i], K[i], T[i], sigma[i], r);
        out.d1[i] = v.d1;
        out.d2[i] = v.d2;
        out.bad[i] = v.bad;
    }
    return out;
}

double bs_gamma(double S, double K, double T, double sigma, double r) {
    if (masked(K, T, sigma)) return 0.0;
    const double sq = sigma * std::sqrt(T);
    const double d1 = (std::log(S / K) + (r + 0.5 * sigma * sigma) * T) / sq;
    // Gamma is the same for calls and puts, so there is no kind argument. With S = K = 100, T = 1,
    // r = 0 and sigma = 0.2 it is 0.39695 / 20, about 0.0198.
    return _norm_pdf(d1) / (S * sq);
}

std::vector<double> bs_gamma(Elems S, Elems K, Elems T, Elems sigma, double r) {
    return each(S, K, T, sigma, [r](std::size_t, double s, double k, double t, double v) {
        return bs_gamma(s, k, t, v, r);
    });
}

double bs_delta(double S, double K, double T, double sigma, std::string_view kind, double r) {
    const D1D2Value d = _d1d2(S, K, T, sigma, r);
    if (d.bad) return 0.0;
    const double cdf = common::norm_cdf(d.d1);
    // Any kind other than "call" is treated as a put: a call delta of 0.54 corresponds to a put
    // delta of -0.46.
    return kind == "call" ? cdf : cdf - 1.0;
}

std::vector<double> bs_delta(Elems S, Elems K, Elems T, Elems sigma, std::string_view kind,
                             double r) {
    return each(S, K, T, sigma, [&](std::size_t, double s, double k, double t, double v) {
        return bs_delta(s, k, t, v, kind, r);
    });
}

std::vector<double> bs_delta(Elems S, Elems K, Elems T, Elems sigma,
                             std::span<const std::string> kind, double r) {
    std::size_t n = detail::combined_size(S, K, T, sigma);
    const bool any_array = S.is_array() || K.is_array() || T.is_array() || sigma.is_array();
    // A single kind applies to every element. Several kinds must match the element count, unless
    // all four numeric arguments are scalars.
    if (kind.empty() || (kind.size() != 1 && any_array && kind.size() != n))
        throw std::invalid_argument("bs_delta: " + std::to_string(kind.size()) +
                                    " kinds for " + std::to_string(n) + " elements");
    // With scalars alone the kinds set the length: one option priced with {"call", "put"} gives
    // two deltas.
    if (!any_array) n = kind.size();
    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = bs_delta(S[i], K[i], T[i], sigma[i], kind.size() == 1 ? kind[0] : kind[i], r);
    return out;
}

double bs_vanna(double S, double K, double T, double sigma, double r) {
    const D1D2Value d = _d1d2(S, K, T, sigma, r);
    if (d.bad) return 0.0;
    // The change of delta per 1.00 of volatility, equal for calls and puts. With d1 = 0.1, d2 =
    // -0.1 and sigma = 0.2 it is about 0.198.
    return -_norm_pdf(d.d1) * d.d2 / sigma;
}

std::vector<double> bs_vanna(Elems S, Elems K, Elems T, Elems sigma, double r) {
    return each(S, K, T, sigma, [r](std::size_t, double s, double k, double t, double v) {
        return bs_vanna(s, k, t, v, r);
    });
}

double bs_charm(double S, double K, double T, double sigma, double r) {
    const D1D2Value d = _d1d2(S, K, T, sigma, r);
    if (d.bad) return 0.0;
    const double sq = sigma * std::sqrt(T);
    // The calendar-time rate of change of delta, negated: +d(delta)/dT.
    const double decay = -_norm_pdf(d.d1) * (2.0 * r * T - d.d2 * sq) / (2.0 * T * sq);
    // The fraction in decay is the derivative of d1 with respect to T, so the result is per unit
    // of T and the same for calls and puts. With r = 0, T = 1, sq = 0.2 and d2 = -0.1 it is
    // 0.39695 * 0.02 / 0.4, about 0.0198.
    return -decay;
}

std::vector<double> bs_charm(Elems S, Elems K, Elems T, Elems sigma, double r) {
    return each(S, K, T, sigma, [r](std::size_t, double s, double k, double t, double v) {
        return bs_charm(s, k, t, v, r);
    });
}

double bs_price(double S, double K, double T, double sigma, std::string_view kind, double r) {
    // An expired option gives 0 here, not its intrinsic value.
    if (T <= 0.0 || sigma <= 0.0 || K <= 0.0) return 0.0;
    const double sq = sigma * std::sqrt(T);
    const double d1 = (std::log(S / K) + (r + 0.5 * sigma * sigma) * T) / sq;
    const double d2 = d1 - sq;
    const double kd = K * std::exp(-r * T);
    if (kind == "call") return S * common::norm_cdf(d1) - kd * common::norm_cdf(d2);
    return kd * common::norm_cdf(-d2) - S * common::norm_cdf(-d1);
}

// ---- Implied volatility -----------------------------------------------------------------------

std::vector<double> _bs_price_vec(Elems S, std::span<const double> K, std::span<const double> T,
                                  std::span<const double> sigma,
                                  std::span<const std::uint8_t> is_call,
                                  std::span<const double> disc, double r) {
    // The strikes set the length. Only S may be a single value shared by all elements.
    const std::size_t n = K.size();
    if (T.size() != n || sigma.size() != n || is_call.size() != n || disc.size() != n ||
        (S.is_array() && S.size() != n))
        throw std::invalid_argument("_bs_price_vec: arguments differ in length");
    std::vector<double> s(n), lnSK(n), sqT(n), Kd(n), sgn(n), out(n);
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = S[i];
        lnSK[i] = std::log(s[i] / K[i]);
        sqT[i] = std::sqrt(T[i]);
        // The discount factors come from the caller, while r still enters d1, so disc must have
        // been computed with the same rate.
        Kd[i] = K[i] * disc[i];
        sgn[i] = is_call[i] ? 1.0 : -1.0;
    }
    // The null pointers stand for price, lo and hi, which price_pass does not touch.
    const SolveBlock b{s.data(), lnSK.data(), T.data(), sqT.data(), Kd.data(), sgn.data(),
                       nullptr, nullptr, nullptr};
    price_pass(b, sigma.data(), out.data(), n, r);
    return out;
}

std::vector<double> implied_vol_vec(std::span<const double> price, Elems S,
                                    std::span<const double> K, std::span<const double> T,
                                    std::span<const std::uint8_t> is_call, double r, double lo,
                                    double hi, int iters) {
    const std::size_t n = price.size();
    if (K.size() != n || T.size() != n || is_call.size() != n || (S.is_array() && S.size() != n))
        throw std::invalid_argument("implied_vol_vec: arguments differ in length");

    std::vector<double> s(n), lnSK(n), sqT(n), Kd(n), sgn(n), lo_a(n, lo), hi_a(n, hi);
    std::vector<double> p_lo(n), p_hi(n);
    std::vector<std::uint8_t> solvable(n);
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = S[i];
        lnSK[i] = std::log(s[i] / K[i]);
        sqT[i] = std::sqrt(T[i]);
        Kd[i] = K[i] * std::exp(-r * T[i]);
        sgn[i] = is_call[i] ? 1.0 : -1.0;
    }
    SolveBlock all{s.data(), lnSK.data(), T.data(), sqT.data(), Kd.data(), sgn.data(),
                   price.data(), lo_a.data(), hi_a.data()};
    // Pricing both ends of the bracket first shows which quotes have a solution between them.
    price_pass(all, lo_a.data(), p_lo.data(), n, r);
    price_pass(all, hi_a.data(), p_hi.data(), n, r);
    for (std::size_t i = 0; i < n; ++i) {
        const double intr = is_call[i] ? std::max(0.0, s[i] - Kd[i]) : std::max(0.0, Kd[i] - s[i]);
        // The price must lie strictly between the two end prices and above intrinsic value: with S
        // = 100 and Kd = 95 a call needs more than 5.0001. A NaN price fails every comparison.
        // Unsolvable elements still go through the bisection and are blanked at the end.
        solvable[i] = price[i] > p_lo[i] && price[i] < p_hi[i] && T[i] > 0.0 && K[i] > 0.0 &&
                      price[i] > intr + kIntrinsicMargin;
    }

    std::vector<double> R(n);
    std::vector<std::size_t> exact;
    for (std::size_t i = 0; i < n; ++i) {
        R[i] = s[i] / Kd[i];
        // The sum is ln(S / Kd). At the limit R is e^600, about 3.8e260, still within a double's
        // range. The negated test also sends NaN to the exact list.
        if (!(std::fabs(lnSK[i] + r * T[i]) <= kSharedExpLimit)) exact.push_back(i);
    }
    // Blocks small enough that a block's working arrays stay in the first-level cache while it
    // takes all its steps.
    constexpr std::size_t kBlock = 256;
    for (std::size_t b0 = 0; b0 < n; b0 += kBlock) {
        // The last block may be shorter: 600 elements are taken as 256, 256 and 88.
        const std::size_t len = std::min(kBlock, n - b0);
        bisect_shared(s.data() + b0, lnSK.data() + b0, T.data() + b0, sqT.data() + b0,
                      Kd.data() + b0, R.data() + b0, sgn.data() + b0, price.data() + b0,
                      lo_a.data() + b0, hi_a.data() + b0, len, iters, r);
    }
    // The rare far-from-the-money elements again, with both exps.
    for (const std::size_t i : exact) {
        // The shared pass has already moved these brackets, perhaps wrongly, so they must be reset
        // before the exact steps.
        lo_a[i] = lo;
        hi_a[i] = hi;
        bisect_exact(all, i, iters, r);
    }

    std::vector<double> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double sigma = 0.5 * (lo_a[i] + hi_a[i]);
        // A result resting on either end of the bracket is reported as NaN, like an unsolvable
        // quote.
        out[i] = (solvable[i] && sigma > lo && sigma < hi) ? sigma : kNaN;
    }
    return out;
}

std::optional<double> bs_iv(double price, double S, double K, double T, std::string_view kind,
                            double r) {
    if (price <= 0.0 || T <= 0.0 || K <= 0.0) return std::nullopt;
    const double kd = K * std::exp(-r * T);
    const double intr = kind == "call" ? std::max(0.0, S - kd) : std::max(0.0, kd - S);
    // Also refuses a NaN quote: the comparison below is false for it.
    if (!(price > intr + kIntrinsicMargin)) return std::nullopt;

    // Newton's method is tried first, for at most 20 steps. Leaving the loop without a return
    // falls through to the bisection, which starts afresh from its own bracket.
    double sig = 0.3;
    for (int step = 0; step < 20; ++step) {
        const double d1 = (std::log(S / K) + (r + 0.5 * sig * sig) * T) / (sig * std::sqrt(T));
        const double vega = S * _norm_pdf(d1) * std::sqrt(T);
        // With almost no vega the division below would throw the estimate far away.
        if (vega < 1e-10) break;
        const double diff = bs_price(S, K, T, sig, kind, r) - price;
        if (std::fabs(diff) < 0.0001) {
            // A converged volatility outside the range that bisection covers is refused, so both
            // routes return values within the same limits.
            if (sig >= 0.005 && sig <= 5.0) return sig;
            return std::nullopt;
        }
        // For S = K = 100, T = 1, r = 0 and a price of 7.966, the first step has a difference of
        // 3.958 and a vega of 39.45, moving 0.3 to about 0.1997.
        sig = sig - diff / vega;
        // The negated range test also stops on a NaN estimate.
        if (!(sig > 0.001 && sig < 6.0)) break;
    }

    double lo = 0.005;
    double hi = 5.0;
    // Bisection needs the price strictly between the two end prices; otherwise it would merely
    // close in on one end.
    if (!(bs_price(S, K, T, lo, kind, r) < price && price < bs_price(S, K, T, hi, kind, r)))
        return std::nullopt;
    // Sixty halvings shrink the width of 4.995 to below the spacing of doubles in this range, so
    // no convergence test is needed.
    for (int step = 0; step < 60; ++step) {
        const double mid = 0.5 * (lo + hi);
        if (bs_price(S, K, T, mid, kind, r) < price)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

}  // namespace gex

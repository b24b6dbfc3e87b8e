/*
 * Prices European options in closed form and inverts that price for volatility by bisection, which
 * works because the price rises with sigma. The inversion calls the pricer for each probe, so both
 * rest on the same rate and time conventions.
 */
#include "tools/bridge_sim/pricer.h"

#include <cmath>
#include <limits>

#include "common/numeric.h"

namespace bridge_sim {

double bs_price(double S, double K, double T, double sigma, bool is_call, double r) {
    // Negated comparisons make a NaN input return 0.0 too, instead of spreading through the
    // formula.
    if (!(T > 0.0) || !(sigma > 0.0) || !(K > 0.0) || !(S > 0.0)) return 0.0;
    const double sq = sigma * std::sqrt(T);
    const double d1 = (std::log(S / K) + (r + 0.5 * sigma * sigma) * T) / sq;
    const double d2 = d1 - sq;
    const double disc = std::exp(-r * T);
    if (is_call) return S * common::norm_cdf(d1) - K * disc * common::norm_cdf(d2);
    return K * disc * common::norm_cdf(-d2) - S * common::norm_cdf(-d1);
}

double implied_vol(double price, double S, double K, double T, bool is_call, double r, double lo,
                   double hi) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!(price > 0.0) || !(T > 0.0) || !(K > 0.0)) return nan;
    double plo = bs_price(S, K, T, lo, is_call, r);
    const double phi = bs_price(S, K, T, hi, is_call, r);
    if (!(price > plo) || !(price < phi)) return nan;
    // Eighty halvings shrink the default band of about 5 far below double resolution, so no
    // tolerance test is needed.
    for (int i = 0; i < 80; ++i) {
        const double mid = 0.5 * (lo + hi);
        const double pm = bs_price(S, K, T, mid, is_call, r);
        if (pm < price) {
            lo = mid;
            plo = pm;
        } else {
            hi = mid;
        }
    }
    return 0.5 * (lo + hi);
}

}  // namespace bridge_sim

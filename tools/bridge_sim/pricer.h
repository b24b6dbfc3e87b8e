#pragma once
// Black-Scholes on the future as the underlying, the way the desks read the chain back: no
// dividends, the rate RATE, T = max(days to expiry, 0.5) / 365 counted in local calendar days.
// Quoting with the same conventions makes every quote's mid solve back to the smile's volatility.

namespace bridge_sim {

inline constexpr double RATE = 0.043;  // annual, continuously compounded

// Price of one option; intrinsic-free 0.0 for a non-positive T, sigma or K.
double bs_price(double S, double K, double T, double sigma, bool is_call, double r = RATE);

// Volatility whose price equals `price`, by bisection on [lo, hi]; NaN when the price lies
// outside the prices of the band's ends (at or below the discounted intrinsic value, say).
double implied_vol(double price, double S, double K, double T, bool is_call, double r = RATE,
                   double lo = 0.005, double hi = 5.0);

// Years to expiry for a whole number of calendar days.
inline double year_fraction(int days_to_expiry) {
    return (days_to_expiry < 0.5 ? 0.5 : static_cast<double>(days_to_expiry)) / 365.0;
}

}  // namespace bridge_sim

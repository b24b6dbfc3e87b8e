#pragma once
// At-the-money volatility, wing skew and term slope of one option chain table.
#include <optional>
#include <span>
#include <string>

#include "gamma/gex.h"

namespace gex_glowmap {

// The columns of a chain table these features read, row by row (kind "call" or "put"; iv an
// annualised decimal, NaN where missing; T in years). Row order decides ties.
struct ChainView {
    std::span<const double> strike;
    std::span<const std::string> kind;
    std::span<const double> iv;
    std::span<const double> T;
};

struct IvFeatures {
    std::optional<double> atm_iv;  // mean iv of the 8 rows nearest spot, every expiry and kind
    double skew_raw = 0.0;         // (put_iv - call_iv) / atm_iv
    std::optional<double> put_iv;  // the put nearest 0.95 spot
    std::optional<double> call_iv; // the call nearest 1.05 spot
};

struct TermFeatures {
    double front_iv;    // ATM iv of the smallest T (6 rows nearest spot)
    double back_iv;     // the same for the largest T
    double term_slope;  // front - back: above 0 backwardation
};

// Never throw. A chain without calls or puts, or without a positive atm_iv, gives atm_iv (when
// positive) and skew_raw 0; a malformed table or a spot that is not a number gives no atm_iv.
IvFeatures iv_features(double spot, const ChainView& dfc);
// nullopt with fewer than two expiries, a front or back value not above 0, or on failure.
std::optional<TermFeatures> term_features(double spot, const ChainView& dfc);

// The same on the gamma engine's chain table.
ChainView chain_view(const gex::OptionChainTable& t);
inline IvFeatures iv_features(double spot, const gex::OptionChainTable& dfc) {
    return iv_features(spot, chain_view(dfc));
}
inline std::optional<TermFeatures> term_features(double spot, const gex::OptionChainTable& dfc) {
    return term_features(spot, chain_view(dfc));
}

}  // namespace gex_glowmap

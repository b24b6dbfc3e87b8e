#pragma once
// The liquidity layer's quarter-point bin, shared by the book intake and the traded-through check
// so that their keys compare exactly.
#include <cmath>

namespace gex_glowmap::book {

inline constexpr double LIQ_BIN = 0.25;

// price x 4 rounded to the nearest integer, an exact half to the even one, then / 4. Relies on the
// default rounding mode (to nearest), which nothing in the process changes.
inline double price_bin(double price) { return std::nearbyint(price * 4.0) / 4.0; }

}  // namespace gex_glowmap::book

#pragma once
// The number texts desk 2's rows are written with: plain fixed numbers with a dash for a missing
// one, and dollar amounts in millions that switch to billions.
#include <optional>
#include <string>
#include <string_view>

#include "common/json.h"

namespace tarsel2_panels {

inline constexpr const char* DASH_TEXT = "—";

// x in fixed point with nd decimals (ties to even, "-0.0" kept, no grouping; NaN "nan", the
// infinities "inf"/"-inf"); dash when x is absent or nd is outside 0..60.
std::string _f(std::optional<double> x, int nd = 1, std::string_view dash = DASH_TEXT);
// A decimal number text (blanks around it and a leading "+" allowed); dash for any other text.
std::string _f(std::string_view text, int nd = 1, std::string_view dash = DASH_TEXT);
inline std::string _f(const char* text, int nd = 1, std::string_view dash = DASH_TEXT) {
    return _f(std::string_view(text), nd, dash);
}
// A value of the trust file: a number, or a number as text; dash for null and everything else.
std::string _f(const common::JsonValue& x, int nd = 1, std::string_view dash = DASH_TEXT);

// An amount in millions of dollars: "+350$M"; from 1000 in magnitude (tested before rounding)
// billions with one decimal, "+1.2$B"; "—" when absent.
std::string _musd(std::optional<double> x);

// A distance in points as a rule's text reads it: 6 -> "6", 1.25 -> "1.25".
std::string points_text(double pts);

}  // namespace tarsel2_panels

/*
 * Turns numbers, number texts and JSON values into the short texts the rows show. The text and
 * JSON overloads only reduce their input to an optional double, so the dash for an absent value
 * and the check on nd are settled in the first _f.
 */
#include "desk2_panels/format/numbers.h"

#include <fmt/format.h>

#include <cmath>

#include "common/format.h"

namespace tarsel2_panels {

namespace {

// snprintf's precision is bounded in common/format; beyond it a request is not a valid one.
constexpr int kMaxDecimals = 60;

}  // namespace

std::string _f(std::optional<double> x, int nd, std::string_view dash) {
    if (!x || nd < 0 || nd > kMaxDecimals) return std::string(dash);
    return common::shown_fixed(*x, {nd, false, false});
}

std::string _f(std::string_view text, int nd, std::string_view dash) {
    std::string_view t = common::trim(text);
    // A sign then another sign ("+-1") is no number.
    if (!t.empty() && t.front() == '+' && (t.size() == 1 || t[1] != '-')) t.remove_prefix(1);
    const std::optional<double> v = common::read_decimal(t);
    if (!v) return std::string(dash);
    return _f(v, nd, dash);
}

std::string _f(const common::JsonValue& x, int nd, std::string_view dash) {
    // Null, booleans, arrays and objects match neither test and end as the dash.
    if (x.IsNumber()) return _f(std::optional<double>(x.GetDouble()), nd, dash);
    if (x.IsString()) return _f(std::string_view(x.GetString(), x.GetStringLength()), nd, dash);
    return std::string(dash);
}

std::string _musd(std::optional<double> x) {
    if (!x) return DASH_TEXT;
    // 999.7 stays in millions and shows "+1000$M"; -1250 becomes -1.25 and shows "-1.2$B", the tie
    // going to the even digit.
    if (std::fabs(*x) >= 1000.0) return common::shown_fixed(*x / 1000.0, {1, true, false}) + "$B";
    return common::shown_fixed(*x, {0, true, false}) + "$M";
}

std::string points_text(double pts) { return fmt::format("{}", pts); }

}  // namespace tarsel2_panels

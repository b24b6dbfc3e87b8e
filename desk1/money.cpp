/*
 * Shortens dollar amounts for labels and builds the two 256-entry colour tables. Both tables go
 * through one sampling routine, called once per channel with a small accessor, so three- and
 * four-channel stops share the same interpolation. No state is kept: each call to a table builder
 * computes the whole table again.
 */
#include "desk1/money.h"

#include <cmath>
#include <cstddef>

#include "common/format.h"
#include "desk1/settings.h"

namespace gex_glowmap {

std::string fmt_money(double x) {
    const double a = std::fabs(x);
    const common::FixedFormat one{1, false, false};
    const common::FixedFormat none{0, false, false};
    // NaN fails each of these tests and so reaches the last return.
    if (a >= 1e9) return "$" + common::format_fixed(x / 1e9, one) + "B";
    if (a >= 1e6) return "$" + common::format_fixed(x / 1e6, none) + "M";
    if (a >= 1e3) return "$" + common::format_fixed(x / 1e3, none) + "K";
    return "$" + common::format_fixed(x, none);
}

namespace {

// One channel at position x over the stops, truncated toward zero.
template <class Stops, class Channel>
std::uint8_t sample(const Stops& stops, double x, Channel channel) {
    // The stops must be non-empty and rise in position.
    const std::size_t n = stops.size();
    if (x >= stops[n - 1].pos) return channel(stops[n - 1]);
    if (x <= stops[0].pos) return channel(stops[0]);
    // x now lies strictly between the end stops, so a bracket exists and i + 1 stays in range. Two
    // stops at one position never match the half-open test, so the division below never sees a
    // zero width.
    std::size_t i = 0;
    while (i + 1 < n && !(stops[i].pos <= x && x < stops[i + 1].pos)) ++i;
    const double c0 = channel(stops[i]);
    const double c1 = channel(stops[i + 1]);
    const double v = c0 + (c1 - c0) * (x - stops[i].pos) / (stops[i + 1].pos - stops[i].pos);
    return static_cast<std::uint8_t>(std::trunc(v));
}

}  // namespace

std::vector<Rgb> heat_lut() {
    std::vector<Rgb> out(256);
    for (int k = 0; k < 256; ++k) {
        const double x = k / 255.0;
        out[k] = {sample(HEAT_STOPS, x, [](const ColorStop3& s) { return s.r; }),
                  sample(HEAT_STOPS, x, [](const ColorStop3& s) { return s.g; }),
                  sample(HEAT_STOPS, x, [](const ColorStop3& s) { return s.b; })};
    }
    return out;
}

std::vector<Rgba> liq_lut() {
    std::vector<Rgba> out(256);
    for (int k = 0; k < 256; ++k) {
        const double x = k / 255.0;
        out[k] = {sample(LIQ_STOPS, x, [](const ColorStop4& s) { return s.r; }),
                  sample(LIQ_STOPS, x, [](const ColorStop4& s) { return s.g; }),
                  sample(LIQ_STOPS, x, [](const ColorStop4& s) { return s.b; }),
                  sample(LIQ_STOPS, x, [](const ColorStop4& s) { return s.a; })};
    }
    return out;
}

}  // namespace gex_glowmap

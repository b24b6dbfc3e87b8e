#pragma once
// The money formatter of wall labels, footer and crosshair, and the two heat colour tables.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gex_glowmap {

// "$1.2B" (billions, one decimal), "$12M", "$45K", "$950": the magnitude picks the unit, the
// signed value is printed ("$-2.5B"), rounding after the unit test and ties to even ("$1000K").
// NaN prints "$nan", infinities "$infB" / "$-infB".
std::string fmt_money(double x);

using Rgb = std::array<std::uint8_t, 3>;
using Rgba = std::array<std::uint8_t, 4>;

// 256 rows, row k for position k/255, channels interpolated linearly between the stops and
// truncated toward zero.
std::vector<Rgb> heat_lut();   // from HEAT_STOPS, opaque
std::vector<Rgba> liq_lut();   // from LIQ_STOPS, translucent

}  // namespace gex_glowmap

#pragma once
// The strip's longest form, reserved from the start so the strip keeps one height at the
// window's width while the desk runs and the chart under it stays put.
#include <string>

class QLabel;

namespace gex_glowmap {
class Glowmap;
}

namespace tarsel_panels {

// Every segment at its widest: the price part as the window writes it, then gamma, opening type,
// market regime, expected move, VRP, skew, bias, dealers, calendar, news and the clock.
std::string strip_longest(const gex_glowmap::Glowmap& win);
// Reserves it on the strip's label.
void reserve_strip_form(const gex_glowmap::Glowmap& win, QLabel& strip);

}  // namespace tarsel_panels

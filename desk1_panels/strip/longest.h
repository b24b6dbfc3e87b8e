#pragma once
// The longest forms of the strip and THE READ, reserved from the start so the two lines keep one
// height at the window's width while the desk runs and the chart under them stays put.
#include <string>

class QLabel;

namespace gex_glowmap {
class Glowmap;
}

namespace tarsel_panels {

// Every segment at its widest: the price part as the window writes it, then gamma, opening type,
// market regime, expected move, VRP, skew, bias, dealers, calendar, news and the clock.
std::string strip_longest(const gex_glowmap::Glowmap& win);
// Every sentence THE READ can hold at once, each in its longest wording.
std::string read_longest();
// Reserves both forms on the two labels.
void reserve_strip_forms(const gex_glowmap::Glowmap& win, QLabel& strip, QLabel& read);

}  // namespace tarsel_panels

#pragma once
// The strip's longest form and THE READ's lines, reserved from the start so both keep one height
// at the window's width while the desk runs and the chart under them stays put.
#include <string>

class QLabel;

namespace gex_glowmap {
struct GlowmapSeams;
}

namespace tarsel_panels {

// Every segment a session shows at its widest: the price part as the window writes it, then
// gamma, opening type, market regime, expected move, VRP, skew, bias, dealers and the clock. The
// seldom warnings (calendar, news, the ledger's chip) are not in it.
std::string strip_longest(const gex_glowmap::GlowmapSeams& seams);
// Reserves it on the strip's label.
void reserve_strip_form(const gex_glowmap::GlowmapSeams& seams, QLabel& strip);

// THE READ's height at every width: every sentence at once takes twice this at the default
// width, its first four (gamma, range used, tape against options, the live lean) in their usual
// wordings fit. Later sentences that would need more are left out whole.
inline constexpr int READ_MAX_LINES = 6;
void reserve_read_lines(QLabel& read);

}  // namespace tarsel_panels

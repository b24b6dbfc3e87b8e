#pragma once
// The strip's longest form and THE READ's lines, reserved from the start so both keep one height
// at the window's width while the desk runs and the chart under them stays put.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace gex_glowmap {
struct GlowmapSeams;
}

namespace tarsel_panels {

// The strip's parts in one line that wraps between parts only, but the part at `hint_at` (the
// gamma hint) is joined to its head by a plain space: a narrow strip moves the hint alone to the
// next line, not the whole gamma segment, and leaves no line with the price alone.
std::string join_strip(const std::vector<std::string>& parts, std::optional<std::size_t> hint_at);

// Every segment a normal session shows, at its widest: the price part as the window writes it,
// then gamma with its percentile, opening type, market regime, expected move, VRP, a stretched
// skew, bias, dealers and the clock. What a session seldom shows (an extreme percentile, the
// calendar, news and ledger warnings) is not in it: it takes its line once when it shows.
std::string strip_longest(const gex_glowmap::GlowmapSeams& seams);
// Reserves it on the strip's label.
void reserve_strip_form(const gex_glowmap::GlowmapSeams& seams, QLabel& strip);

// THE READ's height at every width: four lines at the desk's own width, three at 1920, what its
// usual sentences (gamma, range used, the live lean and one more) fill. Later sentences that
// would need more are left out whole.
inline constexpr const char* READ_USUAL_SENTENCE =
    "The tape is moving more than options expected (VRP 1.31) \xE2\x80\x94 breakouts are real, careful fading.";
void reserve_read_lines(QLabel& read);

}  // namespace tarsel_panels

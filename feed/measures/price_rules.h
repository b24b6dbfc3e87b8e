#pragma once
// The price and book rules both desks apply to what the bridge client hands them: a polled or
// pushed price far from the last believed one is a bad print, and a book whose best bid meets or
// passes its best ask is flagged.
#include <string>

#include "feed/measures/market_records.h"

namespace bridge_feed {

inline constexpr double BAD_PRINT_FRAC = 0.004;  // farthest believable move from the reference
inline constexpr int ESCAPE_REJECTS = 40;         // refused prices in a row that make a new level

// A price is bad when it is not positive, or when it lies more than BAD_PRINT_FRAC from a
// positive reference.
bool bad_print(double px, double ref);

// Whether px is taken against ref. A bad print is refused and counted in rejects; the
// ESCAPE_REJECTS-th refusal in a row of a positive price is taken, so a real gap is not shut
// out for ever. A taken price sets rejects back to 0.
bool take_price(double px, double ref, int& rejects);

// "LOCKED" when the best bid equals the best ask, "CROSSED" when it is above it, else "".
std::string book_flag(const BookSide& bids, const BookSide& asks);
inline std::string book_flag(const BookLadder& dom) { return dom.crossed ? "CROSSED" : book_flag(dom.bids, dom.asks); }

}  // namespace bridge_feed

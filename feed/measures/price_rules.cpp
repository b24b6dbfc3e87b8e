/*
 * Judges a price against a reference and a book by its two best levels; the run of refusals lives
 * in the caller's counter, so each price stream needs its own.
 */
#include "feed/measures/price_rules.h"

#include <cmath>

namespace bridge_feed {

bool bad_print(double px, double ref) {
    // Negated so that NaN is refused too.
    if (!(px > 0.0)) return true;
    return ref > 0.0 && std::fabs(px - ref) / ref > BAD_PRINT_FRAC;
}

bool take_price(double px, double ref, int& rejects) {
    if (bad_print(px, ref)) {
        ++rejects;
        if (rejects < ESCAPE_REJECTS || !(px > 0.0)) return false;
    }
    rejects = 0;
    return true;
}

std::string book_flag(const BookSide& bids, const BookSide& asks) {
    if (bids.empty() || asks.empty()) return {};
    // Both sides must come best level first.
    const double bid = bids.front().price, ask = asks.front().price;
    if (bid == ask) return "LOCKED";
    if (bid > ask) return "CROSSED";
    return {};
}

}  // namespace bridge_feed

// Customer side of an option print for the hedging-pressure sums.
#include "feed/measures/measures.h"

namespace bridge_feed::measures {

int customer_side(const OptionPrint& p) {
    // Without a two-sided quote the print counts as a customer buy.
    if (!(p.bid > 0.0 && p.ask > 0.0)) return 1;
    const double mid = 0.5 * (p.bid + p.ask);
    return p.px >= mid ? 1 : -1;
}

}  // namespace bridge_feed::measures

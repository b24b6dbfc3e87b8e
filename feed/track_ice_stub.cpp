// Placeholder of the iceberg tracker until the feed-derived measures provide it: with no price
// it changes nothing, and so far it changes nothing at all.
#include "feed/bridge_feed.h"

namespace bridge_feed {

void Client::_track_ice(const PriceMap<double>& book, std::optional<double> px, std::string_view side) {
    (void)book;
    (void)side;
    if (!px) return;
}

}  // namespace bridge_feed

/*
 * Decides whether the feed is live and remembers when it stopped being so.
 */
#include "deskkit/feed_stale.h"

#include <cmath>

#include "common/clock.h"

namespace deskkit {

bool feed_live(bool connected, std::optional<double> book_age) {
    return connected && book_age && std::isfinite(*book_age) && *book_age < LIVE_BOOK_S;
}

bool StaleSince::update(bool live, std::optional<double> book_age, double now) {
    if (live) {
        since.reset();
        return false;
    }
    // At now 100, an age of 12 gives 88; an unknown or negative age keeps the moment already
    // stored.
    if (book_age && std::isfinite(*book_age) && *book_age >= 0.0)
        since = now - *book_age;
    else if (!since)
        since = now;
    return true;
}

std::string StaleSince::lead() const {
    if (!since) return {};
    return "feed stale since " + common::local_hms(*since) + " \xE2\x80\x94 readings held";
}

}  // namespace deskkit

#pragma once
// The one rule both desks use to call their feed stale, and the words that lead their read line
// while it is: readings computed from a feed that stopped are held, not live.
#include <optional>
#include <string>

namespace deskkit {

// A book older than this (or none at all) is no live feed.
inline constexpr double LIVE_BOOK_S = 8.0;

// Live: connected and a book younger than LIVE_BOOK_S. Only a missing age counts as stale
// without a number: 0.0 is the freshest book there is.
bool feed_live(bool connected, std::optional<double> book_age);

// When the feed went stale, for as long as it stays so.
struct StaleSince {
    std::optional<double> since;  // epoch seconds; none while live

    // Follows the rule at now: the book's last update (now - age) when its age is known, else
    // the first moment seen stale. Returns whether the feed is stale.
    bool update(bool live, std::optional<double> book_age, double now);
    // "feed stale since HH:MM:SS — readings held" (machine-local time); "" while live.
    std::string lead() const;
};

}  // namespace deskkit

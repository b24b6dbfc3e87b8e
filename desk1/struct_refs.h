#pragma once
// Session reference levels of the futures market from one-minute bar history, on Eastern
// wall-clock time.
#include <optional>
#include <span>

#include "common/eastern.h"
#include "feed/bridge_feed.h"

namespace gex_glowmap {

// One one-minute bar [t open epoch s, o, h, l, c, v] as the bridge client hands it.
using TimedBar = bridge_feed::TimedBar;

struct SessionLevels {
    std::optional<double> pdh;     // prior regular session (09:30-15:59, >= 60 bars) high
    std::optional<double> pdl;     // its low
    std::optional<double> settle;  // its last close
    std::optional<double> onh;     // overnight high since the latest 18:00 reopen (>= 10 bars)
    std::optional<double> onl;     // overnight low
    std::optional<double> wk_open; // open of the first bar from the week's Sunday 18:00
    bool empty() const { return !pdh && !pdl && !settle && !onh && !onl && !wk_open; }
};

// Empty when rows are empty or the zone is unavailable. Throws std::invalid_argument on a bar
// time that is not a finite epoch within the calendar's range. The one-argument form uses the
// process zone ET().
SessionLevels struct_refs(std::span<const TimedBar> rows,
                          const std::optional<common::TimeZone>& et);
SessionLevels struct_refs(std::span<const TimedBar> rows);

}  // namespace gex_glowmap

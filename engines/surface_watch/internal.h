#pragma once
// Helpers the surface readers share.
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/eastern.h"

namespace surface_watch::detail {

// The calendar date in the first ten characters ("YYYY-MM-DD") as days since 1970-01-01;
// nullopt when they are no valid date.
std::optional<std::int64_t> date10_days(std::string_view text);

inline std::int64_t day_number(const common::WallTime& w) { return common::days_from_civil(w.date); }

// (hour, minute) within [from, to) compared as pairs.
inline bool in_window(const common::WallTime& w, int from_h, int from_m, int to_h, int to_m) {
    const int hm = w.hour * 60 + w.minute;
    return hm >= from_h * 60 + from_m && hm < to_h * 60 + to_m;
}
// Regular hours: 09:30 up to, not including, 16:00.
inline bool regular_hours(const common::WallTime& w) { return in_window(w, 9, 30, 16, 0); }

}  // namespace surface_watch::detail

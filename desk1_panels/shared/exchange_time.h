#pragma once
// The cash session's clock: New York wall time, whatever zone the machine runs in.
#include <string>

#include "common/eastern.h"

namespace tarsel_panels {

// America/New_York, or fixed UTC-5 when the zone database is missing.
const common::TimeZone& exchange_zone();

// New York wall time of an epoch.
common::WallTime et_wall(double epoch);

// The epoch of hh:mm New York time on the New York date of `now`.
double et_today_at(double now, int hh, int mm);

// The machine-local clock text "HH:MM" of hh:mm New York time on the local date `day`
// ("YYYY-MM-DD"), for matching rows stamped in local time; "" for a malformed day.
std::string local_hm_of_et(const std::string& day, int hh, int mm);

}  // namespace tarsel_panels

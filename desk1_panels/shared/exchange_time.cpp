/*
 * Converts between epochs and New York wall time through one shared zone, built on first use. The
 * day-text helper goes one step further and re-expresses its New York time on the machine's own
 * clock.
 */
#include "desk1_panels/shared/exchange_time.h"

#include <cstdio>

#include "common/clock.h"

namespace tarsel_panels {

const common::TimeZone& exchange_zone() {
    static const common::TimeZone zone =
        common::TimeZone::new_york().value_or(common::TimeZone::fixed(-5 * 3600, "EST"));
    return zone;
}

common::WallTime et_wall(double epoch) { return exchange_zone().wall(epoch); }

double et_today_at(double now, int hh, int mm) { return exchange_zone().epoch_of(et_wall(now).date, hh, mm); }

std::string local_hm_of_et(const std::string& day, int hh, int mm) {
    common::CivilDate d;
    // sscanf stops once the day is read and would accept text after it, so the length is tested as
    // well.
    if (day.size() != 10 || std::sscanf(day.c_str(), "%4d-%2d-%2d", &d.year, &d.month, &d.day) != 3) return "";
    const std::tm t = common::local_time(exchange_zone().epoch_of(d, hh, mm));
    char out[8];
    std::snprintf(out, sizeof out, "%02d:%02d", t.tm_hour % 100, t.tm_min % 100);
    return out;
}

}  // namespace tarsel_panels

/*
 * Converts between epoch seconds and wall time, and numbers futures sessions on top of that. Dates
 * are handled as a day count since 1970-01-01: wall() adds the offset in force to the epoch and
 * splits the sum into date and clock fields, while epoch_of() builds a local second count and
 * takes the offset off. A zone whose zone_ is null uses its stored offset; otherwise the zone
 * database is asked at each conversion. session_id() tries the zone first and keeps a zone-free
 * formula behind it.
 */
#include "common/eastern.h"

#include <date/date.h>
#include <date/tz.h>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

namespace common {

namespace {

std::atomic<bool> g_zone_db_disabled{false};

const date::time_zone* as_zone(const void* p) { return static_cast<const date::time_zone*>(p); }

WallTime fields_of_local(std::int64_t local_whole_s, double frac, int offset) {
    WallTime w;
    std::int64_t days = local_whole_s / 86400;
    std::int64_t rem = local_whole_s % 86400;
    // Division truncates toward zero, so a time before 1970 can leave a negative remainder. Local
    // second -1 gives day 0 and remainder -1, corrected to day -1 and 86399: 1969-12-31 23:59:59.
    if (rem < 0) { rem += 86400; --days; }
    w.date = civil_from_days(days);
    w.hour = static_cast<int>(rem / 3600);
    w.minute = static_cast<int>((rem % 3600) / 60);
    w.second = static_cast<int>(rem % 60);
    w.subsecond = frac;
    w.weekday = weekday_of(w.date);
    w.utc_offset_s = offset;
    return w;
}

}  // namespace

void set_zone_database_disabled(bool disabled) { g_zone_db_disabled = disabled; }

std::optional<TimeZone> TimeZone::new_york() {
    if (g_zone_db_disabled) return std::nullopt;
    // locate_zone throws when the database cannot be loaded or lacks the name; both become
    // nullopt, so the caller chooses the fallback.
    try {
        const date::time_zone* z = date::locate_zone("America/New_York");
        if (z == nullptr) return std::nullopt;
        TimeZone tz;
        tz.zone_ = z;
        tz.name_ = "America/New_York";
        return tz;
    } catch (...) {
        return std::nullopt;
    }
}

TimeZone TimeZone::fixed(int offset_s, std::string name) {
    TimeZone tz;
    tz.offset_s_ = offset_s;
    tz.name_ = std::move(name);
    return tz;
}

// The range test is a negated "inside" test, so a NaN, which fails both comparisons, throws as
// well.
WallTime TimeZone::wall(double epoch) const {
    // Years 1..9999 only: a garbled time must not be a conversion out of range.
    if (!(epoch >= -62135596800.0 && epoch < 253402300800.0))
        throw std::out_of_range("epoch out of range: " + std::to_string(epoch));
    // floor rather than truncation keeps the fraction in [0, 1) before 1970: -0.25 splits into
    // second -1 and 0.75.
    const double whole = std::floor(epoch);
    const double frac = epoch - whole;
    const auto secs = static_cast<std::int64_t>(whole);
    int offset = offset_s_;
    if (zone_ != nullptr) {
        const date::sys_seconds tp{std::chrono::seconds{secs}};
        offset = static_cast<int>(as_zone(zone_)->get_info(tp).offset.count());
    }
    return fields_of_local(secs + offset, frac, offset);
}

double TimeZone::epoch_of(const CivilDate& d, int hour, int minute, int second) const {
    const std::int64_t local = days_from_civil(d) * 86400 + hour * 3600 + minute * 60 + second;
    if (zone_ == nullptr) return static_cast<double>(local - offset_s_);
    const date::local_seconds lt{std::chrono::seconds{local}};
    const auto info = as_zone(zone_)->get_info(lt);
    if (info.result == date::local_info::nonexistent) {
        // The skipped wall time maps to the instant of the change.
        return static_cast<double>(info.first.end.time_since_epoch().count());
    }
    // A repeated wall time has two offsets, and first holds the earlier one: 2024-11-03 01:30 in
    // New York takes -14400 and gives 05:30 UTC.
    return static_cast<double>(local - info.first.offset.count());
}

CivilDate session_date(double epoch, const TimeZone& zone) {
    const WallTime w = zone.wall(epoch);
    return w.hour >= 18 ? add_days(w.date, 1) : w.date;
}

std::int64_t session_id(double epoch, const std::optional<TimeZone>& zone) {
    // Day number of 1970-01-01 when 1 January of year 1 is day 1.
    constexpr std::int64_t kOrdinal1970 = 719163;
    if (zone) {
        // wall() throws outside years 1..9999 and for NaN. A finite epoch beyond those years still
        // gets a number from the formula below, while a NaN throws again there.
        try {
            return days_from_civil(session_date(epoch, *zone)) + kOrdinal1970;
        } catch (...) {
            // the fallback below
        }
    }
    // 79200 s is 22 h, so epoch 79199 gives -1 and 79200 gives 0.
    const double days = std::floor((epoch - 79200.0) / 86400.0);
    // Casting a NaN or an out-of-range value to an integer is undefined.
    if (!(days >= -9.0e18 && days <= 9.0e18))
        throw std::out_of_range("session id of epoch out of range: " + std::to_string(epoch));
    return static_cast<std::int64_t>(days);
}

std::int64_t days_from_civil(const CivilDate& d) {
    const date::year_month_day ymd{date::year{d.year}, date::month{static_cast<unsigned>(d.month)},
                                   date::day{static_cast<unsigned>(d.day)}};
    return date::sys_days{ymd}.time_since_epoch().count();
}

CivilDate civil_from_days(std::int64_t days) {
    const date::year_month_day ymd{date::sys_days{date::days{days}}};
    return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
            static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

CivilDate add_days(const CivilDate& d, int days) { return civil_from_days(days_from_civil(d) + days); }

std::string iso_date(const CivilDate& d) { return fmt::format("{:04d}-{:02d}-{:02d}", d.year, d.month, d.day); }

int weekday_of(const CivilDate& d) {
    // 1970-01-01 was a Thursday (3 with Monday 0).
    const std::int64_t n = days_from_civil(d);
    // The added 7 keeps the sum positive for days before 1970: n = -1 gives (-1 + 7 + 3) % 7 = 2,
    // a Wednesday.
    return static_cast<int>(((n % 7) + 7 + 3) % 7);
}

}  // namespace common

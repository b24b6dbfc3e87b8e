#pragma once
// New York (America/New_York) wall time of epoch seconds, from the system's zone database,
// with fixed-offset zones for the modules that fall back when the database is missing.
#include <cstdint>
#include <optional>
#include <string>

namespace common {

struct CivilDate {
    int year = 1970;
    int month = 1;
    int day = 1;
    bool operator==(const CivilDate&) const = default;
    auto operator<=>(const CivilDate&) const = default;
};

struct WallTime {
    CivilDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    double subsecond = 0.0;  // [0, 1)
    int weekday = 0;         // Monday 0 .. Sunday 6
    int utc_offset_s = 0;    // wall minus UTC
    double seconds_of_day() const { return hour * 3600.0 + minute * 60.0 + second + subsecond; }
};

// A time zone: America/New_York from the database, or a fixed offset from UTC.
class TimeZone {
public:
    // America/New_York; nullopt when the zone database is missing or unreadable (or disabled
    // for tests).
    static std::optional<TimeZone> new_york();
    // A fixed offset (seconds east of UTC, so -18000 is UTC-5) without daylight saving.
    static TimeZone fixed(int offset_s, std::string name);

    WallTime wall(double epoch) const;
    // Epoch of a wall time in this zone; a time skipped by a clock change maps to the change,
    // a repeated one to its first occurrence.
    double epoch_of(const CivilDate& d, int hour = 0, int minute = 0, int second = 0) const;

    bool is_fixed() const { return zone_ == nullptr; }
    const std::string& name() const { return name_; }

private:
    TimeZone() = default;
    const void* zone_ = nullptr;  // date::time_zone*, hidden so callers need not include date/tz
    int offset_s_ = 0;
    std::string name_;
};

// Test seam: while disabled, TimeZone::new_york() behaves as if the database were missing.
void set_zone_database_disabled(bool disabled);

// The trading-day date of an epoch: the zone's date, moved to the next day from 18:00 on
// (Sunday 18:00 opens Monday's session).
CivilDate session_date(double epoch, const TimeZone& zone);

// The futures-session id of an epoch: the day number (1 January of year 1 is day 1) of the
// zone's date of wall time + 6 h, so it changes at 18:00 New York time. Without a zone, or when
// the conversion fails, floor((epoch - 79200) / 86400): whole days since the epoch of the
// instant 22 h earlier, changing at 22:00 UTC. The two numberings are not comparable. Throws
// std::out_of_range for a non-finite epoch or one no 64-bit day number holds.
std::int64_t session_id(double epoch, const std::optional<TimeZone>& zone);

// Days since 1970-01-01 of a civil date, and back.
std::int64_t days_from_civil(const CivilDate& d);
CivilDate civil_from_days(std::int64_t days);
CivilDate add_days(const CivilDate& d, int days);
// "YYYY-MM-DD".
std::string iso_date(const CivilDate& d);
// Monday 0 .. Sunday 6.
int weekday_of(const CivilDate& d);

}  // namespace common

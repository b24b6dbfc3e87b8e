#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <stdexcept>

#include "common/clock.h"
#include "common/eastern.h"
#include "testing/scoped_env.h"

using namespace common;

namespace {

TimeZone ny() {
    auto z = TimeZone::new_york();
    if (!z) throw std::runtime_error("zone database missing");
    return *z;
}

}  // namespace

TEST(Eastern, SessionRollsAtSixPmOnBothClockChangeDays) {
    const TimeZone z = ny();
    struct Row { CivilDate day; int hour, minute, second; double utc_hour_of_1800; CivilDate want; };
    // 2026-03-08: clocks go forward (18:00 EDT = 22:00 UTC); 2026-11-01: back (18:00 EST = 23:00 UTC).
    const Row rows[] = {
        {{2026, 3, 8}, 17, 59, 59, 22, {2026, 3, 8}},
        {{2026, 3, 8}, 18, 0, 0, 22, {2026, 3, 9}},
        {{2026, 11, 1}, 17, 59, 59, 23, {2026, 11, 1}},
        {{2026, 11, 1}, 18, 0, 0, 23, {2026, 11, 2}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(iso_date(r.day) + " " + std::to_string(r.hour) + ":" + std::to_string(r.minute));
        const double e = z.epoch_of(r.day, r.hour, r.minute, r.second);
        EXPECT_EQ(session_date(e, z), r.want);
        const double six = z.epoch_of(r.day, 18);
        EXPECT_EQ(static_cast<long long>(six) % 86400, static_cast<long long>(r.utc_hour_of_1800 * 3600));
    }
    // Sunday evening opens Monday's session.
    const double sunday = z.epoch_of({2026, 12, 20}, 19, 30);
    EXPECT_EQ(session_date(sunday, z), (CivilDate{2026, 12, 21}));
    EXPECT_EQ(z.wall(sunday).weekday, 6);
}

TEST(Eastern, SessionIdChangesAtSixPmNewYorkAndAtTenPmUtcWithoutTheZone) {
    const std::optional<TimeZone> z = ny();
    // Expected ids are the dates' proleptic Gregorian ordinals (1 January of year 1 is 1).
    struct Row { double epoch; std::int64_t want; const char* what; };
    const Row rows[] = {
        {1784152799, 739812, "2026-07-15 17:59:59 EDT"},
        {1784152800, 739813, "2026-07-15 18:00:00 EDT"},
        {1768517999, 739631, "2026-01-15 17:59:59 EST"},
        {1768518000, 739632, "2026-01-15 18:00:00 EST (23:00 UTC)"},
        {1773007199, 739683, "2026-03-08 17:59:59 EDT, spring-forward day"},
        {1773007200, 739684, "2026-03-08 18:00:00 EDT"},
        {1793573999, 739921, "2026-11-01 17:59:59 EST, fall-back day"},
        {1793574000, 739922, "2026-11-01 18:00:00 EST"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(session_id(r.epoch, z), r.want);
    }
    // Without the zone: whole days since 1970 of the instant 22 h earlier, in every season.
    const Row fallback[] = {
        {1768514399, 20467, "2026-01-15 21:59:59 UTC"},
        {1768514400, 20468, "2026-01-15 22:00:00 UTC"},
        {1784152799, 20648, "2026-07-15 21:59:59 UTC"},
        {1784152800, 20649, "2026-07-15 22:00:00 UTC"},
    };
    for (const auto& r : fallback) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(session_id(r.epoch, std::nullopt), r.want);
    }
    // A time the zone cannot convert takes the fallback; one no day number holds is an error.
    EXPECT_EQ(session_id(1e12, z), session_id(1e12, std::nullopt));
    EXPECT_THROW(session_id(std::nan(""), z), std::out_of_range);
    EXPECT_THROW(session_id(1e300, std::nullopt), std::out_of_range);
}

TEST(Eastern, WallTimeAcrossTheSpringGap) {
    const TimeZone z = ny();
    const double before = z.epoch_of({2026, 3, 8}, 1, 59, 59);
    const WallTime w = z.wall(before + 1.25);
    EXPECT_EQ(w.hour, 3);
    EXPECT_EQ(w.minute, 0);
    EXPECT_DOUBLE_EQ(w.subsecond, 0.25);
    EXPECT_EQ(w.utc_offset_s, -4 * 3600);
    // 02:30 does not exist that day; it maps to the change itself.
    EXPECT_EQ(z.epoch_of({2026, 3, 8}, 2, 30), before + 1);
}

TEST(Eastern, FixedFallbackAndDisabledDatabase) {
    set_zone_database_disabled(true);
    EXPECT_FALSE(TimeZone::new_york().has_value());
    set_zone_database_disabled(false);
    EXPECT_TRUE(TimeZone::new_york().has_value());

    // 22:30 UTC in July: 18:30 in New York (next session), 17:30 on a fixed UTC-5 clock.
    const double e = static_cast<double>(days_from_civil({2026, 7, 1})) * 86400 + 22.5 * 3600;
    const TimeZone fixed = TimeZone::fixed(-5 * 3600, "ET~");
    EXPECT_TRUE(fixed.is_fixed());
    EXPECT_EQ(session_date(e, fixed), (CivilDate{2026, 7, 1}));
    EXPECT_EQ(session_date(e, ny()), (CivilDate{2026, 7, 2}));
    EXPECT_EQ(fixed.epoch_of({2026, 7, 1}, 18), e + 0.5 * 3600);
}

TEST(Eastern, CivilDayArithmetic) {
    EXPECT_EQ(days_from_civil({1970, 1, 1}), 0);
    EXPECT_EQ(civil_from_days(days_from_civil({2028, 2, 29})), (CivilDate{2028, 2, 29}));
    EXPECT_EQ(add_days({2026, 12, 31}, 1), (CivilDate{2027, 1, 1}));
    EXPECT_EQ(weekday_of({2026, 12, 21}), 0);  // a Monday
    EXPECT_EQ(iso_date({2026, 3, 8}), "2026-03-08");
}

TEST(Eastern, AGarbledEpochIsAClearErrorNotAWrappedTime) {
    const TimeZone z = ny();
    const TimeZone fixed = TimeZone::fixed(-5 * 3600, "ET~");
    const double inf = INFINITY;
    for (double bad : {static_cast<double>(NAN), inf, -inf, 1e300, -1e300, 253402300800.0}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(z.wall(bad), std::out_of_range);
        EXPECT_THROW(fixed.wall(bad), std::out_of_range);
        EXPECT_THROW(local_stamp(bad), std::out_of_range);
    }
    EXPECT_EQ(z.wall(253402300799.0).date, (CivilDate{9999, 12, 31}));
}

TEST(LocalStamp, ParsesTheStrictFormAsMachineLocalTime) {
    testing_support::pin_local_zone("America/New_York");
    struct Case { const char* text; std::optional<double> epoch; };
    const Case cases[] = {
        {"2026-07-15T09:30:00", 1784122200.0},           // EDT
        {"2026-01-15T09:30:00.123456+00:00", 1768487400.0},  // EST; only 19 characters read
        {"2026-11-01T01:30:00", 1793511000.0},           // repeated hour: the rules pick one
        {"1969-12-31T18:59:59", -1.0},                   // one second before the epoch is valid
        {"2026-07-15 09:30:00", std::nullopt},
        {"2026-07-15T09:30", std::nullopt},
        {"2026-02-29T00:00:00", std::nullopt},
        {"2028-02-29T00:00:00", 1835413200.0},
        {"2026-13-01T00:00:00", std::nullopt},
        {"2026-07-15T24:00:00", std::nullopt},
        {"2026-07-15T09:60:00", std::nullopt},
        {"2026-07-15T09:30:60", std::nullopt},
        {"2026-7-15T09:30:00x", std::nullopt},
        {"+026-07-15T09:30:00", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = parse_local_stamp(c.text);
        if (c.epoch == std::nullopt) {
            EXPECT_FALSE(got.has_value());
        } else {
            ASSERT_TRUE(got.has_value());
            if (std::string_view(c.text).starts_with("2026-11-01T01:30"))
                EXPECT_TRUE(*got == 1793511000.0 || *got == 1793514600.0);
            else
                EXPECT_EQ(*got, *c.epoch);
        }
    }
    // Round trip with the writer.
    EXPECT_EQ(parse_local_stamp(local_stamp(1784194265.0)), 1784194265.0);
}

TEST(LocalStamp, ReadsBackEveryWrittenStampAcrossZoneChanges) {
    // Half-hourly over a year in zones with whole-hour, half-hour and no clock changes: a stamp
    // reads back to its own time, or in a repeated hour to the first time that shows the same text.
    for (const char* tz : {"America/New_York", "Europe/Berlin", "Australia/Lord_Howe", "Asia/Kolkata", "UTC"}) {
        SCOPED_TRACE(tz);
        setenv("TZ", tz, 1);
        tzset();
        int mismatches = 0;
        for (double e = 1767225600.0; e < 1767225600.0 + 366 * 86400.0; e += 1800.0 + 7.0) {
            const std::string text = local_stamp(e);
            const auto back = parse_local_stamp(text);
            if (!back || local_stamp(*back) != text || *back > e) ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
    }
    setenv("TZ", "America/New_York", 1);
    tzset();
    // 02:30 on the spring-forward day does not exist: read with the offset from before the change.
    EXPECT_EQ(parse_local_stamp("2026-03-08T02:30:00"), 1772955000.0);
}

TEST(LocalEpoch, DateAndClockTimeOnTheLocalZone) {
    testing_support::LocalZone zone("America/Los_Angeles");
    EXPECT_EQ(local_epoch(2026, 7, 1, 6, 30), 1782912600.0);            // PDT
    EXPECT_EQ(local_epoch(2026, 3, 8, 6, 30), 1772976600.0);            // the day the clocks go forward
    EXPECT_EQ(*local_epoch(2026, 3, 9, 6, 30) - *local_epoch(2026, 3, 8, 6, 30), 86400.0);
    EXPECT_EQ(*local_epoch(2026, 3, 8, 6, 30) - *local_epoch(2026, 3, 7, 18, 0), 12.5 * 3600 - 3600);
    EXPECT_EQ(local_epoch(2026, 7, 1, 13, 0, 59), 1782936059.0);
    EXPECT_FALSE(local_epoch(2026, 2, 30, 0, 0));
    EXPECT_FALSE(local_epoch(2026, 7, 1, 24, 0));
    EXPECT_FALSE(local_epoch(0, 1, 1, 0, 0));
    EXPECT_FALSE(local_epoch(10000, 1, 1, 0, 0));
}

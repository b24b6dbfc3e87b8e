#pragma once
// Wall and monotonic time, injectable. Times are epoch seconds as double.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace common {

class Clock {
public:
    virtual ~Clock() = default;
    // Wall clock, epoch seconds.
    virtual double now() const = 0;
    // Monotonic seconds from an arbitrary origin; drives intervals and throttles.
    virtual double monotonic() const = 0;
    // Waits; a fake clock advances instead of sleeping.
    virtual void sleep(double seconds) const = 0;
};

class SystemClock final : public Clock {
public:
    double now() const override;
    double monotonic() const override;
    void sleep(double seconds) const override;
};

// The process-wide real clock.
const Clock& system_clock();

// Machine-local broken-down time of an epoch (whole seconds). Throws std::out_of_range outside
// years 1..9999.
std::tm local_time(double epoch);

// Machine-local time of an epoch as "%Y-%m-%dT%H:%M:%S".
std::string local_stamp(double epoch);
// Its date part "%Y-%m-%d" and its clock part "%H:%M:%S".
std::string local_date(double epoch);
std::string local_hms(double epoch);
// The same for the current time of a clock.
std::string local_stamp(const Clock& clock);

// Reads the first 19 characters of a stamp in the strict form "%Y-%m-%dT%H:%M:%S" as machine-local
// wall-clock time (the zone rules decide daylight saving) and gives its epoch seconds; nullopt for a
// short or malformed text or an impossible date.
std::optional<double> parse_local_stamp(std::string_view text);

// The epoch seconds of a machine-local date and wall-clock time (the zone rules decide daylight
// saving); nullopt for an impossible date or time.
std::optional<double> local_epoch(int year, int month, int day, int hour, int minute, int second = 0);

}  // namespace common

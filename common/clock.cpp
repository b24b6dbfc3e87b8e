#include "common/clock.h"
#include "common/eastern.h"

#include <chrono>
#include <cstdint>
#include <cmath>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>

#include <fmt/format.h>

namespace common {

double SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double SystemClock::monotonic() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleep(double seconds) const {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

const Clock& system_clock() {
    static const SystemClock clock;
    return clock;
}

std::tm local_time(double epoch) {
    // Years 1..9999 only: a garbled time must not be a conversion out of range.
    if (!(epoch >= -62135596800.0 && epoch < 253402300800.0))
        throw std::out_of_range("epoch out of range: " + std::to_string(epoch));
    const std::time_t t = static_cast<std::time_t>(std::floor(epoch));
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
}

std::string local_stamp(double epoch) {
    const std::tm tm = local_time(epoch);
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return std::string(buf, n);
}

std::string local_stamp(const Clock& clock) { return local_stamp(clock.now()); }

namespace {

// Two or four digits at a position; -1 when any is not a digit.
int digits(std::string_view s, std::size_t pos, std::size_t n) {
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }


}  // namespace

std::optional<double> parse_local_stamp(std::string_view text) {
    if (text.size() < 19) return std::nullopt;
    const std::string_view s = text.substr(0, 19);
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
    const int y = digits(s, 0, 4), mo = digits(s, 5, 2), d = digits(s, 8, 2);
    const int h = digits(s, 11, 2), mi = digits(s, 14, 2), se = digits(s, 17, 2);
    if (y < 1 || mo < 1 || mo > 12 || d < 1 || h < 0 || h > 23 || mi < 0 || mi > 59 || se < 0 || se > 59)
        return std::nullopt;
    static constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int dim = month_days[mo - 1] + (mo == 2 && leap(y) ? 1 : 0);
    if (d > dim) return std::nullopt;
#ifdef _WIN32
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    tm.tm_isdst = -1;  // the zone rules decide
    tm.tm_wday = -1;   // a successful conversion sets it, telling 1969-12-31T23:59:59Z from an error
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && tm.tm_wday == -1) return std::nullopt;
    return static_cast<double>(t);
#else
    // mktime re-reads the zone on every call, which dominates a scan over many stamps; solve for
    // the offset with localtime_r instead. The offset in force is the one before or after any
    // change near the stamp; a repeated hour takes its first occurrence, a skipped one the offset
    // from before the change.
    const std::int64_t naive = (days_from_civil(CivilDate{y, mo, d}) * 86400) + h * 3600 + mi * 60 + se;
    auto offset_at = [](std::int64_t t) -> std::int64_t {
        const std::time_t tt = static_cast<std::time_t>(t);
        std::tm tm{};
        localtime_r(&tt, &tm);
        return tm.tm_gmtoff;
    };
    const std::int64_t before = offset_at(naive - 86400), after = offset_at(naive + 86400);
    std::optional<std::int64_t> best;
    for (std::int64_t off : {before, after}) {
        const std::int64_t t = naive - off;
        if (offset_at(t) == off && (!best || t < *best)) best = t;
    }
    return static_cast<double>(best ? *best : naive - before);
#endif
}

std::string local_date(double epoch) {
    const std::tm tm = local_time(epoch);
    return fmt::format("{:04d}-{:02d}-{:02d}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::string local_hms(double epoch) {
    const std::tm tm = local_time(epoch);
    return fmt::format("{:02d}:{:02d}:{:02d}", tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::optional<double> local_epoch(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1 || year > 9999) return std::nullopt;
    const std::string stamp = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", year, month, day, hour, minute, second);
    return parse_local_stamp(stamp);
}

}  // namespace common

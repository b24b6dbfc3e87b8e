#include "common/clock.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>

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

}  // namespace common

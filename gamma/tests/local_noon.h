#pragma once
#include <ctime>

namespace gamma_test {

// A fixed local noon, so the calendar day cannot roll during a test.
inline double local_noon() {
    std::tm tm{};
    tm.tm_year = 2025 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 14;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm));
}

}  // namespace gamma_test

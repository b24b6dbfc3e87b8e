#pragma once
// Helpers the surface tests share: New York instants, a pinned machine zone, a priced chain.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engines/surface_watch/surface_watch.h"
#include "testing/fake_clock.h"

namespace surface_test {

using surface_watch::ChainRow;
using testing_support::FakeClock;

// Sets the machine's zone for the test's life and restores the earlier one after.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz);
    ~ScopedTz();
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    bool had_ = false;
    std::string old_;
};

const common::TimeZone& ny_zone();
// Epoch of a New York wall time.
double ny(int y, int mo, int d, int h = 12, int mi = 0, int s = 0);
// "YYYY-MM-DD" of a day offset from a date.
std::string date_plus(const common::CivilDate& d, int days);

// A New York clock on a fake wall clock (zone attached unless told otherwise).
surface_watch::EtClock et_on(const FakeClock& clock, bool with_zone = true);

// Quotes priced by Black-Scholes at a known volatility, T = max(days, 0.5) / 365 with the days
// counted from `today` (New York date), mid exactly the model price, spread 2 * half.
struct ChainSpec {
    double spot = 20000.0;
    common::CivilDate today{2026, 7, 1};
    std::vector<int> dte{1};                 // expiries as days after today
    std::vector<double> strikes;             // both sides at each
    std::function<double(int dte, double k, bool call)> vol = [](int, double, bool) { return 0.2; };
    double half_spread = 0.5;
    std::optional<double> oi = 100.0;
};
double model_price(double spot, double k, int dte, double vol, bool call);
std::vector<ChainRow> priced_chain(const ChainSpec& spec);
// Strikes spot + step * i for i in [-n, n].
std::vector<double> strikes_around(double spot, double step, int n);

}  // namespace surface_test

#pragma once
// A frame on a temporary data directory and a fake clock, for the forecaster tests.
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "common/eastern.h"
#include "engines/due_flows/due_flows.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace due_flows_test {

inline common::TimeZone ny() {
    auto z = common::TimeZone::new_york();
    if (!z) throw std::runtime_error("zone database missing");
    return *z;
}

// The machine zone is pinned away from New York, so local stamps and Eastern times differ.
inline void pin_machine_zone(const char* tz = "Europe/Berlin") {
    setenv("TZ", tz, 1);
    tzset();
}

struct Fixture {
    testing_support::TempDir dir{"due-flows"};
    testing_support::FakeClock clock{0.0};
    due_flows::Frame frame;

    explicit Fixture(bool with_zone = true) {
        frame.settings.DIR = dir.path();
        frame.settings.GEX_STORE = dir / "gex_lab.db";
        frame.settings.AUM_JSON = dir / "letf_aum.json";
        frame.settings.DAILY_CACHE = dir / "nq_daily_cache.csv";
        frame.settings.flow_ticker = "NQ=F";
        frame.clock = &clock;
        if (with_zone) frame.et = ny();
    }
};

}  // namespace due_flows_test

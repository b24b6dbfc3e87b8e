#pragma once
// What the barrier-board tests share: the pinned zone, a temp data directory with its settings,
// the scorecard's thresholds of a market and the golden odds file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/env.h"
#include "engines/reject_stats/reject_stats.h"
#include "engines/touch_odds/touch_odds.h"
#include "registry/tarsel_instruments.h"
#include "testing/fake_clock.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace to_test {

// Stamps are machine-local; Los Angeles has both daylight-saving changes at 02:00.
inline void pin_tz() { testing_support::pin_local_zone("America/Los_Angeles"); }

// 2026-06-01T09:00:00 in Los Angeles.
inline constexpr double JUNE_1 = 1780329600.0;

// The scorecard's thresholds of a market (ES and GC use a subdirectory of base).
inline reject_stats::Settings thresholds(const std::filesystem::path& base, const std::string& code = "NQ") {
    return reject_stats::settings_from(tarsel_instruments::load(common::MapEnv{{"TARSEL_INSTRUMENT", code}}, base));
}

inline std::filesystem::path golden(const std::string& name) {
    return std::filesystem::path(REJECT_STATS_GOLDEN) / name;
}

struct DataDir {
    DataDir() : s(touch_odds::settings_from(dir.path(), common::TimeZone::new_york())) { pin_tz(); }
    testing_support::TempDir dir{"touch-odds"};
    touch_odds::Settings s;
};

}  // namespace to_test

#pragma once
// What the scorecard tests share: the pinned zone, the settings of a temp data directory and
// row builders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/env.h"
#include "engines/reject_stats/reject_stats.h"
#include "registry/tarsel_instruments.h"

namespace rs_test {

using reject_stats::GammaLogRow;
using reject_stats::Settings;
using Lvl = std::optional<double>;
inline constexpr Lvl NONE = std::nullopt;

// Stamps are machine-local; Los Angeles has both daylight-saving changes at 02:00.
inline void pin_tz() {
    setenv("TZ", "America/Los_Angeles", 1);
    tzset();
}

// The settings of a market on a data directory (ES and GC use its subdirectory).
inline Settings settings_for(const std::filesystem::path& base, const std::string& code = "NQ") {
    return reject_stats::settings_from(tarsel_instruments::load(common::MapEnv{{"TARSEL_INSTRUMENT", code}}, base));
}

// 2026-06-01T09:00:00 in Los Angeles.
inline constexpr double JUNE_1 = 1780329600.0;

// A row `minute` minutes after JUNE_1.
inline GammaLogRow row(double minute, double px, Lvl cw, Lvl pw = NONE, Lvl fl = NONE, Lvl hv = NONE,
                       std::string reg = "POSITIVE") {
    return {JUNE_1 + minute * 60.0, px, std::move(reg), {cw, pw, fl, hv}};
}

}  // namespace rs_test

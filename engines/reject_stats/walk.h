#pragma once
// The walk over a selection of rows, shared by the all-history and the recent pass.
#include <span>

#include "engines/reject_stats/reject_stats.h"

namespace reject_stats {

LevelStats _walk(std::span<const GammaLogRow* const> rows, const Settings& s);

}  // namespace reject_stats

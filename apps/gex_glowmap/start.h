#pragma once
// Desk 1's start: the settings read after its module's load, checked before any thread is made.
#include <optional>

#include "common/env.h"
#include "registry/tarsel_instruments.h"

namespace gex_glowmap {

// Checks the settings desk 1 would otherwise meet only with the window up: the secondary port
// list (read at the feed's first start), the paper simulator's (read at its first pass, when the
// panels are built in) and the timed close's GEX_RUN_S. Throws an exception naming the variable for
// a value the desk cannot use, as the module's load does for its own; returns GEX_RUN_S's seconds.
std::optional<double> check_start(const common::Env& env, const tarsel_instruments::Registry& ti);

}  // namespace gex_glowmap

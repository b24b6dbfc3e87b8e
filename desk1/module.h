#pragma once
// Desk 1's load step: what the module binds, in order, once per process. Settings, the optional
// economic calendar and the optional Eastern zone are fixed here and read-only afterwards.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "common/eastern.h"
#include "common/env.h"
#include "desk1/settings.h"
#include "platform/event_clock/event_clock.h"
#include "registry/tarsel_instruments.h"

namespace gex_glowmap {

struct Module {
    tarsel_instruments::Registry ti;  // the instrument registry of the process
    Settings settings;
    std::shared_ptr<const event_clock::Calendar> econ;  // nullptr: no calendar
    // America/New_York; nullopt when the zone database cannot give it. There is deliberately no
    // fixed-offset stand-in: session rules then answer nothing.
    std::optional<common::TimeZone> ET;
};

struct ModuleInputs {
    const common::Env& env;
    const tarsel_instruments::Registry& ti;
    std::filesystem::path paths_base;  // tarsel_paths' base data directory
    std::function<std::shared_ptr<const event_clock::Calendar>()> load_econ = event_clock::load;
    std::function<std::optional<common::TimeZone>()> load_zone = common::TimeZone::new_york;
};

// Runs the load sequence. Throws SettingsError on a bad setting; a calendar or zone that
// cannot be loaded is absorbed (left empty).
Module init_module(const ModuleInputs& in);

// The process-wide module, initialised at first use from the process environment, the
// registry and tarsel_paths. Throws (SettingsError, RegistryError, PathsError) while it
// cannot be initialised; programs call it in main before building anything.
const Module& process_module();

// Shorthands on the process-wide module.
inline const Settings& settings() { return process_module().settings; }
inline const std::optional<common::TimeZone>& ET() { return process_module().ET; }

}  // namespace gex_glowmap

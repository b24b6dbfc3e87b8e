#pragma once
// Desk 2's program settings: fixed at start from the environment, the market registry and
// whether the process runs its smoke test.
#include <filesystem>
#include <optional>

#include "common/env.h"

namespace tarsel_instruments {
struct Registry;
}

namespace tarsel2 {

struct Settings {
    int POLL_MS = 50;           // ms slept after an ordinary fast pass
    double REST_EVERY_S = 2.5;  // s between rests of the fast loop
    int REST_MS = 200;          // ms slept after a resting pass
    bool MOCK = false;          // the bridge client's mock feed (QW_MOCK exactly "1")
    bool SMOKE = false;         // started with --smoke
    std::optional<int> SMOKE_S;  // the smoke test's seconds; empty for an ordinary run
    // Mock feed or smoke run: no engine state read or written, no ledger row, no flow event.
    bool NO_LOG = false;
    std::filesystem::path DIR;  // the market's data directory
    std::filesystem::path ENGINE_STATE;
    std::filesystem::path VPIN_STATE;
    // Under NO_LOG a name of its own, so a mock or smoke desk never stands in for the live one.
    std::filesystem::path STATUS_JSON;
    std::filesystem::path EVENTS_LOG;
    std::filesystem::path STATS_JSON;
};

// Pure: opens nothing.
Settings settings_from(const common::Env& env, const tarsel_instruments::Registry& registry, bool smoke);
Settings settings_from(const common::Env& env, const std::filesystem::path& dir, int port, bool chain2,
                       bool smoke);

}  // namespace tarsel2

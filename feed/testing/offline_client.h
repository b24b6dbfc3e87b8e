#pragma once
// For tests and benchmarks: a bridge client whose reader threads never start and whose waits
// return at once, so lines go straight to its dispatcher (_apply_line). Header-only.
#include <filesystem>
#include <memory>

#include "common/clock.h"
#include "common/env.h"
#include "feed/bridge_feed.h"

namespace bridge_feed_testing {

inline bridge_feed::Seams offline_seams(const common::Clock* clock, const common::Env* env,
                                        const std::filesystem::path& probe_dir) {
    bridge_feed::Seams s;
    if (clock) s.clock = clock;
    s.env = env;
    s.spawn = [](bridge_feed::ThreadTask) {};
    s.wait = [](double) {};
    s.probe_dir = probe_dir;
    return s;
}

inline std::unique_ptr<bridge_feed::Client> offline_client(const common::Clock* clock, const common::Env* env,
                                                           const std::filesystem::path& probe_dir,
                                                           bridge_feed::Settings settings = {}) {
    return std::make_unique<bridge_feed::Client>(settings, offline_seams(clock, env, probe_dir));
}

}  // namespace bridge_feed_testing

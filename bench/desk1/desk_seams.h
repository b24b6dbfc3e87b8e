#pragma once
// The window's seams for desk 1's chart benchmarks: a quantower desk on a fake clock, its prints
// from the given client, a fresh book.
#include <filesystem>
#include <optional>
#include <string>

#include "desk1/window/glowmap.h"
#include "feed/bridge_feed.h"
#include "testing/fake_clock.h"

namespace desk1_bench {

inline gex_glowmap::GlowmapSeams chart_seams(testing_support::FakeClock& clock, const std::filesystem::path& dir,
                                             bridge_feed::Client& client) {
    gex_glowmap::GlowmapSeams s;
    s.clock = &clock;
    s.data_dir = dir;
    s.source = "quantower";
    s.px = [](std::optional<double> v, bool) { return "NQ " + std::to_string(v.value_or(0)); };
    s.book_age = [] { return std::optional<double>(1.0); };
    s.book_depth = [] { return 10; };
    s.recent_prints = [&client](double sec) { return client.recent_prints(sec); };
    return s;
}

}  // namespace desk1_bench

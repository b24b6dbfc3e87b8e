// Tape reads of the bridge client over a 45-minute tape of 200,000 prints: the walk or copy
// under the client's lock, then the arithmetic after it. Goal: under 2 ms per call.
#include <benchmark/benchmark.h>

#include <memory>

#include "feed/bridge_feed.h"

namespace {

constexpr std::size_t N = 200'000;
constexpr double NOW = 1'700'000'000.0;

// A wall clock that stands still, so every call sees the same full tape.
class StillClock final : public common::Clock {
public:
    double now() const override { return NOW; }
    double monotonic() const override { return 0.0; }
    void sleep(double) const override {}
};

bridge_feed::Client& client() {
    static StillClock clock;
    static bridge_feed::Client* c = [] {
        bridge_feed::Seams seams;
        seams.clock = &clock;
        seams.spawn = [](bridge_feed::ThreadTask) {};  // no reader threads
        auto* cl = new bridge_feed::Client(bridge_feed::Settings{}, std::move(seams));
        std::lock_guard<std::mutex> g(cl->_lock);
        auto& tape = cl->_state._tape;
        for (std::size_t i = 0; i < N; ++i) {
            const double t = NOW - bridge_feed::TAPE_KEEP_S + bridge_feed::TAPE_KEEP_S * static_cast<double>(i) / N;
            tape.push_back({t, 20000.0 + static_cast<double>(i % 17) * 0.25, 1.0 + static_cast<double>(i % 23),
                            i % 3 ? 1 : -1});
        }
        return cl;
    }();
    return *c;
}

void BM_RecentPrints(benchmark::State& state) {
    auto& c = client();
    const double seconds = static_cast<double>(state.range(0)) / 10.0;
    std::size_t n = 0;
    for (auto _ : state) {
        auto out = c.recent_prints(seconds);
        n = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["prints"] = static_cast<double>(n);
}
// 3 s, the 2645 s walk (the longest one) and the whole-tape copy.
BENCHMARK(BM_RecentPrints)->Arg(30)->Arg(26450)->Arg(27000)->Unit(benchmark::kMicrosecond);

void BM_TapeStats(benchmark::State& state) {
    auto& c = client();
    const double window = static_cast<double>(state.range(0));
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> g(c._lock);
            c._state._tape_stats_cache.clear();  // every call computes
        }
        auto s = c.tape_stats(window);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_TapeStats)->Arg(60)->Arg(300)->Unit(benchmark::kMicrosecond);

void BM_TapeStatsCached(benchmark::State& state) {
    auto& c = client();
    (void)c.tape_stats(60);
    for (auto _ : state) {
        auto s = c.tape_stats(60);
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_TapeStatsCached);

}  // namespace

// Tape reads over a 45-minute tape of 200,000 prints: the walk or copy under a lock, then the
// arithmetic after it, as the client runs them.
#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>

#include "feed/measures/measures.h"

namespace {

using bridge_feed::measures::PrintTuple;

constexpr double KEEP = 2700.0;
constexpr std::size_t N = 200'000;
constexpr double NOW = 1'700'000'000.0;

struct Tape {
    std::mutex mu;
    std::deque<PrintTuple> prints;
    Tape() {
        for (std::size_t i = 0; i < N; ++i) {
            const double t = NOW - KEEP + KEEP * static_cast<double>(i) / N;
            prints.push_back({t, 20000.0 + (i % 17) * 0.25, 1.0 + static_cast<double>(i % 23), i % 3 ? 1 : -1});
        }
    }
};

Tape& tape() {
    static Tape t;
    return t;
}

void BM_RecentPrints(benchmark::State& state) {
    Tape& tp = tape();
    const double seconds = static_cast<double>(state.range(0)) / 10.0;
    for (auto _ : state) {
        std::vector<PrintTuple> out;
        {
            std::lock_guard lk(tp.mu);
            out = bridge_feed::measures::recent_walk(tp.prints, seconds, NOW, KEEP);
        }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_RecentPrints)->Arg(30)->Arg(26450)->Arg(27000)->Unit(benchmark::kMicrosecond);

void BM_TapeStats(benchmark::State& state) {
    Tape& tp = tape();
    for (auto _ : state) {
        std::vector<PrintTuple> base;
        {
            std::lock_guard lk(tp.mu);
            base = bridge_feed::measures::baseline_walk(tp.prints, NOW);
        }
        auto s = bridge_feed::measures::tape_footprint(base, static_cast<double>(state.range(0)));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_TapeStats)->Arg(60)->Arg(300)->Unit(benchmark::kMicrosecond);

}  // namespace

#include <benchmark/benchmark.h>

#if defined(__linux__)
#include <malloc.h>
#endif

#include <vector>

#include "desk1/book/liq_hist.h"
#include "testing/temp_dir.h"

namespace {

using namespace gex_glowmap::book;

constexpr int LEVELS = 2000;
constexpr double T_END = 1.8e9;

// One capture of a busy quarter-point book: 1,000 levels a side around a drifting mid, whole
// sizes up to a few hundred lots.
LiquiditySnapshot capture(int i) {
    LiquiditySnapshot s;
    s.t = T_END - 3.0 * (static_cast<int>(LIQ_HIST_CAP) - i);
    const double mid = 20000.0 + 0.25 * ((i * 7) % 160);
    s.prices.reserve(LEVELS);
    s.sizes.reserve(LEVELS);
    for (int k = 0; k < LEVELS / 2; ++k) s.prices.push_back(mid - 0.25 * k), s.sizes.push_back(1 + (k * 31 + i) % 97);
    for (int k = 0; k < LEVELS / 2; ++k)
        s.prices.push_back(mid + 0.25 * (k + 1)), s.sizes.push_back(k % 50 == 0 ? 400 : 1 + (k * 17 + i) % 89);
    return s;
}

std::size_t heap_in_use() {
#if defined(__linux__)
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

// The full three-hour history at 2,000 levels; the counters give the bytes it holds, by its own
// count and by the allocator's.
void BM_LiqHistFull2000(benchmark::State& state) {
    std::size_t held = 0, heap = 0;
    for (auto _ : state) {
        const std::size_t before = heap_in_use();
        LiqHistory h;
        for (int i = 0; i < static_cast<int>(LIQ_HIST_CAP); ++i) h.push(capture(i));
        heap = heap_in_use() - before;
        held = h.bytes();
        benchmark::DoNotOptimize(h);
    }
    state.counters["held_MB"] = static_cast<double>(held) / 1e6;
    state.counters["heap_MB"] = static_cast<double>(heap) / 1e6;
    state.counters["target_MB"] = 40.0;
}
BENCHMARK(BM_LiqHistFull2000)->Unit(benchmark::kMillisecond)->Iterations(1);

std::vector<SnapshotPtr> full_history() {
    LiqHistory h;
    for (int i = 0; i < static_cast<int>(LIQ_HIST_CAP); ++i) h.push(capture(i));
    return h.copy();
}

// The periodic save of a desk at capacity: a minute's 20 new snapshots appended.
void BM_LiqHistAppendMinute(benchmark::State& state) {
    auto h = full_history();
    testing_support::TempDir dir("liq-bench");
    LiqSaver saver(dir.path());
    saver.save_now(h);
    int i = static_cast<int>(LIQ_HIST_CAP);
    for (auto _ : state) {
        state.PauseTiming();
        // Kept within the file's slack, so every pass appends.
        if (saver.appended() + 20 > LIQ_FILE_SLACK) {
            h = full_history();
            saver = LiqSaver(dir.path());
            saver.save_now(h);
        }
        for (int k = 0; k < 20; ++k) h.push_back(pack_snapshot(capture(i++)));
        state.ResumeTiming();
        benchmark::DoNotOptimize(saver.save_now(h));
    }
}
BENCHMARK(BM_LiqHistAppendMinute)->Unit(benchmark::kMillisecond);

// The rewrite that drops the oldest, now and then, and the first save after a start.
void BM_LiqHistRewrite(benchmark::State& state) {
    const auto h = full_history();
    testing_support::TempDir dir("liq-bench");
    for (auto _ : state) benchmark::DoNotOptimize(LiqSaver(dir.path()).save_now(h));
}
BENCHMARK(BM_LiqHistRewrite)->Unit(benchmark::kMillisecond);

// The restore of a full three-hour file at its largest: the history and the slack's records.
void BM_LiqHistRestore(benchmark::State& state) {
    testing_support::TempDir dir("liq-bench");
    {
        auto h = full_history();
        LiqSaver saver(dir.path());
        saver.save_now(h);
        for (int i = 0; i < static_cast<int>(LIQ_FILE_SLACK); ++i) {
            h.push_back(pack_snapshot(capture(static_cast<int>(LIQ_HIST_CAP) + i)));
            if (i % 20 == 19) saver.save_now(h);
        }
    }
    std::size_t kept = 0;
    for (auto _ : state) {
        const LiqHistory r = restore_liq_hist(dir.path(), T_END + 3.0 * LIQ_FILE_SLACK);
        kept = r.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["restored"] = static_cast<double>(kept);
    state.counters["records"] = static_cast<double>(read_liq_file(dir / LIQ_HIST_FILE, LIQ_MAX_RECORDS).size());
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(dir / LIQ_HIST_FILE)) / 1e6;
}
BENCHMARK(BM_LiqHistRestore)->Unit(benchmark::kMillisecond);

}  // namespace

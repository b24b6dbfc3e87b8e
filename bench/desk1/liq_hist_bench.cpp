#include <benchmark/benchmark.h>

#include <vector>

#include "desk1/book/liq_hist.h"
#include "testing/temp_dir.h"

namespace {

using gex_glowmap::book::LiquiditySnapshot;
using gex_glowmap::book::SnapshotPtr;

std::vector<SnapshotPtr> full_history() {
    std::vector<SnapshotPtr> h;
    for (int i = 0; i < 3600; ++i) {
        LiquiditySnapshot s;
        s.t = 1.8e9 - 3 * (3600 - i);
        for (int k = 0; k < 700; ++k) {
            s.prices.push_back(20000.0 + 0.25 * k);
            s.sizes.push_back(1.0 + k % 9);
        }
        h.push_back(std::make_shared<const LiquiditySnapshot>(std::move(s)));
    }
    return h;
}

void BM_LiqHistSave(benchmark::State& state) {
    const auto h = full_history();
    testing_support::TempDir dir("liq-bench");
    gex_glowmap::book::LiqSaver saver(dir.path());
    for (auto _ : state) benchmark::DoNotOptimize(saver.save_now(h));
}
BENCHMARK(BM_LiqHistSave)->Unit(benchmark::kMillisecond);

void BM_LiqHistRestore(benchmark::State& state) {
    testing_support::TempDir dir("liq-bench");
    gex_glowmap::book::LiqSaver(dir.path()).save_now(full_history());
    for (auto _ : state) benchmark::DoNotOptimize(gex_glowmap::book::restore_liq_hist(dir.path(), 1.8e9));
}
BENCHMARK(BM_LiqHistRestore)->Unit(benchmark::kMillisecond);

}  // namespace

/*
 * Times the structure pass over one-minute bars, at timeframes 1 and 5, and the merging of prints
 * into bursts. Both run on repeatable made-up data built before the loop, so runs can be compared.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "desk1/chart/order_flow.h"
#include "desk1/chart/structure.h"
#include "feed/bridge_feed.h"

namespace {

// A wavy one-minute history with the occasional long wick, so marks and swings are exercised.
gex_glowmap::BarTable history(int n) {
    gex_glowmap::BarTable t;
    for (int i = 0; i < n; ++i) {
        const double c = 20000 + 40 * std::sin(i / 25.0) + (i % 7) * 0.5;
        // The open is a point below the close, level with it or a point above it in turn, giving
        // rising, flat and falling bars.
        const double o = c - 1.0 + (i % 3);
        const double wick = i % 17 == 0 ? 12.0 : 1.5;
        t.data.insert(t.data.end(), {i * 60.0, o, std::max(o, c) + wick, std::min(o, c) - 1.25, c, 50.0 + (i * 37) % 400});
    }
    return t;
}

void BM_StructurePass1500(benchmark::State& state) {
    const auto bars = history(1500);
    const int tf = static_cast<int>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(gex_glowmap::structure_pass(bars.view(), tf));
}
BENCHMARK(BM_StructurePass1500)->Arg(1)->Arg(5)->Unit(benchmark::kMicrosecond);

void BM_BurstMerge1000(benchmark::State& state) {
    std::vector<bridge_feed::PrintTuple> prints;
    // 1,000 prints 2.5 ms apart span 2.5 s. The side comes in runs of five 1s and four -1s, while
    // the price changes with every print.
    for (int i = 0; i < 1000; ++i) prints.push_back({1.8e9 + i * 0.0025, 20000 + (i % 5) * 0.25, 1.0 + i % 4, i % 9 < 5 ? 1 : -1});
    for (auto _ : state) benchmark::DoNotOptimize(gex_glowmap::merge_bursts(prints));
}
BENCHMARK(BM_BurstMerge1000)->Unit(benchmark::kMicrosecond);

}  // namespace

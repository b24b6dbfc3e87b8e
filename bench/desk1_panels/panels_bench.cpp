// The ladder hover's row search and text over a full ladder (600 strikes), repaint excluded.
#include <benchmark/benchmark.h>

#include "desk1_panels/suite.h"

namespace {

// Fills three parallel columns, one entry per strike in each, so an index means the same row in
// all of them.
gex_glowmap::LadderData ladder(int n) {
    gex_glowmap::LadderData d;
    gex_glowmap::LadderGex g;
    for (int i = 0; i < n; ++i) {
        g.bins.push_back(18000.0 + 10.0 * i);
        g.gamma.push_back((i % 7 - 3) * 1.7e8);
        g.zero_day.push_back(i % 3 ? 0.0 : -2.5e6);
    }
    d.GEX = std::move(g);
    return d;
}

void BM_LadderHover600(benchmark::State& state) {
    const auto d = ladder(600);
    double y = 18000.0;
    for (auto _ : state) {
        auto row = tarsel_panels::hover_row(d, "GEX", y, tarsel_panels::fallback_fmt_money);
        benchmark::DoNotOptimize(row);
        // A step of 7.3 against strikes 10 apart lands at varying offsets between rows; the cursor
        // goes back to 18000 once it has passed the last strike, 23990.
        y = y > 23990.0 ? 18000.0 : y + 7.3;
    }
}
BENCHMARK(BM_LadderHover600);

}  // namespace

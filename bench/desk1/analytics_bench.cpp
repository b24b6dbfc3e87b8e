// One analytics pass on the bridge source: a replay tick (the book served from its cache) on a
// 500-row bar array, and a refresh tick on a 1,000-level book.
#include <benchmark/benchmark.h>

#include <string>

#include "desk1/tests/analytics_rig.h"

namespace {

using namespace gex_glowmap;

// The tests' rig with a bar history, a 1,000-level book and a 500-row bar array.
struct Setup : analytics_test::AnalyticsRig {
    Setup() : AnalyticsRig("quantower") {
        for (int i = 0; i < 40; ++i)
            client->_apply_line(R"({"type":"bar","o":10,"h":11,"l":9,"c":10,"v":10,"bv":6,"sv":4,"t":)" +
                                std::to_string(60 * i) + "}");
        client->_apply_line(R"({"type":"bars_end"})");
        std::string bids = "[", asks = "[";
        for (int i = 0; i < 1000; ++i) {
            bids += (i ? "," : "") + std::string("[") + std::to_string(19999.75 - 0.25 * i) + "," + std::to_string(5 + i % 9) + "]";
            asks += (i ? "," : "") + std::string("[") + std::to_string(20000.25 + 0.25 * i) + "," + std::to_string(4 + i % 7) + "]";
        }
        client->_apply_line(R"({"type":"quote","price":20000})");
        client->_apply_line(R"({"type":"dom","snap":true,"bids":)" + bids + "]," + R"("asks":)" + asks + "]}");
        dom = client->dom();
        BarArray bars;
        for (int i = 0; i < 500; ++i) {
            const double c = 20000.0 + (i % 13) * 0.25;
            bars.data.insert(bars.data.end(), {double(i), c, c + 2, c - 2, c, 100.0 + i % 17});
        }
        ohlc = std::move(bars);
    }
};

void BM_ReplayTick(benchmark::State& state) {
    Setup s;
    const auto in = s.inputs();
    s.ana->compute(20000.0, s.clock.now(), in);  // the refresh that fills the cache
    for (auto _ : state) {
        s.ana->compute(20000.0, s.clock.now(), in);
        benchmark::DoNotOptimize(s.last);
    }
}
BENCHMARK(BM_ReplayTick)->Unit(benchmark::kMicrosecond);

void BM_RefreshTick(benchmark::State& state) {
    Setup s;
    const auto in = s.inputs();
    for (auto _ : state) {
        s.clock.advance(0.25);
        s.ana->compute(20000.0, s.clock.now(), in);
        benchmark::DoNotOptimize(s.last);
    }
}
BENCHMARK(BM_RefreshTick)->Unit(benchmark::kMicrosecond);

}  // namespace

// One collect pass over 1,500 levels a side, the bridge calls answered from memory.
#include <benchmark/benchmark.h>

#include "engines/input_audit/input_audit.h"

namespace {

void BM_Collect(benchmark::State& state) {
    bridge_feed::CrossBasket basket;
    for (const char* root : {"CL", "ES", "GC", "NQ", "RTY", "YM", "ZN"}) {
        auto& q = basket[root];
        q.px = 100.0;
        q.age = 1.0;
        q.rets = {{"ret300", 0.001}, {"ret900", -0.002}};
    }
    input_audit::BridgeCalls calls;
    // Agrees with the books below, 1,500 levels on each of two sides.
    calls.book_depth = [] { return 3000; };
    calls.book_age = [] { return std::optional<double>(0.4); };
    calls.feed_age = [] { return std::optional<double>(0.1); };
    calls.flow = [](int) { return std::optional<bridge_feed::BarFlow>(bridge_feed::BarFlow{}); };
    calls.opt_flow = [](double) { return std::optional<bridge_feed::HedgingPressure>({1.0, 40, 0.5}); };
    // Returns a fresh copy of the basket on each call, so that copy is part of the measured pass.
    // The basket is held by reference and must outlive the audit.
    calls.cross_state = [&basket] { return basket; };
    input_audit::InputAudit audit({}, calls);
    // Two beats are the fewest that give an interval, here 1.05 s.
    audit.gui_beat(1000.0);
    audit.gui_beat(1001.05);

    bridge_feed::BookSide bids, asks;
    for (int i = 0; i < 1500; ++i) {
        // Both sides start at the best price and move away from it, leaving a spread of 0.25.
        bids.push_back({20000.0 - 0.25 * i, 1.0 + i % 40});
        asks.push_back({20000.25 + 0.25 * i, 1.0 + i % 45});
    }
    const input_audit::ChainSource chain{"rt", 12.0};
    double now = 1'784'131'200.0;
    for (auto _ : state) {
        // Stepped inside the call, so no two passes carry the same time.
        auto out = audit.collect(bids, asks, chain, {}, now += 1.0);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Collect)->Unit(benchmark::kMicrosecond);

}  // namespace

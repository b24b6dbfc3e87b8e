// The ES options job on 2,000 and 8,000 quote rows, and the index beta on 4,200 ES samples.
#include <benchmark/benchmark.h>

#include <cmath>

#include "desk1/analytics/analytics.h"
#include "desk1/analytics/es_job.h"
#include "testing/fake_clock.h"

namespace {

using namespace gex_glowmap;

// n quotes priced from a smile: strikes a point apart around 5000, four weekly expiries.
std::vector<bridge_feed::ChainRow> quotes(std::size_t n) {
    std::vector<bridge_feed::ChainRow> rows;
    const char* exps[] = {"2027-01-22", "2027-01-29", "2027-02-05", "2027-02-12"};
    // Each strike gives eight rows, a call and a put for four expiries: 2,000 rows make 250
    // strikes and 8,000 make 1,000. A remainder is dropped.
    const std::size_t per = n / 8;
    for (int e = 0; e < 4; ++e) {
        // The expiries are 7, 14, 21 and 28 days out. They have to agree with the date strings
        // above as seen from the job's fake clock, so change them together.
        const double T = (7.0 * (e + 1)) / 365.0;
        for (std::size_t i = 0; i < per; ++i) {
            const double k = 5000.0 - static_cast<double>(per) / 2.0 + static_cast<double>(i);
            // Volatility is 0.18 at 5000 and grows with the square of the distance: at 4500 it is
            // 0.18 + 0.3 * 0.01 = 0.183.
            const double vol = 0.18 + 0.3 * std::pow((k - 5000.0) / 5000.0, 2);
            for (const char* cp : {"C", "P"}) {
                // The floor of 0.1 keeps the bid, 0.05 lower, above zero for far strikes.
                const double px = std::max(0.1, gex::bs_price(5000.0, k, T, vol, cp[0] == 'C' ? "call" : "put"));
                rows.push_back({exps[e], k, cp, px - 0.05, px + 0.05, 100.0 + static_cast<double>(i % 50)});
            }
        }
    }
    return rows;
}

void BM_EsJob(benchmark::State& state) {
    testing_support::FakeClock clock{1'800'000'000.0};
    const bridge_feed::ChainSnapshot snap{quotes(static_cast<std::size_t>(state.range(0))), 5000.0};
    EsJobState st;
    EsJobSeams seams;
    // Returns a copy of the snapshot, so copying the rows is part of the measured time.
    seams.chain2_state = [&snap] { return snap; };
    seams.set_delta_map2 = [](const bridge_feed::DeltaMap& m) { benchmark::DoNotOptimize(m.size()); };
    seams.now = [&clock] { return clock.now(); };
    seams.table_clock = &clock;
    for (auto _ : state) {
        // Each pass enters the job marked as busy, whatever the last one left there.
        st.busy = true;
        es_job(st, seams);
    }
    if (!st.esg.load()) state.SkipWithError("no ES gamma record");
}
BENCHMARK(BM_EsJob)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_IndexBeta(benchmark::State& state) {
    const double t_end = 1'800'000'000.0;
    std::vector<bridge_feed::CrossSample> es;
    for (int i = 0; i < 4200; ++i) {
        // One sample a second, from 4,200 s before t_end to 1 s before it, swinging about 5 points
        // around 5000.
        const double t = t_end - 4200.0 + i;
        es.push_back({t, 5000.0 * std::exp(0.001 * std::sin(t / 97.0))});
    }
    BarArray ohlc;
    std::vector<double> real_ts;
    for (int i = 0; i < 60; ++i) {
        const double c = 20000.0 + 5.0 * std::sin(i / 3.0);
        ohlc.data.insert(ohlc.data.end(), {double(i), c, c + 1, c - 1, c, 100.0});
        // The first bar is 3,600 s before t_end, so the ES samples start ten minutes ahead of it
        // and cover every bar time. The rows themselves hold only the bar's index as x.
        real_ts.push_back(t_end - 3600.0 + 60.0 * i);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(index_beta(ohlc, real_ts, es));
    }
}
BENCHMARK(BM_IndexBeta)->Unit(benchmark::kMicrosecond);

}  // namespace

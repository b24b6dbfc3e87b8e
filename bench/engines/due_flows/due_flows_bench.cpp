/*
 * Times two due_flows calculations under a fake clock: the prior settle lookup against a real
 * store file, and the CTA proxy on closes held in memory.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "common/clock.h"
#include "common/eastern.h"
#include "engines/due_flows/due_flows.h"
#include "ledgers/gex_store/gex_store.h"
#include "registry/data_files.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace {

// While no settle is known the lookup repeats every minute: 4,000 rows, none of them usable.
void BM_PriorSettleOver4000Rows(benchmark::State& state) {
    testing_support::TempDir dir("due-flows-bench");
    testing_support::FakeClock clock(1.8e9);
    due_flows::Frame f;
    f.settings.GEX_STORE = dir / data_files::GEX_LAB_DB;
    f.clock = &clock;
    f.et = common::TimeZone::new_york();
    {
        // The scope ends the writing store's life before the lookup is timed. One transaction
        // holds all the inserts, so SQLite commits once and not 4,000 times; the stamps run from
        // 4,000 minutes to one minute before the clock.
        gex_store::GexStore s(f.settings.GEX_STORE);
        s.conn.transaction([&](tarsel_sqlite::Session& ses) {
            for (int i = 0; i < 4000; ++i)
                ses.exec("INSERT INTO bars_1m (ts, c) VALUES (?, ?)",
                         {common::local_stamp(1.8e9 - 4000 * 60 + i * 60.0), 21000.0 + i});
        });
    }
    for (auto _ : state) benchmark::DoNotOptimize(due_flows::prior_settle(f));
}
BENCHMARK(BM_PriorSettleOver4000Rows)->Unit(benchmark::kMillisecond);

void BM_CtaComputeOn504Closes(benchmark::State& state) {
    testing_support::FakeClock clock(1.8e9);
    due_flows::Frame f;
    f.clock = &clock;
    due_flows::CTAProxy proxy(f, [](std::string_view) -> std::vector<double> { return {}; });
    // A steady drift of 0.0004 a step with a wave of up to 0.01 in the logarithm; the exponential
    // keeps every close positive. The supplier above returns nothing, so these are the only
    // closes.
    for (int i = 0; i < 504; ++i) proxy.closes.push_back(20000.0 * std::exp(0.0004 * i + 0.01 * std::sin(i * 0.7)));
    proxy._t = clock.monotonic();  // checked just now: pure arithmetic
    for (auto _ : state) benchmark::DoNotOptimize(proxy.compute());
}
BENCHMARK(BM_CtaComputeOn504Closes)->Unit(benchmark::kMicrosecond);

}  // namespace

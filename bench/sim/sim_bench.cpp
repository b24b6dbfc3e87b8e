/*
 * Times the simulator's step while flat and while holding a position, and the label update with a
 * 5,000-row ledger on disk. A Bench supplies a temporary directory, a fake clock and fixed inputs,
 * and takes one step before timing starts; the loops pass in time and price themselves. After its
 * loop a benchmark checks that it measured the intended case and reports an error if not.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "common/csv.h"
#include "common/env.h"
#include "registry/tarsel_instruments.h"
#include "sim/tarsel_sim.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace {

using namespace tarsel_sim;

// Tuesday 10 March 2026, 10:00 New York.
constexpr double T0 = 1773151200.0;

struct Bench {
    testing_support::TempDir dir{"sim-bench"};
    testing_support::FakeClock clock{T0};
    // dir and clock are declared first because this initializer uses them; they are then also
    // destroyed after the simulator.
    std::unique_ptr<Simulator> sim =
        make_simulator(common::MapEnv{}, *tarsel_instruments::find_instrument("NQ"), dir.path(), clock);
    std::optional<AplusSignal> aplus;
    StepInput in;
    std::string label;
    Bench() {
        in.has_tl = true;
        in.panel.aplus_sig = &aplus;
        in.panel.em_anchor = 20000.0;
        in.panel.em_day = 120.0;
        in.levels.regime = "POSITIVE";
        in.levels.call_wall = 20200.0;
        in.levels.put_wall = 19800.0;
        in.levels.atm_iv = 0.18;
        in.lv.em_scalp = 25.0;
        in.lv.rv = 0.2;
        in.lv.of_buyfrac = 0.5;
        in.lv.depth_topn = 1500.0;
        in.lv.mins_to_close = 200.0;
        sim->step(in, 20000.0, T0, [this](const std::string& t) { label = t; });
    }
    // Passes four times a second, the label redrawn once a second, within one trade date.
    void run(benchmark::State& state) {
        double now = T0;
        int n = 0;
        for (auto _ : state) {
            now += 0.25;
            if (++n == 14400) {  // one hour: start over so no day roll writes a file
                n = 0;
                now = T0;
                // now jumps back an hour here, so these two return to zero rather than keep values
                // from the hour just ended.
                sim->state().ui_t = 0.0;
                sim->state().sv2.hist_t = 0.0;
            }
            sim->step(in, 20000.0 + (n % 8), now, [this](const std::string& t) { label = t; });
            benchmark::DoNotOptimize(label);
        }
    }
};

void BM_StepFlatQuiet(benchmark::State& state) {
    Bench b;
    b.run(state);
    if (b.sim->state().pos) state.SkipWithError("an entry was taken");
}
BENCHMARK(BM_StepFlatQuiet);

void BM_StepInPosition(benchmark::State& state) {
    Bench b;
    // run keeps the price between 20000 and 20007, a small move beside the 150 and 300 given here.
    b.sim->_open(T0, "aplus", 1, 20000.0, 150.0, 300.0, EntryCtx{"POSITIVE", 0.1, 1.1, 0.2, 0.5}, "bench");
    b.run(state);
    if (!b.sim->state().pos) state.SkipWithError("the position closed");
}
BENCHMARK(BM_StepInPosition);

void BM_LabelRereadsLedger(benchmark::State& state) {
    Bench b;
    std::vector<common::CsvRow> rows;
    // The tenth column climbs by one a row, from 50000.4 to 54999.4, so no two rows are alike.
    for (int i = 0; i < 5000; ++i)
        rows.push_back({"2026-03-10T07:00:00", "aplus", "long", "20000.5", "20018.5", "target", "5", "18.0", "172.4",
                        std::to_string(50000 + i) + ".4", "0.5", "POSITIVE", "0.61", "1.23", "0.4", "0.55",
                        "rej pw|absorb|50%EM", "26.0", "-3.5", "0.69", "15.6", "1"});
    common::append_csv_rows(b.sim->paths().TRADES_CSV, rows);
    double now = T0;
    for (auto _ : state) {
        now += 61.0;
        b.sim->_ui(true, now, 20000.0, [&b](const std::string& t) { b.label = t; });
        benchmark::DoNotOptimize(b.label);
    }
    // Without a bar character in the label the history was not drawn, and the timing would miss
    // that work.
    if (b.label.find("▁") == std::string::npos) state.SkipWithError("no sparkline");
}
BENCHMARK(BM_LabelRereadsLedger)->Unit(benchmark::kMillisecond);

}  // namespace

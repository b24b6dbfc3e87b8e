// TideFlow::update on a client whose option tape is filled directly: steady updates with 100 or
// 5,000 new prints, and the first update over a 50,000-print tape.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engines/tide_flow/tide_flow.h"

namespace {

// Simulated clock behind both the client and TideFlow. Time moves only when sleep() is called or
// when Tape::add() writes t, so the time spent running the benchmark never ages the prints.
class BenchClock final : public common::Clock {
public:
    double now() const override { return t; }
    double monotonic() const override { return t; }
    // Returns at once and only shifts t, which is mutable because the interface makes sleep()
    // const.
    void sleep(double s) const override { t += s; }
    mutable double t = 1'784'131'200.0;  // 2026-07-15 12:00 EDT
};

const std::vector<std::string> kExps{"2026-07-15", "2026-07-17", "2026-07-24"};
// Strikes run from 20000 to 20995 in steps of 5; with three expiries and two sides that makes
// 1,200 delta keys.
constexpr int kStrikes = 200;

// clock is declared before client, so it is destroyed after the client that was given its address.
struct Tape {
    Tape() {
        bridge_feed::Seams seams;
        seams.clock = &clock;
        // Every thread task is dropped, so no thread of the client runs and add() is what fills
        // the tape.
        seams.spawn = [](bridge_feed::ThreadTask) {};
        client = std::make_unique<bridge_feed::Client>(bridge_feed::Settings{}, std::move(seams));
        bridge_feed::DeltaMap deltas;
        for (const auto& e : kExps) {
            for (int s = 0; s < kStrikes; ++s) {
                // Across the 200 strikes the call delta falls from 0.9 to 0.104, and the put delta
                // from -0.1 to -0.896.
                deltas[{e, 20000.0 + 5.0 * s, "C"}] = 0.9 - 0.004 * s;
                deltas[{e, 20000.0 + 5.0 * s, "P"}] = -0.1 - 0.004 * s;
            }
        }
        client->set_delta_map(deltas);
    }
    // n prints, one stamp each, spread over the keys; the tape keeps at most `keep`.
    void add(int n, std::size_t keep = 60'000) {
        std::lock_guard<std::mutex> g(client->_lock);
        auto& tape = client->_state.opt_tape;
        for (int i = 0; i < n; ++i) {
            clock.t += 0.001;
            // 7 shares no factor with 200, so all strikes come up before one repeats. The parity
            // of s follows that of seq, so even s gets calls and odd s gets puts: 600 of the 1,200
            // keys are used.
            const int s = (seq * 7) % kStrikes;
            tape.push_back({clock.t, kExps[seq % 3], 20000.0 + 5.0 * s, seq % 2 ? "P" : "C", 10.0 + (seq % 5), 1.0 + seq % 9,
                            10.0, 11.0});
            ++seq;
        }
        while (tape.size() > keep) tape.pop_front();
    }

    BenchClock clock;
    std::unique_ptr<bridge_feed::Client> client;
    // Carries on across add() calls, so a new batch continues the key cycle where the last one
    // ended.
    int seq = 0;
};

void BM_UpdateNewPrints(benchmark::State& state) {
    Tape tape;
    tide_flow::TideFlow tide(*tape.client, tape.clock);
    tape.add(10'000);
    // Takes in the starting prints untimed, leaving the loop to measure updates that find n new
    // ones.
    tide.update(tape.clock.t);
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // With n = 5,000 the tape reaches its 60,000 limit after ten passes, and from then on old
        // prints drop off the front.
        tape.add(n);
        state.ResumeTiming();
        tide.update(tape.clock.t);
    }
    benchmark::DoNotOptimize(tide.cum);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_UpdateNewPrints)->Arg(100)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_FirstUpdateOverFullTape(benchmark::State& state) {
    Tape tape;
    tape.add(50'000);
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh object for each pass, because one that has already updated would no longer be
        // making its first update.
        auto tide = std::make_unique<tide_flow::TideFlow>(*tape.client, tape.clock);
        state.ResumeTiming();
        tide->update(tape.clock.t);
        benchmark::DoNotOptimize(tide->n);
        state.PauseTiming();
        // Destroyed while the timer is paused, so the teardown stays out of the result.
        tide.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstUpdateOverFullTape)->Unit(benchmark::kMillisecond);

// How long the first update holds the client's lock: the copy of the new prints alone.
void BM_PrintCopyUnderLock(benchmark::State& state) {
    Tape tape;
    tape.add(50'000);
    for (auto _ : state) benchmark::DoNotOptimize(tape.client->opt_prints(0.0));
}
BENCHMARK(BM_PrintCopyUnderLock)->Unit(benchmark::kMillisecond);

}  // namespace

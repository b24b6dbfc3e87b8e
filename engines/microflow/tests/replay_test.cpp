// Fifteen minutes of the simulated bridge stream applied through a client without threads on a
// fake clock, fed to every engine at the flow worker's cadences.
#include <gtest/gtest.h>

#include <string_view>

#include "common/env.h"
#include "engines/microflow/tests/support.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"
#include "tools/bridge_sim/market.h"

namespace microflow_test {
namespace {

using namespace microflow;

// Hands the batch to the client line by line, in order. Empty lines are skipped and a last line
// without a newline is still applied. Each view points into batch, so it holds only while batch
// lives.
void apply_lines(bridge_feed::Client& c, const std::string& batch) {
    std::size_t from = 0;
    while (from < batch.size()) {
        std::size_t end = batch.find('\n', from);
        if (end == std::string::npos) end = batch.size();
        if (end > from) c._apply_line(std::string_view(batch).substr(from, end - from));
        from = end + 1;
    }
}

// Goes through JSON text, not the state object, so a field lost in writing or parsing makes the
// later comparison fail. The restore takes its default age limit and time.
template <class Engine, class State>
bool restores_into(Engine& fresh, const State& st) {
    const auto d = round_trip(st);
    return fresh.restore(&d);
}

TEST(Replay, EveryEngineReadsTheSimulatedMarket) {
    const double start = utc(2026, 7, 1, 14);  // 10:00 Eastern
    testing_support::FakeClock clock(start);
    testing_support::TempDir dir;
    common::MapEnv env;
    bridge_feed::Seams seams;
    // The client gets pointers to clock and env, so both are declared before it and outlive it.
    // With spawn and wait doing nothing, the loop below is the only thing that moves data or time.
    seams.clock = &clock;
    seams.env = &env;
    seams.spawn = [](bridge_feed::ThreadTask) {};
    seams.wait = [](double) {};
    seams.probe_dir = dir.path();
    bridge_feed::Client client(bridge_feed::Settings{}, std::move(seams));

    bridge_sim::SimConfig cfg;
    cfg.history_minutes = 300;
    bridge_sim::Simulation sim(cfg, start, false);
    // The connect lines go in before the first step, so that the first bar feed can find history
    // to work on.
    apply_lines(client, sim.primary().connect_full(sim.time()));

    OFIEngine ofi(clock);
    Microprice micro(clock);
    KyleLambda kyle(clock);
    VPIN vpin(clock);
    HawkesMeter hawkes(clock);
    SweepResiliency sweep(clock);

    bool first_bars = true;
    // Prints and bars are due on the first pass, while the once-a-second work waits for a full
    // second.
    double next_prints = 0.0, next_second = start + 1.0, next_bars = start;
    std::optional<double> ofi_from, hawkes_from, vpin_from;
    std::optional<double> first_V;
    while (sim.time() < start + 900.0) {
        sim.step();
        clock.set(sim.time());
        apply_lines(client, sim.primary_batch());
        const double now = clock.now();

        const auto book = client.dom();
        const auto px = client.live_price();
        if (!book.bids.empty() && !book.asks.empty()) {
            ofi.update(book.bids, book.asks, px, now);
            micro.update(book.bids, book.asks, px, now);
            sweep.feed_book(book.bids, book.asks, px, now);
        }
        if (now >= next_prints) {
            // Each call asks for 3.5 s of prints every 0.25 s, so the windows overlap and cover
            // the 3 s that sweep detection looks back.
            sweep.feed_prints(client.recent_prints(3.5), now);
            next_prints = now + 0.25;
        }
        if (now >= next_bars) {
            auto tb = client.bars_t();
            // The long request is repeated every 15 s until both lists hold something, because
            // first_bars is cleared only after a real feed. Later feeds pass at most 40 bars with
            // up to 60 flow entries.
            auto fs = client.flow_series(first_bars ? 2000 : 60);
            if (!tb.empty() && !fs.empty()) {
                if (!first_bars && tb.size() > 40) tb.erase(tb.begin(), tb.end() - 40);
                kyle.feed_bars(tb, fs);
                vpin.feed_bars(tb, fs, now);
                if (first_bars) {
                    EXPECT_TRUE(kyle.snapshot().lam) << "lam from the history bars";
                    first_V = vpin.V();
                    EXPECT_TRUE(first_V) << "V from the history bars";
                }
                first_bars = false;
            }
            next_bars = now + 15.0;
        }
        if (now >= next_second) {
            hawkes.feed_prints(client.recent_prints(5.0), now);
            // Records only the first second at which a reading exists, as time since the start.
            if (!ofi_from && !ofi.snapshot().empty()) ofi_from = now - start;
            if (!hawkes_from && !hawkes.snapshot().empty()) hawkes_from = now - start;
            if (!vpin_from && !vpin.snapshot().warming()) vpin_from = now - start;
            // A book that gives a reading also gives the first history sample, so the two must
            // turn non-empty together.
            EXPECT_EQ(micro.snapshot().empty(), micro.series().empty());
            (void)sweep.poll_events();
            next_second = now + 1.0;
        }
    }

    EXPECT_FALSE(first_bars);
    EXPECT_EQ(vpin.V(), first_V);  // fixed for the day
    ASSERT_TRUE(ofi_from);
    // Twelve buckets take at least 60 s. Each closes on the first book at or after its five
    // seconds, and the upper bound allows 1.25 s of delay per bucket.
    EXPECT_GE(*ofi_from, 55.0);  // twelve five-second buckets
    EXPECT_LE(*ofi_from, 75.0);
    ASSERT_TRUE(hawkes_from);
    EXPECT_GE(*hawkes_from, 119.0);  // 120 calls
    ASSERT_TRUE(vpin_from) << "five buckets of the day in fifteen minutes";
    EXPECT_FALSE(micro.snapshot().empty());
    EXPECT_FALSE(micro.series().empty());

    // The copies share the clock with the originals, which has stood still since the last step, so
    // readings that depend on the time can be compared exactly.
    OFIEngine ofi2(clock);
    ASSERT_TRUE(restores_into(ofi2, ofi.state()));
    EXPECT_EQ(ofi2.snapshot(), ofi.snapshot());
    HawkesMeter hawkes2(clock);
    ASSERT_TRUE(restores_into(hawkes2, hawkes.state()));
    EXPECT_EQ(hawkes2.snapshot(), hawkes.snapshot());
    SweepResiliency sweep2(clock);
    ASSERT_TRUE(restores_into(sweep2, sweep.state()));
    EXPECT_EQ(sweep2.snapshot(), sweep.snapshot());
    VPIN vpin2(clock);
    const auto vd = round_trip(*vpin.state());
    ASSERT_TRUE(vpin2.restore(&vd));
    EXPECT_EQ(vpin2.snapshot().vpin, vpin.snapshot().vpin);
    EXPECT_EQ(vpin2.snapshot().V, vpin.snapshot().V);
}

}  // namespace
}  // namespace microflow_test

/*
 * Times the desk 2 flow core stage by stage: the fast pass, the emit, the one-second tick, the
 * surface deltas, the checkpoint and the ledger row, plus the heartbeat text, which needs no core.
 * A CoreRig makes the core and takes feed messages as JSON lines, which book_line and tape
 * produce. Benchmarks that need long histories start from FullCore, which pushes samples straight
 * into the engines while it steps the rig's clock. Stamps are taken from that clock, so it has to
 * be moved before the data that should carry the new time.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "desk2/flow/tests/core_fixture.h"

namespace {

using tarsel2_testing::CoreRig;

// A 1,500-level book (750 a side) around price.
std::string book_line(double price, int shift) {
    std::string bids, asks;
    for (int i = 0; i < 750; ++i) {
        // Shift changes sizes but not prices, so two books with different shifts can differ at
        // every level: the best bid is 5 with shift 0 and 8 with shift 3, the best ask 5 and 14.
        const double bsz = 5 + (i * 7 + shift) % 40;
        const double asz = 5 + (i * 11 + 3 * shift) % 37;
        bids += (i ? "," : "") + std::string("[") + std::to_string(price - 0.25 * (i + 1)) + "," + std::to_string(bsz) + "]";
        asks += (i ? "," : "") + std::string("[") + std::to_string(price + 0.25 * (i + 1)) + "," + std::to_string(asz) + "]";
    }
    return R"({"type":"dom","snap":true,"bids":[)" + bids + R"(],"asks":[)" + asks + "]}";
}

// 3.5 s of prints at 200 a second ending at the clock's time.
void tape(CoreRig& rig, double price) {
    for (int i = 0; i < 700; ++i) {
        // Advanced before the print is sent, so the last print carries the clock's final time.
        rig.clock.advance(0.005);
        rig.line(R"({"type":"quote","price":)" + std::to_string(price + 0.25 * (i % 9 - 4)) + R"(,"vol":)" +
                 std::to_string(1 + i % 6) + "}");
    }
}

void BM_FastPass(benchmark::State& state) {
    CoreRig rig;
    auto core = rig.make(true);
    const std::string a = book_line(21000.0, 0), b = book_line(21000.0, 3);
    rig.line(a);
    tape(rig, 21000.0);
    // Sent again because the tape has moved the clock 3.5 s since the first copy.
    rig.line(a);
    int i = 0;
    for (auto _ : state) {
        // Building the new book from its message is kept out of the measured time. The first pass
        // gets b, since a was the last book sent.
        state.PauseTiming();
        rig.line(++i % 2 ? b : a);  // the book moves between passes, as it does live
        rig.clock.advance(0.05);
        tarsel2::FastTimers t;  // every pass feeds the prints: the costly case
        state.ResumeTiming();
        benchmark::DoNotOptimize(core->fast_pass(t));
    }
}
BENCHMARK(BM_FastPass)->Unit(benchmark::kMicrosecond);

// Every history full: 360 imbalance buckets, 1,800 premiums, prices and VPIN points, Hawkes
// samples, 3,600 tide samples and 3,000 VPIN readings of the day.
struct FullCore {
    // Declared before core, which is made from it: members are built in this order and destroyed
    // in reverse, so the rig outlives the core.
    CoreRig rig;
    std::unique_ptr<tarsel2::FlowCore> core;
    explicit FullCore(bool no_log = true) : core(rig.make(no_log)) {
        rig.line(R"({"type":"quote","price":21000.0,"vol":1})");
        rig.line(book_line(21000.0, 0));
        // Copied before the next book line arrives; reading both after the second line would give
        // the same book twice.
        const auto bk = rig.client->dom();
        rig.line(book_line(21000.0, 5));
        const auto bk2 = rig.client->dom();
        for (int s = 0; s < 1900; ++s) {
            const double now = rig.clock.now();
            const double px = 21000.0 + 5.0 * std::sin(s / 40.0);
            // 7919 leaves 2 when divided by 3, so the test is zero when s is a multiple of 3: bk2
            // at s = 0, 3, 6 and bk at the steps between. The OFI engine therefore keeps meeting
            // changed sizes.
            const auto& b = (s * 7919) % 3 ? bk : bk2;
            core->eng.ofi.update(b.bids, b.asks, px, now);
            core->eng.hawkes.feed_prints({{now - 0.5, px, 1.0 + s % 5, s % 3 ? 1 : -1}}, now);
            core->eng.micro.update(bk.bids, bk.asks, px, now);
            core->series.px_hist.push_back({now, px});
            // The push goes straight to the deque, so the cap has to be applied here as well.
            if (core->series.px_hist.size() > tarsel2::StageSeries::PX_HIST_CAP) core->series.px_hist.pop_front();
            rig.clock.advance(1.0);
        }
        // Stamps run from 3,600 s to 1 s before the clock's present time, in rising order.
        for (int s = 0; s < 3600; ++s) core->eng.tide.series.push(rig.clock.now() - 3600 + s, s * 0.5);
        microflow::VpinState st;
        // Day and last_t are read after the loop has moved the clock, so they agree with the time
        // given to restore below.
        st.day = microflow::_et_date(rig.clock.now(), rig.clock);
        st.V = 1000.0;
        st.last_t = rig.clock.now() - 60.0;
        for (int k = 0; k < 50; ++k) st.buckets.push_back(0.2 + 0.01 * (k % 7));
        // 7919 and 3000 share no factor, so k runs through all 3,000 remainders once, out of
        // order: k = 1 gives 1919, a reading of 0.3919. The readings are distinct and lie between
        // 0.2 and 0.5.
        for (int k = 0; k < 3000; ++k) st.today.push_back(0.2 + 0.0001 * ((k * 7919) % 3000));
        common::JsonDocument d;
        d.CopyFrom(st.to_json(d.GetAllocator()), d.GetAllocator());
        core->eng.vpin.restore(&d, rig.clock.now());
    }
};

void BM_EmitFast(benchmark::State& state) {
    FullCore f;
    for (auto _ : state) f.core->_emit_fast(f.rig.clock.now());
    // The lengths are reported beside the time, to show how full the histories were.
    state.counters["px"] = static_cast<double>(f.core->series.px_hist.size());
    state.counters["prem"] = static_cast<double>(f.core->eng.micro.series().size());
    state.counters["ofi"] = static_cast<double>(f.core->eng.ofi.series(360).size());
    state.counters["hawkes"] = static_cast<double>(f.core->eng.hawkes.hist().size());
    state.counters["today"] = static_cast<double>(f.core->eng.vpin.today().size());
}
BENCHMARK(BM_EmitFast)->Unit(benchmark::kMicrosecond);

void BM_OneSecondStage(benchmark::State& state) {
    FullCore f;
    tape(f.rig, 21000.0);
    for (auto _ : state) {
        f.rig.clock.advance(1.0);
        f.core->_tick_1s(f.rig.clock.now());  // no levels: no board pass
    }
}
BENCHMARK(BM_OneSecondStage)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

void BM_PushDeltas5000(benchmark::State& state) {
    CoreRig rig;
    auto core = rig.make(true);
    const auto today = surface_watch::et_now(surface_watch::EtClock(rig.clock, common::TimeZone::new_york())).date;
    surface_watch::IvGrid g;
    for (int e = 0; e < 10; ++e) {
        // Going through day numbers carries the step of 3 days over month ends. Ten expiries, 250
        // strikes and two sides give the 5,000 keys.
        const std::string exp = common::iso_date(common::civil_from_days(common::days_from_civil(today) + 3 * e));
        for (int k = 0; k < 250; ++k)
            for (const char* cp : {"C", "P"}) g[{exp, 20000.0 + 10.0 * k, cp}] = 0.15 + 0.0001 * k;
    }
    for (auto _ : state) core->_push_deltas(g, 21000.0);
    state.counters["keys"] = static_cast<double>(g.size());
}
BENCHMARK(BM_PushDeltas5000)->Unit(benchmark::kMicrosecond);

void BM_HeartbeatText(benchmark::State& state) {
    tarsel2::StatusHeartbeat h;
    h.ts = "09:31:07";
    h.feed_age_s = 0.2;
    h.book_age_s = 0.1;
    h.px = 21000.25;
    h.book_n = 3000;
    h.lv_src = "TARSEL";
    h.signals.epoch = 1700000000.25;
    h.signals.ofi_z = 1.25;
    h.signals.vpin_pctl = 71.5;
    h.signals.burst = "BUY";
    h.signals.resil = "FAST";
    h.signals.resil_age_min = 3.5;
    h.signals.tide_cum = 1234.5;
    h.signals.tide_n = 321;
    h.signals.barrier_next = tarsel2::BarrierNext{"call_wall", 21010.0, 9.75, 64.0, false, 40};
    for (auto _ : state) benchmark::DoNotOptimize(tarsel2::heartbeat_text(h));
}
BENCHMARK(BM_HeartbeatText)->Unit(benchmark::kMicrosecond);

void BM_FullCheckpoint(benchmark::State& state) {
    FullCore f(false);
    for (auto _ : state) f.core->_write_checkpoint();  // assembled and written
    // Read after the loop, when the file exists; file_size throws if it does not, so a checkpoint
    // that wrote nothing cannot pass as zero bytes.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(f.core->settings.ENGINE_STATE));
}
BENCHMARK(BM_FullCheckpoint)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The minute row's build alone, on engines with full histories and a board view.
void BM_LedgerRecord(benchmark::State& state) {
    FullCore f(false);
    touch_odds::LevelOdds odds;
    odds.pct = 71.0;
    odds.n = 30;
    touch_odds::BarrierBoardView view;
    view.above = {touch_odds::BoardRow{"call_wall", 21010.0, 10.0, "", odds}};
    view.below = {touch_odds::BoardRow{"put_wall", 20990.0, -10.0, "", odds}};
    // Placed directly in the handoff, with no board pass run. The rows lie 10 points either side
    // of the 21000.0 passed to ledger_record.
    f.core->handoff.board_snap.board = view;
    f.core->handoff.board_snap.regime = "POSITIVE";
    for (auto _ : state) benchmark::DoNotOptimize(f.core->ledger_record(21000.0, 0.01));
}
BENCHMARK(BM_LedgerRecord)->Unit(benchmark::kMicrosecond);

}  // namespace

// Speed of desk 1's data worker. Goals: the push hook under 50 ns when throttled and under 2 us
// when it emits a queued signal; a bridge fast-loop pass (1,500 levels a side) under 0.3 ms; a
// gamma pass without network on 15,000 proxy options plus 4,000 live quotes under 100 ms; the
// bar history from 40,000 bridge bars under 10 ms; the references on 30,000 under 20 ms.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "desk1/tests/worker_fixture.h"
#include "desk1/worker/worker.h"

namespace {

using worker_testing::Rig;

// Qt keeps references to argc and argv for the application's whole life, so they are static. The
// object is made on the first call and never deleted, which avoids tearing it down during static
// destruction.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "desk1_worker_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return *a;
}

// The system's own monotonic clock, except that each reading moves on by 10 ms when told.
class SteppingClock final : public common::Clock {
public:
    double now() const override { return common::system_clock().now(); }
    // When stepping, readings run 0.01, 0.02 and so on, whatever the real time, so a caller that
    // waits for an interval of up to 10 ms finds it passed at each new reading.
    double monotonic() const override { return step_ ? (t_ += 0.01) : common::system_clock().monotonic(); }
    void sleep(double) const override {}
    bool step_ = false;

private:
    // Mutable because monotonic() is const yet has to move the time on.
    mutable double t_ = 0.0;
};

void BM_PushThrottled(benchmark::State& state) {
    Rig rig;
    SteppingClock clock;
    // Left unstepped, this is the real clock. Calls come far closer together than a throttle
    // interval, so nearly all of them take the early exit.
    rig.seams.clock = &clock;
    auto hook = rig.core().make_push();
    double px = 21000.0;
    for (auto _ : state) {
        hook(px, 1.7e9);
        // The price differs on each call, so a repeated price can't be what ends the call early.
        px += 0.25;
    }
}
BENCHMARK(BM_PushThrottled);

void BM_PushEmitQueued(benchmark::State& state) {
    app();
    Rig rig;
    SteppingClock clock;
    clock.step_ = true;
    // The worker is built from these seams on the next line, so the stepping clock has to be in
    // place first.
    rig.seams.clock = &clock;
    gex_glowmap::Worker w(rig.config, rig.seams);
    QObject rx;
    long got = 0;
    // A queued connection makes each emit post an event to rx; the lambda runs only in
    // processEvents. The loop therefore times the emit and the posting, not the delivery.
    QObject::connect(&w, &gex_glowmap::Worker::priceLive, &rx, [&](double, double) { ++got; }, Qt::QueuedConnection);
    auto hook = w.core().make_push();
    long n = 0;
    for (auto _ : state) {
        hook(21000.0, 1.7e9);
        // Drains the queue every 4,096 calls with the timer stopped, so it can't grow without
        // limit and delivery isn't counted.
        if (++n % 4096 == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    // Delivers what is left while rx and got still exist.
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(got);
}
BENCHMARK(BM_PushEmitQueued);

void BM_FastPassBridge1500(benchmark::State& state) {
    Rig rig;
    rig.seams.clock = &common::system_clock();
    rig.client = std::make_unique<bridge_feed::Client>(bridge_feed::Settings{}, [&] {
        bridge_feed::Seams bs;
        // The task is dropped, so the client runs no thread of its own and the book comes only
        // from the lines fed below.
        bs.spawn = [](bridge_feed::ThreadTask) {};
        bs.env = &rig.env;
        bs.probe_dir = rig.dir.path();
        return bs;
    }());
    std::string bids, asks;
    // Starting at 1 keeps both sides clear of the quote: the best bid is 20999.75 and the best ask
    // 21000.25.
    for (int k = 1; k <= 1500; ++k) {
        bids += fmt::format("{}[{},{}]", k > 1 ? "," : "", 21000.0 - k * 0.25, 1 + k % 37);
        asks += fmt::format("{}[{},{}]", k > 1 ? "," : "", 21000.0 + k * 0.25, 1 + k % 41);
    }
    rig.feed(R"({"type":"quote","price":21000.0})");
    rig.feed(fmt::format(R"({{"type":"dom","snap":true,"bids":[{}],"asks":[{}]}})", bids, asks));
    std::optional<double> last_rest;
    for (auto _ : state) benchmark::DoNotOptimize(rig.core().fast_pass(last_rest));
    // A pass that finds no book would look very fast, so the run is marked as failed unless the
    // last published book has bids.
    if (rig.out.doms.empty() || rig.out.doms.back().first.empty()) state.SkipWithError("no book");
    rig.out.doms.clear();
}
BENCHMARK(BM_FastPassBridge1500)->Unit(benchmark::kMicrosecond);

void BM_GammaProxyPlusLive(benchmark::State& state) {
    auto s = Rig::base_settings("quantower");
    s.GEX_CHAIN_MODE = "shadow";
    Rig rig(s, true, "NQ");
    // 15,000 proxy options: 25 expiries x 300 strikes x call and put.
    gex::OptionChainTable t;
    // The expiries are 1, 3, 5 and so on up to 49 days out, given in years.
    for (int e = 0; e < 25; ++e) {
        auto part = worker_testing::make_table(500.0, 150, 0.001, (1.0 + 2.0 * e) / 365.0,
                                               [](int i, bool c) { return 100.0 + ((i * 7 + c) % 13) * 50.0; });
        // Two rows come off the end of every column. The loop below reads the columns by one
        // shared index, so they must stay equally long.
        part.strike.pop_back(), part.kind.pop_back(), part.oi.pop_back(), part.iv.pop_back(), part.T.pop_back(),
            part.cgamma.pop_back(), part.vol.pop_back(), part.exp->pop_back();
        part.strike.pop_back(), part.kind.pop_back(), part.oi.pop_back(), part.iv.pop_back(), part.T.pop_back(),
            part.cgamma.pop_back(), part.vol.pop_back(), part.exp->pop_back();
        for (std::size_t i = 0; i < part.size(); ++i) {
            // Only strike, kind, open interest, volatility and time are carried over; cgamma and
            // vol are set to zero and the expiry labels are left out.
            t.strike.push_back(part.strike[i]), t.kind.push_back(part.kind[i]), t.oi.push_back(part.oi[i]);
            t.iv.push_back(part.iv[i]), t.T.push_back(part.T[i]), t.cgamma.push_back(0.0), t.vol.push_back(0.0);
        }
    }
    rig.proxy_chain = {{500.0, t}};
    rig.feed(R"({"type":"quote","price":20000.0})");
    rig.feed(worker_testing::opt_lines(20000.0, 999, 0.00025, 0.2, [](int, bool) { return 300.0; }));
    for (auto _ : state) benchmark::DoNotOptimize(rig.core()._gamma());
    // Without live levels the pass would have skipped part of the work being measured, so its time
    // is not reported as valid.
    if (!rig.core().dx_lv()) state.SkipWithError("no live levels");
    state.counters["proxy_rows"] = static_cast<double>(t.size());
    state.counters["live_quotes"] = static_cast<double>(rig.client->chain_state().rows.size());
}
BENCHMARK(BM_GammaProxyPlusLive)->Unit(benchmark::kMillisecond);

// Writes the bars straight into the client's state under its lock, which skips the cost of parsing
// lines. Bars are a minute apart and rise 0.1 each, so 30,000 of them span nearly 21 days.
void fill_bars(Rig& rig, std::size_t n) {
    std::lock_guard<std::mutex> g(rig.client->_lock);
    for (std::size_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        rig.client->_state.bars.push_back({20000 + x * 0.1, 20001 + x * 0.1, 19999 + x * 0.1, 20000.5 + x * 0.1, 5, 0, 0,
                                           1'699'000'000.0 + 60.0 * x});
    }
}

void BM_Candles40k(benchmark::State& state) {
    Rig rig;
    fill_bars(rig, 40'000);
    for (auto _ : state) benchmark::DoNotOptimize(rig.core()._candles());
}
BENCHMARK(BM_Candles40k)->Unit(benchmark::kMillisecond);

void BM_Refs30k(benchmark::State& state) {
    Rig rig;
    // The zone is set before this benchmark first calls core(), since the split into days depends
    // on it.
    rig.config.ET = common::TimeZone::new_york();
    fill_bars(rig, 30'000);
    for (auto _ : state) benchmark::DoNotOptimize(rig.core()._refs());
    // Runs the references once more, untimed, to check that the history was long enough to give a
    // prior day.
    if (!rig.core()._refs()->pdh) state.SkipWithError("no prior day");
}
BENCHMARK(BM_Refs30k)->Unit(benchmark::kMillisecond);

}  // namespace

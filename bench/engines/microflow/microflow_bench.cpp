// The microstructure engines at desk 2's cadences, on books of 1,500 levels a side. Goals: the
// fast-loop pass (OFI, micro-price, sweep book) under 3 us, under 40 us on a pass that records a
// ring entry; the sweep detector over 1,000 prints under 20 us; the Hawkes call with its snapshot
// on full histories under 20 us; a first Kyle lambda or VPIN feed over 2,000 bars under 300 us.
#include <benchmark/benchmark.h>

#include "engines/microflow/microflow.h"

namespace {

using namespace microflow;

constexpr double T0 = 1'782'921'600.0;  // 2026-07-01 16:00 UTC
constexpr int LEVELS = 1500;

BookSide book_side(double best, double step, int salt) {
    BookSide s;
    s.reserve(LEVELS);
    for (int i = 0; i < LEVELS; ++i) s.push_back({best + step * i, 1.0 + (i * 7 + salt) % 40});
    return s;
}

struct Books {
    BookSide bids[2] = {book_side(20000.0, -0.25, 0), book_side(20000.0, -0.25, 3)};
    BookSide asks[2] = {book_side(20000.25, 0.25, 1), book_side(20000.25, 0.25, 5)};
};

void fast_pass(benchmark::State& state, double step_s) {
    Books books;
    OFIEngine ofi;
    Microprice micro;
    SweepResiliency sweep;
    double now = T0;
    int i = 0;
    for (auto _ : state) {
        const int k = i++ & 1;
        ofi.update(books.bids[k], books.asks[k], 20000.0, now);
        micro.update(books.bids[k], books.asks[k], 20000.0, now);
        sweep.feed_book(books.bids[k], books.asks[k], 20000.0, now);
        now += step_s;
    }
}

// Passes 50 ms apart, as the fast loop runs: the sweep ring records on one pass in twenty.
void BM_FastPass(benchmark::State& state) { fast_pass(state, 0.05); }
// Every pass a second apart: each one records a ring entry (about 240 levels within 30 points).
void BM_FastPassRecording(benchmark::State& state) { fast_pass(state, 1.0); }

void BM_SweepFeedPrints(benchmark::State& state) {
    SweepResiliency sweep;
    std::vector<PrintTuple> prints;
    for (int i = 0; i < 1000; ++i)  // 3.5 s of balanced flow: no sweep, so every call walks it all
        prints.push_back({T0 - 3.5 + 0.0035 * i, 20000.0 + 0.25 * (i % 9), 1.0 + i % 5, i % 2 ? 1 : -1});
    for (auto _ : state) sweep.feed_prints(prints, T0);
}

void BM_HawkesCall(benchmark::State& state) {
    HawkesMeter meter;
    auto prints_at = [](double t) {
        std::vector<PrintTuple> p;
        for (int k = 0; k < 60; ++k) p.push_back({t - 5.0 + k / 12.0, 20000.0, 1.0, k % 3 ? 1 : -1});
        return p;
    };
    double t = T0;
    for (int i = 0; i < 2000; ++i, t += 1.0) meter.feed_prints(prints_at(t), t);
    const auto prints = prints_at(t);
    for (auto _ : state) {
        meter.feed_prints(prints, t);
        benchmark::DoNotOptimize(meter.snapshot());
    }
}

struct History {
    std::vector<TimedBar> tb;
    FlowSeries fs;
    History() {
        double c = 20000.0;
        for (int i = 0; i < 2001; ++i) {
            const double t = T0 - 60.0 * (2001 - i);
            const double q = (i * 37) % 201 - 100.0;
            c += 0.01 * q + ((i % 3) - 1) * 0.25;
            tb.push_back({t, c, c + 1, c - 1, c, 500.0 + (i * 13) % 300});
            if (i < 2000) fs.emplace_back(t, q);
        }
    }
};

void BM_KyleFirstFeed(benchmark::State& state) {
    const History h;
    for (auto _ : state) {
        KyleLambda k;
        k.feed_bars(h.tb, h.fs);
        benchmark::DoNotOptimize(k.snapshot());
    }
}

void BM_VpinFirstFeed(benchmark::State& state) {
    const History h;
    for (auto _ : state) {
        VPIN v;
        v.feed_bars(h.tb, h.fs, T0);
        benchmark::DoNotOptimize(v.snapshot());
    }
}

}  // namespace

BENCHMARK(BM_FastPass);
BENCHMARK(BM_FastPassRecording);
BENCHMARK(BM_SweepFeedPrints);
BENCHMARK(BM_HawkesCall);
BENCHMARK(BM_KyleFirstFeed);
BENCHMARK(BM_VpinFirstFeed);

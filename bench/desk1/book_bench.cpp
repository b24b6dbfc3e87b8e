/*
 * Times the order book's heavy paths on made-up books: taking in a feed ladder, drawing the depth
 * readout, drawing the liquidity history and filling through levels as the price moves. Inputs are
 * built before each timed loop, and the work's result goes to DoNotOptimize so the call can't be
 * dropped. The book state, the smoothing and the norm are declared outside their loops, so a pass
 * starts from what earlier passes left there.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "desk1/book/dom_readout.h"
#include "desk1/book/heat.h"
#include "desk1/book/intake.h"
#include "testing/fake_clock.h"

namespace {

using namespace gex_glowmap::book;

// n levels a side, a quarter point apart around 20000.
bridge_feed::BookLadder ladder(int n) {
    bridge_feed::BookLadder l;
    for (int i = 0; i < n; ++i) {
        // Both sides run best first and never cross: the bids fall from 20000.0 and the asks rise
        // from 20000.25. Sizes cycle through 1 to 17 and 1 to 13.
        l.bids.push_back({20000.0 - 0.25 * i, 1.0 + i % 17});
        l.asks.push_back({20000.25 + 0.25 * i, 1.0 + i % 13});
    }
    return l;
}

// One ladder of 3,000 levels every 50 ms; a snapshot every 60th.
void BM_Intake3000(benchmark::State& state) {
    const auto l = ladder(1500);
    testing_support::FakeClock clock;
    BookState st;
    const IntakeSettings settings{true, 400.0};
    for (auto _ : state) {
        benchmark::DoNotOptimize(take_in(st, l.bids, l.asks, settings, clock, nullptr));
        // Moves the intake's clock on; without it every pass would fall at the same instant.
        clock.advance(0.05);
    }
}
BENCHMARK(BM_Intake3000)->Unit(benchmark::kMicrosecond);

void BM_DrawDom3000(benchmark::State& state) {
    const auto l = ladder(1500);
    DomSmoothing sm;
    for (auto _ : state) benchmark::DoNotOptimize(draw_dom(l, {900.0, 19950.0, 20050.0}, 10, 30, sm));
}
BENCHMARK(BM_DrawDom3000)->Unit(benchmark::kMicrosecond);

// 3,600 snapshots of 1,500 levels, 3 s apart on 1-minute bars, all in view.
void BM_Raster3600x1500(benchmark::State& state) {
    const double T0 = 1.8e9;
    std::vector<double> real, grid;
    // 181 bar times cover 180 minutes, the 10,800 s that 3,600 snapshots 3 s apart need. real
    // holds epoch seconds and grid the same times counted from T0.
    for (int k = 0; k <= 180; ++k) {
        real.push_back(T0 + 60.0 * k);
        grid.push_back(60.0 * k);
    }
    LiqHistory hist;
    for (int i = 0; i < 3600; ++i) {
        std::vector<double> p(1500), s(1500);
        for (int k = 0; k < 1500; ++k) {
            // The lowest level is 19812.5 and the highest 19812.5 + 374.75 + 9.75 = 20197.0, so
            // the drifting book stays inside the view's 19800 to 20200.
            p[k] = 19812.5 + 0.25 * k + (i % 40) * 0.25;
            s[k] = 1.0 + (k * 7 + i) % 23;
        }
        hist.push(make_snapshot(T0 + 3.0 * i, std::move(p), std::move(s)));
    }
    const auto l = ladder(750);
    std::vector<double> lp, ls;
    for (const auto* side : {&l.bids, &l.asks})
        for (const auto& lv : *side) lp.push_back(lv.price), ls.push_back(lv.size);
    const LiqProfile live = LiqProfile::from_levels(lp, ls);
    const HeatInputs in{&hist, &live, T0 + 10800.0, View{-60.0, 10860.0, 19800.0, 20200.0}, grid, real};
    std::optional<LiqNorm> norm;
    for (auto _ : state) benchmark::DoNotOptimize(draw_liquidity(in, norm));
}
BENCHMARK(BM_Raster3600x1500)->Unit(benchmark::kMillisecond);

// A tick that crosses into the next bin of a 3,000-key profile; the profile is restored between
// calls outside the timing.
void BM_FillThrough3000(benchmark::State& state) {
    std::vector<double> p, s;
    for (int k = 0; k < 3000; ++k) p.push_back(19625.0 + 0.25 * k), s.push_back(3.0);
    const LiqProfile base = LiqProfile::from_levels(p, s);
    BookState st;
    bool up = false;
    for (auto _ : state) {
        state.PauseTiming();
        st.liq_profile = base;
        state.ResumeTiming();
        // The price alternates between 20000.25 and 20000.0, so each call crosses one bin. Only
        // liq_profile is put back; the rest of st carries over.
        up = !up;
        benchmark::DoNotOptimize(fill_through(st, up ? 20000.25 : 20000.0, {}));
    }
}
BENCHMARK(BM_FillThrough3000)->Unit(benchmark::kMicrosecond);

}  // namespace

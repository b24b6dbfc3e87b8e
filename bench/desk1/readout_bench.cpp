/*
 * Times two text builders on fixed synthetic market data: the banner from one filled input record,
 * and the crosshair text from a cursor that moves on each iteration. The books, bars and curves
 * are built before the timed loops, so the figures cover the calls and the small input record the
 * crosshair case fills on each pass. The banner input points at the two local book sides, which
 * have to outlive its loop.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "desk1/readout/readout.h"

namespace {

using namespace gex_glowmap;

void BM_BannerLiveForm(benchmark::State& state) {
    bridge_feed::BookSide bids, asks;
    for (int i = 0; i < 1500; ++i) {
        // Prices step away from the touch by 0.25, bids from 20000.00 down to 19625.25; 1,500
        // levels a side make up the 3,000 given as book_depth.
        bids.push_back({20000.0 - 0.25 * i, 5.0 + i % 9});
        asks.push_back({20000.25 + 0.25 * i, 4.0 + i % 7});
    }
    BannerInputs in{};
    in.last = 20000.0;
    in.source = "quantower";
    in.bids = &bids;
    in.asks = &asks;
    in.regime = "POSITIVE";
    in.total = 1.2e9;
    in.tf = 5;
    in.book_age = 0.4;
    in.book_depth = 3000;
    in.code = "NQ";
    in.px_text = "NQ <b>20,000.00</b>";
    in.clock = "09:31:05";
    for (auto _ : state) benchmark::DoNotOptimize(banner_html(in));
}
BENCHMARK(BM_BannerLiveForm)->Unit(benchmark::kMicrosecond);

// The readout's work for one mouse move: the gamma at the cursor (90 ladder bins), the bar under
// it (2,500 bars), the VWAP there and the text.
void BM_CrosshairReadout(benchmark::State& state) {
    std::vector<double> bins, gam, grid, prof, xs, vx, vy;
    for (int i = 0; i < 90; ++i) {
        bins.push_back(19800.0 + 10.0 * i);
        gam.push_back(1e8 * std::sin(i * 0.3));
    }
    for (int i = 0; i < 480; ++i) {
        grid.push_back(18700.0 + 5.4 * i);
        prof.push_back(1e7 * i);
    }
    for (int i = 0; i < 2500; ++i) {
        xs.push_back(60.0 * i);
        vx.push_back(60.0 * i);
        vy.push_back(20000.0 + std::sin(i * 0.01));
    }
    double x = 0.0;
    for (auto _ : state) {
        // The step of 61 against a bar spacing of 60 shifts the cursor's offset from the bars on
        // each pass; y follows it, so x = 305 gives y = 20005, within the bins' 19800 to 20690.
        x = x > 150000.0 ? 0.0 : x + 61.0;
        const double y = 20000.0 + std::fmod(x, 300.0);
        CrossInputs in;
        in.y = y;
        in.gamma = crosshair_gamma(y, bins, gam, grid, prof);
        const std::size_t row = *bar_under(xs, x);
        in.bar = CrossBar{20000.0, 20010.0, 19990.0, 20005.0 + static_cast<double>(row % 3)};
        in.vwap = vwap_at(vx, vy, xs[row]);
        in.levels = {{"near_cw", 20100.0}, {"near_pw", 19900.0}, {"flip", 19950.0}, {"hvl", 20050.0}};
        benchmark::DoNotOptimize(crosshair_text(in));
    }
}
BENCHMARK(BM_CrosshairReadout)->Unit(benchmark::kMicrosecond);

}  // namespace

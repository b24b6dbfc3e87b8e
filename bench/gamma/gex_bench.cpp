// Whole-chain speed of the gamma engine on a 10,000-option chain.
// Goals on one core: implied_vol_vec under 5 ms, total_gex_curve over 480 prices under 10 ms,
// dealer_flow under 1 ms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "gamma/gex.h"

namespace {

constexpr double kSpot = 440.0;
constexpr std::size_t kOptions = 10000;

// Parallel columns: index i means the same option in table, price and is_call, so each option must
// be appended to all of them.
struct Chain {
    gex::OptionChainTable table;
    std::vector<double> price;
    std::vector<std::uint8_t> is_call;
};

// Strikes within 15 % of spot, expiries up to 60 days, a smile of volatilities.
const Chain& chain() {
    // Built once with a fixed seed, so every benchmark in the process works on the same chain.
    static const Chain c = [] {
        Chain ch;
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> mny(0.85, 1.15), days(0.0, 60.0), oi(1.0, 5000.0);
        for (std::size_t i = 0; i < kOptions; ++i) {
            // Strikes are whole numbers from 374 to 506.
            const double K = std::round(kSpot * mny(rng));
            // Whole days, with anything under one day raised to half a day so that T is never
            // zero: 12.8 days gives 12/365, 0.7 days gives 0.5/365.
            const double T = std::max(std::floor(days(rng)), 0.5) / 365.0;
            const double m = std::log(K / kSpot);
            // Stays positive over the whole strike range: about 0.252 at 374, 0.18 at 440 and
            // 0.181 at 506, with the low point near 0.173 a little above spot.
            const double iv = 0.18 + 1.5 * m * m - 0.2 * m;
            // Calls and puts alternate, 5,000 of each.
            const bool call = (i % 2) == 0;
            ch.table.strike.push_back(K);
            ch.table.kind.emplace_back(call ? "call" : "put");
            ch.table.oi.push_back(std::round(oi(rng)));
            ch.table.iv.push_back(iv);
            ch.table.T.push_back(T);
            // Zeros keep this column and vol as long as the others.
            ch.table.cgamma.push_back(0.0);
            ch.table.vol.push_back(0.0);
            // Priced from the same iv that goes into the table, so implied_vol_vec is given prices
            // with a known volatility behind them.
            ch.price.push_back(gex::bs_price(kSpot, K, T, iv, call ? "call" : "put"));
            ch.is_call.push_back(call);
        }
        return ch;
    }();
    return c;
}

void BM_implied_vol_vec(benchmark::State& state) {
    // Fetched before the loop, so building the chain is not timed, whichever benchmark runs first.
    const Chain& c = chain();
    for (auto _ : state) {
        auto iv = gex::implied_vol_vec(c.price, kSpot, c.table.strike, c.table.T, c.is_call);
        benchmark::DoNotOptimize(iv.data());
    }
}
BENCHMARK(BM_implied_vol_vec)->Unit(benchmark::kMillisecond);

void BM_total_gex_curve_480(benchmark::State& state) {
    const Chain& c = chain();
    std::vector<double> grid(480);
    // Even steps from 411.4 to 468.6, which is 6.5 % either side of spot. Dividing by 479, the
    // number of gaps between 480 points, puts the last point exactly on the upper end.
    for (std::size_t i = 0; i < grid.size(); ++i)
        grid[i] = kSpot * (0.935 + 0.13 * static_cast<double>(i) / 479.0);
    for (auto _ : state) {
        auto curve = gex::total_gex_curve(grid, c.table);
        benchmark::DoNotOptimize(curve.data());
    }
}
BENCHMARK(BM_total_gex_curve_480)->Unit(benchmark::kMillisecond);

void BM_dealer_flow(benchmark::State& state) {
    const Chain& c = chain();
    // Takes the whole table in each pass, so the time is per chain and not per option.
    for (auto _ : state) benchmark::DoNotOptimize(gex::dealer_flow(kSpot, c.table));
}
BENCHMARK(BM_dealer_flow)->Unit(benchmark::kMillisecond);

void BM_gamma_flip(benchmark::State& state) {
    const Chain& c = chain();
    for (auto _ : state) benchmark::DoNotOptimize(gex::gamma_flip(kSpot, c.table));
}
BENCHMARK(BM_gamma_flip)->Unit(benchmark::kMillisecond);

void BM_signed_gex(benchmark::State& state) {
    const Chain& c = chain();
    for (auto _ : state) {
        // The result is created and released inside the loop, so its allocation counts towards the
        // time.
        auto g = gex::signed_gex(kSpot, c.table);
        benchmark::DoNotOptimize(g.data());
    }
}
BENCHMARK(BM_signed_gex)->Unit(benchmark::kMillisecond);

}  // namespace

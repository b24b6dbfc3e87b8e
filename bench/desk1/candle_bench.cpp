// Desk 1's chart path: aggregation, candle rebuild and live update, the ladder background, an
// accepted tick and an offscreen render of the whole window.
#include <benchmark/benchmark.h>


#include <memory>

#include <fmt/format.h>

#include "bench/desk1/desk_seams.h"
#include "desk1/candles.h"
#include "desk1/chart/chart_core.h"
#include "desk1/window/gamma_view.h"
#include "desk1/window/glowmap.h"
#include "feed/bridge_feed.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace {

using namespace gex_glowmap;

constexpr double T0 = 1.8e9;

// One-minute rows of six values: time, open, high, low, close, volume. The close follows a sine 40
// points either side of 20000, and each open is a point below its close.
std::shared_ptr<BarArray> bars(std::size_t n, double x0 = 0.0) {
    auto b = std::make_shared<BarArray>();
    b->data.reserve(n * 6);
    for (std::size_t i = 0; i < n; ++i) {
        const double c = 20000.0 + 40.0 * std::sin(static_cast<double>(i) / 40.0);
        b->data.insert(b->data.end(), {x0 + 60.0 * static_cast<double>(i), c - 1, c + 3, c - 3, c, 10.0});
    }
    return b;
}

// The order of the members matters: the client holds the clock's address, and the window is built
// from the clock, the directory and the client. Declared last, the window is destroyed first,
// while all three still exist.
struct Desk {
    testing_support::TempDir dir{"chart-bench"};
    testing_support::FakeClock clock{T0 + 27};
    bridge_feed::Client client{bridge_feed::Settings{}, [this] {
                                   bridge_feed::Seams s;
                                   s.clock = &clock;
                                   return s;
                               }()};
    std::unique_ptr<Glowmap> w;
    Desk() {
        w = std::make_unique<Glowmap>(desk1_bench::chart_seams(clock, dir.path(), client));
    }
};

void BM_TfAgg37500At15(benchmark::State& state) {
    const auto b = bars(37500);
    // 37,500 one-minute rows in groups of 15 make 2,500 candles, the same number as the last
    // argument.
    for (auto _ : state) benchmark::DoNotOptimize(chart::tf_agg(b->data.data(), 37500, 6, 15, 2500));
}
BENCHMARK(BM_TfAgg37500At15)->Unit(benchmark::kMicrosecond);

void BM_DrawCandlesFullRebuild2500(benchmark::State& state) {
    Desk d;
    Glowmap& w = *d.w;
    // Two histories a candle apart, so every rebuild records the completed candles again.
    const std::shared_ptr<const BarArray> a = bars(37500), b = bars(37515);
    // At 15 minutes a candle, the 15 extra rows of b are exactly one more candle: 2,501 against
    // 2,500.
    w.candles._tf = 15;
    bool flip = false;
    for (auto _ : state) {
        w.candles.ohlc = (flip = !flip) ? a : b;
        d.clock.advance(0.06);
        w._draw_candles();
    }
    // Set against the iteration count, this shows whether the passes really recorded the candles
    // again or reused them.
    state.counters["recordings"] = w.layers.candles->recordings();
}
BENCHMARK(BM_DrawCandlesFullRebuild2500)->Unit(benchmark::kMicrosecond);

void BM_DrawCandlesLiveUpdate(benchmark::State& state) {
    Desk d;
    Glowmap& w = *d.w;
    w.candles.ohlc = bars(37500);
    w.candles._tf = 15;
    // The first draw builds the candles outside the timing. The loop then redraws with the same
    // array and a clock that stands still.
    w._draw_candles();
    for (auto _ : state) w._draw_candles();
}
BENCHMARK(BM_DrawCandlesLiveUpdate)->Unit(benchmark::kNanosecond);

void BM_PaintLadder600Bins(benchmark::State& state) {
    Desk d;
    Glowmap& w = *d.w;
    LadderGex g;
    for (int i = 0; i < 600; ++i) {
        g.bins.push_back(17000.0 + 10.0 * i);
        // Gamma cycles from -3e8 to 3e8 in steps of 1e8, so both signs are painted and every
        // seventh bin is zero.
        g.gamma.push_back((i % 7 - 3) * 1e8);
        g.zero_day.push_back(0.0);
    }
    w.gamma.ladder_data.GEX = g;
    for (auto _ : state) benchmark::DoNotOptimize(_paint_gex_bg(w));
    state.counters["rows"] = w.layers.img->rows();
}
BENCHMARK(BM_PaintLadder600Bins)->Unit(benchmark::kMicrosecond);

void BM_AcceptedTickWith3000Prints(benchmark::State& state) {
    Desk d;
    for (int i = 0; i < 3000; ++i) {
        // 3,000 prints half a second apart give 1,500 s of tape. The clock moves before each line,
        // so the last print falls at the current time.
        d.clock.advance(0.5);
        d.client._apply_line(fmt::format(R"({{"type":"quote","price":{},"vol":{}}})", 20000.0 + (i % 8) * 0.25, 1 + i % 5));
    }
    Glowmap& w = *d.w;
    auto h = std::make_shared<BarArray>();
    // The rows below hold seven values, the last being the bar's real time, so the column count
    // has to be set to match.
    h->cols = 7;
    for (std::size_t i = 0; i < 2500; ++i) {
        // The last row, i = 2499, is at the clock's current time and the first is 2,499 minutes
        // earlier, so the ticks below carry on from the end of the history.
        const double rt = d.clock.now() - 60.0 * static_cast<double>(2499 - i);
        h->data.insert(h->data.end(), {rt, 19999.0, 20003.0, 19997.0, 20000.0, 10.0, rt});
    }
    w.on_candles(h);
    int i = 0;
    for (auto _ : state) {
        d.clock.advance(0.05);
        // Both price and time change on every pass: the price climbs by quarters to 20001.75, then
        // drops back to 20000.
        w.on_tick(20000.0 + (++i % 8) * 0.25, d.clock.now());
    }
}
BENCHMARK(BM_AcceptedTickWith3000Prints)->Unit(benchmark::kMicrosecond);

void BM_RenderWindow2500Candles(benchmark::State& state) {
    Desk d;
    Glowmap& w = *d.w;
    w.candles.ohlc = bars(2500);
    w._draw_candles();
    auto f = std::make_shared<GammaFrame>();
    // The grid runs from 19000 to 21395 in steps of 5, which takes in all the levels set below.
    for (int i = 0; i < 480; ++i) {
        f->grid.push_back(19000.0 + i * 5.0);
        f->inten.push_back((i % 50) / 50.0);
        f->dollar.push_back(1e6 * i);
    }
    f->levels.nq_spot = 20000.0;
    f->levels.near_cw = 20030.0;
    f->levels.near_cw_val = 1.2e9;
    f->levels.near_pw = 19970.0;
    f->levels.flip = 19990.0;
    f->levels.hvl = 20010.0;
    f->levels.call_wall = 20045.0;
    f->levels.put_wall = 19955.0;
    w.on_gamma(f);
    w.resize(1240, 780);
    (void)w.frame.glw->render_image(QSize(1240, 780));
    // One render has already been made above, so the cost of a first paint stays out of the
    // timing.
    for (auto _ : state) benchmark::DoNotOptimize(w.frame.glw->render_image(QSize(1240, 780)));
}
BENCHMARK(BM_RenderWindow2500Candles)->Unit(benchmark::kMillisecond);

}  // namespace

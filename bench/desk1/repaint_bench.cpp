// What desk 1's window pays to show the market on screen (offscreen platform, the window at its
// own 1240 x 780): the repaint after one new print, a heat pass with its repaint, and a full
// rebuild of 2,500 candles with the replot that draws them all.
// Targets: the repaint after a print under 1 ms; a heat pass under 5 ms; the full candle rebuild
// under 2 ms (the candles' own share of a replot, measured on a grid holding only them).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/desk1/desk_seams.h"
#include "desk1/candles.h"
#include "desk1/window/glowmap.h"
#include "feed/bridge_feed.h"
#include "plotkit/plotkit.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace {

using namespace gex_glowmap;

constexpr double T0 = 1.8e9;

struct Desk {
    testing_support::TempDir dir{"repaint-bench"};
    testing_support::FakeClock clock{T0};
    bridge_feed::Client client{bridge_feed::Settings{}, [this] {
                                   bridge_feed::Seams s;
                                   s.clock = &clock;
                                   s.spawn = [](bridge_feed::ThreadTask) {};
                                   return s;
                               }()};
    std::unique_ptr<Glowmap> w;
    Desk() {
        w = std::make_unique<Glowmap>(desk1_bench::chart_seams(clock, dir.path(), client));
        // 2,500 one-minute bars of history ending now, as the bridge delivers them.
        auto h = std::make_shared<BarArray>();
        h->cols = 7;
        for (std::size_t i = 0; i < 2500; ++i) {
            const double rt = clock.now() - 60.0 * static_cast<double>(2499 - i);
            const double c = 20000.0 + 40.0 * std::sin(static_cast<double>(i) / 40.0);
            h->data.insert(h->data.end(), {rt, c - 1, c + 3, c - 3, c, 10.0, rt});
        }
        w->on_candles(h);
        w->resize(1240, 780);
        w->show();
        QApplication::processEvents();
        w->frame.glw->replot();
        w->frame.glw->replot_now();
    }
};

void BM_RepaintAfterOnePrint(benchmark::State& state) {
    Desk d;
    Candles& c = *d.w->layers.candles;
    const auto f = *c.forming();
    int k = 0;
    for (auto _ : state) {
        const double px = f[4] + ((k++ % 5) - 2) * 0.25;
        const double row[] = {f[0], f[1], std::max(f[2], px), std::min(f[3], px), px};
        c.live(row);
        d.w->frame.glw->replot_now();
    }
    state.counters["full"] = d.w->frame.glw->stats().full_replots;
    state.counters["partial"] = d.w->frame.glw->stats().partial_replots;
}
BENCHMARK(BM_RepaintAfterOnePrint)->Unit(benchmark::kMicrosecond);

// Three hours of book snapshots (400 levels, 8 s apart) under the visible candles.
void BM_HeatPass(benchmark::State& state) {
    Desk d;
    Glowmap& w = *d.w;
    for (int i = 0; i < 1350; ++i) {
        std::vector<double> p(400), s(400);
        for (int k = 0; k < 400; ++k) {
            p[k] = 19950.0 + 0.25 * k + (i % 40) * 0.25;
            s[k] = 1.0 + (k * 7 + i) % 23;
        }
        w.book.liq_hist.push(book::make_snapshot(d.clock.now() - 8.0 * (1349 - i), std::move(p), std::move(s)));
    }
    const book::LiquiditySnapshot last = w.book.liq_hist.back().unpack();
    const std::vector<double>& lp = last.prices;
    const std::vector<double>& ls = last.sizes;
    w.book.liq_profile = book::LiqProfile::from_levels(lp, ls);
    const auto full0 = w.frame.glw->stats().full_replots;
    for (auto _ : state) {
        d.clock.advance(3.0);
        w._draw_liquidity();
        w.frame.glw->replot_now();
    }
    // Passes that changed the picture and so replotted the window.
    state.counters["full"] = static_cast<double>(w.frame.glw->stats().full_replots - full0);
    state.counters["columns"] = w.layers.liq_img->columns();
    state.counters["repainted"] = book::LIQ_NX - w.book._liq_cache.first_dirty;
}
BENCHMARK(BM_HeatPass)->Unit(benchmark::kMillisecond);

// 2,500 candles all in view at 1600 x 900; two histories a candle apart, so every pass measures
// them again and draws every one of them.
void BM_CandleFullRebuild2500(benchmark::State& state) {
    plotkit::PlotGrid grid;
    grid.resize(1600, 900);
    plotkit::Plot& p = grid.add_plot(0);
    auto& candles = p.add(std::make_unique<Candles>());
    auto rows = [](std::size_t n, double x0) {
        std::vector<CandleRow> out;
        for (std::size_t i = 0; i < n; ++i) {
            const double c = 20000.0 + 40.0 * std::sin(static_cast<double>(i) / 40.0);
            out.push_back({x0 + 60.0 * static_cast<double>(i), c - 1, c + 3, c - 3, c, 10});
        }
        return out;
    };
    const auto a = rows(2501, 0.0), b = rows(2501, 60.0);
    p.set_x_range(0, 60.0 * 2502);
    p.set_y_range(19950, 20050);
    grid.show();
    QApplication::processEvents();
    bool flip = false;
    for (auto _ : state) {
        candles.set((flip = !flip) ? a : b);
        grid.replot_now();
    }
    state.counters["recordings"] = candles.recordings();
}
BENCHMARK(BM_CandleFullRebuild2500)->Unit(benchmark::kMillisecond);

// The same grid with nothing in it: what a replot costs without the candles.
void BM_EmptyReplot1600x900(benchmark::State& state) {
    plotkit::PlotGrid grid;
    grid.resize(1600, 900);
    plotkit::Plot& p = grid.add_plot(0);
    p.set_x_range(0, 60.0 * 2502);
    p.set_y_range(19950, 20050);
    grid.show();
    QApplication::processEvents();
    for (auto _ : state) {
        grid.replot();
        grid.replot_now();
    }
}
BENCHMARK(BM_EmptyReplot1600x900)->Unit(benchmark::kMillisecond);

}  // namespace

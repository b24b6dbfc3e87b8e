// Replot costs of the sample chart at 1,600 x 900 on the offscreen platform: 2,000 candles, a
// 360 x 300 heat image, a gamma band image and 40 labelled lines, plus volume and flow plots.
// Targets: a full replot under 8 ms; a per-tick update (forming candle and price line) under 2 ms.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <memory>

#include "plotkit/demo/sample_chart.h"
#include "plotkit/plotkit.h"

namespace {

struct Fixture {
    Fixture() {
        grid = std::make_unique<plotkit::PlotGrid>();
        grid->resize(1600, 900);
        grid->show();
        chart = plotkit::sample::build_chart(*grid, 2000, 40);
        QApplication::processEvents();
        grid->replot();
        grid->replot_now();
    }
    std::unique_ptr<plotkit::PlotGrid> grid;
    std::unique_ptr<plotkit::sample::Chart> chart;
};

// Everything redrawn after a one-bar pan: every item repaints for the new view.
void BM_FullReplotAfterPan(benchmark::State& state) {
    Fixture f;
    plotkit::Plot& p = *f.chart->price;
    const plotkit::Span x = p.x_range();
    int k = 0;
    for (auto _ : state) {
        const double shift = (k++ % 2 ? 0.0 : 1.0) * plotkit::sample::kBarSec;
        p.set_x_range(x.lo + shift, x.hi + shift);
        f.grid->replot_now();
    }
    state.counters["full"] = f.grid->stats().full_replots;
}
BENCHMARK(BM_FullReplotAfterPan)->Unit(benchmark::kMillisecond);

// Everything redrawn without a view change (as after a new heat raster or a structure pass).
void BM_FullReplot(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        f.grid->replot();
        f.grid->replot_now();
    }
}
BENCHMARK(BM_FullReplot)->Unit(benchmark::kMillisecond);

// A new heat raster (360 x 300 through the colour table) and the replot that shows it.
void BM_HeatPassAndReplot(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        f.chart->heat->clear();  // the same raster again would repaint nothing
        f.chart->draw_heat();
        f.grid->replot_now();
    }
}
BENCHMARK(BM_HeatPassAndReplot)->Unit(benchmark::kMillisecond);

// One tick: the forming candle and the price line move; only their layers repaint.
void BM_TickUpdate(benchmark::State& state) {
    Fixture f;
    const double base = f.chart->rows.back()[4];
    const double lo = f.chart->rows.back()[3], hi = f.chart->rows.back()[2];
    int k = 0;
    for (auto _ : state) {
        const double px = std::clamp(base + ((k++ % 7) - 3) * 0.25, lo, hi);
        f.chart->tick(px);
        f.grid->replot_now();
    }
    state.counters["partial"] = f.grid->stats().partial_replots;
    state.counters["full"] = f.grid->stats().full_replots;
}
BENCHMARK(BM_TickUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

// Once a second desk 2 redraws its linked plots from whole series and rewrites its eight meter
// rows. Targets: on_series with full series under 2 ms (no paint), an offscreen render of the
// plot grid holding them under 20 ms, on_meters under 1 ms.
#include <benchmark/benchmark.h>

#include <QMainWindow>

#include <cmath>

#include "desk2_panels/suite.h"
#include "bench/desk2_panels/desk.h"
#include "testing/fake_clock.h"

namespace {

using desk2_bench::Desk;

// The caps the worker keeps: 360 OFI points, 1,800 of premium, VPIN, bursts and price, 3,600 tide.
tarsel2::SeriesPayload full_series() {
    tarsel2::SeriesPayload p;
    const double t = 1'700'000'000.0;
    for (int i = 0; i < 1800; ++i) {
        const double x = t + i;
        if (i >= 1440) p.ofi.push_back({x, std::sin(i * 0.05) * 2.5});
        p.prem.push_back({x, std::sin(i * 0.01) * 0.8});
        p.vpin.push_back({x, 0.3 + 0.1 * std::sin(i * 0.002)});
        p.hawkes.push_back({x, 1.0 + std::sin(i * 0.03), 1.0 + std::cos(i * 0.03)});
        p.px.push_back({x, 21000.0 + 10.0 * std::sin(i * 0.004)});
    }
    for (int i = 0; i < 3600; ++i) p.tide.push_back({t - 1800 + i, i * 0.25});
    p.vpin_p95 = 0.41;
    return p;
}

void BM_OnSeriesFull(benchmark::State& state) {
    Desk d;
    const tarsel2::SeriesPayload p = full_series();
    for (auto _ : state) tarsel2_panels::on_series(d.t2, p);
}
BENCHMARK(BM_OnSeriesFull)->Unit(benchmark::kMicrosecond);

void BM_RenderGridFull(benchmark::State& state) {
    Desk d;
    tarsel2_panels::on_series(d.t2, full_series());
    plotkit::PlotGrid* glw = d.t2.plots.glw;
    const QSize size(1100, 640);
    glw->resize(size);
    for (auto _ : state) benchmark::DoNotOptimize(glw->render_image(size));
}
BENCHMARK(BM_RenderGridFull)->Unit(benchmark::kMillisecond);

void BM_OnMeters(benchmark::State& state) {
    Desk d;
    tarsel2::MetersPayload p;
    p.ofi_int = 0.1234;
    p.ofi_z = -2.31;
    p.ofi_beta = 1.2e-4;
    p.ofi_r2 = 0.12;
    p.ofi_pairs = 88;
    p.micro = 21000.12;
    p.prem = 0.81;
    p.imb = 0.55;
    p.spread = 0.25;
    p.lam100 = 0.42;
    p.lam_pctl = 83.0;
    p.vpin = 0.412;
    p.vpin_pctl = 91.0;
    p.V = 1200.0;
    p.vpin_n = 50;
    p.vpin_fill = 0.4;
    p.hawkes.zb = 3.2;
    p.hawkes.zs = 0.4;
    p.hawkes.endo = 0.61;
    p.hawkes.burst = "BUY";
    p.sweep.state = "FAST";
    p.sweep.half = 12.0;
    p.sweep.age_min = 3.0;
    p.book_n = 57;
    p.book_age = 0.3;
    p.feed_age = 0.1;
    for (auto _ : state) tarsel2_panels::on_meters(d.t2, p);
}
BENCHMARK(BM_OnMeters)->Unit(benchmark::kMicrosecond);

}  // namespace

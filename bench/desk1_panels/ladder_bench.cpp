// One 600-row gamma frame through the ladder build, the ladder plot and the chart shelves, and an
// offscreen replot of the ladder pane, in the window without its worker.
#include <benchmark/benchmark.h>

#include <memory>

#include "desk1_panels/tests/desk_rig.h"

namespace {

using namespace tarsel_panels;

// Keeps its own copy of the levels beside the window's, because the build and the chart shelves
// take the record as an argument.
struct Desk : panels_testing::DeskRig {
    GammaLevels L;

    explicit Desk(int rows) : DeskRig("ladder_bench", 1.8e9) {
        open(seams());
        std::vector<gex_glowmap::StrikeValue> vanna, smile;
        for (int i = 0; i < rows; ++i) {
            const double k = 18000.0 + 10.0 * i;
            // With 600 rows the strikes run from 18000 to 23990. The second value cycles through
            // seven steps, from -5.1e8 at i = 0 to about 5.1e8 at i = 6, and the third is non-zero
            // on every third row.
            L.strikes.push_back({k, (i % 7 - 3) * 1.7e8 + i * 1e5, i % 3 ? 0.0 : -2.5e6});
            vanna.push_back({k, (i % 5 - 2) * 3e6});
            smile.push_back({k, 0.15 + 0.0001 * (i % 40)});
        }
        L.vanna_strikes = vanna;
        L.smile = smile;
        L.flip = 21000;
        L.hvl = 21020;
        win->gamma.levels = std::make_shared<const GammaLevels>(L);
    }
};

void BM_Frame600(benchmark::State& state) {
    Desk d(600);
    PanelState& tl = *tl_of(*d.win);
    const double px = 21003.0;
    for (auto _ : state) {
        // The build writes into the window's ladder_data and has to precede the draw, which is
        // handed no levels of its own.
        build_ladder(d.win->gamma.ladder_data, d.L, px);
        _draw_ladder(dock_context(*d.win), d.tl().flow);
        _update_chart_levels(dock_context(*d.win), tl.flow, d.L, px);
    }
}
BENCHMARK(BM_Frame600)->Unit(benchmark::kMicrosecond);

void BM_LadderReplot300(benchmark::State& state) {
    Desk d(300);
    PanelState& tl = *tl_of(*d.win);
    // 300 rows end at 20990, so 19500 is the strike in the middle (i = 150). Build and draw happen
    // once here, leaving only the rendering to be timed.
    build_ladder(d.win->gamma.ladder_data, d.L, 19500.0);
    _draw_ladder(dock_context(*d.win), d.tl().flow);
    const QSize size(330, 320);
    tl.flow.pw->resize(size);
    for (auto _ : state) {
        QImage img = tl.flow.pw->render_image(size);
        benchmark::DoNotOptimize(img);
    }
}
BENCHMARK(BM_LadderReplot300)->Unit(benchmark::kMillisecond);

}  // namespace

// The scenario dock's heavier passes on a built window: the block levels over a full tape (the
// tape copy included), the research row over a large ledger and shadow tape, and the flow pane.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/clock.h"
#include "desk1/window/glowmap.h"
#include "desk1_panels/tests/desk_rig.h"
#include "desk1_panels/suite.h"
#include "registry/data_files.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace {

using namespace tarsel_panels;

// A rig whose bridge answers come from prints and flow. The lambdas hold this and read the members
// at call time, so data can be added before or after build, but the object must not move once
// built.
struct Desk : panels_testing::DeskRig {
    std::vector<bridge_feed::PrintTuple> prints;
    bridge_feed::FlowSeries flow;

    Desk() : DeskRig("dock-bench", 1.8e9) {}
    void build() {
        gex_glowmap::GlowmapSeams s = seams();
        s.analytics_bridge.recent_prints = [this](double) { return prints; };
        s.analytics_bridge.flow_series = [this](int) { return flow; };
        open(s);
        // Checked once here, so the benchmarks can dereference tl_of without a test of their own.
        if (!tl_of(*win)) throw std::runtime_error("suite not installed");
    }
};

void BM_Blocks200k(benchmark::State& state) {
    Desk d;
    std::mt19937 rng(7);
    std::exponential_distribution<double> size(0.2);
    double px = 21000.0;
    for (int i = 0; i < 200000; ++i) {
        px += (rng() % 3 == 0 ? 0.25 : 0.0) * (rng() % 2 ? 1 : -1);
        // 200,000 prints 0.0135 s apart span 2,700 s, so the tape fills the 45 minutes up to
        // 1.8e9, the number the rig was given. Rounding up makes the sizes whole.
        d.prints.push_back({1.8e9 - 2700.0 + i * 0.0135, px, std::ceil(size(rng)), rng() % 2 ? 1 : -1});
    }
    d.build();
    tarsel_panels::PanelState& tl = *tl_of(*d.win);
    for (auto _ : state) {
        // Set back to zero on every pass, so that each one starts from the same value.
        tl.scenario.blocks_t = 0.0;
        _update_blocks(dock_context(*d.win), tl.scenario, px);
    }
}
BENCHMARK(BM_Blocks200k)->Unit(benchmark::kMillisecond);

void BM_ResearchRow(benchmark::State& state) {
    Desk d;
    std::string ledger =
        "time,setup,dir,entry,exit,reason,contracts,pts,pnl,balance,hold_min,regime,em_used,vrp,bias,bf,tags,mfe,mae,"
        "capture,pull_pts,pull_hit\r\n";
    // Stamps repeat every 60 rows, capture runs from 0.00 to 0.99, and pull_pts is empty on two
    // rows in three.
    for (int i = 0; i < 10000; ++i)
        ledger += fmt::format(
            "2026-06-10T07:{:02d}:00,wall_fade,-1,21345.25,21339.5,target,1,5.75,111.96,50111.96,12.5,P,42.0,0.031,"
            "0.42,1.2,wall+flow,8.25,2.0,{:.2f},{},1\r\n",
            i % 60, (i % 97) / 97.0, i % 3 ? "" : "4.5");
    testing_support::write_text(d.dir / data_files::SIM_TRADES_CSV, ledger);
    std::string tape = "time,side,px,regime,sweep_sz,depth,ofi,depth_r,tod,bias_dir,bias_conv,old_fire,pts_1m,pts_5m,mfe_5m,mae_5m\n";
    for (int i = 0; i < 100000; ++i)
        tape += "2026-06-10T07:00:00,1,21345.25,N,120,340,0.42,1.8,7.5,1,0.66,0,1.25,3.5,6.0,2.25\n";
    testing_support::write_text(d.dir / data_files::SWEEP_SHADOW_CSV, tape);
    d.build();
    tarsel_panels::PanelState& tl = *tl_of(*d.win);
    for (auto _ : state) {
        // Drops any result held from the pass before, so each pass begins with none.
        tl.scenario._research.reset();
        benchmark::DoNotOptimize(_research_html(dock_context(*d.win), tl.scenario));
    }
}
BENCHMARK(BM_ResearchRow)->Unit(benchmark::kMillisecond);

void BM_FlowPane(benchmark::State& state) {
    Desk d;
    d.build();
    // 400 bars on the grid, the day's session open and past.
    const double open = *common::local_epoch(2026, 6, 10, 6, 0);
    // Past the last bar, which stands 399 * 60 + 600 = 24,540 s after the open.
    d.clock.set(open + 8 * 3600.0);
    auto a = std::make_shared<gex_glowmap::BarArray>();
    auto r = std::make_shared<std::vector<double>>();
    for (int i = 0; i < 400; ++i) {
        a->data.insert(a->data.end(), {1000.0 + 60.0 * i, 1, 1, 1, 1, 1});
        // Matched to the even grid by index, with a jump after bar 200: that bar is at open +
        // 12,000 s and bar 201 at open + 12,660 s, so no single offset turns grid time into real
        // time.
        r->push_back(open + 60.0 * i + (i > 200 ? 600.0 : 0.0));
    }
    d.win->candles.ohlc = a;
    d.win->candles._real_ts = r;
    // One value a minute from 90 minutes after the open; the ten from open + 12,060 s to open +
    // 12,600 s fall between bars 200 and 201.
    for (int i = 0; i < 300; ++i) d.flow.push_back({open + 60.0 * (i + 90), (i % 7) * 13.0 - 40.0});
    tarsel_panels::PanelState& tl = *tl_of(*d.win);
    for (int i = 0; i < 400; ++i) tl.flow.tide_hist.push_back({open + 5.0 * i * 6, std::sin(i * 0.1) * 150.0});
    for (auto _ : state) _update_flow_pane(dock_context(*d.win), tl.flow);
}
BENCHMARK(BM_FlowPane)->Unit(benchmark::kMicrosecond);

}  // namespace

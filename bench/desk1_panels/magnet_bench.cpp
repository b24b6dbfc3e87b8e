// The magnet fusion with every candidate kind filled (22 candidates) and 1,000 book levels a
// side, the report card and the playbook cached (two file-status calls per computation): through
// the window's hook, and the core alone.
#include <benchmark/benchmark.h>

#include <memory>

#include "desk1_panels/magnet/magnet_core.h"
#include "desk1_panels/tests/desk_rig.h"
#include "desk1_panels/tests/magnet_frame.h"
#include "registry/data_files.h"

namespace {

using namespace tarsel_panels;

// Holds the book, levels and analytics as members because the window's hook and the core's inputs
// refer to them while the loops run.
struct Desk : panels_testing::DeskRig {
    bridge_feed::BookLadder book;
    GammaLevels L;
    LiveAnalytics lv;
    const double px = 21003.5;

    Desk() : DeskRig("magnet_bench", 1.8e9, {{"TL_MAG_HVL", "1"}}) {
        gex_glowmap::GlowmapSeams s = seams();
        // The hook reads the member when called, so the levels added after open are still seen. It
        // returns a copy, so each call pays for copying the whole ladder.
        s.analytics_bridge.dom = [this] { return book; };
        open(s);

        for (int i = 0; i < 1000; ++i) {
            // Asks start at 21004.00 and bids at 21003.00, half a point either side of px, and
            // each side reaches 249.75 further out.
            book.asks.push_back({px + 0.5 + 0.25 * i, 5.0 + i % 17});
            book.bids.push_back({px - 0.5 - 0.25 * i, 5.0 + i % 13});
        }
        // The added 1e8 keeps every strike's value away from zero: the cycle runs from -7.4e8
        // through 1e8 to 9.4e8.
        for (int i = 0; i < 60; ++i) L.strikes.push_back({20700.0 + 10.0 * i, (i % 9 - 4) * 2.1e8 + 1e8, 0.0});
        L.vanna_strikes = std::vector<gex_glowmap::StrikeValue>{{20900, 3e6}, {20980, -8e6}, {21100, 6e6}, {21200, -1.2e7}};
        L.hvl = 21100.0;
        L.call_wall = 21150.0;
        L.put_wall = 20850.0;
        L.flip = 20920.0;
        L.vol_cw = std::optional<double>(21120.0);
        L.vol_pw = std::optional<double>(20890.0);
        L.atm_iv = 0.19;
        // Called once the levels are complete, since the analytics record is made from them.
        lv = magnet_testing::recorded_live(L, -0.004);

        PanelState& tl = *tl_of(*win);
        // Fills the GEX and VANNA ladders that the core benchmark dereferences directly.
        build_ladder(win->gamma.ladder_data, L, px);
        tl.flow.stats = std::make_shared<const common::JsonDocument>(
            common::parse_json(R"({"call_wall": {"n": 37, "reject_pct": 64.3}, "flip": {"n": 12, "reject_pct": 41.7}})"));
        testing_support::write_text(dir / data_files::MAGNET_STATS_JSON,
                                    R"({"by_tag": {"pool": {"n": 42, "skill_pp": 6.0}, "wall": {"n": 15, "skill_pp": -4}}})");
        testing_support::write_text(dir / data_files::PLAYBOOK_JSON, R"({"10": {"n": 11, "eff": 0.62}})");
    }
};

void BM_ComputeMagnet22(benchmark::State& state) {
    Desk d;
    PanelState& tl = *tl_of(*d.win);
    for (auto _ : state) {
        auto r = _compute_magnet(dock_context(*d.win), magnet_records(tl), d.L, &d.lv, d.px);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ComputeMagnet22)->Unit(benchmark::kMicrosecond);

void BM_MagnetCore22(benchmark::State& state) {
    Desk d;
    PanelState& tl = *tl_of(*d.win);
    const auto& g = *d.win->gamma.ladder_data.GEX;
    const auto& v = *d.win->gamma.ladder_data.VANNA;
    MagnetInputs in;
    in.gex = MagnetLadder{g.bins, g.gamma};
    in.vanna = MagnetLadder{v.bins, v.vanna};
    // Here and below the inputs take plain pointers into the desk, which therefore has to outlive
    // them.
    in.stats = tl.flow.stats.get();
    in.L = &d.L;
    in.lv = &d.lv;
    in.px = d.px;
    in.hvl_on = true;
    in.dir = d.dir.path();
    // Matches the single key, 10, in the playbook file the desk writes.
    in.et_hour = 10;
    in.dom = &d.win->seams().analytics_bridge.dom;
    MagnetMemory mem;
    // The candidate count, ES walls included, as a check on the setup.
    MagnetMemory probe;
    // The check runs on its own memory, so mem enters the timed loop untouched. The count is read
    // after scoring, and a missing context reports 0 candidates, which shows that the setup
    // failed.
    auto ctx = magnet_context(in, probe);
    if (ctx) magnet_score(*ctx, in, probe);
    state.counters["candidates"] = ctx ? static_cast<double>(ctx->cands.size()) : 0.0;
    for (auto _ : state) {
        auto r = compute_magnet(in, mem);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_MagnetCore22)->Unit(benchmark::kMicrosecond);

}  // namespace

// One scenario refresh (all five stages, forced, no replot) on a desk the size bridge_sim makes:
// 2,760 one-minute bars with real times, a 600-strike levels record, a full analytics record, a
// report card in the cache and a pick from the fusion, so the magnet stage draws its line, band
// and mirror every run. The clock moves 5 s a run, so the forward log writes a row every 12 runs.
#include <benchmark/benchmark.h>

#include <memory>

#include "common/env.h"
#include "common/json.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1_panels/tests/desk_rig.h"

namespace {

using namespace tarsel_panels;

struct Desk : panels_testing::DeskRig {
    Desk() : DeskRig("scenario_bench", 1.8e9) {
        open(seams(), default_hooks());

        constexpr int bars = 2760;
        auto ohlc = std::make_shared<gex_glowmap::BarArray>();
        ohlc->cols = 7;
        auto real = std::make_shared<std::vector<double>>();
        for (int i = 0; i < bars; ++i) {
            const double c = 21400.0 + (i % 97) * 0.75;
            const double t = 1.8e9 - (bars - 1 - i) * 60.0;
            ohlc->data.insert(ohlc->data.end(), {t, c - 1, c + 2, c - 3, c, 100.0 + i % 50, t});
            real->push_back(t);
        }
        win->candles.ohlc = ohlc;
        win->candles._real_ts = real;

        auto L = std::make_shared<GammaLevels>();
        for (int i = 0; i < 600; ++i) L->strikes.push_back({18000.0 + 10.0 * i, (i % 7 - 3) * 1.7e8, 0.0});
        L->flip = 21380.0;
        L->hvl = 21420.0;
        L->call_wall = 21600.0;
        L->put_wall = 21200.0;
        L->atm_iv = 0.2;
        win->gamma.levels = L;

        auto lv = std::make_shared<LiveAnalytics>();
        lv->levels = L;
        lv->rv = 0.25;
        lv->mkt_bias = 0.3;
        lv->mkt_bias_conv = 0.6;
        lv->em_scalp = 18.5;
        lv->x_lean = 0.0012;
        lv->tide_net = 1.5e6;
        win->analytics._last_lv = lv;
        auto refs = std::make_shared<gex_glowmap::SessionRefs>();
        refs->pdh = 21550.0;
        refs->pdl = 21250.0;
        win->analytics.refs = refs;

        PanelState& tl = *tl_of(*win);
        for (int i = 0; i < 400; ++i) tl.flow.tide_hist.push_back({1.8e9 - (400 - i) * 5.0, i * 1e4});
        tl.magnet._mstats = std::make_shared<const common::JsonDocument>(common::parse_json(
            R"({"all": {"n": 80, "skill_pp": 12.4, "ctrl_pct": 55, "hit_pct": 48}, "_mt": 1.0})"));
    }
};

// The suite's stages, the magnet's with a fixed pick in place of the fusion.
std::vector<ScenarioStage> stages() {
    std::vector<ScenarioStage> t = scenario_stages();
    for (ScenarioStage& s : t)
        if (s.name == "magnet")
            s.run = [](const ScenarioRun& r) {
                const auto pick = [&r] {
                    MagnetResult m;
                    m.target = r.px + 40.4;
                    m.conf = 62.3;
                    m.why = "VWAP+pool+HVL";
                    m.extras.band = 14.2;
                    m.extras.regime = "P";
                    return std::optional<MagnetResult>(m);
                };
                _show_magnet(r.cx, r.records.magnet, pick, &r.lv, r.px);
            };
    return t;
}

void BM_ScenarioRefresh(benchmark::State& state) {
    Desk d;
    const std::vector<ScenarioStage> table = stages();
    PanelState& tl = *tl_of(*d.win);
    for (auto _ : state) {
        d.clock.advance(5.0);
        run_scenario(dock_context(*d.win), scenario_records(tl), true, table);
    }
}
BENCHMARK(BM_ScenarioRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace

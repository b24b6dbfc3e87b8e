// The DEALER FLOW readout rows on full records: the fifteen texts alone, and the whole refresh
// pass with its fifteen label updates in the window offscreen.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "common/json.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1/money.h"
#include "desk1_panels/dealer_flow/rows_text.h"
#include "desk1_panels/tests/desk_rig.h"

namespace {

using namespace tarsel_panels;

// Plain data with no window behind it. The refresh benchmark makes two of these and changes fields
// in the second, so whatever it leaves alone is the same in both.
struct Records {
    GammaLevels L;
    gex_glowmap::LiveAnalytics lv;
    std::vector<input_audit::IntegrityChip> chips;
    TideHist hist{400};
    common::JsonDocument stats;
    bridge_feed::TapeStats m1, m5;

    Records() {
        L.regime = "POSITIVE";
        L.total = 2.4e9;
        L.vex_n = 0.31;
        L.cex_n = -0.22;
        L.flow_lean = 0.14;
        L.gex_tilt = 0.18;
        L.vol_src = "tape";
        L.cw_drift = -7.6;
        L.pw_drift = 3.2;
        L.skew_bias = 0.8;
        L.term_slope = -0.02;
        L.atm_iv = 0.19;
        L.call_wall = 21100;
        L.put_wall = 20900;
        L.flip = 20980;
        L.hvl = 21020;
        lv.rv = 0.16;
        lv.book.obi = 0.22;
        lv.book.ask_wall = 21080.25;
        lv.book.bid_wall = 20960.5;
        lv.tide_net = -340.4;
        lv.tide_n = 212;
        lv.cross = gex_glowmap::NamedNumbers{{"ES", 0.0012}, {"YM", 0.0005}, {"RTY", -0.0003}, {"ZN", 0.0001},
                                             {"6E", -0.0002}, {"GC", 0.003}, {"CL", -0.004}};
        lv.x_lean = 0.00061;
        lv.es_gex = std::make_shared<const gex_glowmap::EsGammaState>(gex_glowmap::EsGammaState{1.8e9, 3e9, 6000, {}, {}, {}});
        lv.es_tide = -120.0;
        lv.smt = 1;
        lv.smt_who = std::string("ES");
        for (const char* k : {"book", "feed", "bvsv", "chain", "otape", "cross", "gui"})
            chips.push_back({k, "ok", std::string(k) + " ok", "fresh"});
        // 400 points, five seconds apart, with values cycling from -120 to 120.
        for (int i = 0; i < 400; ++i) hist.push_back({1.8e9 + 5.0 * i, (i % 9 - 4) * 30.0});
        // The percentages are rejects over rejects plus breaks, not over n: for call_wall 25 / (25
        // + 14) gives 64.1, although n is 40. Keep the three figures in step when changing one.
        stats = common::parse_json(R"({"call_wall": {"n": 40, "reject": 25, "brk": 14, "reject_pct": 64.1,
            "by_regime": {"POSITIVE": {"n": 22, "reject": 14, "brk": 6, "reject_pct": 70.0}}},
            "put_wall": {"n": 31, "reject": 16, "brk": 15, "reject_pct": 51.6}, "flip": {"n": 18, "reject": 7,
            "brk": 10, "reject_pct": 41.2}, "hvl": {"n": 25, "reject": 12, "brk": 12, "reject_pct": 50.0}, "_mt": 1.0})");
        m1.all_net = 1234.6;
        m1.rate_z = 2.3;
        m5.all_net = -56;
        m5.big_net = 4;
    }
};

void BM_RowTexts(benchmark::State& state) {
    const Records r;
    // Wrapped once outside the loop, so making the std::function is not part of the time.
    const std::function<std::string(double)> money = [](double v) { return gex_glowmap::fmt_money(v); };
    const tarsel_panels::EmFrozen frozen{"2026-12-24", 21000.0, 120.0, 0.18};
    for (auto _ : state) {
        // All texts go into one string that is handed to DoNotOptimize, which keeps each builder's
        // result in use. The feed row adds its tooltip, so sixteen strings are joined for fifteen
        // rows.
        std::string all;
        all += gamma_text(&r.L, money);
        all += vanna_text(&r.L);
        all += charm_text(&r.L);
        all += lean_text(&r.L);
        all += odte_text(&r.L);
        all += skew_text(&r.L);
        all += term_text(&r.L);
        all += em_text(21000.0, 120.0, 21050.0, frozen);
        all += vrp_text(&r.lv, &r.L);
        all += barrier_text(21050.0, &r.stats, &r.L);
        all += feed_text(r.chips);
        all += feed_tooltip(feed_tip(), r.chips);
        all += book_text(&r.lv);
        all += ftape_text(r.m1, r.m5);
        all += tide_text(&r.lv, r.hist);
        all += cross_text(&r.lv);
        benchmark::DoNotOptimize(all);
    }
}
BENCHMARK(BM_RowTexts)->Unit(benchmark::kMicrosecond);

void BM_RowsPass(benchmark::State& state) {
    panels_testing::DeskRig rig("rows_bench", 1.8e9);
    Records r;
    gex_glowmap::GlowmapSeams seams = rig.seams();
    double m1_net = r.m1.all_net;
    // Captures by reference, so the loop can change the 60-second net through m1_net without
    // reopening the window. Any window length other than 60 gets the m5 record.
    seams.analytics_bridge.tape_stats = [&r, &m1_net](double w) {
        bridge_feed::TapeStats t = w == 60 ? r.m1 : r.m5;
        if (w == 60) t.all_net = m1_net;
        return std::optional<bridge_feed::TapeStats>(t);
    };
    // The tape hook has to be in the seams before this call, which takes them.
    rig.open(seams);
    std::unique_ptr<Glowmap>& win = rig.win;
    // Tested before the dereference below, so a window without the panel state ends as a reported
    // benchmark error instead of a crash.
    if (!tl_of(*win)) {
        state.SkipWithError("panel suite not installed");
        return;
    }
    PanelState& tl = *tl_of(*win);
    // Visible labels lay their rich text out again on each new text.
    win->resize(1600, 1000);
    win->show();
    auto bars = std::make_shared<gex_glowmap::BarArray>();
    bars->data = {0, 21040, 21060, 21030, 21050, 900};
    // The window shares this array with the local pointer, so a later write through bars changes
    // the window's bar in place.
    win->candles.ohlc = bars;
    tl.strip.em_anchor = 21000.0;
    tl.strip.em_day = 120.0;
    tl.strip.em_frozen = tarsel_panels::EmFrozen{"2026-12-24", 21000.0, 120.0, 0.18};
    tl.alerts.last_px = 21050.0;
    auto stats = std::make_shared<common::JsonDocument>();
    // A JSON document cannot be copied by assignment. The deep copy puts the values in the new
    // document's own allocator, so they do not depend on r.
    stats->CopyFrom(r.stats, stats->GetAllocator());
    tl.flow.stats = stats;
    tl.flow.tide_hist = r.hist;
    // Two sets of records in turn, so every label takes a new text on each pass.
    Records alt;
    alt.L.total = -1.1e9;
    alt.L.regime = "NEGATIVE";
    alt.L.vex_n = -0.2;
    alt.L.cex_n = 0.4;
    alt.L.flow_lean = -0.3;
    alt.L.gex_tilt = -0.05;
    alt.L.skew_bias = -0.1;
    alt.L.term_slope = 0.02;
    alt.L.atm_iv = 0.21;
    alt.L.call_wall = 21090;
    alt.lv.book.obi = -0.4;
    alt.lv.tide_net = 75.0;
    alt.lv.x_lean = -0.0009;
    alt.lv.cross = gex_glowmap::NamedNumbers{{"ES", -0.0012}, {"YM", 0.0002}};
    alt.chips.front().level = "warn";
    // Both variants are made shared before timing, so a pass swaps pointers to the levels and
    // analytics instead of copying those records.
    const std::shared_ptr<const GammaLevels> Ls[2] = {std::make_shared<const GammaLevels>(r.L),
                                                      std::make_shared<const GammaLevels>(alt.L)};
    const std::shared_ptr<const gex_glowmap::LiveAnalytics> lvs[2] = {
        std::make_shared<const gex_glowmap::LiveAnalytics>(r.lv), std::make_shared<const gex_glowmap::LiveAnalytics>(alt.lv)};
    const std::vector<input_audit::IntegrityChip> chips[2] = {r.chips, alt.chips};
    const double px[2] = {21050, 21070};
    int i = 0;
    // Even passes show r with price 21050 and a one-minute net of 1234.6; odd passes show alt with
    // 21070 and -80.
    for (auto _ : state) {
        win->gamma.levels = Ls[i];
        win->analytics._last_lv = lvs[i];
        win->analytics._integ_chips = chips[i];
        tl.alerts.last_px = px[i];
        // Index 4 is the bar's 21050 from the setup. It moves together with last_px, so both
        // places that hold the price agree on each pass.
        bars->data[4] = px[i];
        m1_net = i ? -80.0 : 1234.6;
        _update_rows(dock_context(*win), tl.flow, tl.strip, tl.alerts);
        i ^= 1;
    }
    // Locals are destroyed in reverse order, so m1_net and r would go before rig and its window.
    // Closing the window here ends it while the references held by its tape hook are still valid;
    // tl must not be used after this.
    win.reset();
}
BENCHMARK(BM_RowsPass)->Unit(benchmark::kMicrosecond);

}  // namespace

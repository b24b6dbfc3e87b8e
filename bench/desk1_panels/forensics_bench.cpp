// One analytics pass of the panel suite with no alert firing (levels, expected move, book and a
// full bar history present), widgets updated but nothing repainted.
#include <benchmark/benchmark.h>

#include <memory>

#include "common/env.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1/window/glowmap.h"
#include "desk1_panels/suite.h"
#include "desk1_panels/tests/desk_rig.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace {

using namespace tarsel_panels;

// A window with its gamma levels, bars, book and expected move filled in once, plus one analytics
// record that the benchmarks hand over by shared pointer, so building it costs nothing inside the
// loops.
struct Desk : panels_testing::DeskRig {
    std::shared_ptr<const LiveAnalytics> lv;

    Desk() : DeskRig("forensics_bench", 1.8e9) {
        // Has to come first: the lines below write through win.
        open(seams());
        GammaLevels L;
        L.nq_spot = 21000.0;
        L.regime = "POSITIVE";
        L.call_wall = 21200.0;
        L.near_cw = 21150.0;
        L.put_wall = 20800.0;
        L.near_pw = 20850.0;
        L.flip = 20900.0;
        L.hvl = 21100.0;
        L.atm_iv = 0.2;
        win->gamma.levels = std::make_shared<const GammaLevels>(L);
        auto bars = std::make_shared<gex_glowmap::BarArray>();
        // Rows are appended flat, six values each, so 400 bars make 2,400 numbers. All bars share
        // the same prices, which leaves the history without any move.
        for (int i = 0; i < 400; ++i) bars->data.insert(bars->data.end(), {60.0 * i, 21000, 21002, 20998, 21000, 50});
        win->candles.ohlc = bars;
        for (int i = 0; i < 12; ++i) {
            win->book._dom.bids.push_back({20999.75 - 0.25 * i, 10.0 + i});
            win->book._dom.asks.push_back({21000.25 + 0.25 * i, 12.0 + i});
        }
        tl_of(*win)->strip.em_anchor = 21000.0;
        tl_of(*win)->strip.em_day = 150.0;
        LiveAnalytics r;
        r.cvd = 1200.0;
        r.rv = 0.18;
        r.tide_net = 140.0;
        r.of_buyfrac = 0.5;
        r.book.obi = 0.05;
        r.book.bid_wall = 20990.0;
        r.book.ask_wall = 21010.0;
        r.mkt_bias = 0.31;
        r.mkt_bias_dir = std::int64_t{1};
        r.mkt_bias_conv = 0.44;
        r.mkt_bias_tgt = 21100.0;
        r.mkt_bias_parts = gex_glowmap::NamedNumbers{{"gravity", 0.4}, {"flow", -0.2}, {"tape", 0.3}, {"obi", 0.1}};
        lv = std::make_shared<const LiveAnalytics>(r);
    }
};

void BM_AnalyticsPassQuiet(benchmark::State& state) {
    Desk d;
    // Sits clear of the levels set above: 6.75 under the ask wall at 21010, 13.25 over the bid
    // wall at 20990, and 3.25 from the expected-move anchor.
    const double px = 21003.25;
    for (auto _ : state) {
        // Moves the fake clock on before each call; at a standing clock the calls would be those
        // of the throttled case below.
        d.clock.advance(0.3);
        d.suite->on_analytics(*d.win, d.win->panel_view(), px, d.lv);
    }
}
BENCHMARK(BM_AnalyticsPassQuiet)->Unit(benchmark::kMicrosecond);

void BM_AnalyticsThrottled(benchmark::State& state) {
    Desk d;
    // This untimed call takes the pass that is due. The clock then stands still, so the timed
    // calls all come at the same instant as this one.
    d.suite->on_analytics(*d.win, d.win->panel_view(), 21003.25, d.lv);
    for (auto _ : state) d.suite->on_analytics(*d.win, d.win->panel_view(), 21003.25, d.lv);
}
BENCHMARK(BM_AnalyticsThrottled);

}  // namespace

// The regime strip's per-tick hook inside its throttle, a full strip rebuild with the gamma
// percentile cached, a tick whose analytics pass turns the bias, and the percentile's read of 30
// days (500,000 rows) of gex_log.
#include <benchmark/benchmark.h>

#include <QLabel>

#include <cstdint>
#include <memory>

#include "desk1/analytics/live_analytics.h"
#include "desk1_panels/tests/regime_rig.h"
#include "ledgers/gex_store/gex_store.h"
#include "registry/data_files.h"

namespace {

using namespace tarsel_panels;

class Cal final : public event_clock::Calendar {
public:
    std::vector<std::string> cal_flags(double) const override { return {}; }
    std::optional<event_clock::Blackout> blackout(double) const override { return std::nullopt; }
    std::optional<event_clock::NextEvent> next_event(double, double) const override {
        return event_clock::NextEvent{"FOMC & minutes <release>", 42.5};
    }
};

// The tests' rig an hour on, its events log dropped, with a calendar and a market regime.
struct Desk : regime_testing::RegimeRig {
    Desk() {
        clock.set(regime_testing::pt(10, 15, 20));
        frame.slots = Slots{};
        frame.slots._market_regime = [](std::optional<double>, std::optional<double>) { return std::string("RANGE"); };
        frame.slots._econ = std::make_shared<Cal>();
    }

    // Every segment present, the percentile cached and the day classified.
    void load() {
        GammaLevels L;
        L.regime = "POSITIVE";
        L.total = 2.34e9;
        L.atm_iv = 0.2;
        L.skew_bias = 0.9;
        win->gamma.levels = std::make_shared<const GammaLevels>(L);
        auto lv = std::make_shared<gex_glowmap::LiveAnalytics>();
        lv->rv = 0.22;
        lv->trend = 12.0;
        lv->mkt_bias = 0.4;
        lv->mkt_bias_dir = 1;
        lv->mkt_bias_conv = 0.55;
        lv->tide_net = 80.0;
        win->analytics._last_lv = lv;
        auto a = std::make_shared<gex_glowmap::BarArray>();
        a->data = {0.0, 21000, 21010, 20990, 21003.25, 10};
        win->candles.ohlc = a;
        PanelState& st = tl();
        st.strip.em_anchor = 20900.0;
        st.strip.em_day = 250.0;
        st.strip.open_type = "DRIVE \xE2\x86\x91";
        st.strip.open_type_day = common::local_stamp(clock.now()).substr(0, 10);
        std::vector<double> vals(20000);
        for (std::size_t i = 0; i < vals.size(); ++i) vals[i] = -3e9 + 3e5 * static_cast<double>(i);
        st.strip._gexp.emplace(clock.now(), std::move(vals));
    }
};

void BM_OnTickThrottled(benchmark::State& state) {
    Desk d;
    d.load();
    _update_strip(dock_context(*d.win), d.tl().strip, d.win->panel_view().last_close, true);
    for (auto _ : state) d.win->panels()->on_tick(*d.win, d.win->panel_view(), 21003.25);
}
BENCHMARK(BM_OnTickThrottled)->Unit(benchmark::kNanosecond);

// A tick with the strip's timed draw due and an analytics pass that takes a new bias reading:
// the panels' tick hook, then the pass. The strip is drawn once a tick (counter draws).
void BM_TickAndPassTurningTheBias(benchmark::State& state) {
    Desk d;
    d.load();
    auto lv = std::make_shared<gex_glowmap::LiveAnalytics>(*d.win->analytics._last_lv);
    d.win->panels()->on_analytics(*d.win, d.win->panel_view(), 21003.25, lv);
    const std::uint64_t drawn = d.tl().strip.draws;
    int n = 0;
    for (auto _ : state) {
        d.clock.advance(0.6);
        auto next = std::make_shared<gex_glowmap::LiveAnalytics>(*lv);
        next->mkt_bias_conv = 0.30 + 0.01 * (n++ % 40);
        d.win->analytics._last_lv = next;
        d.win->panels()->on_tick(*d.win, d.win->panel_view(), 21003.25);
        d.win->panels()->on_analytics(*d.win, d.win->panel_view(), 21003.25, next);
    }
    state.counters["draws"] = benchmark::Counter(static_cast<double>(d.tl().strip.draws - drawn),
                                                 benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_TickAndPassTurningTheBias)->Unit(benchmark::kMicrosecond);

void BM_StripRebuildCachedPercentile(benchmark::State& state) {
    Desk d;
    d.load();
    for (auto _ : state) _update_strip(dock_context(*d.win), d.tl().strip, d.win->panel_view().last_close, true);
    benchmark::DoNotOptimize(d.tl().strip.strip->text());
}
BENCHMARK(BM_StripRebuildCachedPercentile)->Unit(benchmark::kMicrosecond);

void BM_GexPctile500k(benchmark::State& state) {
    Desk d;
    const double now = d.clock.now();
    {
        gex_store::GexStore store(d.dir / data_files::GEX_LAB_DB, {5000, &d.clock});
        std::vector<tarsel_sqlite::Params> rows;
        rows.reserve(500000);
        for (int i = 0; i < 500000; ++i) {
            // Spread over the last 29 days, one row every five seconds or so.
            const double t = now - 29 * 86400.0 + i * 5.0;
            rows.push_back({tarsel_sqlite::Value(common::local_stamp(t)), tarsel_sqlite::Value((i % 997 - 498) * 1e7)});
        }
        store.conn.transaction(
            [&](tarsel_sqlite::Session& s) { s.exec_many("INSERT INTO gex_log (ts, total_gex) VALUES (?, ?)", rows); });
    }
    PanelState& tl = d.tl();
    for (auto _ : state) {
        tl.strip._gexp.reset();
        benchmark::DoNotOptimize(_gex_pctile(tl.strip, d.dir.path(), 1.5e9, now));
    }
    state.counters["rows"] = static_cast<double>(tl.strip._gexp ? tl.strip._gexp->second.size() : 0);
}
BENCHMARK(BM_GexPctile500k)->Unit(benchmark::kMillisecond);

}  // namespace

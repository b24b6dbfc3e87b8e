// Once a second desk 2 rebuilds its header strip (eight chips) and its read line and places the
// plots' window. Targets: update_strip under 200 us, update_read under 100 us, _apply_follow
// under 5 us (texts set, no paint).
#include <benchmark/benchmark.h>

#include <QMainWindow>

#include "desk2_panels/suite.h"
#include "bench/desk2_panels/desk.h"
#include "testing/fake_clock.h"

namespace {

using desk2_bench::Desk;

void BM_UpdateStrip(benchmark::State& state) {
    Desk d;
    d.t2.state.lv_src = "TARSEL";
    d.t2.state.regime = "POSITIVE";
    d.t2.state.vrp2 = 0.012;
    tarsel2::StripPayload p;
    p.connected = true;
    p.px = 21345.25;
    p.book_age = 0.3;
    p.book_n = 57;
    p.vpin_pctl = 63.0;
    p.tide_cum = 987.6;
    for (int i = 0; i < 8; ++i) p.integ.push_back({"k" + std::to_string(i), i == 5 ? "warn" : "ok", "BOOK 57", "levels live"});
    for (auto _ : state) {
        tarsel2_panels::update_strip(d.t2, p);
        d.clock.advance(1.0);
    }
}
BENCHMARK(BM_UpdateStrip)->Unit(benchmark::kMicrosecond);

void BM_UpdateRead(benchmark::State& state) {
    Desk d;
    auto& s = d.t2.state;
    s.ofi_z = -2.4;
    s.vpin_pctl = 93.0;
    s.firming = "SOFT_ON_LOWS";
    s.svb_flip = true;
    s.bar_line = "call wall holds 71%";
    for (auto _ : state) tarsel2_panels::update_read(d.t2);
}
BENCHMARK(BM_UpdateRead)->Unit(benchmark::kMicrosecond);

void BM_ApplyFollow(benchmark::State& state) {
    Desk d;
    tarsel2::SeriesPayload p;
    const double t = 1'700'000'000.0;
    for (int i = 0; i < 900; ++i) {
        p.px.push_back({t + i, 21000.0});
        p.ofi.push_back({t + i, 0.1});
        p.vpin.push_back({t + i, 0.2});
        p.hawkes.push_back({t + i, 1.0, 1.0});
    }
    for (auto _ : state) tarsel2_panels::_apply_follow(d.t2, p);
}
BENCHMARK(BM_ApplyFollow)->Unit(benchmark::kMicrosecond);

}  // namespace

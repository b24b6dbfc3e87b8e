// The barrier board and the playbook at the sizes desk 2 sees, one core.
#include <benchmark/benchmark.h>

#include <cmath>

#include "common/env.h"
#include "engines/touch_odds/touch_odds.h"
#include "ledgers/gex_store/gex_store.h"
#include "registry/tarsel_instruments.h"
#include "testing/fake_clock.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace {

using tarsel_sqlite::Value;

constexpr double START = 1780329600.0;  // 2026-06-01T09:00:00 in Los Angeles

// START is nine o'clock in this zone only, so the zone is pinned before stamps are written or the
// board is built, whatever the machine's own setting.
void pin_tz() { testing_support::pin_local_zone("America/Los_Angeles"); }

// A lab database of `rows` state minutes, one a minute, cycling through every state cell.
struct StateFile {
    // Fills the database through a store that is local to the constructor, so that store is gone
    // before a Playbook opens the same settings.
    explicit StateFile(std::size_t rows) : s(touch_odds::settings_from(dir.path())) {
        pin_tz();
        gex_store::GexStore store(s.GEX_STORE);
        std::vector<tarsel_sqlite::Params> inserts;
        inserts.reserve(rows);
        for (std::size_t i = 0; i < rows; ++i) {
            const double t = START + 60.0 * static_cast<double>(i);
            const double x = static_cast<double>(i);
            // The sines keep the values in fixed bands: px 19960 to 20040, vrp 0.3 to 1.3, cvd
            // -1000 to 1000. Their periods differ (about 314, 44 and 69 rows), so the combinations
            // keep shifting. Every third row, starting with row 0, is NEGATIVE.
            inserts.push_back({Value(common::local_stamp(t)), Value(20000.0 + 40.0 * std::sin(x / 50.0)),
                               Value(std::string(i % 3 ? "POSITIVE" : "NEGATIVE")), Value(0.8 + 0.5 * std::sin(x / 7.0)),
                               Value(std::sin(x / 11.0) * 1000.0)});
        }
        // One transaction around all the inserts, so the fill pays for one commit and not one for
        // each row.
        store.conn.transaction([&](tarsel_sqlite::Session& ss) {
            ss.exec_many("INSERT INTO state_minutes (ts, px, regime, vrp, cvd) VALUES (?,?,?,?,?)", inserts);
        });
    }
    // Must stay above s: members are initialised in declaration order, and s is built from
    // dir.path().
    testing_support::TempDir dir;
    touch_odds::Settings s;
};

// Built on the first call and shared by both playbook benchmarks. They fetch it before their
// loops, so the fill is never timed.
StateFile& big_file() {
    static StateFile file(500'000);
    return file;
}

void BM_playbook_load_500k(benchmark::State& st) {
    auto& file = big_file();
    const testing_support::FakeClock clock(START);
    for (auto _ : st) {
        // A new Playbook in each pass makes _load() start from an empty object; its construction
        // is part of the measured time.
        touch_odds::Playbook pb(file.s, clock);
        pb._load();
        benchmark::DoNotOptimize(pb.ep.data());
        st.counters["rows"] = static_cast<double>(pb.ep.size());
    }
}
BENCHMARK(BM_playbook_load_500k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_playbook_compute_500k(benchmark::State& st) {
    auto& file = big_file();
    // One minute after the last row, which is stamped START + 60 * 499,999, so the whole history
    // lies in the past.
    const testing_support::FakeClock clock(START + 60.0 * 500'000);
    touch_odds::Playbook pb(file.s, clock);
    auto r = pb.compute("POSITIVE", 0.9, 10.0);  // the one load
    // Assigning to r keeps the last result for the n30 counter below.
    for (auto _ : st) benchmark::DoNotOptimize(r = pb.compute("POSITIVE", 0.9, 10.0));
    // An absent n30 is shown as 0.
    st.counters["n30"] = static_cast<double>(r.n30.value_or(0));
}
BENCHMARK(BM_playbook_compute_500k)->Unit(benchmark::kMillisecond);

void BM_board_warm_cache(benchmark::State& st) {
    pin_tz();
    testing_support::TempDir dir;
    const auto s = touch_odds::settings_from(dir.path());
    // The instrument comes from a map built here, so the process environment cannot change it.
    const auto rs = reject_stats::settings_from(
        tarsel_instruments::load(common::MapEnv{{"TARSEL_INSTRUMENT", "NQ"}}, dir.path()));
    // The entries differ on purpose of coverage: call_wall carries a by_regime part, while hvl has
    // no shrunk_pct, ci90 or no_read. The file must exist before the first board() call, which
    // warms the cache.
    testing_support::write_text(s.STATS_JSON, R"({
 "call_wall": {"reject": 30, "brk": 12, "reject_pct": 71.4, "shrunk_pct": 66.0, "ci90": [52.1, 78.3], "no_read": false,
   "by_regime": {"POSITIVE": {"reject": 24, "brk": 18, "reject_pct": 57.1, "shrunk_pct": 57.4, "ci90": [47.0, 68.0], "no_read": false}}},
 "put_wall": {"reject": 20, "brk": 20, "reject_pct": 50.0, "shrunk_pct": 50.0, "ci90": [32.8, 67.2], "no_read": true},
 "flip": {"reject": 9, "brk": 12, "reject_pct": 42.9, "shrunk_pct": 44.0, "ci90": [30.0, 58.0], "no_read": true},
 "hvl": {"reject": 16, "brk": 4, "reject_pct": 80.0}})");
    const testing_support::FakeClock clock(START);
    touch_odds::OddsCache cache(s, clock);
    touch_odds::BarrierBoard board(rs, cache, clock);
    touch_odds::BarrierLevels lv;
    // Around the price of 21000 used below, the call wall is 60 above, the put wall 60 below, the
    // flip 3 above and hvl 20 above.
    lv.call_wall = 21060.0;
    lv.put_wall = 20940.0;
    lv.flip = 21003.0;
    lv.hvl = 21020.0;
    lv.regime = "POSITIVE";
    // Both optionals are built once out here, so the loop times board() without their
    // construction.
    const std::optional<touch_odds::BarrierLevels> levels = lv;
    const std::optional<std::string> regime = lv.regime;
    benchmark::DoNotOptimize(board.board(21000.0, levels, regime));  // warms the cache
    for (auto _ : st) benchmark::DoNotOptimize(board.board(21000.0, levels, regime));
}
BENCHMARK(BM_board_warm_cache)->Unit(benchmark::kMicrosecond);

}  // namespace

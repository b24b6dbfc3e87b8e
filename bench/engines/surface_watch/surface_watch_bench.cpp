// The options-surface readers at the sizes desk 2 sees, one core.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>

#include "engines/surface_watch/surface_watch.h"
#include "ledgers/gex_store/gex_store.h"
#include "registry/data_files.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace {

using surface_watch::ChainRow;
using surface_watch::IvGrid;
using surface_watch::OptionKey;

constexpr double SPOT = 20000.0;
const common::CivilDate TODAY{2026, 7, 1};

// Epoch seconds of 11:00 New York time on TODAY, where the fake clocks below are set.
double noon_july_1() { return common::TimeZone::new_york()->epoch_of(TODAY, 11, 0, 0); }

surface_watch::EtClock et_on(const common::Clock& clock) { return {clock, common::TimeZone::new_york()}; }

// expiries x strikes x both sides, priced at a smile.
std::vector<ChainRow> chain(int expiries, int strikes, double step) {
    std::vector<ChainRow> rows;
    for (int e = 0; e < expiries; ++e) {
        const int dte = e * 3;
        const std::string exp = common::iso_date(common::add_days(TODAY, dte));
        for (int i = 0; i < strikes; ++i) {
            // Centred on the spot: 500 strikes at a step of 10 run from 17500 to 22490, and i =
            // 250 is the spot itself.
            const double k = SPOT + step * (i - strikes / 2);
            for (const bool call : {true, false}) {
                // The smile is 0.18 at the spot and rises with the squared distance: at 17500 it
                // is 0.18 + 0.3 * 0.015625, about 0.1847.
                const double vol = 0.18 + 0.3 * std::pow((k - SPOT) / SPOT, 2);
                // The expiry of TODAY has dte 0 and is priced with one day, so the time to expiry
                // never reaches zero.
                const double p = gex::bs_price(SPOT, k, std::max(dte, 1) / 365.0, vol, call ? "call" : "put");
                // Quotes stand 0.5 either side of the price, with the bid held at zero: a price of
                // 0.3 gives 0.0 and 0.8.
                rows.push_back({exp, k, call ? "C" : "P", std::max(p - 0.5, 0.0), p + 0.5, 100.0});
            }
        }
    }
    return rows;
}

void BM_iv_grid_10k(benchmark::State& st) {
    testing_support::FakeClock clock(noon_july_1());
    const auto et = et_on(clock);
    const auto rows = chain(10, 500, 10.0);
    for (auto _ : st) benchmark::DoNotOptimize(surface_watch::iv_grid(rows, SPOT, et));
    // Lets the library report rows per second as well as time per pass.
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(rows.size()));
}
BENCHMARK(BM_iv_grid_10k)->Unit(benchmark::kMillisecond);

IvGrid grid_of(std::size_t n, double iv) {
    IvGrid g;
    for (std::size_t i = 0; i < n; ++i) {
        // Ten entries in a row share a strike and cover five expiries by two sides once each,
        // because 5 and 2 have no common factor. Keys are therefore unique: 5,000 entries make 500
        // strikes from 19500 to 20498. The keys do not depend on iv, so two grids of equal size
        // match key for key.
        const int e = static_cast<int>(i % 5);
        const double k = SPOT + 2.0 * static_cast<double>(i / 10) - 500.0;
        g[OptionKey{common::iso_date(common::add_days(TODAY, e * 2)), k, i % 2 ? "C" : "P"}] = iv + 1e-6 * static_cast<double>(i);
    }
    return g;
}

// A store holding one snapshot.
class MemStore final : public surface_watch::OpenIvStore {
public:
    void save_open_iv(const std::string&, const std::vector<tarsel2_db::OpenIvRow>&) override {}
    // Ignores its argument and hands back a copy of the map, whichever snapshot is asked for.
    std::optional<tarsel2_db::OpenIvMap> try_load_open_iv(const std::string&) override { return map; }
    tarsel2_db::OpenIvMap map;
};

void BM_fixed_strike_compute_and_heat_5k(benchmark::State& st) {
    testing_support::FakeClock clock(noon_july_1());
    MemStore store;
    // Filled before FixedStrike is given the store. Each stored value is 0.01 below its partner in
    // the live grid.
    for (const auto& [k, iv] : grid_of(5000, 0.2)) store.map[{k.exp, k.strike, k.cp}] = iv;
    surface_watch::FixedStrike fs(store, et_on(clock));
    const IvGrid live = grid_of(5000, 0.21);
    for (auto _ : st) {
        benchmark::DoNotOptimize(fs.compute(live, SPOT, SPOT));
        benchmark::DoNotOptimize(fs.heat_row(live, SPOT));
    }
}
BENCHMARK(BM_fixed_strike_compute_and_heat_5k)->Unit(benchmark::kMicrosecond);

void BM_atm_iv_from_grid_10k(benchmark::State& st) {
    testing_support::FakeClock clock(noon_july_1());
    const auto et = et_on(clock);
    const auto res = surface_watch::iv_grid(chain(10, 500, 10.0), SPOT, et);
    for (auto _ : st) benchmark::DoNotOptimize(surface_watch::atm_iv_from_grid(res.grid, SPOT, &res.meta->spread, et));
    // The grid's real size, beside the 10,000 rows that went in.
    st.counters["entries"] = static_cast<double>(res.grid.size());
}
BENCHMARK(BM_atm_iv_from_grid_10k)->Unit(benchmark::kMicrosecond);

void BM_own_levels_5k(benchmark::State& st) {
    testing_support::FakeClock clock(noon_july_1());
    // 10 expiries, 250 strikes and two sides make the 5,000 rows.
    const auto rows = chain(10, 250, 10.0);
    for (auto _ : st) benchmark::DoNotOptimize(surface_watch::own_levels(rows, SPOT, clock));
}
BENCHMARK(BM_own_levels_5k)->Unit(benchmark::kMillisecond);

// A lab database of `rows` one-minute bars over consecutive days from 2000-01-03.
struct BarFile {
    explicit BarFile(std::size_t rows) {
        // Uses dir although it is declared last: all members are built before the constructor's
        // body runs.
        gex_store::GexStore store(dir / data_files::GEX_LAB_DB);
        std::vector<tarsel_sqlite::Params> inserts;
        inserts.reserve(rows);
        common::CivilDate d{2000, 1, 3};
        int minute = 0;
        for (std::size_t i = 0; i < rows; ++i) {
            const int m = 9 * 60 + 30 + minute;
            inserts.push_back({tarsel_sqlite::Value(fmt::format("{}T{:02d}:{:02d}:00", common::iso_date(d), m / 60, m % 60)),
                               tarsel_sqlite::Value(20000.0 + std::sin(0.1 * static_cast<double>(i)) * 30.0)});
            // Minutes 0 to 390 give 391 bars a day, 09:30 to 16:00 inclusive; minute 95 is 665, or
            // 11:05. Days follow without skipping weekends, so 500,000 rows reach into a 1,279th
            // day.
            if (++minute > 390) {
                minute = 0;
                d = common::add_days(d, 1);
            }
        }
        // One transaction for the whole file. Only ts and c vary; the other prices are stored as
        // 0.
        store.conn.transaction([&](tarsel_sqlite::Session& s) {
            s.exec_many("INSERT INTO bars_1m (ts, o, h, l, c) VALUES (?, 0, 0, 0, ?)", inserts);
        });
    }
    testing_support::TempDir dir;
};

void BM_har_load_500k(benchmark::State& st) {
    // Makes New York the C library's local zone; tzset applies the change. It holds for the whole
    // process, including benchmarks that run later.
    setenv("TZ", "America/New_York", 1);
    tzset();
    // Static, so the file is written once even if the library calls this function again.
    static BarFile file(500'000);
    testing_support::FakeClock clock(noon_july_1());
    for (auto _ : st) {
        // A new reader on every pass, so no pass can reuse what an earlier one loaded.
        surface_watch::HARRV har(file.dir / data_files::GEX_LAB_DB, et_on(clock));
        har._load();
        benchmark::DoNotOptimize(har.rv().size());
        st.counters["sessions"] = static_cast<double>(har.rv().size());
    }
}
BENCHMARK(BM_har_load_500k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_har_compute_cached(benchmark::State& st) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    // A file of its own, apart from the larger one above; 300,000 rows reach into a 768th day.
    static BarFile file(300'000);
    testing_support::FakeClock clock(noon_july_1());
    surface_watch::HARRV har(file.dir / data_files::GEX_LAB_DB, et_on(clock));
    har.compute();  // the one load
    for (auto _ : st) benchmark::DoNotOptimize(har.compute());
    st.counters["sessions"] = static_cast<double>(har.rv().size());
}
BENCHMARK(BM_har_compute_cached)->Unit(benchmark::kMicrosecond);

}  // namespace

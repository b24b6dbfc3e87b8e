// Speed of the scorecard on a long history of 1,000,000 gamma snapshots, one every 5 s.
// Goals on one core: analyze plus add_shrunk under 300 ms; reading the rows under 3 s.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "engines/reject_stats/reject_stats.h"
#include "ledgers/gex_store/gex_store.h"
#include "registry/data_files.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace {

// At 5 s a row this spans 5,000,000 s, just under 58 days.
constexpr std::size_t kRows = 1'000'000;
constexpr double kStart = 1'780'000'000.0;

// Sets only these four distances; the other settings keep their defaults.
reject_stats::Settings nq() {
    reject_stats::Settings s;
    s.TOUCH_PTS = 6.0;
    s.ARM_PTS = 18.0;
    s.REJECT_PTS = 12.0;
    s.BREAK_PTS = 8.0;
    return s;
}

// A random walk of the price around slowly drifting levels, so touches are frequent.
const std::vector<reject_stats::GammaLogRow>& history() {
    // Built on the first call and shared by reference afterwards. Callers fetch it before their
    // timed loop, so the build is never measured, and the fixed seed repeats the same walk.
    static const std::vector<reject_stats::GammaLogRow> rows = [] {
        std::vector<reject_stats::GammaLogRow> out;
        out.reserve(kRows);
        std::mt19937_64 rng(7);
        std::normal_distribution<double> step(0.0, 2.0);
        double px = 21000.0;
        for (std::size_t i = 0; i < kRows; ++i) {
            px += step(rng);
            // The nearest hundred, so the price stays within 50 of it and never goes beyond the
            // walls. At 21062 the anchor is 21100, with walls at 21150 and 21050; falling through
            // 21050 moves them all down by 100.
            const double anchor = std::round(px / 100.0) * 100.0;
            // Zero marks a missing hvl on every tenth row and becomes an empty optional below. It
            // cannot clash with a real value, since the anchor is a multiple of 100 and 25 is
            // added.
            const double hvl = i % 10 == 0 ? 0.0 : anchor + 25.0;
            out.push_back({kStart + 5.0 * static_cast<double>(i),
                           px,
                           i % 3 == 0 ? "NEGATIVE" : "POSITIVE",
                           {anchor + 50.0, anchor - 50.0, anchor, hvl == 0.0 ? std::optional<double>() : hvl}});
        }
        return out;
    }();
    return rows;
}

void BM_AnalyzeAndShrink(benchmark::State& state) {
    const auto& rows = history();
    const auto s = nq();
    // The last 30 days of a 58-day history are recent.
    const testing_support::FakeClock clock(rows.back().ep + 1.0);
    for (auto _ : state) {
        auto stats = reject_stats::analyze(rows, s);
        reject_stats::add_shrunk(stats, rows, s, clock);
        benchmark::DoNotOptimize(stats);
    }
    // A separate run outside the timed loop, counting the touches of the first kind only.
    state.counters["touches"] = static_cast<double>(reject_stats::analyze(rows, s).kinds[0].n);
}
BENCHMARK(BM_AnalyzeAndShrink)->Unit(benchmark::kMillisecond);

// The history written once into a lab database, in large transactions.
const std::filesystem::path& history_db() {
    // Static and declared before the path, so the folder is there when the file is written and
    // lasts until the process ends.
    static testing_support::TempDir dir("reject-stats-bench");
    static const std::filesystem::path db = [] {
        const auto path = dir / data_files::GEX_LAB_DB;
        const testing_support::FakeClock clock;
        // Lives only inside the lambda, so the writing store is gone before any reader opens the
        // path. The clock is declared first and outlives it.
        gex_store::GexStore store(path, {5000, &clock});
        const auto& rows = history();
        constexpr std::size_t kChunk = 50'000;
        // A million rows make 20 transactions of 50,000; the min below guards a last chunk that is
        // shorter.
        for (std::size_t at = 0; at < rows.size(); at += kChunk) {
            std::vector<tarsel_sqlite::Params> chunk;
            for (std::size_t i = at; i < std::min(rows.size(), at + kChunk); ++i) {
                const auto& r = rows[i];
                tarsel_sqlite::Params p(7);
                p[0] = common::local_stamp(r.ep);
                p[1] = r.px;
                p[2] = r.reg;
                // The order of lvls has to match the last four columns of the insert: call_wall,
                // put_wall, flip, hvl. A level that is empty leaves its parameter as constructed.
                for (std::size_t k = 0; k < r.lvls.size(); ++k)
                    if (r.lvls[k]) p[3 + k] = *r.lvls[k];
                chunk.push_back(std::move(p));
            }
            store.conn.transaction([&](tarsel_sqlite::Session& s) {
                s.exec_many("INSERT INTO gex_log (ts,price,regime,call_wall,put_wall,flip,hvl) VALUES (?,?,?,?,?,?,?)",
                            chunk);
            });
        }
        return path;
    }();
    return db;
}

void BM_ReadRows(benchmark::State& state) {
    // The first call writes the whole database, so it is made ahead of the loop.
    const auto& db = history_db();
    for (auto _ : state) {
        auto rows = reject_stats::_rows(db);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(BM_ReadRows)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

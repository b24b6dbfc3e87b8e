// One-row writes on a ledger file on disk: queued and drained (in batches, a checkpoint after each;
// the log's peak and end size told), and made one by one with and without a checkpoint after each; a pending file's
// replay of rows that all share one stamp, and of rows that all clash on the table's key.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "ledgers/gex_store/gex_store.h"
#include "ledgers/sqlite/queued_writer.h"

namespace {

namespace fs = std::filesystem;
using tarsel_sqlite::Value;
using tarsel_sqlite::Write;

// A folder beside the build, on the disk the ledgers live on (not a memory file system).
struct Dir {
    fs::path path;
    Dir() : path(fs::current_path() / ("ledgers_bench." + std::to_string(::getpid()))) {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Dir() { fs::remove_all(path); }
};

Write bar(int i, const std::string& ts = {}) {
    return Write{"bars_1m", {"ts", "o", "h", "l", "c"},
                 {{Value(ts.empty() ? "2027-01-15T" + std::to_string(i) : ts), Value(1.0 + i), Value(2.0), Value(0.5), Value(1.5)}},
                 "", Value()};
}

// The write-ahead log's size while a drain runs, sampled every millisecond: its peak.
class LogWatch {
public:
    explicit LogWatch(fs::path wal) : wal_(std::move(wal)), thread_([this] {
        while (!stop_.load()) {
            peak_.store(std::max(peak_.load(), size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }) {}
    ~LogWatch() { stop(); }
    void stop() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        peak_.store(std::max(peak_.load(), size()));
    }
    std::uintmax_t peak() const { return peak_.load(); }
    std::uintmax_t size() const {
        std::error_code ec;
        const auto n = fs::file_size(wal_, ec);
        return ec ? 0 : n;
    }

private:
    fs::path wal_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uintmax_t> peak_{0};
    std::thread thread_;
};

// n queued one-row writes drained by the writer thread; the log's peak size during the drain and
// its size once drained (before the close), in MB, the largest of the runs.
void BM_QueuedDrain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    double peak = 0, end = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Dir dir;
        const fs::path db = dir.path / "gex_lab.db";
        { gex_store::GexStore create(db); }
        tarsel_sqlite::QueuedWriter w([db] { return std::make_unique<gex_store::GexStore>(db); });
        (void)w.flush(10.0);
        LogWatch log(fs::path(db.string() + "-wal"));
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) w.push(bar(i));
        if (!w.flush(600.0)) state.SkipWithError("not drained");
        state.PauseTiming();
        log.stop();
        peak = std::max(peak, static_cast<double>(log.peak()) / 1e6);
        end = std::max(end, static_cast<double>(log.size()) / 1e6);
        (void)w.close();
        state.ResumeTiming();
    }
    state.counters["wal_peak_MB"] = peak;
    state.counters["wal_end_MB"] = end;
}
BENCHMARK(BM_QueuedDrain)->Arg(3000)->Arg(20'000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// n one-row writes on one connection; arg 1: a checkpoint after each statement.
void BM_OneByOne(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool each = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        Dir dir;
        gex_store::GexStore store(dir.path / "gex_lab.db");
        store.conn.checkpoint_each(each);
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) tarsel_sqlite::apply(store.conn, bar(i));
        if (!each) store.conn.checkpoint();
    }
}
BENCHMARK(BM_OneByOne)->Args({3000, 0})->Args({3000, 1})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A replay of n writes found again in the ledger: all of one stamp (arg 1) or each its own.
void BM_ReplayFoundAgain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool one = state.range(1) != 0;
    std::vector<Write> writes;
    for (int i = 0; i < n; ++i) writes.push_back(bar(i, one ? "2027-01-15T09:30:00" : std::string()));
    Dir dir;
    gex_store::GexStore store(dir.path / "gex_lab.db");
    (void)tarsel_sqlite::apply_once(store.conn, writes);
    for (auto _ : state) benchmark::DoNotOptimize(tarsel_sqlite::apply_once(store.conn, writes));
}
BENCHMARK(BM_ReplayFoundAgain)->Args({20'000, 1})->Args({20'000, 0})->Unit(benchmark::kMillisecond)->Iterations(3);

// A replay of n writes that all clash on the table's key: each refused alone.
void BM_ReplayAllClash(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Write> writes;
    for (int i = 0; i < n; ++i)
        writes.push_back(Write{"bars_1m", {"id", "ts", "c"}, {{Value(std::int64_t{1 + i % 100}), Value(std::string("x")), Value(double(i))}}, "", Value()});
    Dir dir;
    gex_store::GexStore store(dir.path / "gex_lab.db");
    for (int i = 0; i < 100; ++i) store.write_bar("2027-01-14T09:00:00", 1, 1, 1, 1);
    for (auto _ : state) benchmark::DoNotOptimize(tarsel_sqlite::apply_once(store.conn, writes).count);
}
BENCHMARK(BM_ReplayAllClash)->Arg(272'000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

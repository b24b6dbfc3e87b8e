// One store shared by threads, and a writer process beside a read-only reader process.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

#include "ledger_test_support.h"
#include "ledgers/gex_store/gex_store.h"
#include "ledgers/tarsel2_db/tarsel2_db.h"

namespace {

using namespace ledger_test;
using testing_support::TempDir;

TEST(SharedConnection, ThreadsWriteAndReadThroughOneLedger) {
    TempDir dir;
    tarsel2_db::T2DB db(dir / "tarsel2_lab.db");
    constexpr int kWriters = 4;
    constexpr int kRows = 50;
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&db, w] {
            for (int i = 0; i < kRows; ++i) {
                db.log_ev({.kind = "T" + std::to_string(w), .side = i});
                db.log_minute({{"px", R(w * 1000.0 + i)}});
            }
        });
    }
    std::atomic<int> reads{0};
    threads.emplace_back([&] {
        while (!done.load()) {
            for (const auto& v : db.recent("px", 20)) EXPECT_TRUE(tarsel_sqlite::as_real(v).has_value());
            db.save_open_iv("d", {{"e", 1.0, "C", 0.2}});
            EXPECT_EQ(db.load_open_iv("d").size(), 1u);
            ++reads;
        }
    });
    for (int w = 0; w < kWriters; ++w) threads[static_cast<std::size_t>(w)].join();
    done = true;
    threads.back().join();
    EXPECT_GT(reads.load(), 0);

    const auto ev = rows(db.path, "SELECT kind, side FROM flow_events");
    ASSERT_EQ(ev.size(), static_cast<std::size_t>(kWriters * kRows));
    std::set<std::pair<std::string, std::int64_t>> seen;
    for (const auto& r : ev) seen.emplace(std::get<std::string>(r[0]), std::get<std::int64_t>(r[1]));
    EXPECT_EQ(seen.size(), ev.size());
    EXPECT_EQ(db.recent("px", -1).size(), static_cast<std::size_t>(kWriters * kRows));
}

TEST(SharedConnection, ThreadsWriteThroughOneLabStore) {
    TempDir dir;
    gex_store::GexStore store(dir / "gex_lab.db");
    std::vector<std::thread> threads;
    for (int w = 0; w < 3; ++w) {
        threads.emplace_back([&store] {
            for (int i = 0; i < 40; ++i) {
                store.log_bar("2026-07-01T09:30:00", i, i, i, i);
                store.log_gex(i, {.total = 1.0 * i});
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(rows(store.path, "SELECT COUNT(*) FROM bars_1m").at(0).at(0), I(120));
    EXPECT_EQ(rows(store.path, "SELECT COUNT(*) FROM gex_log").at(0).at(0), I(120));
}

std::string bar_stamp(int i) {
    char ts[32];
    std::snprintf(ts, sizeof ts, "2026-07-01T%02d:%02d:%02d", 9 + i / 3600, (i / 60) % 60, i % 60);
    return ts;
}

// Every bar the writer logs has o = h = l = c = i and the stamp of i, so a reader can tell a
// torn row from a whole one.
void expect_whole(const std::vector<tarsel_sqlite::Row>& bars) {
    for (const auto& r : bars) {
        const double o = tarsel_sqlite::as_real(r[1]).value_or(-1);
        ASSERT_EQ(r[0], Value(bar_stamp(static_cast<int>(o))));
        ASSERT_EQ(r[2], R(o));
        ASSERT_EQ(r[3], R(o));
        ASSERT_EQ(r[4], R(o));
    }
}

// Desk 1 writes while desk 2 (or the scorecard) reads the same file read-only from another
// process. In write-ahead logging the reader never blocks the writer, sees only whole
// committed rows, and keeps one consistent view for the length of its read transaction.
TEST(TwoProcesses, WriterIsNeverBlockedByAReadOnlyReader) {
    TempDir dir;
    const auto path = dir / "gex_lab.db";
    { gex_store::GexStore create(path); }
    constexpr int kBars = 300;

    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(go[1]);
        char c = 0;
        if (read(go[0], &c, 1) != 1) _exit(3);
        // A short wait: if the reader could block the writer, these writes would fail.
        gex_store::GexStore store(path, {50, &common::system_clock()});
        for (int i = 0; i < kBars; ++i) store.log_bar(bar_stamp(i), i, i, i, i);
        const auto n = store.conn.query("SELECT COUNT(*) FROM bars_1m").at(0).at(0);
        _exit(n == Value(std::int64_t{kBars}) ? 0 : 1);
    }
    close(go[0]);

    const auto reader = tarsel_sqlite::open_read_only(path);
    const char* sql = "SELECT ts, o, h, l, c FROM bars_1m ORDER BY id";
    std::size_t held_view = 0;
    std::size_t last = 0;
    int status = 0;
    reader->locked([&](tarsel_sqlite::Session& s) {
        s.exec("BEGIN");
        held_view = s.query(sql).size();
        ASSERT_EQ(write(go[1], "g", 1), 1);
        // Poll while the writer runs, inside the held read transaction, then outside it.
        while (waitpid(child, &status, WNOHANG) == 0) {
            EXPECT_EQ(s.query(sql).size(), held_view);
        }
        s.exec("COMMIT");
    });
    close(go[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the writer lost rows while the reader held the file";

    const auto bars = reader->query(sql);
    EXPECT_EQ(bars.size(), static_cast<std::size_t>(kBars));
    expect_whole(bars);

    // Second round: the reader polls without holding a view and sees the count only grow.
    const pid_t child2 = fork();
    ASSERT_GE(child2, 0);
    if (child2 == 0) {
        gex_store::GexStore store(path, {50, &common::system_clock()});
        for (int i = kBars; i < 2 * kBars; ++i) store.log_bar(bar_stamp(i), i, i, i, i);
        _exit(0);
    }
    last = bars.size();
    do {
        const auto now = reader->query(sql);
        EXPECT_GE(now.size(), last);
        expect_whole(now);
        last = now.size();
    } while (waitpid(child2, &status, WNOHANG) == 0);
    EXPECT_EQ(reader->query(sql).size(), static_cast<std::size_t>(2 * kBars));
}

}  // namespace

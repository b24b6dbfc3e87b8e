// A pending file's replay on real files: its cost a row stays one look-up whatever the rows hold,
// every step gives up at the close, the desk's own rows go between its parts, a replace in any form
// but the desks' own is refused by name, and a start keeps its rows for a ledger it finds damaged.
#include <sqlite3.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ledger_test_support.h"
#include "ledgers/gex_store/gex_store.h"
#include "ledgers/sqlite/queued_writer.h"
#include "ledgers/tarsel2_db/tarsel2_db.h"
#include "testing/eventually.h"

namespace {

namespace fs = std::filesystem;
using gex_store::GexStore;
using tarsel_sqlite::Value;
using tarsel_sqlite::Write;
using testing_support::TempDir;

Write bar(const std::string& ts, double c) {
    return Write{"bars_1m", {"ts", "o", "h", "l", "c"}, {{Value(ts), Value(c), Value(c), Value(c), Value(c)}}, "", Value()};
}

std::vector<Write> one_stamp(int n, int from = 0) {
    std::vector<Write> out;
    for (int i = from; i < from + n; ++i) out.push_back(bar("2027-01-15T09:30:00", 21000.0 + i));
    return out;
}

std::int64_t count(const fs::path& db, const std::string& sql) {
    return std::get<std::int64_t>(ledger_test::rows(db, sql).at(0).at(0));
}

// The replay's work for n writes of one stamp beside n rows of it in the ledger: the same rows
// found again, or rows new to it.
std::uint64_t work_of_one_stamp(int n, bool found_again) {
    TempDir dir;
    GexStore store(dir / "gex_lab.db");
    (void)tarsel_sqlite::apply_once(store.conn, one_stamp(n));
    const auto writes = one_stamp(n, found_again ? 0 : n);
    tarsel_sqlite::Replay replay(writes);
    while (!replay.step(store.conn, 0)) {
    }
    EXPECT_EQ(count(dir / "gex_lab.db", "SELECT COUNT(*) FROM bars_1m"), found_again ? n : 2 * n);
    return replay.work();
}

// The heap the process holds now, as glibc counts it; 0 where it cannot be read (a sanitizer's own
// allocator).
std::size_t heap_in_use() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#else
    return 0;
#endif
}

// A dense pending file's replay holds a part's worth, not a key for every row it has met: its heap
// stays flat from its first part to its last, new rows or rows found again, and each row goes in once.
TEST(Replay, ADenseFilesReplayHoldsAPartsWorth) {
    if (heap_in_use() == 0) GTEST_SKIP() << "no heap count here";
    constexpr int N = 150'000;
    TempDir dir;
    GexStore store(dir / "gex_lab.db");
    Write dense{"gex_log", {"ts"}, {}, "", Value()};
    for (int i = 0; i < N; ++i) dense.rows.push_back({Value("2026-01-02T" + std::to_string(1'000'000 + i))});
    const std::vector<Write> writes{dense};
    for (const bool again : {false, true}) {
        SCOPED_TRACE(again ? "found again" : "new rows");
        tarsel_sqlite::Replay replay(writes);
        ASSERT_FALSE(replay.step(store.conn, 0));
        const std::size_t first = heap_in_use();
        std::size_t peak = first;
        while (!replay.step(store.conn, 0)) peak = std::max(peak, heap_in_use());
        EXPECT_LT(peak - first, std::size_t{8} << 20) << "grew " << (peak - first) / 1024 << " kB over " << N << " rows";
        EXPECT_EQ(count(dir / "gex_lab.db", "SELECT COUNT(*) FROM gex_log"), N);
    }
}

// The case the check exists for, every row sharing one stamp: the work grows as the rows do, not
// as their square.
TEST(Replay, RowsOfOneStampCostAboutOneLookUpEach) {
    for (const bool again : {true, false}) {
        SCOPED_TRACE(again ? "found again" : "new beside as many of the stamp");
        const std::uint64_t small = work_of_one_stamp(2'000, again);
        const std::uint64_t large = work_of_one_stamp(8'000, again);
        EXPECT_LT(large, 5 * small) << small << " then " << large;
        EXPECT_LT(large, 8'000u * 200) << "a few hundred steps a row at most";
    }
}

// Asked at the close, the replay gives up inside a look-up too: the stored rows of a stamp are not
// read to the end first.
TEST(Replay, EveryStepGivesUpAtTheClose) {
    TempDir dir;
    GexStore store(dir / "gex_lab.db");
    (void)tarsel_sqlite::apply_once(store.conn, one_stamp(20'000));
    const std::vector<Write> one = {bar("2027-01-15T09:30:00", -1.0)};
    tarsel_sqlite::Replay late(one);
    EXPECT_THROW((void)late.step(store.conn, 0, [] { return true; }), tarsel_sqlite::ReplayGivenUp);
    EXPECT_LT(late.work(), 20'000u) << "the look-up was left partway";
    EXPECT_EQ(count(dir / "gex_lab.db", "SELECT COUNT(*) FROM bars_1m"), 20'000);
}

// Only desk 2's open-IV snapshot may be replaced from a pending file: a replace of any other table
// or by any other column deletes nothing and is told by name; the file's other rows go in once.
TEST(Replay, AReplaceInAnyOtherFormIsRefusedByName) {
    TempDir dir;
    const fs::path db = dir / "gex_lab.db";
    {
        GexStore store(db);
        for (int i = 0; i < 30; ++i) store.write_bar("2027-01-14T09:" + std::to_string(10 + i) + ":00", 1, 1, 1, 1);
        for (int i = 0; i < 30; ++i) store._exec("INSERT INTO events (ts, kind, msg) VALUES (?, 'BACKUP', 'x')", {Value(std::string("t"))});
    }
    std::vector<Write> writes = {
        Write{"bars_1m", {"ts", "c"}, {{Value(std::string("2027-01-15T09:30:00")), Value(1.0)}}, "c", Value(1.0)},
        Write{"events", {"ts", "kind", "msg"}, {{Value(std::string("t")), Value(std::string("K")), Value(std::string("m"))}}, "kind", Value(std::string("BACKUP"))},
        bar("2027-01-15T09:31:00", 2.0),
    };
    testing_support::write_text(dir / "gex_lab.db.pending.json", tarsel_sqlite::pending_text(writes));
    ledger_test::Lines told;
    tarsel_sqlite::WriterOptions o;
    o.pending = dir / "gex_lab.db.pending.json";
    o.tell = told.sink();
    {
        tarsel_sqlite::QueuedWriter w([db] { return std::make_unique<GexStore>(db); }, {}, o);
        ASSERT_TRUE(testing_support::eventually([&] { return !fs::exists(o.pending); }, 10.0, 0.005));
        ASSERT_TRUE(w.flush(10.0));
        EXPECT_EQ(w.lost(), 2u);
    }
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bars_1m"), 31);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM events WHERE kind = 'BACKUP'"), 30);
    const std::string said = told.all();
    EXPECT_NE(said.find("LAB DB: 1 pending rows refused: a replace of bars_1m by c, a replace no desk writes"), std::string::npos) << said;
    EXPECT_NE(said.find("LAB DB: 1 pending rows refused: a replace of events by kind"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(o.pending));

    // Desk 2's own form replaces the day's snapshot, however often it is found.
    const fs::path t2 = dir / "tarsel2_lab.db";
    const Write snap{"open_iv", {"day", "exp", "k", "cp", "iv"},
                     {{Value(std::string("2027-01-15")), Value(std::string("2027-01-16")), Value(21000.0), Value(std::string("C")), Value(0.2)},
                      {Value(std::string("2027-01-15")), Value(std::string("2027-01-16")), Value(21100.0), Value(std::string("C")), Value(0.21)}},
                     "day", Value(std::string("2027-01-15"))};
    {
        tarsel2_db::T2DB ledger(t2);
        for (int round = 0; round < 2; ++round) EXPECT_EQ(tarsel_sqlite::apply_once(ledger.conn, std::vector<Write>{snap}).count, 0u);
    }
    EXPECT_EQ(count(t2, "SELECT COUNT(*) FROM open_iv"), 2);
}

// 20,000 kept rows that all clash on the table's key: each is refused alone, and the desk's own rows
// handed over meanwhile are written while the replay still runs, not after it.
TEST(Replay, TheDesksOwnRowsGoBetweenItsParts) {
    TempDir dir;
    const fs::path db = dir / "gex_lab.db";
    {
        GexStore store(db);
        for (int i = 0; i < 100; ++i) store.write_bar("2027-01-14T09:00:00", 1, 1, 1, 1);
    }
    std::vector<Write> clash;
    for (int i = 0; i < 60'000; ++i)
        clash.push_back(Write{"bars_1m", {"id", "ts", "c"}, {{Value(std::int64_t{1 + i % 100}), Value(std::string("x")), Value(double(i))}}, "", Value()});
    testing_support::write_text(dir / "gex_lab.db.pending.json", tarsel_sqlite::pending_text(clash));
    tarsel_sqlite::WriterOptions o;
    o.pending = dir / "gex_lab.db.pending.json";
    o.close_drain_s = 0.0;
    tarsel_sqlite::QueuedWriter w([db] { return std::make_unique<GexStore>(db); }, {}, o);
    w.push(bar("2027-01-15T10:00:00", 5.0));
    // Written while the pending file is still there: the replay has not ended.
    bool own_first = false;
    ASSERT_TRUE(testing_support::eventually(
        [&] {
            const bool pending = fs::exists(o.pending);
            const bool own = count(db, "SELECT COUNT(*) FROM bars_1m WHERE ts = '2027-01-15T10:00:00'") == 1;
            if (own && pending) own_first = true;
            return own || !pending;
        },
        30.0, 0.0005));
    EXPECT_TRUE(own_first) << "the own row waited for the whole replay";
    (void)w.close();
}

// The start's read of a pending file holds no more than its byte bound, however densely the file
// packs its rows: a dense write over it goes (its rows counted and told), the rest is kept.
TEST(Replay, TheStartsReadHoldsThePendingFileToItsByteBound) {
    TempDir dir;
    { GexStore create(dir / "gex_lab.db"); }
    Write dense{"bars_1m", {"ts", "c"}, {}, "", Value()};
    for (int i = 0; i < 60'000; ++i) dense.rows.push_back({Value(std::int64_t{0}), Value(std::int64_t{0})});
    const std::string text = tarsel_sqlite::pending_text({dense, bar("2027-01-15T09:30:00", 1.0)});
    ASSERT_LT(text.size(), tarsel_sqlite::pending_cap(1000)) << "within the file's own cap";
    testing_support::write_text(dir / "gex_lab.db.pending.json", text);
    ledger_test::HostileFile held(dir / "gex_lab.db", ledger_test::Hostile::held);
    ledger_test::Lines told;
    tarsel_sqlite::WriterOptions o;
    o.capacity = 1000;
    o.busy_retry_s = 0.02;
    o.pending = dir / "gex_lab.db.pending.json";
    o.tell = told.sink();
    tarsel_sqlite::QueuedWriter w([p = dir / "gex_lab.db"] { return std::make_unique<GexStore>(p, gex_store::Options{30, nullptr}); }, {}, o);
    ASSERT_TRUE(testing_support::eventually([&] { return w.reason() == "busy"; }, 10.0, 0.01));
    EXPECT_EQ(w.queued(), 1u) << "the dense write is not held";
    EXPECT_EQ(w.lost(), 60'000u);
    EXPECT_NE(told.all().find("LAB DB: the 60000 oldest pending rows went to keep the bound, 60000 lost in all"), std::string::npos)
        << told.all();
    (void)w.close();
}

// A ledger that opens but fails SQLite's quick check is the damaged ledger it is: told, written
// nothing, its rows kept for the next start.
TEST(Replay, AStartKeepsItsRowsForALedgerFailingTheQuickCheck) {
    TempDir dir;
    const fs::path db = dir / "gex_lab.db";
    {
        GexStore store(db);
        for (int i = 0; i < 3000; ++i) store.write_bar("2027-01-14T09:00:" + std::to_string(i), 1, 1, 1, 1);
    }
    ledger_test::damage_index(db, "ix_bars_1m_ts");
    ledger_test::Lines unusable;
    tarsel_sqlite::WriterOptions o;
    o.pending = dir / "gex_lab.db.pending.json";
    o.reopen_s = 0.05;
    o.close_drain_s = 0.1;
    o.unusable = unusable.sink();
    tarsel_sqlite::QueuedWriter w([db] { return std::make_unique<GexStore>(db); }, {}, o);
    w.push(bar("2027-01-15T10:00:00", 5.0));
    ASSERT_TRUE(testing_support::eventually([&] { return w.unusable(); }, 10.0, 0.01)) << w.last_error();
    EXPECT_EQ(w.reason(), "damaged");
    EXPECT_NE(w.last_error().find("quick check"), std::string::npos) << w.last_error();
    EXPECT_EQ(w.last_error().find('\n'), std::string::npos) << "one line";
    EXPECT_NE(unusable.all().find("LAB DB not usable"), std::string::npos) << unusable.all();
    const tarsel_sqlite::CloseReport r = w.close();
    EXPECT_EQ(r.kept, 1u);
    EXPECT_EQ(tarsel_sqlite::read_pending(testing_support::read_text(o.pending)).size(), 1u);
}

// A damaged ledger is told in one line naming the file, whatever form the damage takes: a finding
// of the quick check, or a check that fails partway as "malformed" after its first finding.
TEST(Replay, TheLineForADamagedLedgerNamesTheFile) {
    enum class Damage { index_root, leaf_cell_count };
    const std::pair<Damage, const char*> cases[] = {{Damage::index_root, "an index's root page no b-tree page"},
                                                    {Damage::leaf_cell_count, "a table leaf claiming 65535 cells"}};
    for (const auto& [damage, name] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const fs::path db = dir / "gex_lab.db";
        {
            GexStore store(db);
            for (int i = 0; i < 20; ++i) store.write_bar("2027-01-14T09:00:" + std::to_string(i), 1, 1, 1, 1);
        }
        if (damage == Damage::index_root) {
            ledger_test::damage_index(db, "ix_bars_1m_ts");
        } else {
            ledger_test::damage_leaf_cell_count(db, "bars_1m");
        }
        ledger_test::Lines unusable;
        tarsel_sqlite::WriterOptions o;
        o.pending = dir / "gex_lab.db.pending.json";
        o.reopen_s = 0.05;
        o.close_drain_s = 0.1;
        o.unusable = unusable.sink();
        tarsel_sqlite::QueuedWriter w([db] { return std::make_unique<GexStore>(db); }, {}, o);
        w.push(bar("2027-01-15T10:00:00", 5.0));
        ASSERT_TRUE(testing_support::eventually([&] { return w.unusable(); }, 10.0, 0.01)) << w.last_error();
        EXPECT_EQ(w.reason(), "damaged");
        const auto said = unusable.copy();
        ASSERT_FALSE(said.empty());
        EXPECT_NE(said.front().find(db.string()), std::string::npos) << said.front();
        EXPECT_NE(said.front().find("LAB DB not usable"), std::string::npos) << said.front();
        EXPECT_NE(w.last_error().find(db.string()), std::string::npos) << w.last_error();
        EXPECT_NE(w.status().find(db.string()), std::string::npos) << w.status();
        EXPECT_EQ(w.close().kept, 1u);
    }
}

}  // namespace

namespace {

// A replay's rows already in the file wait no more: the desk's own rows handed over partway through
// a pending file at the queue's full bound push none of the pending rows out.
TEST(Replay, RowsAlreadyReplayedLeaveRoomInTheQueue) {
    TempDir dir;
    const fs::path db = dir / "gex_lab.db";
    { GexStore create(db); }
    constexpr int N = 20'000;
    std::vector<Write> writes;
    for (int i = 0; i < N; ++i) writes.push_back(bar("2027-01-15T" + std::to_string(i), 1.0));
    testing_support::write_text(dir / "gex_lab.db.pending.json", tarsel_sqlite::pending_text(writes));
    tarsel_sqlite::WriterOptions o;
    o.capacity = N;
    o.pending = dir / "gex_lab.db.pending.json";
    tarsel_sqlite::QueuedWriter w([db] { return std::make_unique<GexStore>(db); }, {}, o);
    // A part in the file, the pending file still there: the replay is under way.
    ASSERT_TRUE(testing_support::eventually([&] { return count(db, "SELECT COUNT(*) FROM bars_1m") >= 2'000; }, 30.0, 0.0005));
    {
        // Held between two parts, so the rows are handed over partway however slow the machine.
        const auto hold = ledger_test::held_between_parts(db);
        ASSERT_NE(hold, nullptr);
        const bool replaying = fs::exists(o.pending);
        const auto written = count(db, "SELECT COUNT(*) FROM bars_1m");
        // The writer settles a part just after its commit.
        ASSERT_TRUE(testing_support::eventually([&] { return w.queued() == static_cast<std::size_t>(N - written); }, 10.0, 0.001))
            << w.queued() << " queued, " << written << " written";
        for (int i = 0; i < 500; ++i) w.push(bar("2027-01-16T" + std::to_string(i), 2.0));
        sqlite3_exec(hold.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        ASSERT_TRUE(replaying);
        ASSERT_LT(written, N) << "pushed partway";
    }
    ASSERT_TRUE(testing_support::eventually([&] { return !fs::exists(o.pending); }, 30.0, 0.005));
    ASSERT_TRUE(w.flush(10.0));
    EXPECT_EQ(w.lost(), 0u);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bars_1m"), N + 500);
}

}  // namespace

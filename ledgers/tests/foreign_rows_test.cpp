// Rows no desk writes, on real files: a pending write naming a table's integer key, a table whose
// ids another program used up, a backlog with a row the ledger refuses in its middle. None stops the
// ledger; "disk full" is said only when the disk is full.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ledger_test_support.h"
#include "ledgers/gex_store/gex_store.h"
#include "ledgers/sqlite/queued_writer.h"
#include "ledgers/tarsel2_db/tarsel2_db.h"
#include "testing/eventually.h"

namespace {

namespace fs = std::filesystem;
using tarsel_sqlite::Value;
using tarsel_sqlite::Write;
using testing_support::TempDir;

std::int64_t count(const fs::path& db, const std::string& sql) {
    return std::get<std::int64_t>(ledger_test::rows(db, sql).at(0).at(0));
}

Write log_row(const std::string& table, const std::string& ts) { return Write{table, {"ts"}, {{Value(ts)}}, "", Value()}; }

struct Desk {
    const char* name;
    const char* db;
    const char* table;
    std::function<std::unique_ptr<tarsel_sqlite::Ledger>(const fs::path&)> open;
};
const Desk DESKS[] = {
    {"desk 1", "gex_lab.db", "gex_log", [](const fs::path& p) { return std::make_unique<gex_store::GexStore>(p); }},
    {"desk 2", "tarsel2_lab.db", "flow_desk_log", [](const fs::path& p) { return std::make_unique<tarsel2_db::T2DB>(p); }},
};

// The 134-byte file another program left: one write naming the largest row id. It is refused by
// the key it names, told so, and the desk's own rows of the table go in.
TEST(ForeignRows, APendingWriteNamingTheIntegerKeyIsRefusedByName) {
    for (const Desk& d : DESKS) {
        SCOPED_TRACE(d.name);
        TempDir dir;
        const fs::path db = dir / d.db;
        { auto create = d.open(db); }
        std::string text = std::string("{\"writes\":[{\"table\":\"") + d.table +
                           "\",\"columns\":[\"id\",\"ts\"],\"rows\":[[9223372036854775807,\"2026-01-01T00:00:00\"]]},"
                           "{\"table\":\"" + d.table + "\",\"columns\":[\"ts\"],\"rows\":[[\"2026-01-01T00:00:01\"]]}]}";
        testing_support::write_text(dir / "p.json", text);
        ledger_test::Lines told;
        tarsel_sqlite::WriterOptions o;
        o.pending = dir / "p.json";
        o.tell = told.sink();
        {
            tarsel_sqlite::QueuedWriter w([&] { return d.open(db); }, {}, o);
            for (int i = 0; i < 6; ++i) w.push(log_row(d.table, "2026-01-02T00:00:0" + std::to_string(i)));
            ASSERT_TRUE(testing_support::eventually([&] { return !fs::exists(o.pending); }, 10.0, 0.005));
            ASSERT_TRUE(w.flush(10.0)) << w.status();
            EXPECT_EQ(w.lost(), 1u);
            EXPECT_EQ(w.reason(), "");
        }
        const std::string t = d.table;
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM " + t), 7) << "the file's other row and the desk's six";
        EXPECT_LT(count(db, "SELECT MAX(id) FROM " + t), 100);
        EXPECT_NE(told.all().find("1 pending rows refused: they name " + t + "'s integer key id, which only the ledger sets"),
                  std::string::npos)
            << told.all();
    }
}

// Another program set the table's sqlite_sequence row to the largest id: SQLite answers "full" for
// every insert of that table. With room on the disk that is the table's ids used up: its rows are
// kept for the pending file (told once), the other tables' rows are written, nothing is retried for
// ever and no "disk full" is said. With the disk full, it is said.
TEST(ForeignRows, ATableWhoseIdsAreUsedUpIsNoFullDisk) {
    for (const bool room : {true, false}) {
        SCOPED_TRACE(room ? "room on the disk" : "the disk full");
        TempDir dir;
        const fs::path db = dir / "gex_lab.db";
        {
            gex_store::GexStore create(db);
            create.write_bar("2026-01-01T09:30:00", 1, 1, 1, 1);
            create._exec("INSERT INTO gex_log (ts) VALUES ('2026-01-01T09:30:00')", {});
        }
        ledger_test::outside(db)->exec("UPDATE sqlite_sequence SET seq = 9223372036854775807 WHERE name = 'gex_log'");
        // Rows of a replay meet it too.
        testing_support::write_text(dir / "p.json", tarsel_sqlite::pending_text({log_row("gex_log", "2026-01-01T09:31:00"),
                                                                               Write{"bars_1m", {"ts", "c"}, {{Value(std::string("2026-01-01T09:31:00")), Value(2.0)}}, "", Value()}}));
        ledger_test::Lines told;
        tarsel_sqlite::WriterOptions o;
        o.pending = dir / "p.json";
        o.busy_retry_s = 0.02;
        o.tell = told.sink();
        o.room = [room](const fs::path&) { return room; };
        tarsel_sqlite::QueuedWriter w([db] { return std::make_unique<gex_store::GexStore>(db); }, {}, o);
        for (int i = 0; i < 8; ++i) {
            w.push(log_row("gex_log", "2026-01-02T00:00:0" + std::to_string(i)));
            w.push(Write{"bars_1m", {"ts", "c"}, {{Value("2026-01-02T00:00:0" + std::to_string(i)), Value(1.0)}}, "", Value()});
        }
        if (!room) {
            ASSERT_TRUE(testing_support::eventually([&] { return w.reason() == "disk full"; }, 10.0, 0.005));
            (void)w.close();
            continue;
        }
        ASSERT_TRUE(w.flush(10.0)) << w.status();
        EXPECT_EQ(w.reason(), "");
        EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bars_1m"), 10);
        const tarsel_sqlite::CloseReport r = w.close();
        EXPECT_EQ(r.lost, 0u);
        EXPECT_EQ(r.pending, 9u) << r.said;
        const auto kept = tarsel_sqlite::read_pending(testing_support::read_text(o.pending));
        EXPECT_EQ(tarsel_sqlite::rows_in(kept), 9u);
        for (const Write& k : kept) EXPECT_EQ(k.table, "gex_log");
        const std::string said = told.all();
        EXPECT_NE(said.find("gex_log has used up its row ids"), std::string::npos) << said;
        EXPECT_NE(said.find("1 pending rows of gex_log kept in the pending file"), std::string::npos) << said;
        EXPECT_EQ(said.find("disk full"), std::string::npos) << said;
    }
}

// A backlog drains in batches: a write the ledger refuses for itself in the middle of one (its id
// taken) goes alone, counted; the batch's other rows are written and no transaction is left open.
TEST(ForeignRows, ARowRefusedInTheMiddleOfABacklogGoesAlone) {
    TempDir dir;
    const fs::path db = dir / "gex_lab.db";
    { gex_store::GexStore create(db); }
    ledger_test::HostileFile held(db, ledger_test::Hostile::held);
    tarsel_sqlite::WriterOptions o;
    o.busy_retry_s = 0.02;
    tarsel_sqlite::QueuedWriter w([db] { return std::make_unique<gex_store::GexStore>(db, gex_store::Options{30, nullptr}); }, {}, o);
    for (int i = 0; i < 200; ++i) {
        Write bar{"bars_1m", {"id", "ts", "c"}, {{Value(std::int64_t{i + 1}), Value("2026-01-02T" + std::to_string(i)), Value(1.0)}}, "", Value()};
        if (i == 100) bar.rows[0][0] = Value(std::int64_t{1});
        w.push(bar);
    }
    ASSERT_TRUE(testing_support::eventually([&] { return w.reason() == "busy"; }, 10.0, 0.005));
    held.release();
    ASSERT_TRUE(w.flush(10.0)) << w.status();
    EXPECT_EQ(w.lost(), 1u);
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bars_1m"), 199);
    w.push(Write{"bars_1m", {"ts", "c"}, {{Value(std::string("later")), Value(1.0)}}, "", Value()});
    ASSERT_TRUE(w.flush(10.0));
    EXPECT_EQ(count(db, "SELECT COUNT(*) FROM bars_1m"), 200);
    EXPECT_EQ(w.reason(), "");
}

}  // namespace

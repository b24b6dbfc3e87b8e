// Desk 2's evidence ledger: layout, upgrade, the writers and the readers' orders and limits.
#include <SQLiteCpp/Exception.h>

#include <limits>

#include "ledger_test_support.h"
#include "ledgers/tarsel2_db/tarsel2_db.h"

namespace {

using namespace ledger_test;
using tarsel2_db::OpenIvKey;
using tarsel2_db::OpenIvRow;
using tarsel2_db::T2DB;
using testing_support::FakeClock;
using testing_support::TempDir;

// Each test gets its own directory, ledger path and clock. A T2DB made in a test body is destroyed
// before these members, so the clock it points to and the directory of its file outlive it.
class T2DBTest : public ::testing::Test {
protected:
    void SetUp() override { pin_tz(); }
    // The short busy timeout keeps a test that meets a locked file from waiting long. The options
    // carry a pointer to the fixture's clock, not a copy.
    tarsel2_db::Options opts(int busy_ms = 100) { return {busy_ms, &clock}; }
    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialised in declaration
    // order.
    std::filesystem::path path = dir / "tarsel2_lab.db";
    FakeClock clock{JULY_1};
};

TEST_F(T2DBTest, NewFileHasTablesIndexesAndTheMinuteLayout) {
    T2DB db(path, opts());
    const auto info = rows(path, "SELECT name, type FROM pragma_table_info('flow_desk_log')");
    ASSERT_EQ(info.size(), 57u);
    EXPECT_EQ(info[0][0], S("id"));
    int text = 0;
    // id takes slot 0, so LOG_COLS[i] is found at info[i + 1].
    for (std::size_t i = 0; i < tarsel2_db::LOG_COLS.size(); ++i) {
        EXPECT_EQ(info[i + 1][0], Value(std::string(tarsel2_db::LOG_COLS[i])));
        EXPECT_EQ(info[i + 1][1], Value(std::string(tarsel2_db::col_type(tarsel2_db::LOG_COLS[i]))));
        text += info[i + 1][1] == S("TEXT");
    }
    // The loop compares the file only with col_type, so a wrong answer from col_type itself would
    // pass it; this fixed total catches a column that changes to or from TEXT.
    EXPECT_EQ(text, 10);
    EXPECT_EQ(columns(path, "flow_events"),
              (std::vector<std::string>{"id", "ts", "kind", "side", "px", "size", "halflife_s", "outcome", "details"}));
    EXPECT_EQ(columns(path, "open_iv"), (std::vector<std::string>{"id", "day", "exp", "k", "cp", "iv"}));
    EXPECT_EQ(rows(path, "SELECT name, tbl_name FROM sqlite_master WHERE type='index' ORDER BY name"),
              (std::vector<tarsel_sqlite::Row>{{S("ix_fdl_ts"), S("flow_desk_log")},
                                               {S("ix_fev_ts"), S("flow_events")},
                                               {S("ix_oiv_day"), S("open_iv")}}));
    const auto sql = std::get<std::string>(
        rows(path, "SELECT sql FROM sqlite_master WHERE name='flow_desk_log'").at(0).at(0));
    // SQLite keeps the CREATE statement as it was written, so this pins the line breaks and
    // indents too. rfind with position 0 is a starts-with test.
    EXPECT_EQ(sql.rfind("CREATE TABLE flow_desk_log (\n  id INTEGER PRIMARY KEY AUTOINCREMENT,\n  ts TEXT,\n  px REAL,\n", 0),
              0u);
    // WAL mode is stored in the file, so a separate connection sees it as well.
    EXPECT_EQ(rows(path, "PRAGMA journal_mode").at(0).at(0), S("wal"));
    // The self-test's direct count on the connection.
    EXPECT_EQ(db.conn.query("SELECT COUNT(*) FROM flow_desk_log").at(0).at(0), I(0));

    const auto before = schema_dump(path);
    // Opened while the first is still open: a second open of a current file must change nothing in
    // the schema.
    T2DB again(path, opts());
    EXPECT_EQ(schema_dump(path), before);
}

TEST_F(T2DBTest, OlderFileGainsTrailingColumnsAndKeepsForeignOnes) {
    {
        tarsel_sqlite::Connection c(path, tarsel_sqlite::Access::create);
        // legacy sits between id and ts and shifts every later column by one, so a write that
        // relied on positions instead of names would land in the wrong columns.
        std::string cols = "id INTEGER PRIMARY KEY AUTOINCREMENT, legacy REAL";
        for (const auto name : tarsel2_db::LOG_COLS) {
            // Stopping here leaves out feed_age and everything after it, the three columns the
            // open has to add.
            if (name == "feed_age") break;
            cols += ", " + std::string(name) + " " + std::string(tarsel2_db::col_type(name));
        }
        c.exec("CREATE TABLE flow_desk_log (" + cols + ")");
        c.exec("INSERT INTO flow_desk_log (ts, px, regime, legacy) VALUES ('2026-06-30T15:59:00', 21000, 'POSITIVE', 7)");
    }
    T2DB db(path, opts());
    const auto cols = columns(path, "flow_desk_log");
    // The 57 columns of a new file plus legacy.
    ASSERT_EQ(cols.size(), 58u);
    EXPECT_EQ(cols[1], "legacy");
    // ALTER TABLE adds columns at the end, so the gained ones follow the existing ones in layout
    // order.
    EXPECT_EQ(std::vector<std::string>(cols.end() - 3, cols.end()),
              (std::vector<std::string>{"feed_age", "book_age", "book_n"}));
    EXPECT_EQ(rows(path, "SELECT type FROM pragma_table_info('flow_desk_log') WHERE name='book_n'").at(0).at(0),
              S("REAL"));
    // px and legacy were inserted as the integers 21000 and 7 and come back as reals because their
    // columns are REAL. The older row holds NULL in a gained column.
    EXPECT_EQ(rows(path, "SELECT px, regime, legacy, feed_age FROM flow_desk_log").at(0),
              (tarsel_sqlite::Row{R(21000.0), S("POSITIVE"), R(7.0), NUL}));

    // The record has no ts, so the clock's time is stored. The integer 20 comes back as 20.0 from
    // the REAL column, and legacy, unknown to the layout, stays NULL.
    db.log_minute({{"px", R(21001.0)}, {"feed_age", R(0.4)}, {"book_n", I(20)}, {"regime", S("NEGATIVE")}});
    EXPECT_EQ(rows(path, "SELECT ts, px, feed_age, book_n, regime, legacy FROM flow_desk_log WHERE id=2").at(0),
              (tarsel_sqlite::Row{S(JULY_1_NY), R(21001.0), R(0.4), R(20.0), S("NEGATIVE"), NUL}));
    // The older file had only flow_desk_log, so these two tables were created by the open.
    EXPECT_FALSE(columns(path, "flow_events").empty());
    EXPECT_FALSE(columns(path, "open_iv").empty());
}

TEST_F(T2DBTest, OpenFailuresRaise) {
    EXPECT_THROW(T2DB(dir / "missing" / "tarsel2_lab.db", opts()), SQLite::Exception);
    // SQLite creates a missing file but not a missing directory, and the ledger must not create
    // one either.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    testing_support::write_text(path, "plain text, no database header here at all, only words and more words\n");
    // SQLite does not read the header when it opens a file, so the error has to come from a
    // statement that the constructor runs.
    EXPECT_THROW(T2DB(path, opts()), SQLite::Exception);
}

TEST_F(T2DBTest, MinuteRowsAndEvents) {
    T2DB db(path, opts());
    // An empty record still makes a row, with ts from the clock and NULL everywhere else.
    db.log_minute({});
    // A given ts wins over the clock, and a key outside the layout is dropped without losing the
    // rest of the row.
    const tarsel2_db::Record given{{"ts", S("2026-07-01T10:00:00")}, {"vpin", R(0.31)}, {"extra_key", R(9.0)}};
    db.log_minute(given);
    EXPECT_EQ(given.size(), 3u);
    const auto all = rows(path, "SELECT * FROM flow_desk_log ORDER BY id");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0][1], S(JULY_1_NY));
    // Starts at 2 because slot 0 is the id and slot 1 the time already checked.
    for (std::size_t i = 2; i < all[0].size(); ++i) EXPECT_EQ(all[0][i], NUL) << i;
    EXPECT_EQ(rows(path, "SELECT ts, vpin FROM flow_desk_log WHERE id=2").at(0),
              (tarsel_sqlite::Row{S("2026-07-01T10:00:00"), R(0.31)}));

    // Fields left unset must be stored as NULL, not as 0 or empty text, so a reader can tell them
    // from real values.
    db.log_ev({.kind = "SWEEP"});
    db.log_ev({.kind = "TOUCH", .side = -1, .px = 21000.25, .size = 12.0, .halflife_s = 4.5, .outcome = "held",
               .details = "{\"lvl\": \"cw\"}"});
    EXPECT_EQ(rows(path, "SELECT ts,kind,side,px,size,halflife_s,outcome,details FROM flow_events ORDER BY id"),
              (std::vector<tarsel_sqlite::Row>{
                  {S(JULY_1_NY), S("SWEEP"), NUL, NUL, NUL, NUL, NUL, NUL},
                  {S(JULY_1_NY), S("TOUCH"), I(-1), R(21000.25), R(12.0), R(4.5), S("held"), S("{\"lvl\": \"cw\"}")}}));

    // _exec does not throw on a failing statement, and the ledger goes on working: the count of 3
    // below is SWEEP, TOUCH and AFTER.
    db._exec("INSERT INTO nowhere (a) VALUES (?)", {I(1)});
    db.log_ev({.kind = "AFTER"});
    EXPECT_EQ(rows(path, "SELECT COUNT(*) FROM flow_events").at(0).at(0), I(3));
}

TEST_F(T2DBTest, OpeningSnapshotReplacesTheDayOnly) {
    T2DB db(path, opts());
    db.save_open_iv("2026-06-30", {{"2026-07-17", 20000.0, "P", 0.25}});
    db.save_open_iv("2026-07-01", {{"2026-07-17", 21000.0, "C", 0.18}, {"2026-07-17", 21000.0, "P", 0.19}});
    // One row replaces the two saved before for this day; were they merged by key, the 21000
    // strikes would still load.
    db.save_open_iv("2026-07-01", {{"2026-07-17", 21100.0, "C", 0.17}});
    EXPECT_EQ(db.load_open_iv("2026-07-01"), (tarsel2_db::OpenIvMap{{{"2026-07-17", 21100.0, "C"}, 0.17}}));
    EXPECT_EQ(db.load_open_iv("2026-06-30").size(), 1u);
    EXPECT_TRUE(db.load_open_iv("2026-07-02").empty());

    // An empty snapshot is not ignored: it clears the day and leaves the other days alone.
    db.save_open_iv("2026-07-01", {});
    EXPECT_TRUE(db.load_open_iv("2026-07-01").empty());
    EXPECT_EQ(db.load_open_iv("2026-06-30").size(), 1u);

    // A stored whole strike comes back as a real key.
    outside(path)->exec("INSERT INTO open_iv (day,exp,k,cp,iv) VALUES ('2026-07-03','2026-07-17',21000,'C',0.2)");
    EXPECT_EQ(db.load_open_iv("2026-07-03").count(OpenIvKey{"2026-07-17", 21000.0, "C"}), 1u);
}

TEST_F(T2DBTest, RepeatedKeyLoadsTheLaterRow) {
    T2DB db(path, opts());
    auto c = outside(path);
    // Inserted out of id order: the highest id is the newest row.
    c->exec("INSERT INTO open_iv (id,day,exp,k,cp,iv) VALUES (9,'d','e',1.0,'C',0.9)");
    c->exec("INSERT INTO open_iv (id,day,exp,k,cp,iv) VALUES (3,'d','e',1.0,'C',0.3)");
    c->exec("INSERT INTO open_iv (id,day,exp,k,cp,iv) VALUES (5,'d','e',1.0,'C',0.5)");
    // The ids went in as 9, 3, 5. Taking the last one inserted would give 0.5; the highest id
    // gives 0.9.
    EXPECT_EQ(db.load_open_iv("d"), (tarsel2_db::OpenIvMap{{{"e", 1.0, "C"}, 0.9}}));
    // An infinite iv is still a number: it loads and the day keeps its other rows.
    c->exec("INSERT INTO open_iv (day,exp,k,cp,iv) VALUES ('d','e',3.0,'C',9e999)");
    EXPECT_EQ(db.load_open_iv("d"), (tarsel2_db::OpenIvMap{{{"e", 1.0, "C"}, 0.9},
                                                          {{"e", 3.0, "C"}, std::numeric_limits<double>::infinity()}}));
    // A row whose iv is not a number spoils the whole day's load.
    c->exec("INSERT INTO open_iv (day,exp,k,cp,iv) VALUES ('d','e',2.0,'P',NULL)");
    // The bad row has a key of its own, yet the good rows are not returned either: the caller gets
    // the same empty map as for a day never saved, not a partial one.
    EXPECT_TRUE(db.load_open_iv("d").empty());
}

TEST_F(T2DBTest, FailedSnapshotSaveKeepsTheEarlierRows) {
    T2DB db(path, opts(50));
    db.save_open_iv("d", {{"e", 1.0, "C", 0.2}, {"e", 2.0, "C", 0.3}});
    auto c = outside(path);
    // RAISE(ABORT) undoes only the failing statement and leaves the transaction open, so the save
    // has to roll back the rest itself.
    c->exec("CREATE TRIGGER no_negative BEFORE INSERT ON open_iv WHEN NEW.k < 0 BEGIN SELECT RAISE(ABORT, 'bad'); END");
    // Strike 5.0 passes and -1.0 fails, so the failure comes after the old rows were replaced in
    // part. Without a rollback the day would hold only 5.0 instead of its two earlier rows.
    db.save_open_iv("d", {{"e", 5.0, "C", 0.4}, {"e", -1.0, "C", 0.1}});
    EXPECT_EQ(db.load_open_iv("d").size(), 2u);

    // Locked by another connection: nothing changes and nothing is left pending.
    c->locked([](tarsel_sqlite::Session& s) { s.exec("BEGIN IMMEDIATE"); });
    db.save_open_iv("d", {{"e", 7.0, "C", 0.5}});
    c->locked([](tarsel_sqlite::Session& s) { s.exec("COMMIT"); });
    // Starts as true so that the check fails if the lambda never runs.
    bool pending = true;
    db.conn.locked([&](tarsel_sqlite::Session& s) { pending = s.in_transaction(); });
    EXPECT_FALSE(pending);
    EXPECT_EQ(db.load_open_iv("d").count(OpenIvKey{"e", 1.0, "C"}), 1u);
    EXPECT_EQ(db.load_open_iv("d").size(), 2u);
}

TEST_F(T2DBTest, RecentIsNewestFirstNonNullAndLimited) {
    T2DB db(path, opts());
    for (int i = 1; i <= 6; ++i) {
        tarsel2_db::Record r;
        // Minute 4 gets no vpin, which leaves a NULL for recent to skip.
        if (i != 4) r["vpin"] = R(i / 10.0);
        r["regime"] = S(i % 2 ? "POSITIVE" : "NEGATIVE");
        db.log_minute(r);
    }
    // Minute 4 is skipped without using up the limit: the three values come from minutes 6, 5 and
    // 3. Limiting before filtering would return only 0.6 and 0.5.
    EXPECT_EQ(db.recent("vpin", 3), (std::vector<Value>{R(0.6), R(0.5), R(0.3)}));
    EXPECT_EQ(db.recent("vpin").size(), 5u);
    // A negative LIMIT means no limit in SQLite, so all five values come back; zero returns none.
    EXPECT_EQ(db.recent("vpin", -1).size(), 5u);
    EXPECT_TRUE(db.recent("vpin", 0).empty());
    EXPECT_EQ(db.recent("regime", 1), (std::vector<Value>{S("NEGATIVE")}));
    // Only names of the minute layout ever reach the statement text.
    for (const char* bad : {"id", "nope", "vpin FROM flow_desk_log; DROP TABLE flow_events; --", "*", ""}) {
        EXPECT_TRUE(db.recent(bad, 10).empty()) << bad;
    }
    // The DROP TABLE inside one of the names above was not run.
    EXPECT_FALSE(columns(path, "flow_events").empty());
}

}  // namespace

// Desk 1's lab-database writer thread: rows in order with the stamps of their hand-over, a
// database held by another writer (at the open and mid-run) or a full disk waited for, an
// unavailable one opened again, a full queue counted as lost, the rows of a close kept for the
// next start, and errors naming the file; desk 2's rows through the same writer.
#include <sqlite3.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ledger_test_support.h"
#include "ledgers/gex_store/store_writer.h"
#include "ledgers/tarsel2_db/t2_writer.h"
#include "testing/eventually.h"
#include "testing/fake_clock.h"

namespace {

using gex_store::GexStore;
using gex_store::LevelsRow;
using gex_store::StoreWriter;
using testing_support::TempDir;

// A second connection holding the write lock, as a backup or an open shell transaction does.
class Holder {
public:
    explicit Holder(const std::filesystem::path& p) {
        if (sqlite3_open(p.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open");
        if (sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error("lock");
    }
    void release() {
        if (db_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
        db_ = nullptr;
    }
    ~Holder() { release(); }

private:
    sqlite3* db_ = nullptr;
};

using Notices = ledger_test::Lines;

gex_store::WriterOptions quick(const common::Clock* clock) {
    gex_store::WriterOptions o;
    o.busy_retry_s = 0.02;
    o.reopen_s = 0.05;
    o.clock = clock;
    return o;
}

std::int64_t rows_of(const std::filesystem::path& db, const char* table) {
    GexStore reader(db, {2000, nullptr});
    return std::get<std::int64_t>(reader.conn.query(std::string("SELECT COUNT(*) FROM ") + table).at(0).at(0));
}

TEST(StoreWriter, RowsKeepTheirOrderAndTheStampOfTheirHandOver) {
    TempDir dir;
    const auto path = dir / "gex_lab.db";
    testing_support::FakeClock clock(1.8e9);
    {
        StoreWriter w([&] { return std::make_unique<GexStore>(path, gex_store::Options{100, &clock}); }, {},
                      quick(&clock));
        for (int i = 0; i < 5; ++i) {
            w.log_gex(21000.0 + i, LevelsRow{"POSITIVE", 1e9, 21100.0, 20900.0, std::nullopt, std::nullopt});
            clock.advance(60.0);
        }
        w.log_bar("2027-01-15T09:31:00", 1, 2, 0.5, 1.5);
        w.log_state({{"px", tarsel_sqlite::Value(21000.0)}});
        ASSERT_TRUE(w.flush(10.0));
        EXPECT_TRUE(w.available());
        EXPECT_EQ(w.lost(), 0u);
    }
    GexStore reader(path, {2000, nullptr});
    const auto rows = reader.conn.query("SELECT ts, price FROM gex_log ORDER BY id");
    ASSERT_EQ(rows.size(), 5u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(std::get<double>(rows[i][1]), 21000.0 + static_cast<double>(i));
        EXPECT_EQ(std::get<std::string>(rows[i][0]), common::local_stamp(1.8e9 + 60.0 * static_cast<double>(i)));
    }
    EXPECT_EQ(rows_of(path, "bars_1m"), 1);
    // The state frame had no ts: the hand-over time, not the (later) write time.
    EXPECT_EQ(std::get<std::string>(reader.conn.query("SELECT ts FROM state_minutes").at(0).at(0)),
              common::local_stamp(1.8e9 + 300.0));
}

TEST(StoreWriter, ABusyDatabaseAtTheOpenAndMidRunLosesNoRow) {
    TempDir dir;
    const auto path = dir / "gex_lab.db";
    { GexStore create(path); }
    Notices notices;
    auto holder = std::make_unique<Holder>(path);  // held before the desk starts
    StoreWriter w([&] { return std::make_unique<GexStore>(path, gex_store::Options{30, nullptr}); }, notices.sink(),
                  quick(nullptr));
    const auto call = [&](double px) { w.log_gex(px, LevelsRow{"POSITIVE", 1.0, {}, {}, {}, {}}); };
    // The caller never waits: handing over rows under the lock is immediate.
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) call(100.0 + i);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
    ASSERT_TRUE(testing_support::eventually([&] { return !notices.copy().empty(); }, 10.0, 0.01));
    EXPECT_FALSE(w.available());
    EXPECT_NE(notices.copy().front().find(path.string()), std::string::npos) << notices.copy().front();
    EXPECT_NE(w.last_error().find(path.string()), std::string::npos) << w.last_error();
    EXPECT_FALSE(w.flush(0.2));
    holder->release();
    ASSERT_TRUE(w.flush(10.0));
    EXPECT_TRUE(w.available());
    EXPECT_EQ(rows_of(path, "gex_log"), 20);

    // Mid-run: held again while rows arrive.
    holder = std::make_unique<Holder>(path);
    for (int i = 0; i < 10; ++i) call(200.0 + i);
    ASSERT_TRUE(testing_support::eventually([&] { return !w.available(); }, 10.0, 0.01));
    EXPECT_GT(w.queued(), 0u);
    holder->release();
    ASSERT_TRUE(w.flush(10.0));
    EXPECT_EQ(rows_of(path, "gex_log"), 30);
    EXPECT_EQ(w.lost(), 0u);
    const auto said = notices.copy();
    EXPECT_NE(said.back().find("LAB DB open again"), std::string::npos) << said.back();
}

TEST(StoreWriter, AnUnopenableDatabaseIsTriedAgainAndAFullQueueCountsItsLosses) {
    std::atomic<int> tries{0};
    std::atomic<bool> fail{true};
    TempDir dir;
    const auto path = dir / "gex_lab.db";
    Notices notices;
    auto options = quick(nullptr);
    options.capacity = 3;
    auto w = std::make_unique<StoreWriter>(
        [&]() -> std::unique_ptr<GexStore> {
            ++tries;
            if (fail.load()) throw std::runtime_error(path.string() + ": unable to open database file");
            return std::make_unique<GexStore>(path);
        },
        notices.sink(), options);
    for (int i = 0; i < 5; ++i) w->log_bar("2027-01-15T09:3" + std::to_string(i) + ":00", i, i, i, i);
    ASSERT_TRUE(testing_support::eventually([&] { return tries.load() >= 3; }, 10.0, 0.01));
    EXPECT_EQ(w->queued(), 3u);
    EXPECT_EQ(w->lost(), 2u);  // the two oldest
    ASSERT_EQ(notices.copy().size(), 1u) << "said once, not at every try";
    EXPECT_EQ(notices.copy().front().rfind("LAB DB unavailable (", 0), 0u) << notices.copy().front();
    fail.store(false);
    ASSERT_TRUE(w->flush(10.0));
    GexStore reader(path);
    const auto rows = reader.conn.query("SELECT ts FROM bars_1m ORDER BY id");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(std::get<std::string>(rows[0][0]), "2027-01-15T09:32:00");

    // Closing while the database is gone: the rows left are counted, the close does not hang.
    fail.store(true);
    StoreWriter gone([]() -> std::unique_ptr<GexStore> { throw std::runtime_error("gone"); }, {}, quick(nullptr));
    gone.log_bar("2027-01-15T09:40:00", 1, 1, 1, 1);
    EXPECT_FALSE(gone.flush(0.1));
}

TEST(StoreErrors, OpeningFailuresNameTheDatabase) {
    TempDir dir;
    const auto path = dir / "gex_lab.db";
    testing_support::write_text(path, std::string(4096, 'x'));  // not a database
    try {
        GexStore store(path);
        FAIL() << "opened";
    } catch (const SQLite::Exception& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
    try {
        tarsel2_db::T2DB db(path);
        FAIL() << "opened";
    } catch (const SQLite::Exception& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
    }
}

}  // namespace

namespace {

// Desk 2's rows go through the same writer: a lock held while they are handed over loses none,
// the hand-over never waits, and the status says so until the rows are written.
TEST(T2Writer, ALockHeldWhileRowsArriveLosesNoneAndTheStatusSaysSoUntilItClears) {
    TempDir dir;
    const auto path = dir / "tarsel2_lab.db";
    testing_support::FakeClock clock(1.8e9);
    auto options = tarsel2_db::writer_options();
    options.busy_retry_s = 0.02;
    options.reopen_s = 0.05;
    options.clock = &clock;
    tarsel2_db::T2Writer w(
        path, [&] { return std::make_unique<tarsel2_db::T2DB>(path, tarsel2_db::Options{30, &clock}); }, {},
        options);
    w.save_open_iv("2027-01-15", {{"20270219", 21000.0, "C", 0.2}});
    ASSERT_TRUE(w.flush(10.0));
    EXPECT_EQ(w.status(), "");
    ASSERT_TRUE(w.try_load_open_iv("2027-01-15"));

    auto holder = std::make_unique<Holder>(path);
    for (int i = 0; i < 3; ++i) {
        w.log_minute({{"px", tarsel_sqlite::Value(21000.0 + i)}});
        clock.advance(60.0);
    }
    w.log_ev({"SWEEP", 1, 21001.0, 12.0, {}, {}, {}});
    ASSERT_TRUE(testing_support::eventually([&] { return !w.status().empty(); }, 10.0, 0.01));
    const std::string said = w.status();
    EXPECT_EQ(said.rfind("ledger busy (" + path.string() + ": ", 0), 0u) << said;
    EXPECT_NE(said.find(" \xE2\x80\x94 4 rows queued, retrying"), std::string::npos) << said;
    EXPECT_EQ(w.queued(), 4u);
    w.log_minute({{"px", tarsel_sqlite::Value(21003.0)}});
    EXPECT_NE(w.status().find(" 5 rows queued"), std::string::npos) << "the count is the queue's now";
    EXPECT_FALSE(w.try_load_open_iv("2027-01-15")) << "rows still wait: not read as missing";

    holder->release();
    ASSERT_TRUE(w.flush(10.0));
    EXPECT_EQ(w.status(), "");
    EXPECT_EQ(w.lost(), 0u);
    const auto rows = tarsel_sqlite::open_read_only(path)->query("SELECT ts, px FROM flow_desk_log ORDER BY id");
    ASSERT_EQ(rows.size(), 4u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(std::get<double>(rows[i][1]), 21000.0 + static_cast<double>(i));
        const double handed_over = 1.8e9 + 60.0 * static_cast<double>(std::min<std::size_t>(i, 3));
        EXPECT_EQ(std::get<std::string>(rows[i][0]), common::local_stamp(handed_over));
    }
    EXPECT_EQ(tarsel_sqlite::open_read_only(path)->query("SELECT kind FROM flow_events").size(), 1u);
    const auto snap = w.try_load_open_iv("2027-01-15");
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->size(), 1u);
}

}  // namespace

namespace {

// No byte can be written while it holds: the process's file-size limit at 0 with SIGXFSZ ignored
// makes every write to a regular file fail as on a full disk (EFBIG), and lifting it is space
// coming back.
class DiskFull {
public:
    DiskFull() {
        old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit none = old_;
        none.rlim_cur = 0;
        if (::setrlimit(RLIMIT_FSIZE, &none) != 0) throw std::runtime_error("setrlimit");
    }
    void end() {
        if (done_) return;
        ::setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_signal_);
        done_ = true;
    }
    ~DiskFull() { end(); }

private:
    rlimit old_{};
    void (*old_signal_)(int) = SIG_DFL;
    bool done_ = false;
};

// Rows handed over while the disk is full stay queued, with the cause in force, and every one is
// written once space comes back; desk 1's and desk 2's writers alike.
TEST(FullDisk, RowsWaitForSpaceAndNoneIsLost) {
    TempDir dir;
    const auto lab = dir / "gex_lab.db";
    const auto ledger = dir / "tarsel2_lab.db";
    StoreWriter w1([&] { return std::make_unique<GexStore>(lab, gex_store::Options{100, nullptr}); }, {},
                   quick(nullptr));
    auto o2 = tarsel2_db::writer_options(ledger);
    o2.busy_retry_s = 0.02;
    o2.reopen_s = 0.05;
    tarsel2_db::T2Writer w2(ledger, {}, {}, o2);
    const LevelsRow lv{"POSITIVE", 1e9, 21100.0, 20900.0, std::nullopt, std::nullopt};
    w1.log_gex(21000.0, lv);
    w2.log_minute({{"px", tarsel_sqlite::Value(21000.0)}});
    ASSERT_TRUE(w1.flush(10.0));
    ASSERT_TRUE(w2.flush(10.0));
    {
        DiskFull full;
        for (int i = 1; i <= 18; ++i) {
            w1.log_gex(21000.0 + i, lv);
            w2.log_minute({{"px", tarsel_sqlite::Value(21000.0 + i)}});
        }
        w2.log_ev({"SWEEP", 1, 21001.0, 12.0, {}, {}, {}});
        ASSERT_TRUE(testing_support::eventually([&] { return !w1.reason().empty() && !w2.reason().empty(); }, 10.0,
                                                0.01));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // many retries while full
        for (const std::string& r : {w1.reason(), w2.reason()})
            EXPECT_TRUE(r == "disk full" || r == "I/O error") << r;
        EXPECT_FALSE(w1.unusable()) << "waiting for space, not refusing";
        EXPECT_EQ(w1.queued(), 18u);
        EXPECT_EQ(w2.queued(), 19u);
        EXPECT_NE(w2.status().find("19 rows queued"), std::string::npos) << w2.status();
        full.end();
        ASSERT_TRUE(w1.flush(10.0));
        ASSERT_TRUE(w2.flush(10.0));
    }
    EXPECT_EQ(w1.lost(), 0u);
    EXPECT_EQ(w2.lost(), 0u);
    EXPECT_EQ(w1.reason(), "");
    EXPECT_EQ(w2.status(), "");
    EXPECT_EQ(rows_of(lab, "gex_log"), 19);
    const auto prices = tarsel_sqlite::open_read_only(ledger)->query("SELECT px FROM flow_desk_log ORDER BY id");
    ASSERT_EQ(prices.size(), 19u);
    for (std::size_t i = 0; i < prices.size(); ++i)
        EXPECT_EQ(std::get<double>(prices[i][0]), 21000.0 + static_cast<double>(i)) << "in order";
    EXPECT_EQ(tarsel_sqlite::open_read_only(ledger)->query("SELECT kind FROM flow_events").size(), 1u);
}

std::int64_t count_of(const std::filesystem::path& db, const std::string& sql) {
    return std::get<std::int64_t>(tarsel_sqlite::open_read_only(db)->query(sql).at(0).at(0));
}

// A ledger held at close: its rows wait in the pending file and go in first at the next start,
// each once, even when a start finds the file again after writing it (a crash before the removal);
// a pending file that cannot be written loses the rows and the close says how many.
TEST(PendingRows, AHeldLedgerAtCloseLosesNoRowAndAReplayAddsEachOnce) {
    TempDir dir;
    const auto path = dir / "tarsel2_lab.db";
    const auto pending = dir / "tarsel2_lab.db.pending.json";
    auto options = tarsel2_db::writer_options(path);
    options.busy_retry_s = 0.02;
    options.reopen_s = 0.05;
    options.close_drain_s = 0.2;
    ASSERT_EQ(options.pending, pending);
    const auto open = [&] { return std::make_unique<tarsel2_db::T2DB>(path, tarsel2_db::Options{30, nullptr}); };
    { tarsel2_db::T2DB create(path); }
    std::string kept_text;
    {
        Holder holder(path);
        tarsel2_db::T2Writer w(path, open, {}, options);
        w.log_minute({{"px", tarsel_sqlite::Value(21000.0)}, {"regime", tarsel_sqlite::Value(std::string("POS"))}});
        w.log_minute({{"px", tarsel_sqlite::Value(21000.0)}, {"regime", tarsel_sqlite::Value(std::string("POS"))}});
        w.log_ev({"SWEEP", 1, 21001.0, 12.0, {}, {}, std::string("a \"quoted\" \xC3\xA9 detail")});
        w.save_open_iv("2027-01-15", {{"20270219", 21000.0, "C", 0.2}, {"20270219", 21000.0, "P", 0.25}});
        const tarsel_sqlite::CloseReport r = w.close();
        EXPECT_EQ(r.kept, 5u) << "rows: the snapshot holds two";
        EXPECT_EQ(r.lost, 0u);
        EXPECT_NE(r.said.find(pending.string()), std::string::npos) << r.said;
        w.log_minute({});
        EXPECT_EQ(w.lost(), 1u) << "a row after the close is counted";
        ASSERT_TRUE(std::filesystem::exists(pending));
        kept_text = testing_support::read_text(pending);
    }
    const auto start_and_write = [&] {
        tarsel2_db::T2Writer w(path, {}, {}, options);
        ASSERT_TRUE(w.flush(10.0));
        EXPECT_EQ(w.lost(), 0u);
        EXPECT_EQ(w.close().said, "");
    };
    start_and_write();
    EXPECT_FALSE(std::filesystem::exists(pending));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first start" : "the same file found again");
        EXPECT_EQ(count_of(path, "SELECT COUNT(*) FROM flow_desk_log WHERE px = 21000.0 AND regime = 'POS'"), 2)
            << "two equal minute rows stay two";
        EXPECT_EQ(count_of(path, "SELECT COUNT(*) FROM flow_events WHERE details = 'a \"quoted\" \xC3\xA9 detail'"), 1);
        EXPECT_EQ(count_of(path, "SELECT COUNT(*) FROM open_iv WHERE day = '2027-01-15'"), 2);
        testing_support::write_text(pending, kept_text);
        start_and_write();
    }

    // Nowhere to keep them: lost, counted and said.
    TempDir other;
    const auto blocker = other / "file";
    testing_support::write_text(blocker, "x");
    const auto p2 = other / "tarsel2_lab.db";
    { tarsel2_db::T2DB create(p2); }
    auto o2 = options;
    o2.pending = blocker / "tarsel2_lab.db.pending.json";
    Holder holder(p2);
    tarsel2_db::T2Writer w(p2, [&] { return std::make_unique<tarsel2_db::T2DB>(p2, tarsel2_db::Options{30, nullptr}); },
                           {}, o2);
    w.log_ev({"SWEEP", 1, 21001.0, 12.0, {}, {}, {}});
    w.log_ev({"SWEEP", -1, 21000.0, 10.0, {}, {}, {}});
    const auto r = w.close();
    EXPECT_EQ(r.kept, 0u);
    EXPECT_EQ(r.lost, 2u);
    EXPECT_NE(r.said.find("2 rows not written at close are lost"), std::string::npos) << r.said;
    EXPECT_NE(r.said.find(o2.pending.string()), std::string::npos) << r.said;
}

// A file that is no usable ledger, at the open or once running, is said once with the file and
// its cause, and rows are reported as not recorded rather than waiting.
TEST(UnusableLedger, SaidOnceWithTheFileAndItsCause) {
    struct Case {
        const char* name;
        std::function<std::filesystem::path(const TempDir&)> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"random bytes", [](const TempDir& d) {
             testing_support::write_text(d / "gex_lab.db", std::string(8192, '\x5a'));
             return d / "gex_lab.db";
         }, "not a database"},
        {"a directory", [](const TempDir& d) {
             std::filesystem::create_directories(d / "gex_lab.db");
             return d / "gex_lab.db";
         }, "cannot open"},
        {"a directory that cannot hold files", [](const TempDir& d) {
             testing_support::write_text(d / "file", "x");
             return d / "file" / "gex_lab.db";
         }, "cannot open"},
        {"a foreign schema", [](const TempDir& d) {
             ledger_test::HostileFile f(d / "gex_lab.db", ledger_test::Hostile::foreign_schema);
             return d / "gex_lab.db";
         }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = c.make(dir);
        Notices told;
        auto options = quick(nullptr);
        options.unusable = told.sink();
        StoreWriter w([&] { return std::make_unique<GexStore>(path, gex_store::Options{100, nullptr}); }, {}, options);
        w.log_bar("2027-01-15T09:31:00", 1, 2, 0.5, 1.5);
        ASSERT_TRUE(testing_support::eventually([&] { return !told.copy().empty(); }, 10.0, 0.01));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // several opens
        ASSERT_EQ(told.copy().size(), 1u);
        EXPECT_NE(told.copy().front().find(path.string()), std::string::npos) << told.copy().front();
        EXPECT_TRUE(w.unusable());
        if (c.reason) {
            EXPECT_EQ(w.reason(), c.reason);
        }
        EXPECT_FALSE(w.reason().empty());
    }
}

}  // namespace

namespace {

// A damaged ledger in rollback mode, as a copy from elsewhere may be, under each desk's writer:
// refused at its open before anything of it changes (its header keeps its journal mode), told
// once naming the file, and the rows kept in the pending file for a later start.
TEST(DamagedLedger, EachDesksWriterRefusesItBeforeChangingAByte) {
    for (const bool desk1 : {true, false}) {
        SCOPED_TRACE(desk1 ? "desk 1" : "desk 2");
        TempDir dir;
        const auto path = dir / (desk1 ? "gex_lab.db" : "tarsel2_lab.db");
        const auto pending = dir / "pending.json";
        if (desk1) {
            GexStore made(path);
        } else {
            tarsel2_db::T2DB made(path);
        }
        ledger_test::damage_in_rollback_mode(path, desk1 ? "gex_log" : "flow_events");
        const std::string before = testing_support::read_text(path);

        Notices told;
        auto options = desk1 ? quick(nullptr) : tarsel2_db::writer_options(path);
        options.reopen_s = 0.05;
        options.close_drain_s = 0.1;
        options.pending = pending;
        options.unusable = told.sink();
        std::string reason;
        tarsel_sqlite::CloseReport closed;
        if (desk1) {
            StoreWriter w([&] { return std::make_unique<GexStore>(path); }, {}, options);
            w.log_bar("2027-01-15T09:31:00", 1, 2, 0.5, 1.5);
            ASSERT_TRUE(testing_support::eventually([&] { return w.unusable(); }, 10.0, 0.01));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // several opens
            reason = w.reason();
            (void)w.close();
        } else {
            tarsel2_db::T2Writer w(path, {}, {}, options);
            w.log_ev(tarsel2_db::FlowEvent{"SWEEP"});
            ASSERT_TRUE(testing_support::eventually([&] { return !told.copy().empty(); }, 10.0, 0.01));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            reason = w.reason();
            (void)w.close();
        }
        EXPECT_EQ(reason, "damaged");
        ASSERT_EQ(told.copy().size(), 1u) << told.all();
        EXPECT_NE(told.copy().front().find(path.string() + ": fails its quick check ("), std::string::npos)
            << told.copy().front();
        EXPECT_TRUE(testing_support::read_text(path) == before) << "the damaged file changed";
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
        EXPECT_EQ(tarsel_sqlite::read_pending(testing_support::read_text(pending)).size(), 1u);
    }
}

}  // namespace

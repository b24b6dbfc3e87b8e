// A good ledger moved or copied over a running writer's file, with or without another process
// holding the old file open: the file put back stays whole with all its rows, the writer's later
// rows go into it once, and the old file's log never meets the new file.
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "ledger_test_support.h"
#include "ledgers/gex_store/store_writer.h"
#include "ledgers/sqlite/queued_writer.h"
#include "testing/eventually.h"

namespace {

using gex_store::GexStore;
using gex_store::StoreWriter;
using testing_support::TempDir;

void sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// The desk's writer on db, retrying soon so a put-back is found within a test's time; what it
// cannot write goes to the pending file beside db, what it tells to `told`.
std::unique_ptr<StoreWriter> quick_writer(const std::filesystem::path& db, ledger_test::Lines& told,
                                          std::size_t capacity = gex_store::WriterOptions{}.capacity) {
    gex_store::WriterOptions options;
    options.capacity = capacity;
    options.busy_retry_s = 0.02;
    options.reopen_s = 0.05;
    options.pending = db.parent_path() / "gex_lab.db.pending.json";
    options.unusable = told.sink();
    options.tell = told.sink();
    return std::make_unique<StoreWriter>(
        [db] { return std::make_unique<GexStore>(db, gex_store::Options{100, nullptr}); }, StoreWriter::Notice{},
        options);
}

std::string stamp(const char* day, int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%sT%02d:%02d:00", day, 9 + i / 60, i % 60);
    return buf;
}

// A closed ledger of n bars on the day: what a backup is.
void make_backup(const std::filesystem::path& p, int n) {
    GexStore store(p, {100, nullptr});
    for (int i = 0; i < n; ++i) store.write_bar(stamp("2026-03-02", i), 1, 2, 0.5, 1.5);
}

std::int64_t count(const std::filesystem::path& db, const std::string& where) {
    return std::get<std::int64_t>(ledger_test::rows(db, "SELECT COUNT(*) FROM bars_1m WHERE " + where).at(0).at(0));
}

std::string integrity(const std::filesystem::path& db) {
    std::string out;
    for (const auto& r : ledger_test::rows(db, "PRAGMA integrity_check")) out += tarsel_sqlite::repr(r.at(0));
    return out;
}

std::vector<std::string> set_aside(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().find(".replaced-") != std::string::npos)
            names.push_back(e.path().filename().string());
    return names;
}

// Another program on the file, forked before the writer opens it (a connection is never carried
// across a fork): it holds a connection as the sqlite3 shell keeps one, opened and read from (its
// log and shared memory mapped), closes it when told, and counts rows through a fresh one.
class Other {
public:
    explicit Other(std::filesystem::path db) : db_(std::move(db)) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(in[1]);
            ::close(out[0]);
            serve(in[0], out[1]);
            ::_exit(0);
        }
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Other() {
        if (pid_ <= 0) return;
        ::close(to_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool hold() { return ask('h', "") == 0; }
    void release() { (void)ask('r', ""); }
    std::int64_t count(const std::string& where) { return ask('n', where); }

private:
    std::int64_t ask(char op, const std::string& where) {
        const std::string msg = std::string(1, op) + where + '\n';
        std::int64_t n = -1;
        if (::write(to_, msg.data(), msg.size()) != static_cast<ssize_t>(msg.size())) return -1;
        if (::read(from_, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) return -1;
        return n;
    }
    void serve(int in, int out) {
        sqlite3* held = nullptr;
        std::string line;
        char c;
        while (::read(in, &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            std::int64_t n = -1;
            if (line[0] == 'h') {
                if (sqlite3_open_v2(db_.c_str(), &held, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                    sqlite3_exec(held, "SELECT COUNT(*) FROM bars_1m", nullptr, nullptr, nullptr) == SQLITE_OK)
                    n = 0;
            } else if (line[0] == 'r') {
                sqlite3_close(held);
                held = nullptr;
                n = 0;
            } else {
                sqlite3* c2 = nullptr;
                sqlite3_stmt* st = nullptr;
                const std::string sql = "SELECT COUNT(*) FROM bars_1m WHERE " + line.substr(1);
                if (sqlite3_open_v2(db_.c_str(), &c2, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                    sqlite3_prepare_v2(c2, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
                    n = sqlite3_column_int64(st, 0);
                sqlite3_finalize(st);
                sqlite3_close(c2);
            }
            line.clear();
            if (::write(out, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) break;
        }
        sqlite3_close(held);
    }

    std::filesystem::path db_;
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
};

struct PutBack {
    const char* name;
    const char* command;  // $DB the writer's file, $GOOD the backup
    bool reader;          // another process holds the old file open across it
};
constexpr PutBack PUT_BACKS[] = {
    {"moved over", "mv \"$GOOD\" \"$DB\"", false},
    {"moved over, another process on the old file", "mv \"$GOOD\" \"$DB\"", true},
    {"old file moved aside first", "mv \"$DB\" \"$DB.old\" && mv \"$GOOD\" \"$DB\"", false},
    {"copied over in place", "cp \"$GOOD\" \"$DB\"", false},
    {"copied over in place, another process on the file", "cp \"$GOOD\" \"$DB\"", true},
};

TEST(PutBackLedger, TheFilePutBackStaysWholeAndTakesTheWritersLaterRowsOnce) {
    for (const PutBack& p : PUT_BACKS) {
        SCOPED_TRACE(p.name);
        TempDir dir;
        const auto db = dir / "gex_lab.db";
        const auto good = dir / "backup.db";
        make_backup(good, 40);
        { GexStore first(db, {100, nullptr}); }
        Other other(db);
        if (p.reader) {
            ASSERT_TRUE(other.hold());
        }

        ledger_test::Lines told;
        auto w = quick_writer(db, told);
        for (int i = 0; i < 30; ++i) w->log_bar(stamp("2026-03-03", i), 1, 2, 0.5, 1.5);
        ASSERT_TRUE(w->flush(10.0));

        sh("DB=" + quoted(db) + " GOOD=" + quoted(good) + " sh -c '" + p.command + "'");
        for (int i = 0; i < 5; ++i) w->log_bar(stamp("2026-03-04", i), 1, 2, 0.5, 1.5);
        ASSERT_TRUE(w->flush(10.0)) << w->status();
        if (p.reader) other.release();
        for (int i = 5; i < 10; ++i) w->log_bar(stamp("2026-03-04", i), 1, 2, 0.5, 1.5);
        ASSERT_TRUE(w->flush(10.0)) << w->status();
        EXPECT_EQ(w->lost(), 0u);
        // Every other program finds them too: the log they are in is the file's own.
        EXPECT_EQ(other.count("ts LIKE '2026-03-04%'"), 10);
        (void)w->close();
        w.reset();

        EXPECT_EQ(integrity(db), "ok");
        EXPECT_EQ(count(db, "ts LIKE '2026-03-02%'"), 40);
        EXPECT_EQ(count(db, "ts LIKE '2026-03-03%'"), 0);  // the file put back never had them
        EXPECT_EQ(count(db, "ts LIKE '2026-03-04%'"), 10);
        EXPECT_FALSE(std::filesystem::exists(dir / "gex_lab.db.pending.json"));
        // Told once, for what it is, naming where the old file's log went.
        const auto lines = told.copy();
        std::size_t replaced = 0;
        for (const auto& l : lines)
            if (l.find("replaced by another program") != std::string::npos) ++replaced;
        EXPECT_EQ(replaced, 1u) << told.all();
        const auto aside = set_aside(dir);
        ASSERT_FALSE(aside.empty());
        bool named = false;
        for (const auto& a : aside) named = named || told.all().find(a) != std::string::npos;
        EXPECT_TRUE(named) << told.all();
        // The old file's rows are in its log set aside (or in the old file moved aside): none lost.
        for (const auto& a : aside) {
            if (a.find("-wal.") == std::string::npos) continue;
            EXPECT_GT(std::filesystem::file_size(dir / a), 0u);
        }
        if (std::filesystem::exists(dir / "gex_lab.db.old")) {
            EXPECT_EQ(integrity(dir / "gex_lab.db.old"), "ok");
            EXPECT_EQ(count(dir / "gex_lab.db.old", "ts LIKE '2026-03-03%'"), 30);
        }
    }
}

// Put back after the writer's last write, before its close: the close finds it as a write would.
TEST(PutBackLedger, AFilePutBackJustBeforeTheCloseIsKeptWholeByIt) {
    for (const PutBack& p : PUT_BACKS) {
        if (p.reader) continue;
        SCOPED_TRACE(p.name);
        TempDir dir;
        const auto db = dir / "gex_lab.db";
        const auto good = dir / "backup.db";
        make_backup(good, 40);
        ledger_test::Lines told;
        gex_store::WriterOptions options;
        options.tell = told.sink();
        options.unusable = told.sink();
        {
            StoreWriter w([db] { return std::make_unique<GexStore>(db, gex_store::Options{100, nullptr}); },
                          StoreWriter::Notice{}, options);
            for (int i = 0; i < 30; ++i) w.log_bar(stamp("2026-03-03", i), 1, 2, 0.5, 1.5);
            ASSERT_TRUE(w.flush(10.0));
            sh("DB=" + quoted(db) + " GOOD=" + quoted(good) + " sh -c '" + p.command + "'");
            (void)w.close();
        }
        EXPECT_FALSE(std::filesystem::exists(db.string() + "-wal"));
        EXPECT_EQ(integrity(db), "ok");
        EXPECT_EQ(count(db, "1"), 40);
        const auto lines = told.copy();
        ASSERT_EQ(lines.size(), 1u) << told.all();
        EXPECT_NE(lines[0].find(db.string() + ": replaced by another program"), std::string::npos) << lines[0];
    }
}

// A junk swap, then a good ledger restored at the path after the writer closed: the next open
// reads the restored file whole, with nothing of the junk's or the old file's log over it.
TEST(PutBackLedger, AGoodLedgerRestoredAfterAJunkSwapIsReadWholeAtTheNextStart) {
    struct Junk {
        const char* name;
        const char* command;
    };
    const Junk junks[] = {
        {"moved over", "head -c 8192 /dev/urandom > \"$DB.junk\" && mv \"$DB.junk\" \"$DB\""},
        {"overwritten in place", "head -c 8192 /dev/urandom > \"$DB\""},
    };
    for (const Junk& j : junks) {
        SCOPED_TRACE(j.name);
        TempDir dir;
        const auto db = dir / "gex_lab.db";
        const auto good = dir / "backup.db";
        make_backup(good, 40);
        gex_store::WriterOptions options;
        options.busy_retry_s = 0.02;
        options.reopen_s = 0.05;
        options.pending = dir / "gex_lab.db.pending.json";
        {
            StoreWriter w([db] { return std::make_unique<GexStore>(db, gex_store::Options{100, nullptr}); },
                          StoreWriter::Notice{}, options);
            for (int i = 0; i < 30; ++i) w.log_bar(stamp("2026-03-03", i), 1, 2, 0.5, 1.5);
            ASSERT_TRUE(w.flush(10.0));
            sh("DB=" + quoted(db) + " sh -c '" + j.command + "'");
            w.log_bar(stamp("2026-03-04", 0), 1, 2, 0.5, 1.5);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            EXPECT_EQ(w.queued(), 1u);
            (void)w.close();
        }
        EXPECT_FALSE(std::filesystem::exists(db.string() + "-wal"));
        EXPECT_FALSE(std::filesystem::exists(db.string() + "-shm"));
        sh("mv " + quoted(good) + " " + quoted(db));
        {
            // The next start: its pending row goes in once.
            StoreWriter w([db] { return std::make_unique<GexStore>(db, gex_store::Options{100, nullptr}); },
                          StoreWriter::Notice{}, options);
            ASSERT_TRUE(w.flush(10.0));
            EXPECT_EQ(w.lost(), 0u);
            (void)w.close();
        }
        EXPECT_EQ(integrity(db), "ok");
        EXPECT_EQ(count(db, "ts LIKE '2026-03-02%'"), 40);
        EXPECT_EQ(count(db, "ts LIKE '2026-03-04%'"), 1);
    }
}

// Other programs reading the file while the writer writes (the sqlite3 shell holding a connection,
// a report opening its own): nothing is taken for a replacement.
TEST(PutBackLedger, ReadersOfTheFileAreNoReplacement) {
    TempDir dir;
    const auto db = dir / "gex_lab.db";
    { GexStore first(db, {100, nullptr}); }
    Other shell(db), report(db);
    ASSERT_TRUE(shell.hold());
    ledger_test::Lines told;
    gex_store::WriterOptions options;
    options.busy_retry_s = 0.02;
    options.reopen_s = 0.05;
    options.tell = told.sink();
    options.unusable = told.sink();
    StoreWriter w([db] { return std::make_unique<GexStore>(db, gex_store::Options{100, nullptr}); },
                  StoreWriter::Notice{}, options);
    for (int i = 0; i < 60; ++i) {
        w.log_bar(stamp("2026-03-04", i), 1, 2, 0.5, 1.5);
        if (i % 10 == 9) {
            ASSERT_TRUE(w.flush(10.0));
            EXPECT_EQ(report.count("1"), i + 1);
        }
    }
    shell.release();
    w.log_bar(stamp("2026-03-05", 0), 1, 2, 0.5, 1.5);
    ASSERT_TRUE(w.flush(10.0));
    (void)w.close();
    EXPECT_EQ(told.all(), "");
    EXPECT_TRUE(set_aside(dir).empty());
    EXPECT_EQ(count(db, "1"), 61);
}

}  // namespace

namespace {

using tarsel_sqlite::Value;

// A pending file of n one-row bar writes, each stamp its own, marked by the day 2027-05-03.
std::vector<tarsel_sqlite::Write> pending_bars(int n) {
    std::vector<tarsel_sqlite::Write> out;
    out.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        char ts[40];
        std::snprintf(ts, sizeof ts, "2027-05-03T%02d:%02d:%02d.%03d", (i / 3600000) % 24, (i / 60000) % 60, (i / 1000) % 60, i % 1000);
        out.push_back(tarsel_sqlite::Write{"bars_1m", {"ts", "o", "h", "l", "c"},
                                           {{Value(std::string(ts)), Value(1.0), Value(2.0), Value(0.5), Value(1.5)}}, "", Value()});
    }
    return out;
}

struct ReplayPutBack {
    const char* name;
    const char* command;  // $DB the writer's file, $GOOD the ledger put back
    bool snapshot;        // the ledger put back is the writer's own file as it stood partway into the replay
};

// A good ledger moved or copied over the file while a start replays its pending file, at a moment
// a part has gone in: the file at the path ends whole with all of its own rows and every replayed
// row once (a snapshot taken partway already holds some: they are not doubled), the pending file
// goes only then, and the put-back is told once.
TEST(PutBackLedger, DuringAReplayTheFilePutBackGetsEveryPendingRowOnce) {
    constexpr int N = 30'000;
    const ReplayPutBack cases[] = {
        {"copied over in place", "cp \"$GOOD\" \"$DB\"", false},
        {"moved over", "mv \"$GOOD\" \"$DB\"", false},
        {"a snapshot of its own from partway moved over", "mv \"$GOOD\" \"$DB\"", true},
        {"a snapshot of its own from partway copied over", "cp \"$GOOD\" \"$DB\"", true},
    };
    const std::string text = tarsel_sqlite::pending_text(pending_bars(N));
    for (const ReplayPutBack& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto db = dir / "gex_lab.db";
        const auto good = dir / "backup.db";
        if (!c.snapshot) make_backup(good, 300);
        { GexStore first(db, {100, nullptr}); }
        for (int i = 0; i < 20; ++i) GexStore(db, {100, nullptr}).write_bar(stamp("2026-03-01", i), 1, 2, 0.5, 1.5);
        testing_support::write_text(dir / "gex_lab.db.pending.json", text);
        Other counter(db);

        ledger_test::Lines told;
        auto w = quick_writer(db, told);
        const auto replayed = [&] { return counter.count("ts LIKE '2027-05-03%'"); };
        if (c.snapshot) {
            ASSERT_TRUE(testing_support::eventually([&] { return replayed() >= 2'000; }, 30.0, 0.001));
            sh("sqlite3 " + quoted(db) + " \".backup " + good.string() + "\"");
        }
        ASSERT_TRUE(testing_support::eventually([&] { return replayed() >= (c.snapshot ? 10'000 : 4'000); }, 30.0, 0.001));
        ASSERT_LT(replayed(), N) << "put back during the replay";
        ASSERT_TRUE(std::filesystem::exists(dir / "gex_lab.db.pending.json"));
        sh("DB=" + quoted(db) + " GOOD=" + quoted(good) + " sh -c '" + c.command + "'");
        ASSERT_TRUE(w->flush(60.0)) << w->status();
        EXPECT_EQ(w->lost(), 0u);
        (void)w->close();
        w.reset();

        EXPECT_EQ(integrity(db), "ok");
        if (c.snapshot) {
            EXPECT_EQ(count(db, "ts LIKE '2026-03-01%'"), 20);
        } else {
            EXPECT_EQ(count(db, "ts LIKE '2026-03-02%'"), 300) << "the file put back keeps its own rows";
        }
        EXPECT_EQ(count(db, "ts LIKE '2027-05-03%'"), N);
        EXPECT_EQ(std::get<std::int64_t>(
                      ledger_test::rows(db, "SELECT COUNT(DISTINCT ts) FROM bars_1m WHERE ts LIKE '2027-05-03%'").at(0).at(0)),
                  N)
            << "each once";
        EXPECT_FALSE(std::filesystem::exists(dir / "gex_lab.db.pending.json"));
        std::size_t replaced = 0;
        for (const auto& l : told.copy())
            if (l.find("replaced by another program") != std::string::npos) ++replaced;
        EXPECT_EQ(replaced, 1u) << told.all();
    }
}

// The chip's cause while a put-back is in force is what happened to the file, not the open code.
TEST(PutBackLedger, TheCauseWhileAPutBackIsInForceSaysReplaced) {
    TempDir dir;
    const auto db = dir / "gex_lab.db";
    const auto good = dir / "backup.db";
    make_backup(good, 40);
    ledger_test::Lines reasons;
    gex_store::WriterOptions options;
    options.busy_retry_s = 0.02;
    options.reopen_s = 0.05;
    StoreWriter* writer = nullptr;
    auto w = std::make_unique<StoreWriter>(
        [db] { return std::make_unique<GexStore>(db, gex_store::Options{100, nullptr}); },
        [&](const std::string&) {
            if (writer != nullptr) reasons.sink()(writer->reason());
        },
        options);
    writer = w.get();
    w->log_bar(stamp("2026-03-03", 0), 1, 2, 0.5, 1.5);
    ASSERT_TRUE(w->flush(10.0));
    sh("DB=" + quoted(db) + " GOOD=" + quoted(good) + " sh -c 'mv \"$GOOD\" \"$DB\"'");
    w->log_bar(stamp("2026-03-04", 0), 1, 2, 0.5, 1.5);
    ASSERT_TRUE(w->flush(10.0));
    (void)w->close();
    writer = nullptr;
    const std::string all = reasons.all();
    EXPECT_NE(all.find("replaced by another program"), std::string::npos) << all;
    EXPECT_EQ(all.find("cannot open"), std::string::npos) << all;
}

// A file at rest holds its own rows: a copy of the file alone, without its log, has them all.
TEST(PutBackLedger, AFileAtRestHoldsItsRowsWithoutItsLog) {
    TempDir dir;
    const auto db = dir / "gex_lab.db";
    StoreWriter w([db] { return std::make_unique<GexStore>(db, gex_store::Options{100, nullptr}); });
    for (int i = 0; i < 50; ++i) w.log_bar(stamp("2026-03-03", i), 1, 2, 0.5, 1.5);
    ASSERT_TRUE(w.flush(10.0));
    sh("cp " + quoted(db) + " " + quoted(dir / "copy.db"));
    EXPECT_EQ(count(dir / "copy.db", "1"), 50);
    (void)w.close();
}

}  // namespace

namespace {

// A copy over the file landing while a statement commits (after the check before it): the
// statement's log never reaches the file put back, and the writer is told.
TEST(PutBackLedger, ACopyLandingDuringACommitIsFoundThere) {
    TempDir dir;
    const auto db = dir / "gex_lab.db";
    const auto good = dir / "backup.db";
    make_backup(good, 40);
    {
        GexStore store(db, {100, nullptr});
        store.conn.checkpoint_each(false);
        store.write_bar(stamp("2026-03-03", 0), 1, 2, 0.5, 1.5);
        store.conn.checkpoint();
        EXPECT_THROW(store.conn.locked([&](tarsel_sqlite::Session& s) {
            s.exec("INSERT INTO bars_1m (ts, o, h, l, c) VALUES ('2026-03-04T09:00:00', 1, 2, 0.5, 1.5)");
            sh("cp " + quoted(good) + " " + quoted(db));
        }),
                     tarsel_sqlite::Replaced);
    }
    EXPECT_EQ(integrity(db), "ok");
    EXPECT_EQ(count(db, "ts LIKE '2026-03-02%'"), 40);
    EXPECT_EQ(count(db, "ts NOT LIKE '2026-03-02%'"), 0);
}

}  // namespace

namespace {

// A copy of a good ledger landing in place over the writer's file in slow chunks, emptied first as
// `cp` does: while it lands the writer neither gives it tables nor writes into it (each chunk the
// copier finds the file exactly as far as it has written it, and whole at its end); once the file
// is whole the writer tells a replacement and gives it its later rows.
TEST(PutBackLedger, ACopyStillLandingIsNeverWrittenInto) {
    TempDir dir;
    const auto db = dir / "gex_lab.db";
    const auto good = dir / "backup.db";
    make_backup(good, 300);
    const std::string bytes = testing_support::read_text(good);
    ledger_test::Lines told;
    gex_store::WriterOptions options;
    options.busy_retry_s = 0.02;
    options.reopen_s = 0.05;
    options.still_s = 1.0;
    options.pending = dir / "gex_lab.db.pending.json";
    options.unusable = told.sink();
    options.tell = told.sink();
    StoreWriter w([db] { return std::make_unique<GexStore>(db, gex_store::Options{100, nullptr}); }, StoreWriter::Notice{},
                  options);
    w.log_bar(stamp("2026-03-03", 0), 1, 2, 0.5, 1.5);
    ASSERT_TRUE(w.flush(10.0));

    // Another process, so that its descriptor's close drops no lock of the writer's; it exits 1 when
    // the file ever differs from what it has written.
    const pid_t copier = ::fork();
    if (copier == 0) {
        const int fd = ::open(db.c_str(), O_RDWR | O_TRUNC);
        if (fd < 0) ::_exit(2);
        const timespec empty{0, 200'000'000}, step{0, 15'000'000};
        ::nanosleep(&empty, nullptr);  // emptied, nothing written yet: the moment a check finds no database
        std::string back(bytes.size() + 1, '\0');
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min<std::size_t>(2048, bytes.size() - at);
            if (::pwrite(fd, bytes.data() + at, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) ::_exit(2);
            at += n;
            ::nanosleep(&step, nullptr);
            struct stat st {};
            if (::fstat(fd, &st) != 0 || static_cast<std::size_t>(st.st_size) != at) ::_exit(1);
            if (::pread(fd, back.data(), at, 0) != static_cast<ssize_t>(at) || back.compare(0, at, bytes, 0, at) != 0)
                ::_exit(1);
        }
        ::_exit(0);
    }
    ASSERT_GT(copier, 0);
    int status = 0;
    for (int i = 1; ::waitpid(copier, &status, WNOHANG) == 0; ++i) {
        w.log_bar(stamp("2026-03-03", i % 600) + "." + std::to_string(i), 1, 2, 0.5, 1.5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the file was given tables or written into while it landed\n" << told.all();
    w.log_bar(stamp("2026-03-04", 0), 1, 2, 0.5, 1.5);
    ASSERT_TRUE(w.flush(30.0)) << w.status();
    (void)w.close();
    EXPECT_EQ(integrity(db), "ok");
    EXPECT_EQ(count(db, "ts LIKE '2026-03-02%'"), 300);
    EXPECT_EQ(count(db, "ts LIKE '2026-03-04%'"), 1);
    const std::string all = told.all();
    EXPECT_NE(all.find("replaced by another program"), std::string::npos) << all;
    EXPECT_EQ(all.find("no database now"), std::string::npos) << all;
}

// Another program restores a backup through SQLite while a start replays its pending file: the file
// keeps its identity, its rows are the backup's. The pending file goes only once every pending row
// is in the file at the path: the replay goes round again and writes them all, each once.
TEST(PutBackLedger, ARestoreThroughSQLiteDuringAReplayGetsEveryPendingRow) {
    constexpr int N = 20'000;
    TempDir dir;
    const auto db = dir / "gex_lab.db";
    const auto good = dir / "backup.db";
    make_backup(good, 300);
    { GexStore first(db, {100, nullptr}); }
    testing_support::write_text(dir / "gex_lab.db.pending.json", tarsel_sqlite::pending_text(pending_bars(N)));
    Other counter(db);
    ledger_test::Lines told;
    auto w = quick_writer(db, told, N);
    ASSERT_TRUE(testing_support::eventually([&] { return counter.count("ts LIKE '2027-05-03%'") >= 2'000; }, 30.0, 0.001));
    {
        // The replay is held between two parts; the restore (what the sqlite3 shell's ".restore"
        // runs) then takes the lock spinning at the replay's next gap, so it lands in the replay.
        const auto restorer = ledger_test::held_between_parts(db);
        ASSERT_NE(restorer, nullptr);
        const bool replaying = std::filesystem::exists(dir / "gex_lab.db.pending.json");
        sqlite3_exec(restorer.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        ASSERT_TRUE(replaying) << "the replay was over";
        sqlite3* from = nullptr;
        ASSERT_EQ(sqlite3_open_v2(good.c_str(), &from, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_backup* restore = sqlite3_backup_init(restorer.get(), "main", from, "main");
        ASSERT_NE(restore, nullptr) << sqlite3_errmsg(restorer.get());
        EXPECT_EQ(sqlite3_backup_step(restore, -1), SQLITE_DONE);
        EXPECT_EQ(sqlite3_backup_finish(restore), SQLITE_OK) << sqlite3_errmsg(restorer.get());
        sqlite3_close(from);
        // The pending file goes under the write lock the restore took: still there, it had not gone.
        ASSERT_TRUE(std::filesystem::exists(dir / "gex_lab.db.pending.json")) << "restored after the replay";
    }
    ASSERT_TRUE(testing_support::eventually([&] { return !std::filesystem::exists(dir / "gex_lab.db.pending.json"); }, 120.0, 0.01));
    ASSERT_TRUE(w->flush(10.0));
    EXPECT_EQ(w->lost(), 0u);
    (void)w->close();
    w.reset();
    EXPECT_EQ(integrity(db), "ok");
    EXPECT_EQ(count(db, "ts LIKE '2026-03-02%'"), 300);
    EXPECT_EQ(count(db, "ts LIKE '2027-05-03%'"), N);
    EXPECT_EQ(std::get<std::int64_t>(
                  ledger_test::rows(db, "SELECT COUNT(DISTINCT ts) FROM bars_1m WHERE ts LIKE '2027-05-03%'").at(0).at(0)),
              N);
}

// The queue at its bound during a replay, then a file put back: every pending row is in the file or
// counted lost, and the loss is told; none goes unsaid.
TEST(PutBackLedger, AFullQueueDuringAReplayCountsEveryRowItDrops) {
    constexpr int N = 20'000;
    TempDir dir;
    const auto db = dir / "gex_lab.db";
    const auto good = dir / "backup.db";
    make_backup(good, 300);
    { GexStore first(db, {100, nullptr}); }
    testing_support::write_text(dir / "gex_lab.db.pending.json", tarsel_sqlite::pending_text(pending_bars(N)));
    Other counter(db);
    ledger_test::Lines told;
    auto w = quick_writer(db, told, N);
    ASSERT_TRUE(testing_support::eventually([&] { return counter.count("ts LIKE '2027-05-03%'") >= 2'000; }, 30.0, 0.0005));
    {
        // Held between two parts, the desk's rows fill the queue past its bound, taking the rows
        // already written and some still waiting; the file is put back before the replay goes on.
        const auto hold = ledger_test::held_between_parts(db);
        ASSERT_NE(hold, nullptr);
        const bool replaying = std::filesystem::exists(dir / "gex_lab.db.pending.json");
        const auto written = count(db, "ts LIKE '2027-05-03%'");
        for (std::int64_t i = 0; i < written + 500; ++i)
            w->log_bar(stamp("2026-03-05", static_cast<int>(i % 600)) + "." + std::to_string(i), 1, 2, 0.5, 1.5);
        if (replaying) sh("mv " + quoted(good) + " " + quoted(db));
        sqlite3_exec(hold.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        ASSERT_TRUE(replaying) << "the replay was over";
    }
    ASSERT_TRUE(w->flush(120.0)) << w->status();
    const auto lost = w->lost();
    (void)w->close();
    // The desk's own rows written before the put-back went with the old file (its log set aside);
    // the pending rows are each in the file put back or counted (one in flight may be both).
    const auto in_file = count(db, "ts LIKE '2027-05-03%'");
    EXPECT_GE(static_cast<std::uint64_t>(in_file) + lost, static_cast<std::uint64_t>(N)) << told.all();
    EXPECT_GT(lost, 0u);
    EXPECT_NE(told.all().find("went to keep the queue's bound"), std::string::npos) << told.all();
}

}  // namespace

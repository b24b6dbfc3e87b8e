// A good ledger moved or copied over a running writer's file, with or without another process
// holding the old file open: the file put back stays whole with all its rows, the writer's later
// rows go into it once, and the old file's log never meets the new file.
#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "ledger_test_support.h"
#include "ledgers/gex_store/store_writer.h"
#include "ledgers/sqlite/queued_writer.h"

namespace {

using gex_store::GexStore;
using gex_store::StoreWriter;
using testing_support::TempDir;

void sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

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

// Another program with a connection on the file, as the sqlite3 shell keeps one: opened, read
// from (its log and shared memory mapped), and closed when told.
class Reader {
public:
    explicit Reader(const std::filesystem::path& db) {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(done_) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(done_[1]);
            sqlite3* c = nullptr;
            int rc = sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READWRITE, nullptr);
            if (rc == SQLITE_OK) rc = sqlite3_exec(c, "SELECT COUNT(*) FROM bars_1m", nullptr, nullptr, nullptr);
            const char ok = rc == SQLITE_OK ? '1' : '0';
            (void)!::write(ready[1], &ok, 1);
            char x;
            (void)!::read(done_[0], &x, 1);
            sqlite3_close(c);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done_[0]);
        char ok = 0;
        opened_ = ::read(ready[0], &ok, 1) == 1 && ok == '1';
        ::close(ready[0]);
    }
    bool opened() const { return opened_; }
    // Its last connection on the old file closes: SQLite checkpoints and removes the log's names.
    void close() {
        if (pid_ <= 0) return;
        ::close(done_[1]);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    ~Reader() { close(); }

private:
    pid_t pid_ = -1;
    int done_[2] = {-1, -1};
    bool opened_ = false;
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
        std::optional<Reader> reader;
        if (p.reader) {
            reader.emplace(db);
            ASSERT_TRUE(reader->opened());
        }

        ledger_test::Lines told;
        gex_store::WriterOptions options;
        options.busy_retry_s = 0.02;
        options.reopen_s = 0.05;
        options.pending = dir / "gex_lab.db.pending.json";
        options.unusable = told.sink();
        options.tell = told.sink();
        auto w = std::make_unique<StoreWriter>(
            [db] { return std::make_unique<GexStore>(db, gex_store::Options{100, nullptr}); },
            StoreWriter::Notice{}, options);
        // Rows in the log, none checkpointed into the file yet.
        for (int i = 0; i < 30; ++i) w->log_bar(stamp("2026-03-03", i), 1, 2, 0.5, 1.5);
        ASSERT_TRUE(w->flush(10.0));

        sh("DB=" + quoted(db) + " GOOD=" + quoted(good) + " sh -c '" + p.command + "'");
        for (int i = 0; i < 5; ++i) w->log_bar(stamp("2026-03-04", i), 1, 2, 0.5, 1.5);
        ASSERT_TRUE(w->flush(10.0)) << w->status();
        if (reader) reader->close();
        for (int i = 5; i < 10; ++i) w->log_bar(stamp("2026-03-04", i), 1, 2, 0.5, 1.5);
        ASSERT_TRUE(w->flush(10.0)) << w->status();
        EXPECT_EQ(w->lost(), 0u);
        (void)w->close();
        w.reset();

        EXPECT_EQ(integrity(db), "ok");
        EXPECT_EQ(count(db, "ts LIKE '2026-03-02%'"), 40);
        EXPECT_EQ(count(db, "ts LIKE '2026-03-03%'"), 0);  // the file put back never had them
        EXPECT_EQ(count(db, "ts LIKE '2026-03-04%'"), 10);
        EXPECT_FALSE(std::filesystem::exists(options.pending));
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

}  // namespace

// A ledger file moved over or overwritten by another program while its writer runs: a reader of
// the same process refuses the new file (it would reset the -shm the writer still maps), and the
// writer tells it at its next write, keeps the rows and hands them to the pending file at close.
#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>

#include <cstdlib>
#include <mutex>
#include <random>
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

std::string junk(std::size_t n) {
    std::mt19937 rng(63);
    std::string out(n, '\0');
    for (auto& c : out) c = static_cast<char>(rng() & 0xff);
    return out;
}

void sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }

std::string quoted(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

std::uintmax_t size_of(const std::filesystem::path& p) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(p, ec);
    return ec ? 0 : n;
}

std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

TEST(SwappedLedger, AReaderOfTheWritersProcessRefusesTheFileMovedOverIt) {
    TempDir dir;
    const auto db = dir / "gex_lab.db";
    GexStore writer(db, {100, nullptr});
    for (int i = 0; i < 5; ++i) writer.write_bar("2027-01-15T09:3" + std::to_string(i) + ":00", 1, 2, 0.5, 1.5);
    const auto shm = std::filesystem::path(db.string() + "-shm");
    const auto shm_bytes = size_of(shm);
    ASSERT_GE(shm_bytes, 32768u);
    EXPECT_EQ(ledger_test::rows(db, "SELECT COUNT(*) FROM bars_1m").at(0).at(0), ledger_test::I(5));

    testing_support::write_text(dir / "junk", junk(8192));
    sh("mv " + quoted(dir / "junk") + " " + quoted(db));

    // Every way desk 1 reads its ledger, and the plain open other modules use.
    const std::vector<std::pair<const char*, std::function<void()>>> reads = {
        {"open", [&] { tarsel_sqlite::open_read_only(db); }},
        {"totals", [&] { gex_store::gex_totals_since(db, ""); }},
        {"close", [&] { gex_store::last_bar_close(db, "2099-01-01", "00:00", "23:59"); }},
        {"ivs", [&] { gex_store::state_ivs(db, {}, 5); }},
    };
    for (const auto& [name, read] : reads) {
        SCOPED_TRACE(name);
        EXPECT_NE(error_of(read).find(db.string() + " was replaced under its writer"), std::string::npos)
            << error_of(read);
    }
    // The writer's shared memory is as it mapped it.
    EXPECT_EQ(size_of(shm), shm_bytes);

    const std::string w = error_of([&] { writer.write_bar("2027-01-15T09:40:00", 1, 2, 0.5, 1.5); });
    EXPECT_NE(w.find("replaced by another program"), std::string::npos) << w;
}

using Notices = ledger_test::Lines;

// Desk 1's writer on db with short pauses; its unusable lines go to told.
StoreWriter quick_writer(const std::filesystem::path& db, const std::filesystem::path& pending, Notices& told) {
    gex_store::WriterOptions options;
    options.busy_retry_s = 0.02;
    options.reopen_s = 0.05;
    options.pending = pending;
    options.unusable = told.sink();
    return StoreWriter([db] { return std::make_unique<GexStore>(db, gex_store::Options{100, nullptr}); }, {}, options);
}

// The programs another person runs on the file: its path named in $DB, the junk in $JUNK.
struct Fault {
    const char* name;
    const char* command;
    bool in_place;
};
constexpr Fault FAULTS[] = {
    {"moved over", "mv \"$JUNK\" \"$DB\"", false},
    {"moved aside, junk moved in", "mv \"$DB\" \"$DB.old\" && mv \"$JUNK\" \"$DB\"", false},
    {"overwritten in place", "cat \"$JUNK\" > \"$DB\"", true},
    {"its first pages overwritten", "dd if=\"$JUNK\" of=\"$DB\" conv=notrunc status=none", true},
};

TEST(SwappedLedger, TheNextWriteTellsItOnceAndKeepsTheRowsForThePendingFile) {
    for (const Fault& f : FAULTS) {
        SCOPED_TRACE(f.name);
        TempDir dir;
        const auto db = dir / "gex_lab.db";
        const auto pending = dir / "gex_lab.db.pending.json";
        Notices told;
        StoreWriter w = quick_writer(db, pending, told);
        for (int i = 0; i < 3; ++i) w.log_bar("2027-01-15T09:3" + std::to_string(i) + ":00", 1, 2, 0.5, 1.5);
        ASSERT_TRUE(w.flush(10.0));
        ASSERT_FALSE(w.unusable());

        const std::string bytes = junk(8192);
        testing_support::write_text(dir / "junk", bytes);
        sh("DB=" + quoted(db) + " JUNK=" + quoted(dir / "junk") + " sh -c '" + f.command + "'");
        // A read while the writer has not yet written again: refused or failing, never a fault.
        (void)error_of([&] { gex_store::gex_totals_since(db, ""); });

        w.log_bar("2027-01-15T09:40:00", 1, 2, 0.5, 1.5);
        w.log_bar("2027-01-15T09:41:00", 1, 2, 0.5, 1.5);
        ASSERT_TRUE(testing_support::eventually([&] { return w.unusable(); }, 10.0, 0.005)) << w.status();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // several opens again
        EXPECT_EQ(w.reason(), "not a database");
        EXPECT_EQ(w.queued(), 2u);
        const auto lines = told.copy();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(db.string()), std::string::npos) << lines[0];
        EXPECT_EQ(w.lost(), 0u);

        const std::string said = w.close();
        EXPECT_NE(said.find("2 rows not written at close are kept"), std::string::npos) << said;
        const auto kept = tarsel_sqlite::read_pending(testing_support::read_text(pending));
        ASSERT_EQ(kept.size(), 2u);
        EXPECT_EQ(std::get<std::string>(kept[1].rows.at(0).at(0)), "2027-01-15T09:41:00");
        if (f.in_place) {
            // Nothing of the log was copied into the damaged file.
            EXPECT_EQ(testing_support::read_text(db).substr(0, bytes.size()), bytes);
        }
    }
}

// Damage past the header, found by the first write after an open: the ledger is unusable for as
// long as it lasts and the row waits for the pending file; it is never counted lost.
TEST(SwappedLedger, AFileDamagedPastItsHeaderKeepsTheRowQueued) {
    TempDir dir;
    const auto db = dir / "gex_lab.db";
    const auto pending = dir / "gex_lab.db.pending.json";
    {
        GexStore store(db, {100, nullptr});
        for (int i = 0; i < 5; ++i) store.write_bar("2027-01-15T09:3" + std::to_string(i) + ":00", 1, 2, 0.5, 1.5);
    }
    ASSERT_FALSE(std::filesystem::exists(db.string() + "-wal") && size_of(db.string() + "-wal") > 0);
    const std::uintmax_t page = 4096;
    ASSERT_GT(size_of(db), page);
    testing_support::write_text(dir / "junk", junk(static_cast<std::size_t>(size_of(db) - page)));
    sh("dd if=" + quoted(dir / "junk") + " of=" + quoted(db) + " bs=4096 seek=1 conv=notrunc status=none");

    Notices told;
    StoreWriter w = quick_writer(db, pending, told);
    w.log_bar("2027-01-15T09:40:00", 1, 2, 0.5, 1.5);
    ASSERT_TRUE(testing_support::eventually([&] { return w.unusable(); }, 10.0, 0.005)) << w.status();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(w.lost(), 0u) << w.status();
    EXPECT_EQ(w.queued(), 1u);
    EXPECT_EQ(told.copy().size(), 1u);
    (void)w.close();
    const auto kept = tarsel_sqlite::read_pending(testing_support::read_text(pending));
    ASSERT_EQ(kept.size(), 1u);
}

}  // namespace

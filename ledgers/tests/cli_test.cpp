// The two programs, run as a user runs them, on a temporary data directory.
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

#include "ledgers/gex_store/gex_store.h"
#include "ledgers/tarsel2_db/tarsel2_db.h"

#include "ledger_test_support.h"

namespace {

using namespace ledger_test;
using testing_support::TempDir;
using testing_support::read_text;

struct Run {
    int status;
    std::string out;
    std::string err;
};

Run run(const char* exe, const std::filesystem::path& data_dir, const std::string& args,
        const std::string& env = "") {
    TempDir io("ledgers-cli");
    const std::string cmd = "env -u TARSEL_INSTRUMENT TARSEL_DATA_DIR='" + data_dir.string() + "' " + env + " '" +
                            exe + "' " + args + " >'" + (io / "out").string() + "' 2>'" + (io / "err").string() + "'";
    const int rc = std::system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, read_text(io / "out"), read_text(io / "err")};
}

struct Program {
    const char* exe;
    const char* file;
    const char* title;
    const char* table;  // one of its tables
};
const Program PROGRAMS[] = {{GEX_STORE_EXE, "gex_lab.db", "  GEX LAB DATABASE  ", "gex_log"},
                            {TARSEL2_DB_EXE, "tarsel2_lab.db", "  TARSEL 2 FLOW DESK LEDGER  ", "flow_events"}};

TEST(Programs, CreateUpgradeAndSummary) {
    for (const auto& prog : PROGRAMS) {
        SCOPED_TRACE(prog.exe);
        TempDir data;
        const auto db = data / prog.file;

        const auto none = run(prog.exe, data.path(), "--summary");
        EXPECT_EQ(none.status, 0);
        EXPECT_EQ(none.out, "no database yet at " + db.string() + "\n");
        EXPECT_FALSE(std::filesystem::exists(db));

        const auto first = run(prog.exe, data.path(), "");
        EXPECT_EQ(first.status, 0) << first.err;
        EXPECT_EQ(first.out, "initialized " + db.string() + "\n");
        const auto schema = schema_dump(db);
        const auto second = run(prog.exe, data.path(), "--other anything");
        EXPECT_EQ(second.out, first.out);
        EXPECT_EQ(schema_dump(db), schema);

        const auto report = run(prog.exe, data.path(), "x --summary y");
        EXPECT_EQ(report.status, 0) << report.err;
        EXPECT_EQ(report.out.rfind(std::string(56, '=') + "\n" + prog.title, 0), 0u) << report.out;

        // The market's own subdirectory for ES.
        const auto es = run(prog.exe, data.path(), "", "TARSEL_INSTRUMENT=ES");
        EXPECT_EQ(es.out, "initialized " + (data / "es" / prog.file).string() + "\n");
    }
}

TEST(Programs, FailuresExitNonZeroWithOneLine) {
    for (const auto& prog : PROGRAMS) {
        SCOPED_TRACE(prog.exe);
        TempDir data;
        // The database path is taken by a directory: the open fails.
        std::filesystem::create_directory(data / prog.file);
        const auto bad = run(prog.exe, data.path(), "");
        EXPECT_EQ(bad.status, 1);
        EXPECT_EQ(bad.out, "");
        EXPECT_FALSE(bad.err.empty());
        EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << bad.err;

        // The registry cannot load: a data directory under a regular file.
        testing_support::write_text(data / "plain", "x");
        const auto reg = run(prog.exe, data / "plain" / "sub", "");
        EXPECT_EQ(reg.status, 1);
        EXPECT_EQ(reg.out, "");
        EXPECT_EQ(reg.err.rfind("cannot start: ", 0), 0u) << reg.err;
        EXPECT_EQ(reg.err.find('\n'), reg.err.size() - 1) << reg.err;
    }
}

std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A held file is waited out (one line says so) and initialized once free; a file that is no
// database, or another program's tables, ends the program with one line naming the file.
TEST(Programs, HostileFilesAreWaitedForOrRefusedInOneLine) {
    for (const auto& prog : PROGRAMS) {
        for (const auto& c : HOSTILE) {
            SCOPED_TRACE(std::string(prog.exe) + ": " + c.name);
            TempDir data;
            const auto db = data / prog.file;
            HostileFile file(db, c.kind);
            auto ran = std::async(std::launch::async, [&] { return run(prog.exe, data.path(), ""); });
            if (c.kind == Hostile::held) {
                // Long enough for the program's first try to find the file held.
                std::this_thread::sleep_for(std::chrono::seconds(3));
                file.release();
            }
            const auto r = ran.get();
            if (c.kind == Hostile::held) {
                EXPECT_EQ(r.status, 0) << r.err;
                EXPECT_EQ(r.out, "initialized " + db.string() + "\n");
                EXPECT_EQ(r.err.rfind(db.string() + " is held by another program", 0), 0u) << r.err;
                EXPECT_EQ(lines(r.err), 1u) << r.err;
            } else {
                EXPECT_EQ(r.status, 1);
                EXPECT_EQ(r.out, "");
                EXPECT_EQ(r.err.rfind(db.string() + ": ", 0), 0u) << r.err;
                EXPECT_EQ(lines(r.err), 1u) << r.err;
            }
        }
    }
}

// A damaged ledger, in rollback mode as a copy from elsewhere may be: neither the upgrade nor the
// report takes it for a ledger, each says so in one line naming it, and the file keeps every byte
// (its header too: no switch to write-ahead logging).
TEST(Programs, ADamagedLedgerIsToldInOneLineAndLeftByteForByte) {
    for (const auto& prog : PROGRAMS) {
        TempDir data;
        const auto db = data / prog.file;
        ASSERT_EQ(run(prog.exe, data.path(), "").status, 0);
        damage_in_rollback_mode(db, prog.table);
        const std::string before = read_text(db);
        for (const char* args : {"", "--summary"}) {
            SCOPED_TRACE(std::string(prog.exe) + " [" + args + "]");
            const auto r = run(prog.exe, data.path(), args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind(db.string() + ": fails its quick check (", 0), 0u) << r.err;
            EXPECT_NE(r.err.find("btreeInitPage() returns error code 11"), std::string::npos) << r.err;
            EXPECT_EQ(lines(r.err), 1u) << r.err;
            EXPECT_TRUE(read_text(db) == before) << "the file changed";
            EXPECT_FALSE(std::filesystem::exists(db.string() + "-wal"));
        }
    }
}

TEST(Programs, AFileHeldPastTheWaitFailsNamingIt) {
    TempDir data;
    for (const bool lab : {true, false}) {
        const auto db = data / (lab ? "gex_lab.db" : "tarsel2_lab.db");
        HostileFile file(db, Hostile::held);
        std::ostringstream out, err;
        const tarsel_sqlite::LockWait wait{0.3, 50};
        const int rc = lab ? gex_store::command_line({}, db, out, err, wait)
                           : tarsel2_db::command_line({}, db, out, err, wait);
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(lines(err.str()), 2u) << err.str();
        EXPECT_NE(err.str().find("\n" + db.string() + ": database is locked"), std::string::npos) << err.str();
    }
}

}  // namespace

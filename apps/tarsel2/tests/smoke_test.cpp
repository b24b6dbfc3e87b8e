/*
 * Tests desk 2's self-test without building a desk. The checks run on a probe of fixed answers
 * that passes in full, and the failing cases then spoil one answer or make one callback throw, so
 * a failure points at a single condition. The file-time rule and the delay arithmetic are called
 * directly, and only the last test spins a real Qt event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include <sstream>
#include <stdexcept>

#include "apps/tarsel2/smoke.h"
#include "ledgers/tarsel2_db/tarsel2_db.h"
#include "testing/temp_dir.h"

namespace {

using tarsel2::SmokeProbe;
using testing_support::TempDir;

// Made on first use and kept for the process, since Qt allows one application object at a time.
// QApplication takes argc by reference and goes on using argc and argv, so both are static.
QApplication& app() {
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "tarsel2_start_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return *static_cast<QApplication*>(QApplication::instance());
}

SmokeProbe healthy() {
    SmokeProbe p;
    p.panels_built = [] { return true; };
    // One above the limit: the check asks for more than 10, and the ten-tick case below sits just
    // on the other side.
    p.ticks = [] { return std::int64_t{11}; };
    p.heartbeat_written = [] { return true; };
    p.strip_text = [] { return std::string("● FLOW DESK · book 0.3s · 57 lvls"); };
    p.ledger_rows = [] { return std::int64_t{0}; };
    p.guide_built = [] { return true; };
    p.ledger_table = [] { return true; };
    return p;
}

const char* const ALL_PASS =
    "PASS window+panels built\nPASS worker fast loop ticked\nPASS heartbeat written\nPASS strip rendered live\n"
    "PASS mock kept out of ledger\nPASS guide overlay built\nPASS ledger table exists\n";

TEST(Tarsel2Smoke, AHealthyDeskPassesSevenChecksInOrder) {
    std::ostringstream out;
    EXPECT_EQ(tarsel2::check(healthy(), out), 0);
    EXPECT_EQ(out.str(), ALL_PASS);
}

TEST(Tarsel2Smoke, EachCheckFailsOnItsOwnAndTheRestStillRun) {
    struct Case {
        const char* name;
        std::function<void(SmokeProbe&)> spoil;
        const char* line;
    };
    // The strip that throws 42 throws no std::exception, so that case passes only because check
    // catches everything.
    const std::vector<Case> cases = {
        {"ten ticks", [](SmokeProbe& p) { p.ticks = [] { return std::int64_t{10}; }; }, "FAIL worker fast loop ticked"},
        {"warming strip", [](SmokeProbe& p) { p.strip_text = [] { return std::string("warming up"); }; },
         "FAIL strip rendered live"},
        {"a ledger row", [](SmokeProbe& p) { p.ledger_rows = [] { return std::int64_t{1}; }; },
         "FAIL mock kept out of ledger"},
        {"throwing panels", [](SmokeProbe& p) { p.panels_built = []() -> bool { throw std::runtime_error("x"); }; },
         "FAIL window+panels built"},
        {"throwing strip", [](SmokeProbe& p) { p.strip_text = []() -> std::string { throw 42; }; },
         "FAIL strip rendered live"},
        {"no guide", [](SmokeProbe& p) { p.guide_built = [] { return false; }; }, "FAIL guide overlay built"},
    };
    for (const Case& c : cases) {
        SmokeProbe p = healthy();
        c.spoil(p);
        std::ostringstream out;
        EXPECT_EQ(tarsel2::check(p, out), 1) << c.name;
        const std::string text = out.str();
        EXPECT_NE(text.find(c.line), std::string::npos) << c.name;
        // Seven newlines mean seven lines: a failed or throwing check did not cut the run short.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7) << c.name;
    }
}

TEST(Tarsel2Smoke, OnlyAHeartbeatOfThisRunCounts) {
    TempDir dir;
    const auto hb = dir / "tarsel2_status.nolog.json";
    const auto start = std::filesystem::file_time_type::clock::now();
    // With no file yet, last_write_time reports through its error code and the answer is false,
    // not a throw.
    EXPECT_FALSE(tarsel2::written_since(hb, start));
    testing_support::write_text(hb, "{}");
    EXPECT_TRUE(tarsel2::written_since(hb, start));
    // Left by an earlier run.
    std::filesystem::last_write_time(hb, start - std::chrono::hours(1));
    EXPECT_FALSE(tarsel2::written_since(hb, start));
}

TEST(Tarsel2Smoke, ALedgerWithoutItsTableFailsTheLastCheck) {
    TempDir dir;
    tarsel2_db::T2DB db(dir / "tarsel2_lab.db");
    const auto table_counts = [&db] {
        const auto rows = db.conn.query("SELECT COUNT(*) FROM flow_desk_log");
        return !rows.empty() && std::holds_alternative<std::int64_t>(rows.front().front());
    };
    SmokeProbe p = healthy();
    p.ledger_table = table_counts;
    std::ostringstream ok;
    EXPECT_EQ(tarsel2::check(p, ok), 0);
    // Whether the query now throws or gives no integer, check prints the same FAIL line.
    db.conn.exec("DROP TABLE flow_desk_log");
    std::ostringstream bad;
    EXPECT_EQ(tarsel2::check(p, bad), 1);
    EXPECT_NE(bad.str().find("FAIL ledger table exists"), std::string::npos);
}

TEST(Tarsel2Smoke, TheDelayOfADuration) {
    EXPECT_EQ(tarsel2::smoke_delay_ms(8), 8000);
    EXPECT_EQ(tarsel2::smoke_delay_ms(0), 0);
    EXPECT_EQ(tarsel2::smoke_delay_ms(-5), 0);
    // 2147483 * 1000 = 2147483000 still fits a 32-bit int, whose top is 2147483647; one second
    // more would pass it, so the delay falls back to 8000.
    EXPECT_EQ(tarsel2::smoke_delay_ms(2147483), 2147483000);
    EXPECT_EQ(tarsel2::smoke_delay_ms(2147484), 8000);
}

TEST(Tarsel2Smoke, ADurationOfZeroChecksOnTheFirstPassAndQuits) {
    QApplication& a = app();
    std::ostringstream out;
    EXPECT_EQ(tarsel2::_smoke(a, healthy(), 0, out), 0);
    EXPECT_EQ(out.str(), ALL_PASS);
    SmokeProbe p = healthy();
    p.ticks = []() -> std::int64_t { throw std::runtime_error("no worker"); };
    std::ostringstream bad;
    // A duration of -1 becomes a delay of 0. The throw from ticks ends inside check as a FAIL
    // line, so the loop still quits and the verdict comes back.
    EXPECT_EQ(tarsel2::_smoke(a, p, -1, bad), 1);
    EXPECT_NE(bad.str().find("FAIL worker fast loop ticked"), std::string::npos);
}

}  // namespace

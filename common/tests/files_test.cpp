/*
 * Exercises the file writers on real files, with a new temporary folder for each test that touches
 * the disk: whole-file replacement, the once-only report of failed writes, CSV ledgers and the
 * events log. Results are checked by reading the bytes back and by counting folder entries, which
 * exposes a temporary left behind. The tests that compare log lines pin the local zone to UTC and
 * pass a fake clock, so the stamps are fixed text.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/atomic_file.h"
#include "common/csv.h"
#include "common/events_log.h"
#include "testing/fake_clock.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

using namespace common;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

namespace {

// Counts direct entries only: a subfolder is one entry, whatever it holds.
std::size_t entries(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

}  // namespace

TEST(AtomicFile, ReplacesWholeAndLeavesNoTemporary) {
    TempDir t;
    write_text(t / "state.json", "old");
    atomic_write(t / "state.json", "new content");
    EXPECT_EQ(read_text(t / "state.json"), "new content");
    EXPECT_EQ(entries(t.path()), 1u);
}

TEST(AtomicFile, FailureKeepsTheOldTargetAndCleansUp) {
    TempDir t;
    // The target is a directory with content: the final rename must fail.
    std::filesystem::create_directory(t / "target");
    write_text(t / "target" / "keep", "kept");
    try {
        atomic_write(t / "target", "x");
        ADD_FAILURE() << "the replacement must fail";
    } catch (const std::system_error& e) {
        EXPECT_TRUE(e.code()) << "a refused rename carries its error code";
    }
    EXPECT_EQ(read_text(t / "target" / "keep"), "kept");
    // The one entry is the target folder itself; its "keep" file is not counted.
    EXPECT_EQ(entries(t.path()), 1u) << "the temporary must be removed";
    // No directory to put the temporary in.
    write_text(t / "plain", "p");
    // The parent of this path is a regular file. system_error derives from runtime_error, so
    // either type passes here.
    EXPECT_THROW(atomic_write(t / "plain" / "x.json", "x"), std::runtime_error);
    EXPECT_EQ(read_text(t / "plain"), "p");
}

// A failing write is told once until one succeeds; neither its throw nor a throwing tell escapes.
TEST(WriteFailureOnce, AttemptTellsTheFirstFailureOnce) {
    WriteFailureOnce once;
    std::vector<std::string> told;
    // Records the line before throwing, so the calls can be counted although every one of them
    // fails.
    const auto tell = [&](const std::string& line) {
        told.push_back(line);
        throw std::runtime_error("the sink is gone");
    };
    const auto fail = [] { throw std::runtime_error("disk full"); };
    EXPECT_FALSE(once.attempt("dir/status.json", fail, tell));
    EXPECT_FALSE(once.attempt("dir/status.json", fail, tell));
    // Two failures give one line, and it names the file without its folder.
    EXPECT_EQ(told, std::vector<std::string>{"status.json not written: disk full"});
    EXPECT_TRUE(once.attempt("dir/status.json", [] {}, tell));
    EXPECT_FALSE(once.attempt("dir/status.json", fail, tell));
    EXPECT_EQ(told.size(), 2u) << "a success re-arms the telling";
    EXPECT_FALSE(once.attempt("dir/status.json", fail, {}));
}

TEST(Csv, MinimalQuotingAndCrLfRoundTrip) {
    // One field for each quoting case: plain, comma, quote, empty and line feed. Only the comma,
    // quote and line feed force quotes, and an inner quote is doubled.
    const CsvRow row = {"a", "b,c", "say \"hi\"", "", "two\nlines"};
    const std::string text = csv_row(row);
    EXPECT_EQ(text, "a,\"b,c\",\"say \"\"hi\"\"\",,\"two\nlines\"\r\n");
    // The added record ends in a bare line feed, so the parser must take both line endings.
    auto parsed = parse_csv(text + "x,y\n");
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[0], row);
    EXPECT_EQ(parsed[1], (CsvRow{"x", "y"}));
    // A lone empty field is quoted; bare, the row would be just a blank line.
    EXPECT_EQ(csv_row({""}), "\"\"\r\n");
}

TEST(Csv, HeaderKeyedReadingAndRotationNeverOverwrites) {
    TempDir t;
    const auto p = t / "trades.csv";
    const CsvRow header = {"t", "pnl"};
    EXPECT_EQ(ensure_csv_header(p, header).outcome, HeaderCheck::Created);
    append_csv_rows(p, {{"1", "2.5"}, {"2", "-1"}});
    EXPECT_EQ(ensure_csv_header(p, header).outcome, HeaderCheck::Kept);
    auto table = read_csv(p);
    // Rows count from 0 after the header, so row 1 is the second one appended. An unknown column
    // or a row past the end gives nullopt.
    EXPECT_EQ(table.get(1, "pnl"), "-1");
    EXPECT_EQ(table.get(0, "nope"), std::nullopt);
    EXPECT_EQ(table.get(5, "t"), std::nullopt);

    const CsvRow wider = {"t", "pnl", "setup"};
    auto r1 = ensure_csv_header(p, wider);
    EXPECT_EQ(r1.outcome, HeaderCheck::Rotated);
    EXPECT_EQ(r1.moved_to, t / "trades.csv.old_schema");
    EXPECT_EQ(read_text(p), "t,pnl,setup\r\n");
    EXPECT_EQ(read_csv(r1.moved_to).rows.size(), 2u);
    // A second change keeps the first moved-aside ledger too.
    auto r2 = ensure_csv_header(p, header);
    // The file now has the wider header, so asking for the first one is a change again. The
    // .old_schema name is taken, hence the .1 suffix.
    EXPECT_EQ(r2.moved_to, t / "trades.csv.old_schema.1");
    EXPECT_EQ(read_csv(r1.moved_to).rows.size(), 2u);
    write_text(p, "");
    EXPECT_EQ(ensure_csv_header(p, header).outcome, HeaderCheck::Rotated) << "an empty file has no header";
}

TEST(EventsLog, OneLinePerCallEvenFromManyThreads) {
    testing_support::pin_local_zone("UTC");
    TempDir t;
    testing_support::FakeClock clock(1784194265.0);  // 2026-07-16T09:31:05Z
    const auto log = t / "events.log";
    // Line breaks inside the message come out as the two characters \n and \r, so one call cannot
    // produce a second line.
    EXPECT_TRUE(append_event(log, "GEXSRC live\nFORGED line\r", clock));
    EXPECT_EQ(read_text(log), "2026-07-16T09:31:05 GEXSRC live\\nFORGED line\\r\n");

    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            for (int i = 0; i < 200; ++i) append_event(log, "thread " + std::to_string(k) + std::string(100, 'x'), clock);
        });
    for (auto& th : threads) th.join();
    const std::string text = read_text(log);
    std::size_t lines = 0, pos = 0;
    // Stepping past the found line feed is needed, or find would return the same position forever.
    while ((pos = text.find('\n', pos)) != std::string::npos) { ++lines; ++pos; }
    // 4 threads with 200 lines each, plus the line written before them: 801.
    EXPECT_EQ(lines, 801u);
    // A missing parent folder is reported by the return value, not by a throw.
    EXPECT_FALSE(append_event(t / "no" / "dir.log", "x", clock));
}

// Regression: the writers opened paths through narrow strings, which on Windows lose any name
// outside the code page; every writer must reach a data directory with such a name.
TEST(Files, DataDirectoryWithNonAsciiName) {
    testing_support::pin_local_zone("UTC");
    TempDir t;
    const std::filesystem::path dir = t.path() / std::filesystem::path(u8"données-データ");
    std::filesystem::create_directories(dir);

    atomic_write(dir / "state.json", "{}");
    // The second write has to replace an existing file, so the final rename is tried on this name
    // as well.
    atomic_write(dir / "state.json", "{\"k\": 1}");
    EXPECT_EQ(read_text(dir / "state.json"), "{\"k\": 1}");

    const CsvRow header{"a", "b"};
    EXPECT_EQ(ensure_csv_header(dir / u8"journal-é.csv", header).outcome, HeaderCheck::Created);
    append_csv_rows(dir / u8"journal-é.csv", {{"1", "2"}});
    EXPECT_EQ(read_csv(dir / u8"journal-é.csv").rows.size(), 1u);
    // The third column forces a rotation, which takes the move-aside through the non-ASCII path
    // too.
    const auto moved = ensure_csv_header(dir / u8"journal-é.csv", {"a", "b", "c"});
    EXPECT_EQ(moved.outcome, HeaderCheck::Rotated);
    EXPECT_EQ(moved.moved_to, dir / u8"journal-é.csv.old_schema");
    EXPECT_EQ(read_csv(moved.moved_to).rows.size(), 1u);

    testing_support::FakeClock clock(1784194265.0);  // 2026-07-16T09:31:05Z
    EXPECT_TRUE(append_event(dir / "events.log", "message", clock));
    EXPECT_EQ(read_text(dir / "events.log"), "2026-07-16T09:31:05 message\n");
    // The four are state.json, the journal, its .old_schema copy and events.log.
    EXPECT_EQ(entries(dir), 4u) << "no temporary left behind";
}

// Bounded reads of outside files and the removal of stale temporaries.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/atomic_file.h"
#include "common/bounded_files.h"
#include "common/csv.h"
#include "common/events_log.h"
#include "common/file_open.h"
#include "common/json.h"
#include "common/json_cache.h"
#include "testing/temp_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using testing_support::TempDir;
using testing_support::write_text;
namespace fs = std::filesystem;

void age(const fs::path& p, double epoch) {
    const auto sys = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(epoch)));
    fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
}

TEST(ReadTail, KeepsWholeLinesOfTheTail) {
    TempDir dir;
    const fs::path f = dir / "ledger.csv";
    write_text(f, "a,1\nbb,2\nccc,3\n");
    EXPECT_EQ(common::read_tail(f, 100), "a,1\nbb,2\nccc,3\n");
    EXPECT_EQ(common::read_tail(f, 15), "a,1\nbb,2\nccc,3\n");
    EXPECT_EQ(common::read_tail(f, 11), "bb,2\nccc,3\n");  // starts right after a line feed
    EXPECT_EQ(common::read_tail(f, 10), "ccc,3\n");       // "b,2" was cut: dropped
    EXPECT_EQ(common::read_tail(f, 3), "");
    EXPECT_THROW(common::read_tail(dir / "missing.csv", 10), std::runtime_error);
}

TEST(StaleTemporaries, OnlyOldTemporariesOfTheNamedFilesGo) {
    TempDir dir;
    const double now = 1.8e9;
    struct Case {
        const char* file;
        double age_s;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"em_state.json.3fa9c01b2e.1f.tmp", 3600, true},
        {"em_state.json.tmp", 3600, true},
        {"liq_hist.pkl.ab.0.tmp", 120, true},
        {"em_state.json.3fa9c01b2e.20.tmp", 5, false},  // a write under way
        {"em_state.json", 3600, false},
        {"em_state.json.bak", 3600, false},
        {"em_state.json.zz.1.tmp", 3600, false},
        {"em_state.json.1.tmp", 3600, false},
        {"level_stats.json.ab.1.tmp", 3600, false},  // another program's file
        {"xem_state.json.tmp", 3600, false},
    };
    for (const Case& c : cases) {
        write_text(dir / c.file, "x");
        age(dir / c.file, now - c.age_s);
    }
    const std::vector<std::string_view> names = {"em_state.json", "liq_hist.pkl"};
    EXPECT_EQ(common::remove_stale_temporaries(dir.path(), names, now), 3u);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.file), !c.removed) << c.file;
    EXPECT_EQ(common::remove_stale_temporaries(dir / "missing", names, now), 0u);
}

TEST(StaleTemporaries, AtomicWritesOwnTemporaryNamesMatch) {
    // A killed atomic_write leaves a name of this form; it must be recognised.
    TempDir dir;
    common::atomic_write(dir / "em_state.json", "{}");
    EXPECT_TRUE(common::is_temporary_of("em_state.json.9f3e2a1b7c.0.tmp", "em_state.json"));
    EXPECT_FALSE(common::is_temporary_of("em_state.json", "em_state.json"));
}

}  // namespace

#ifndef _WIN32
// A named pipe nobody writes holds a plain open for good: every reader refuses it at once, by
// its type, and the refusal is told once per path. A device of unknown size is refused the same.
TEST(ReadRegularOnly, PipesAndDevicesAreRefusedWithoutWaiting) {
    TempDir t;
    const fs::path fifo = t / "level_stats.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::mutex m;
    std::vector<std::string> told;
    common::set_refusal_reporter([&](const std::string& line) {
        std::lock_guard g(m);
        told.push_back(line);
    });
    const std::string why = fifo.string() + " is not a regular file";
    const std::vector<std::pair<const char*, std::function<void()>>> readers = {
        {"read_file_text", [&] { (void)common::read_file_text(fifo, 1u << 20); }},
        {"read_json_file", [&] { (void)common::read_json_file(fifo); }},
        {"read_tail", [&] { (void)common::read_tail(fifo, 1024); }},
        {"read_csv", [&] { (void)common::read_csv(fifo); }},
        {"ensure_csv_header", [&] { (void)common::ensure_csv_header(fifo, {"a"}, ".old"); }},
        {"open_for_read", [&] { (void)common::open_for_read(fifo); }},
    };
    for (const auto& [name, read] : readers) {
        try {
            read();
            ADD_FAILURE() << name << " read a pipe";
        } catch (const std::exception& e) {
            EXPECT_EQ(e.what(), why) << name;
        }
    }
    common::ReadStream in(fifo);
    EXPECT_FALSE(in);
    EXPECT_EQ(in.error(), why);
    EXPECT_FALSE(in.missing());
    EXPECT_EQ(told, std::vector<std::string>{"unreadable (" + why + ")"});

    EXPECT_THROW((void)common::read_file_text("/dev/zero", 1u << 20), std::runtime_error);
    EXPECT_THROW((void)common::read_file_text(t.path(), 1u << 20), std::runtime_error);  // a folder
    common::set_refusal_reporter({});
    EXPECT_TRUE(fs::is_fifo(fifo)) << "a refused file stays where it is";
}

// Every write a program makes (events log, appended ledgers, new files) opens without waiting: a
// pipe nobody reads in place of the file is refused by its type and told once. Where the events
// log is itself the pipe, its refusal goes to stderr. Each write runs beside a watchdog, so a
// blocking open fails the test in seconds instead of hanging it.
TEST(WriteRegularOnly, PipesInPlaceOfWrittenFilesAreRefusedWithoutWaiting) {
    TempDir t;
    const fs::path log = t / "tarsel2_events.log";
    const fs::path csv = t / "oi_history.csv";
    const fs::path fresh = t / "new.bin";
    for (const auto& p : {log, csv, fresh}) ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
    common::set_refusal_reporter([&](const std::string& line) { common::append_event(log, line); }, "tarsel2");
    const auto within_seconds = [](const fs::path& fifo, const std::function<void()>& write) {
        auto done = std::async(std::launch::async, write);
        if (done.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return done.get(), true;
        // A reader releases the blocked open, so the test ends instead of hanging.
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        done.wait();
        if (fd >= 0) ::close(fd);
        return false;
    };
    testing::internal::CaptureStderr();
    bool logged = true;
    EXPECT_TRUE(within_seconds(log, [&] {
        logged = common::append_event(log, "FLOW DESK up");
        logged = common::append_event(log, "again") || logged;
    })) << "the events log's open waited on a pipe";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(logged);
    EXPECT_EQ(err, "tarsel2: not written (" + log.string() + " is not a regular file)\n") << "told once, on stderr, named";

    const fs::path real_log = t / "events.log";
    common::set_refusal_reporter([&](const std::string& line) { common::append_event(real_log, line); });
    EXPECT_TRUE(within_seconds(csv, [&] {
        EXPECT_THROW(common::append_csv_rows(csv, {{"a", "b"}}), std::runtime_error);
        EXPECT_THROW(common::append_csv_rows(csv, {{"a", "b"}}), std::runtime_error);
    })) << "an append's open waited on a pipe";
    EXPECT_TRUE(within_seconds(fresh, [&] {
        EXPECT_EQ(common::open_file(fresh, common::OpenMode::create_new), nullptr);
    }));
    EXPECT_EQ(common::open_file(t.path(), common::OpenMode::append), nullptr) << "a folder";
    common::set_refusal_reporter({});
    const std::string told = testing_support::read_text(real_log);
    EXPECT_NE(told.find("not written (" + csv.string() + " is not a regular file)"), std::string::npos) << told;
    EXPECT_EQ(told.find(csv.string()), told.rfind(csv.string())) << "told once: " << told;
    EXPECT_TRUE(fs::is_fifo(csv)) << "a refused file stays where it is";

    // A regular file, and one that is not there yet, are written as before; an overwrite leaves
    // none of the old bytes.
    EXPECT_TRUE(common::append_event(real_log, "ok"));
    common::append_csv_rows(t / "rows.csv", {{"1", "2"}});
    EXPECT_EQ(testing_support::read_text(t / "rows.csv"), "1,2\r\n");
    {
        common::FilePtr f(common::open_file(t / "rows.csv", common::OpenMode::overwrite));
        ASSERT_NE(f, nullptr);
        std::fputs("9", f.get());
    }
    EXPECT_EQ(testing_support::read_text(t / "rows.csv"), "9");
}

// With a reader on the pipe its open for writing succeeds at once: only the type check keeps the
// write out of the pipe. Nothing reaches the reader, and each path is told once.
TEST(WriteRegularOnly, APipeWithAReaderIsRefusedByItsType) {
    TempDir t;
    const fs::path log = t / "gex_events.log";
    const fs::path csv = t / "gex_levels.csv";
    std::vector<std::string> told;
    std::mutex mu;
    common::set_refusal_reporter([&](const std::string& line) {
        std::lock_guard<std::mutex> g(mu);
        told.push_back(line);
    });
    std::vector<int> readers;
    for (const auto& p : {log, csv}) {
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
        const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        readers.push_back(fd);
    }
    for (const auto mode : {common::OpenMode::append, common::OpenMode::append_text, common::OpenMode::overwrite}) {
        bool not_regular = false;
        common::FilePtr f(common::open_file(log, mode, &not_regular));
        EXPECT_EQ(f, nullptr);
        EXPECT_TRUE(not_regular);
    }
    EXPECT_FALSE(common::append_event(log, "FLOW DESK up"));
    EXPECT_FALSE(common::append_event(log, "again"));
    EXPECT_THROW(common::append_csv_rows(csv, {{"a", "b"}}), std::runtime_error);
    common::set_refusal_reporter({});
    for (const int fd : readers) {
        char byte = 0;
        EXPECT_LE(::read(fd, &byte, 1), 0) << "written into the pipe";
        ::close(fd);
    }
    std::lock_guard<std::mutex> g(mu);
    EXPECT_EQ(told, (std::vector<std::string>{"not written (" + log.string() + " is not a regular file)",
                                              "not written (" + csv.string() + " is not a regular file)"}));
}
#endif

TEST(ReadRegularOnly, MissingIsToldApartFromUnusable) {
    TempDir t;
    EXPECT_THROW((void)common::open_for_read(t / "none.json"), common::FileMissing);
    common::ReadStream none(t / "none.json");
    EXPECT_TRUE(none.missing());

    // The row words: nothing for a missing file, the reason for one that is there.
    const auto text_of = [&](const fs::path& p) {
        std::shared_ptr<const common::JsonDocument> slot;
        try {
            common::load_json_cached(p, slot);
        } catch (const std::exception& e) {
            return common::unreadable_text(p, e);
        }
        return std::string("read");
    };
    write_text(t / "bad.json", "{\"a\": ");
    write_text(t / "list.json", "[1, 2]");
    write_text(t / "big.json", std::string(2u << 20, ' ') + "{}");
    EXPECT_EQ(text_of(t / "none.json"), "");
    EXPECT_EQ(text_of(t / "bad.json"), "unreadable: bad.json (invalid JSON at offset 6: Invalid value.)");
    EXPECT_EQ(text_of(t / "list.json"), "unreadable: list.json (not an object)");
    fs::create_directory(t / "dir.json");  // named once, the reason without the folder
    EXPECT_EQ(text_of(t / "dir.json"), "unreadable: dir.json (not a regular file)");
    EXPECT_THROW((void)common::read_csv(t / "big.json", 1u << 20), common::FileTooLarge);
}

TEST(ReadRegularOnly, StreamReadsAndSeeksLikeAFileStream) {
    TempDir t;
    write_text(t / "f.bin", "line one\nline two\n");
    common::ReadStream in(t / "f.bin");
    ASSERT_TRUE(in);
    EXPECT_EQ(in.size(), 18u);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "line one");
    EXPECT_EQ(in.tellg(), 9);
    in.seekg(5);
    char word[3] = {};
    ASSERT_TRUE(in.read(word, 3));
    EXPECT_EQ(std::string(word, 3), "one");
    in.seekg(0, std::ios::end);
    EXPECT_EQ(in.tellg(), 18);
}

// An own state file over its cap is set aside, told once, and not met again.
TEST(ReadRegularOnly, OversizedOwnFileIsSetAside) {
    TempDir t;
    const fs::path f = t / "vpin_state.json";
    write_text(f, "{\"buckets\": [" + std::string(3000, '1') + "]}");
    std::vector<std::string> told;
    const auto tell = [&](const std::string& m) { told.push_back(m); };
    EXPECT_THROW((void)common::read_own_json_file(f, 1024, tell), common::FileTooLarge);
    EXPECT_FALSE(fs::exists(f));
    EXPECT_TRUE(fs::exists(t / "vpin_state.json.unreadable"));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "KEPT unreadable vpin_state.json as vpin_state.json.unreadable: vpin_state.json is 1 MB, "
                       "over its 1 MB cap: not read");
    EXPECT_THROW((void)common::read_own_json_file(f, 1024, tell), common::FileMissing);
    EXPECT_EQ(told.size(), 1u);
    write_text(f, "{}");
    EXPECT_TRUE(common::read_own_json_file(f, 1024, tell).IsObject());
}

// Bounded reads of outside files and the removal of stale temporaries.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/atomic_file.h"
#include "common/bounded_files.h"
#include "common/file_open.h"
#include "testing/temp_dir.h"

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

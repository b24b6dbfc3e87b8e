// A killed run's temporaries beside desk 1's own files go at the next start; nothing else does.
#include <gtest/gtest.h>

#include <chrono>

#include "common/file_open.h"
#include "desk1/own_files.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(OwnFiles, StaleTemporariesOfDeskFilesAreRemovedAtStart) {
    testing_support::TempDir dir;
    const char* ours[] = {"liq_hist.pkl.1a2b3c.4.tmp", "em_state.json.ff.0.tmp", "tarsel_sim_state.json.9.1.tmp",
                          "oi_history.csv.ab.c.tmp", "bot_status.json.1.2.tmp", "liq_hist.pkl.tmp"};
    const char* kept[] = {"liq_hist.pkl", "tarsel2_status.json.ab.1.tmp", "level_stats.json.ab.1.tmp", "notes.tmp"};
    for (const char* f : ours) testing_support::write_text(dir / f, "x");
    for (const char* f : kept) testing_support::write_text(dir / f, "x");
    const double later = common::file_mtime(dir / "liq_hist.pkl") + 3600.0;
    EXPECT_EQ(gex_glowmap::remove_own_temporaries(dir.path(), later), std::size(ours));
    for (const char* f : ours) EXPECT_FALSE(fs::exists(dir / f)) << f;
    for (const char* f : kept) EXPECT_TRUE(fs::exists(dir / f)) << f;
    // Fresh ones may be a write of a second desk under way.
    testing_support::write_text(dir / "em_state.json.ff.1.tmp", "x");
    EXPECT_EQ(gex_glowmap::remove_own_temporaries(dir.path(), later - 3600.0), 0u);

    // A tagged desk's own heartbeat and paper account are its own files too; another tag's are not.
    const char* tagged[] = {"bot_status_b.json.1.2.tmp", "tarsel_sim_state_b.json.9.1.tmp"};
    const char* others[] = {"bot_status_c.json.1.2.tmp", "tarsel_sim_state_c.json.9.1.tmp"};
    for (const char* f : tagged) testing_support::write_text(dir / f, "x");
    for (const char* f : others) testing_support::write_text(dir / f, "x");
    // Untagged, only the em_state temporary left above goes.
    EXPECT_EQ(gex_glowmap::remove_own_temporaries(dir.path(), later), 1u);
    for (const char* f : tagged) EXPECT_TRUE(fs::exists(dir / f)) << f;
    EXPECT_EQ(gex_glowmap::remove_own_temporaries(dir.path(), later, "b"), std::size(tagged));
    for (const char* f : tagged) EXPECT_FALSE(fs::exists(dir / f)) << f;
    for (const char* f : others) EXPECT_TRUE(fs::exists(dir / f)) << f;
}

// A data directory desk 1 cannot write is named with the cause and what is then not kept; one it
// can write leaves nothing behind.
TEST(OwnFiles, AnUnwritableDataDirectoryIsToldOnce) {
    testing_support::TempDir dir;
    EXPECT_EQ(gex_glowmap::unwritable_dir(dir.path()), "");
    EXPECT_TRUE(fs::is_empty(dir.path()));
    testing_support::write_text(dir / "file", "x");
    const std::string told = gex_glowmap::unwritable_dir(dir / "file");
    EXPECT_EQ(told.rfind("the data directory " + (dir / "file").string() + " cannot be written (", 0), 0u) << told;
    EXPECT_NE(told.find(") \xE2\x80\x94 heat history, simulator state and events log are not kept"), std::string::npos)
        << told;
}

}  // namespace

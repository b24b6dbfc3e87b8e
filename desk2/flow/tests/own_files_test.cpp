// A killed run's temporaries beside desk 2's own files go at the next start; nothing else does.
#include <gtest/gtest.h>

#include <iterator>

#include "common/file_open.h"
#include "desk2/flow/own_files.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(OwnFiles, StaleTemporariesOfDeskFilesAreRemovedAtStart) {
    testing_support::TempDir dir;
    const char* ours[] = {"t2_engines.json.1a2b3c.4.tmp", "vpin_state.json.ff.0.tmp", "tarsel2_status.json.9.1.tmp",
                          "tarsel2_status.nolog.json.ab.c.tmp", "nq_daily_cache.csv.1.2.tmp", "t2_engines.json.tmp"};
    const char* kept[] = {"t2_engines.json", "em_state.json.ab.1.tmp", "flow_desk_stats.json.ab.1.tmp",
                          "letf_aum.json.1.2.tmp", "notes.tmp"};
    for (const char* f : ours) testing_support::write_text(dir / f, "x");
    for (const char* f : kept) testing_support::write_text(dir / f, "x");
    const double later = common::file_mtime(dir / "t2_engines.json") + 3600.0;
    EXPECT_EQ(tarsel2::remove_own_temporaries(dir.path(), later), std::size(ours));
    for (const char* f : ours) EXPECT_FALSE(fs::exists(dir / f)) << f;
    for (const char* f : kept) EXPECT_TRUE(fs::exists(dir / f)) << f;
    // Fresh ones may be a write of a running desk under way.
    testing_support::write_text(dir / "vpin_state.json.ff.1.tmp", "x");
    EXPECT_EQ(tarsel2::remove_own_temporaries(dir.path(), later - 3600.0), 0u);
}

}  // namespace

/*
 * Runs resolve_data_dir on made-up environments inside temporary folders, so the user's real data
 * directory is not touched, and checks program_dir against the test program itself. The XDG and
 * HOME cases follow the non-Windows branch.
 */
#include <gtest/gtest.h>

#include "platform/tarsel_paths/tarsel_paths.h"
#include "testing/env_map.h"
#include "testing/temp_dir.h"

using tarsel_paths::resolve_data_dir;
using testing_support::EnvMap;
using testing_support::TempDir;

TEST(DataDir, ExplicitThenPerUserDirectoriesAreCreatedWhenMissing) {
    TempDir t;
    // The explicit variable wins over HOME, and both missing levels, a and b, are created.
    EXPECT_EQ(resolve_data_dir(EnvMap{{"TARSEL_DATA_DIR", (t / "a/b").string()}, {"HOME", "/nonexistent"}}), t / "a/b");
    EXPECT_TRUE(std::filesystem::is_directory(t / "a/b"));
    EXPECT_EQ(resolve_data_dir(EnvMap{{"XDG_DATA_HOME", (t / "xdg").string()}, {"HOME", (t / "h").string()}}),
              t / "xdg" / "tarsel");
    EXPECT_EQ(resolve_data_dir(EnvMap{{"HOME", (t / "h").string()}}), t / "h" / ".local" / "share" / "tarsel");
    EXPECT_TRUE(std::filesystem::is_directory(t / "h" / ".local" / "share" / "tarsel"));
}

TEST(DataDir, UnusableDirectoryIsAClearError) {
    TempDir t;
    testing_support::write_text(t / "file", "x");
    // The path exists but is a regular file, so it is refused before any attempt to create it.
    EXPECT_THROW(resolve_data_dir(EnvMap{{"TARSEL_DATA_DIR", (t / "file").string()}}), tarsel_paths::PathsError);
    // Under a regular file nothing can be created, even as root.
    EXPECT_THROW(resolve_data_dir(EnvMap{{"TARSEL_DATA_DIR", (t / "file" / "sub").string()}}),
                 tarsel_paths::PathsError);
    EXPECT_THROW(resolve_data_dir(EnvMap{}), tarsel_paths::PathsError);
}

TEST(ProgramDir, IsTheFolderOfTheRunningProgram) {
    const auto dir = tarsel_paths::program_dir();
    EXPECT_TRUE(dir.is_absolute()) << dir;
    // platform_tests is expected to be this test's own executable, so finding it shows that the
    // folder is the right one.
    EXPECT_TRUE(std::filesystem::exists(dir / "platform_tests")) << dir;
}

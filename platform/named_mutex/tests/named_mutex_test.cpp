#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/named_mutex/named_mutex.h"
#include "testing/temp_dir.h"

using named_mutex::Acquire;
using testing_support::TempDir;

namespace {

constexpr const char* kNq = "Local\\TARSEL2_FLOWDESK";
constexpr const char* kEs = "Local\\TARSEL2_FLOWDESK_ES";

// Whether some open file description holds the lock: a fresh one cannot take it.
bool lock_is_held(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

}  // namespace

TEST(NamedMutex, ASecondClaimOfOneNameIsRefusedAndTheLockStaysHeld) {
    TempDir dir;
    EXPECT_EQ(named_mutex::acquire(kNq, dir.path()), Acquire::Acquired);
    EXPECT_EQ(named_mutex::acquire(kNq, dir.path()), Acquire::AlreadyExists);
    // The refused claim closed only its own descriptor: the first claim's lock is still in force.
    EXPECT_TRUE(lock_is_held(dir / "TARSEL2_FLOWDESK.lock"));
    EXPECT_EQ(named_mutex::system_acquirer(dir.path())(kNq), Acquire::AlreadyExists);
}

TEST(NamedMutex, EachMarketHasItsOwnName) {
    TempDir dir;
    EXPECT_EQ(named_mutex::acquire(kNq, dir.path()), Acquire::Acquired);
    EXPECT_EQ(named_mutex::acquire(kEs, dir.path()), Acquire::Acquired);
    EXPECT_TRUE(lock_is_held(dir / "TARSEL2_FLOWDESK.lock"));
    EXPECT_TRUE(lock_is_held(dir / "TARSEL2_FLOWDESK_ES.lock"));
}

TEST(NamedMutex, AnotherProcessHoldingTheNameRefusesItAndItsEndFreesIt) {
    TempDir dir;
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const char ok = named_mutex::acquire(kEs, dir.path()) == Acquire::Acquired ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        char c;
        (void)!::read(done[0], &c, 1);  // hold the name until the parent has looked
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    EXPECT_EQ(named_mutex::acquire(kEs, dir.path()), Acquire::AlreadyExists);
    (void)!::write(done[1], "x", 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The claim died with its process; its lock file stays behind and is simply locked again.
    EXPECT_EQ(named_mutex::acquire(kEs, dir.path()), Acquire::Acquired);
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

TEST(NamedMutex, AnUnusableDirectoryOrNameFails) {
    TempDir dir;
    testing_support::write_text(dir / "plain_file", "x");
    EXPECT_EQ(named_mutex::acquire(kNq, dir / "plain_file" / "data"), Acquire::Failed);
    EXPECT_EQ(named_mutex::acquire(kNq, dir / "missing"), Acquire::Failed);
    // A name is never a path: nothing outside the directory is created.
    for (const char* name : {"", "Local\\", "Local\\..\\up", "Local\\a/b", "Local\\a.b", "Local\\sp ace"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(named_mutex::lock_file_name(name), "");
        EXPECT_EQ(named_mutex::acquire(name, dir.path()), Acquire::Failed);
    }
    EXPECT_EQ(named_mutex::lock_file_name("Global\\TARSEL2_FLOWDESK_GC"), "TARSEL2_FLOWDESK_GC.lock");
    EXPECT_EQ(named_mutex::lock_file_name("plain-name_1"), "plain-name_1.lock");
}

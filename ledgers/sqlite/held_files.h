#pragma once
// Which file each open connection of this process holds at its path. SQLite pairs a database
// with its -wal and -shm files by name only: a connection that opens a path whose file was
// replaced meets the -shm the old file's connections still map, and resets it under them (a
// writer then faults on its mapping). So an open at a path a live connection holds as another
// file is refused, and a writer checks at each statement that its path still names its file and
// that the file still starts as a database. The -wal and -shm of a file replaced or rewritten so
// are set aside under names of their own: SQLite would read them over the new file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <SQLiteCpp/Exception.h>

struct sqlite3;

namespace tarsel_sqlite {

// Device and inode of a file; none where the platform gives no such identity (the checks are then
// skipped) or the path names nothing.
struct FileId {
    std::uint64_t dev = 0;
    std::uint64_t ino = 0;
    bool operator==(const FileId&) const = default;
};
std::optional<FileId> file_id(const std::filesystem::path& path);

// The file at a path as a writer about to open it finds it, its first bytes read through SQLite's
// own descriptor (one of ours, closed, would drop this process's locks on the file). Nothing is
// present where the path names no regular file.
struct FileLook {
    bool present = false;
    std::uintmax_t size = 0;
    std::int64_t mtime_ns = 0;
    std::array<char, 100> header{};
    // A database header with a valid page size, whole pages, and as many as the header counts
    // where that count is valid: a copy still landing is short of it.
    bool whole = false;
    bool operator==(const FileLook&) const = default;
};
FileLook look_at(const std::filesystem::path& path);

// A writer's file replaced, removed or rewritten by another program (SQLITE_CANTOPEN: the rows wait
// while the path is opened again). The text says where the old file's log was set aside (aside()
// alone: "; its former log set aside as <name>", or ""); the cause is a few words for a chip
// ("replaced by another program").
class Replaced : public SQLite::Exception {
public:
    Replaced(const std::string& what, std::string cause, std::string aside = {});
    const std::string& cause() const noexcept { return cause_; }
    const std::string& aside() const noexcept { return aside_; }

private:
    std::string cause_, aside_;
};

// One connection's claim on its path, for as long as it is open.
class FileHold {
public:
    // Called right after SQLite opened the path and before anything is read from it: throws
    // SQLite::Exception (SQLITE_CANTOPEN) when a live connection of this process holds another file
    // at the path; SQLITE_NOTADB when the file holds bytes that are no database (a stale -wal
    // beside it would otherwise pass it for one).
    FileHold(const std::filesystem::path& path, sqlite3* db, bool writer);
    ~FileHold();
    FileHold(const FileHold&) = delete;
    FileHold& operator=(const FileHold&) = delete;

    // Before each statement of a writer: throws Replaced (the text names no file, the writer's
    // account does) when the path no longer names the file held, the file no longer starts as a
    // database, another program wrote it in place (its size, modification time or header moved
    // with no checkpoint of any connection behind it). The connection is then of no use: it is not
    // checkpointed into at its close, the log it wrote is set aside beside the path under a name of
    // its own (never left where the path's next open would read it over another file), and a file
    // moved away first gets what the log holds.
    void check(sqlite3* db);
    // After each statement of a writer: what the next check compares against.
    void settled(sqlite3* db);
    // Before a writer's connection closes: check() once more, so the close neither checkpoints
    // the old log into a file put in place nor leaves it beside the path. The text of what was
    // found, "" when nothing new.
    std::string closing(sqlite3* db) noexcept;

private:
    struct Seen {
        std::optional<FileId> wal, shm;
        std::uintmax_t size = 0;
        std::int64_t mtime_ns = 0;
        std::array<char, 100> header{};
        std::optional<std::array<std::uint32_t, 4>> marks;  // the log's salts and checkpoint counts
    };
    enum class Loss { moved, in_place };
    bool rewritten(sqlite3* db);
    [[noreturn]] void give_up(sqlite3* db, const std::string& what, const std::string& cause, Loss loss);
    std::string set_aside(Loss loss);

    std::string key_;
    std::optional<FileId> id_;
    bool writer_;
    bool had_header_ = false;
    std::optional<Seen> seen_;
    std::string gone_, gone_cause_, gone_aside_;  // why the file was given up; "" while it is held
};

}  // namespace tarsel_sqlite

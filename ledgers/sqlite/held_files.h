#pragma once
// Which file each open connection of this process holds at its path. SQLite pairs a database
// with its -wal and -shm files by name only: a connection that opens a path whose file was
// replaced meets the -shm the old file's connections still map, and resets it under them (a
// writer then faults on its mapping). So an open at a path a live connection holds as another
// file is refused, and a writer checks at each statement that its path still names its file and
// that the file still starts as a database.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

    // Before each statement of a writer: throws SQLite::Exception (SQLITE_CANTOPEN, a cause that
    // keeps the rows waiting while the file is opened again; the text names no file, the writer's
    // account does) when the path no longer names the
    // file held, or the file no longer starts as a database. A file damaged so is not
    // checkpointed into at the close: what the log holds stays beside it.
    void check(sqlite3* db);

private:
    std::string key_;
    std::optional<FileId> id_;
    bool writer_;
    bool had_header_ = false;
};

}  // namespace tarsel_sqlite

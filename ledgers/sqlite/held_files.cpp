#include "ledgers/sqlite/held_files.h"

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>

#include <cstring>
#include <map>
#include <mutex>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tarsel_sqlite {

namespace {

constexpr char MAGIC[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

struct Holder {
    const FileHold* owner;
    FileId id;
    bool writer;
};

std::mutex& registry_mu() {
    static std::mutex mu;
    return mu;
}

std::multimap<std::string, Holder>& registry() {
    static std::multimap<std::string, Holder> held;
    return held;
}

// The first bytes through SQLite's own descriptor: a descriptor of ours on the file, once
// closed, would drop the process's locks on it.
struct Head {
    sqlite3_int64 size = 0;
    bool is_db = false;
};
std::optional<Head> head_of(sqlite3* db) {
    sqlite3_file* f = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || f == nullptr ||
        f->pMethods == nullptr)
        return std::nullopt;
    Head h;
    if (f->pMethods->xFileSize(f, &h.size) != SQLITE_OK) return std::nullopt;
    if (h.size == 0) return h;
    char bytes[sizeof MAGIC] = {};
    const int rc = f->pMethods->xRead(f, bytes, static_cast<int>(sizeof bytes), 0);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return std::nullopt;
    h.is_db = std::memcmp(bytes, MAGIC, sizeof MAGIC) == 0;
    return h;
}

std::string key_of(const std::filesystem::path& path) {
    std::error_code ec;
    const auto abs = std::filesystem::absolute(path, ec);
    return (ec ? path : abs).lexically_normal().string();
}

}  // namespace

std::optional<FileId> file_id(const std::filesystem::path& path) {
#ifdef _WIN32
    (void)path;
    return std::nullopt;
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
#endif
}

FileHold::FileHold(const std::filesystem::path& path, sqlite3* db, bool writer)
    : key_(key_of(path)), id_(file_id(path)), writer_(writer) {
    const auto h = head_of(db);
    // The claim and the check of the claims before it under one lock: no other open slips between.
    std::unique_lock<std::mutex> g(registry_mu(), std::defer_lock);
    if (id_) {
        g.lock();
        const auto [lo, hi] = registry().equal_range(key_);
        for (auto it = lo; it != hi; ++it) {
            if (it->second.id == *id_) continue;
            throw SQLite::Exception(key_ + (it->second.writer ? " was replaced under its writer"
                                                              : " was replaced under an open connection"),
                                    SQLITE_CANTOPEN);
        }
    }
    if (h && h->size > 0 && !h->is_db) throw SQLite::Exception("file is not a database", SQLITE_NOTADB);
    if (!id_) return;
    had_header_ = h && h->is_db;
    registry().emplace(key_, Holder{this, *id_, writer_});
}

FileHold::~FileHold() {
    std::lock_guard<std::mutex> g(registry_mu());
    const auto [lo, hi] = registry().equal_range(key_);
    for (auto it = lo; it != hi; ++it) {
        if (it->second.owner == this) {
            registry().erase(it);
            return;
        }
    }
}

void FileHold::check(sqlite3* db) {
    if (!writer_) return;
    if (id_) {
        const auto now = file_id(key_);
        if (!now) throw SQLite::Exception("removed under its writer", SQLITE_CANTOPEN);
        if (*now != *id_) throw SQLite::Exception("replaced under its writer", SQLITE_CANTOPEN);
    }
    const auto h = head_of(db);
    if (!h) return;
    if (h->is_db) {
        had_header_ = true;
        return;
    }
    if (h->size == 0 && !had_header_) return;  // a new file, its first page not yet written
    // The log's pages copied in at the close would pass the junk for a database again.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    throw SQLite::Exception("overwritten under its writer: no database now", SQLITE_CANTOPEN);
}

}  // namespace tarsel_sqlite

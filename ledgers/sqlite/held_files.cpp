#include "ledgers/sqlite/held_files.h"

#include "common/clock.h"

#include <sqlite3.h>

#include <SQLiteCpp/Exception.h>

#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarsel_sqlite {

namespace {

constexpr char MAGIC[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

struct Holder {
    const FileHold* owner;
    FileId id;
    bool writer;
    bool stale = false;  // its file was rewritten in place under the writer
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
    std::array<char, 100> bytes{};  // the database header
};
sqlite3_file* main_file(sqlite3* db) {
    sqlite3_file* f = nullptr;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || f == nullptr ||
        f->pMethods == nullptr)
        return nullptr;
    return f;
}
std::optional<Head> head_of(sqlite3* db) {
    sqlite3_file* f = main_file(db);
    if (f == nullptr) return std::nullopt;
    Head h;
    if (f->pMethods->xFileSize(f, &h.size) != SQLITE_OK) return std::nullopt;
    if (h.size == 0) return h;
    const int rc = f->pMethods->xRead(f, h.bytes.data(), static_cast<int>(h.bytes.size()), 0);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return std::nullopt;
    h.is_db = std::memcmp(h.bytes.data(), MAGIC, sizeof MAGIC) == 0;
    return h;
}

// The log's salts, its frames copied into the file and the copies tried, from the shared memory
// this connection maps: any checkpoint, by whichever connection, moves one of them.
std::optional<std::array<std::uint32_t, 4>> marks_of(sqlite3* db) {
    sqlite3_file* f = main_file(db);
    if (f == nullptr || f->pMethods->iVersion < 2 || f->pMethods->xShmMap == nullptr) return std::nullopt;
    volatile void* p = nullptr;
    if (f->pMethods->xShmMap(f, 0, 32768, 0, &p) != SQLITE_OK || p == nullptr) return std::nullopt;
    const volatile std::uint32_t* w = static_cast<const volatile std::uint32_t*>(p);
    return std::array<std::uint32_t, 4>{w[8], w[9], w[24], w[32]};
}

struct Change {
    std::uintmax_t size = 0;
    std::int64_t mtime_ns = 0;
};
#ifndef _WIN32
std::optional<struct stat> stat_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return st;
}
#endif

std::optional<Change> change_of(const std::string& path) {
#ifdef _WIN32
    (void)path;
    return std::nullopt;
#else
    const auto st = stat_of(path);
    if (!st) return std::nullopt;
    return Change{static_cast<std::uintmax_t>(st->st_size),
                  static_cast<std::int64_t>(st->st_mtim.tv_sec) * 1'000'000'000 + st->st_mtim.tv_nsec};
#endif
}

std::string stamp_now() {
    const std::tm tm = common::local_time(static_cast<double>(std::time(nullptr)));
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// A name beside the path that nothing holds yet.
std::filesystem::path free_name(const std::string& base) {
    std::filesystem::path p = base;
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(p, ec); ++n) p = base + "-" + std::to_string(n);
    return p;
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
    const auto st = stat_of(path.string());
    if (!st) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st->st_dev), static_cast<std::uint64_t>(st->st_ino)};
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
            if (it->second.stale)
                throw SQLite::Exception(key_ + " was rewritten under its writer", SQLITE_CANTOPEN);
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
    if (!gone_.empty()) throw Replaced(gone_, gone_cause_, gone_aside_);
    if (id_) {
        const auto now = file_id(key_);
        if (!now || *now != *id_) {
            // The file moved away is the one its log belongs to: what the log holds goes into it,
            // through this connection's own descriptor.
            sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            if (now) give_up(db, "replaced by another program", "replaced by another program", Loss::moved);
            give_up(db, "removed by another program", "removed by another program", Loss::moved);
        }
    }
    const auto h = head_of(db);
    if (!h) return;
    if (!h->is_db) {
        if (h->size == 0 && !had_header_) return;  // a new file, its first page not yet written
        give_up(db, "overwritten by another program: no database now", "overwritten by another program",
                Loss::in_place);
    }
    had_header_ = true;
    if (rewritten(db)) give_up(db, "replaced by another program", "replaced by another program", Loss::in_place);
}

// Another program wrote the file: its size, modification time or header moved while the log's
// checkpoint marks did not. Every write SQLite makes to the file is a checkpoint, and every
// checkpoint, by whichever connection, moves the marks; readers move nothing. A checkpoint of
// another connection in the same span hides a rewrite: the marks then say nothing.
bool FileHold::rewritten(sqlite3* db) {
    if (!seen_ || !seen_->marks) return false;
    const auto now = change_of(key_);
    if (!now) return false;
    if (now->size == seen_->size && now->mtime_ns == seen_->mtime_ns) {
        const auto h = head_of(db);
        if (!h || h->bytes == seen_->header) return false;
    }
    return marks_of(db) == seen_->marks;
}

// Whether a checkpoint ran between two readings of the log's marks (salts, frames copied, copies
// tried): a log started afresh resets the copies, so any after that is a checkpoint too.
static bool checkpointed(const std::array<std::uint32_t, 4>& was, const std::array<std::uint32_t, 4>& now) {
    if (was[0] == now[0] && was[1] == now[1]) return was[2] != now[2] || was[3] != now[3];
    return now[2] != 0 || now[3] != 0;
}

void FileHold::settled(sqlite3* db) {
    if (!writer_ || !gone_.empty() || !id_) return;
    if (file_id(key_) != id_) return;  // the next check tells it
    const auto c = change_of(key_);
    const auto h = head_of(db);
    if (!c || !h) return;
    // A statement with no checkpoint behind it wrote the log alone: a file that changed while it
    // ran (a copy over it landing during the commit) was written by another program, and the
    // log's pages must never reach it.
    if (seen_ && seen_->marks && (c->size != seen_->size || c->mtime_ns != seen_->mtime_ns || h->bytes != seen_->header)) {
        const auto now = marks_of(db);
        if (now && !checkpointed(*seen_->marks, *now))
            give_up(db, "replaced by another program", "replaced by another program", Loss::in_place);
    }
    Seen s;
    s.wal = file_id(key_ + "-wal");
    s.shm = file_id(key_ + "-shm");
    s.size = c->size;
    s.mtime_ns = c->mtime_ns;
    s.header = h->bytes;
    // A statement on a file whose header says write-ahead log has this connection's shared memory
    // mapped; any other would be mapped here first, under SQLite.
    if (s.shm && s.header[18] == 2) s.marks = marks_of(db);
    seen_ = s;
}

std::string FileHold::closing(sqlite3* db) noexcept {
    if (!writer_ || !gone_.empty()) return {};
    try {
        check(db);
    } catch (const Replaced& e) {
        return e.what();
    } catch (...) {
    }
    return {};
}

void FileHold::give_up(sqlite3* db, const std::string& what, const std::string& cause, Loss loss) {
    // The log's pages copied in at the close would be another file's pages, or pass junk for a
    // database again.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (loss == Loss::in_place) {
        // The connections of this process still on the file share the old log's memory: the next
        // open would map it too.
        std::lock_guard<std::mutex> g(registry_mu());
        const auto [lo, hi] = registry().equal_range(key_);
        for (auto it = lo; it != hi; ++it) it->second.stale = true;
    }
    const std::string kept = set_aside(loss);
    gone_aside_ = kept.empty() ? std::string() : "; its former log set aside as " + kept;
    gone_ = what + gone_aside_;
    gone_cause_ = cause;
    throw Replaced(gone_, gone_cause_, gone_aside_);
}

// The old file's -wal and -shm, where they still lie beside the path, moved to names of their
// own before the path is opened again. In place, the file is still the one other programs'
// connections hold: the log's frames are copied aside and its file emptied, so no checkpoint of
// theirs writes them over the new bytes.
std::string FileHold::set_aside(Loss loss) {
    if (!seen_) return {};
    const std::string stamp = stamp_now();
    std::string kept;
    for (const std::string suffix : {"-wal", "-shm"}) {
        const std::string path = key_ + suffix;
        const bool is_log = suffix == "-wal";
        const auto& was = is_log ? seen_->wal : seen_->shm;
        const auto now = file_id(path);
        if (!was || !now || *now != *was) continue;  // not the old file's
        std::error_code ec;
        if (is_log && std::filesystem::file_size(path, ec) == 0 && !ec) {
            std::filesystem::remove(path, ec);  // nothing in it to read
            continue;
        }
        const auto aside = free_name(path + ".replaced-" + stamp);
        if (loss == Loss::in_place && is_log) {
            std::filesystem::copy_file(path, aside, ec);
            if (ec) continue;  // left where it is: never lost unread
#ifndef _WIN32
            if (::truncate(path.c_str(), 0) != 0) continue;
#endif
            std::filesystem::remove(path, ec);
        } else {
            std::filesystem::rename(path, aside, ec);
            if (ec) continue;
        }
        if (is_log) kept = aside.filename().string();
    }
    return kept;
}

Replaced::Replaced(const std::string& what, std::string cause, std::string aside)
    : SQLite::Exception(what, SQLITE_CANTOPEN), cause_(std::move(cause)), aside_(std::move(aside)) {}

#ifndef _WIN32
namespace {

std::uint32_t be32(const std::array<char, 100>& h, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(h[at + i]);
    return v;
}

bool whole_database(const FileLook& l) {
    const auto& h = l.header;
    if (std::memcmp(h.data(), MAGIC, sizeof MAGIC) != 0) return false;
    std::uint32_t page = (static_cast<unsigned char>(h[16]) << 8) | static_cast<unsigned char>(h[17]);
    if (page == 1) page = 65536;
    if (page < 512 || page > 65536 || (page & (page - 1)) != 0) return false;
    if (l.size < page || l.size % page != 0) return false;
    // The page count is valid only while its "version valid for" matches the change counter.
    const std::uint32_t count = be32(h, 28);
    if (count != 0 && be32(h, 24) == be32(h, 92)) return l.size / page == count;
    return true;
}

}  // namespace
#endif

FileLook look_at(const std::filesystem::path& path) {
    FileLook l;
#ifdef _WIN32
    (void)path;
    return l;
#else
    const std::string key = key_of(path);
    const auto st = stat_of(key);
    // A pipe or a device is never opened here: SQLite's open of a pipe would wait for a writer.
    if (!st || !S_ISREG(st->st_mode)) return l;
    l.present = true;
    l.size = static_cast<std::uintmax_t>(st->st_size);
    l.mtime_ns = static_cast<std::int64_t>(st->st_mtim.tv_sec) * 1'000'000'000 + st->st_mtim.tv_nsec;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(key.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        if (const auto h = head_of(db)) l.header = h->bytes;
    }
    sqlite3_close(db);
    l.whole = whole_database(l);
    return l;
#endif
}

}  // namespace tarsel_sqlite

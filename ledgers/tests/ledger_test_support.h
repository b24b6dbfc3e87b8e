#pragma once
// Helpers the ledger tests share: the pinned zone, a fixed clock and outside connections.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "ledgers/sqlite/tarsel_sqlite.h"
#include "testing/fake_clock.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace ledger_test {

// The lines a writer's notice or tell callback gives, from whichever thread.
struct Lines {
    std::mutex mu;
    std::vector<std::string> said;
    std::function<void(const std::string&)> sink() {
        return [this](const std::string& s) {
            std::lock_guard<std::mutex> g(mu);
            said.push_back(s);
        };
    }
    std::vector<std::string> copy() {
        std::lock_guard<std::mutex> g(mu);
        return said;
    }
    std::string all() {
        std::string out;
        for (const auto& s : copy()) out += s + "\n";
        return out;
    }
};

using tarsel_sqlite::Value;

// 2026-07-01T13:31:05Z, which is 09:31:05 in New York (EDT).
inline constexpr double JULY_1 = 1782912665.0;
inline constexpr const char* JULY_1_NY = "2026-07-01T09:31:05";

// Stamps are machine-local: every test that looks at one runs in New York time.
inline void pin_tz() { testing_support::pin_local_zone("America/New_York"); }

// A second connection on the file, as another module or process would have.
inline std::unique_ptr<tarsel_sqlite::Connection> outside(const std::filesystem::path& p) {
    return std::make_unique<tarsel_sqlite::Connection>(p, tarsel_sqlite::Access::read_write, 100);
}

inline std::vector<tarsel_sqlite::Row> rows(const std::filesystem::path& p, const std::string& sql) {
    return tarsel_sqlite::open_read_only(p)->query(sql);
}

inline std::vector<std::string> columns(const std::filesystem::path& p, const std::string& table) {
    return tarsel_sqlite::open_read_only(p)->columns(table);
}

inline std::string schema_dump(const std::filesystem::path& p) {
    std::string out;
    for (const auto& r : rows(p, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name"))
        out += tarsel_sqlite::repr(r[0]) + " " + tarsel_sqlite::repr(r[1]) + ": " + tarsel_sqlite::repr(r[2]) + "\n";
    return out;
}

// The replay held between two of its parts: the write lock taken spinning, since the parts follow
// each other too closely for a connection that sleeps while it waits. Null when it could not be taken.
inline std::unique_ptr<sqlite3, int (*)(sqlite3*)> held_between_parts(const std::filesystem::path& db) {
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> hold(nullptr, sqlite3_close);
    sqlite3* h = nullptr;
    if (sqlite3_open(db.c_str(), &h) != SQLITE_OK) {
        sqlite3_close(h);
        return hold;
    }
    hold.reset(h);
    sqlite3_busy_handler(h, [](void*, int tries) { return tries < 50'000'000 ? 1 : 0; }, nullptr);
    if (sqlite3_exec(h, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) hold.reset();
    return hold;
}

inline Value S(const char* s) { return Value(std::string(s)); }
inline Value I(std::int64_t i) { return Value(i); }
inline Value R(double d) { return Value(d); }
inline const Value NUL{};

// Makes the index's root page no b-tree page: the file still opens and takes its schema step,
// SQLite's quick check finds it damaged.
inline void damage_index(const std::filesystem::path& p, const std::string& index) {
    const auto at = [&](const std::string& sql) { return std::get<std::int64_t>(rows(p, sql).at(0).at(0)); };
    const auto root = at("SELECT rootpage FROM sqlite_master WHERE name = '" + index + "'");
    const auto page = at("PRAGMA page_size");
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>((root - 1) * page));
    f.put('\x01');
}

// One table's leaf page claiming 65535 cells (SQLite's quick check: "btreeInitPage() returns error
// code 11"). Its schema still reads, so an open's schema step would go through.
inline void damage_leaf_cell_count(const std::filesystem::path& p, const std::string& table) {
    const auto at = [&](const std::string& sql) { return std::get<std::int64_t>(rows(p, sql).at(0).at(0)); };
    const auto root = at("SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = '" + table + "'");
    const auto page = at("PRAGMA page_size");
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    const auto start = static_cast<std::streamoff>((root - 1) * page);
    f.seekg(start);
    ASSERT_EQ(f.get(), 0x0D) << table << " is no single leaf page";
    f.seekp(start + 3);
    f.put('\xff');
    f.put('\xff');
}

// A ledger as a copy from elsewhere may be: in rollback-journal mode, and damaged as above.
inline void damage_in_rollback_mode(const std::filesystem::path& p, const std::string& table) {
    outside(p)->exec("PRAGMA journal_mode=DELETE");
    damage_leaf_cell_count(p, table);
}

// The files a ledger's opener meets in the field: another program holding the write lock, random
// bytes, a valid header over junk, and another program's tables under the ledgers' names.
enum class Hostile { held, random_bytes, header_over_junk, foreign_schema };
struct HostileCase {
    Hostile kind;
    const char* name;
};
inline constexpr HostileCase HOSTILE[] = {{Hostile::held, "held by another writer"},
                                          {Hostile::random_bytes, "random bytes"},
                                          {Hostile::header_over_junk, "a valid header over junk"},
                                          {Hostile::foreign_schema, "a foreign schema"}};

// Makes the file at p one of the cases; a held file stays held until release() or the end.
class HostileFile {
public:
    HostileFile(const std::filesystem::path& p, Hostile kind) {
        std::mt19937 rng(49);
        const auto junk = [&](std::size_t n) {
            std::string out(n, '\0');
            for (auto& c : out) c = static_cast<char>(rng() & 0xff);
            return out;
        };
        switch (kind) {
            case Hostile::held:
                holder_ = std::make_unique<tarsel_sqlite::Connection>(p, tarsel_sqlite::Access::create, 100);
                holder_->locked([](tarsel_sqlite::Session& s) {
                    s.exec("CREATE TABLE IF NOT EXISTS notes (t TEXT)");
                    s.exec("BEGIN EXCLUSIVE");
                });
                break;
            case Hostile::random_bytes: testing_support::write_text(p, junk(8192)); break;
            case Hostile::header_over_junk: {
                {
                    tarsel_sqlite::Connection c(p, tarsel_sqlite::Access::create, 100);
                    c.exec("CREATE TABLE notes (t TEXT)");
                    c.exec("INSERT INTO notes VALUES ('x')");
                }
                std::string bytes = testing_support::read_text(p);
                bytes = bytes.substr(0, 100) + junk(bytes.size() > 100 ? bytes.size() - 100 : 4000);
                testing_support::write_text(p, bytes);
                break;
            }
            case Hostile::foreign_schema: {
                tarsel_sqlite::Connection c(p, tarsel_sqlite::Access::create, 100);
                c.exec("CREATE TABLE flow_events (note TEXT)");
                c.exec("CREATE TABLE gex_log (note TEXT)");
                break;
            }
        }
    }
    void release() {
        if (!holder_) return;
        holder_->locked([](tarsel_sqlite::Session& s) { s.exec("COMMIT"); });
        holder_.reset();
    }
    ~HostileFile() {
        try {
            release();
        } catch (...) {
        }
    }

private:
    std::unique_ptr<tarsel_sqlite::Connection> holder_;
};

}  // namespace ledger_test

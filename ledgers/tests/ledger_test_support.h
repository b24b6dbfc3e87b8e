#pragma once
// Helpers the ledger tests share: the pinned zone, a fixed clock and outside connections.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "ledgers/sqlite/tarsel_sqlite.h"
#include "testing/fake_clock.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace ledger_test {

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

inline Value S(const char* s) { return Value(std::string(s)); }
inline Value I(std::int64_t i) { return Value(i); }
inline Value R(double d) { return Value(d); }
inline const Value NUL{};

}  // namespace ledger_test

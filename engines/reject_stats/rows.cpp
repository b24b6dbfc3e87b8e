// The gamma-log reader. It steps one statement and keeps only the typed row, because a year of
// snapshots is millions of rows.
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "common/clock.h"
#include "engines/reject_stats/reject_stats.h"
#include "ledgers/sqlite/tarsel_sqlite.h"

namespace reject_stats {

namespace {

constexpr const char* QUERY =
    "SELECT ts, price, regime, call_wall, put_wall, flip, hvl FROM gex_log WHERE price > 0 ORDER BY ts";

std::string_view column_text(sqlite3_stmt* st, int i) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    if (p == nullptr) return {};
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(st, i))};
}

// A number column as stored: NULL is absent; text is an error, as a conversion would be.
std::optional<double> number(sqlite3_stmt* st, int i, const char* name) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_NULL: return std::nullopt;
        case SQLITE_INTEGER: return static_cast<double>(sqlite3_column_int64(st, i));
        case SQLITE_FLOAT: return sqlite3_column_double(st, i);
        default:
            throw std::runtime_error(std::string("gex_log ") + name + " is not a number: '" +
                                     std::string(column_text(st, i).substr(0, 40)) + "'");
    }
}

}  // namespace

std::vector<GammaLogRow> _rows(const std::filesystem::path& db) {
    std::size_t junk = 0;
    return _rows(db, Settings{}, junk);
}

std::vector<GammaLogRow> _rows(const std::filesystem::path& db, const Settings& s, std::size_t& junk) {
    junk = 0;
    // A NaN is NULL in SQLite; infinities and absurd magnitudes are stored as written.
    const auto plausible = [&](double x) { return x > s.PX_LO && x <= s.PX_HI; };
    // The connection closes on every way out, the error included.
    const auto conn = tarsel_sqlite::open_read_only(db);
    sqlite3* handle = conn->database().getHandle();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, QUERY, -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        throw std::runtime_error(std::string("cannot read gex_log: ") + sqlite3_errmsg(handle));
    }
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(raw, sqlite3_finalize);
    sqlite3_stmt* st = raw;
    std::vector<GammaLogRow> rows;
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) throw std::runtime_error(std::string("cannot read gex_log: ") + sqlite3_errmsg(handle));
        // A NULL or blob stamp has no stamp text; any other value reads through its text form.
        const int ts_type = sqlite3_column_type(st, 0);
        if (ts_type == SQLITE_NULL || ts_type == SQLITE_BLOB) continue;
        const auto ep = common::parse_local_stamp(column_text(st, 0));
        if (!ep) continue;
        const auto px = number(st, 1, "price");
        if (!px) continue;  // the query already leaves out NULL prices
        GammaLogRow row;
        row.ep = *ep;
        row.px = *px;
        if (sqlite3_column_type(st, 2) != SQLITE_NULL && sqlite3_column_type(st, 2) != SQLITE_BLOB)
            row.reg = std::string(column_text(st, 2));
        bool usable = plausible(row.px);
        for (std::size_t k = 0; k < KINDS.size(); ++k) {
            const int col = 3 + static_cast<int>(k);
            row.lvls[k] = number(st, col, KINDS[k].data());
            if (row.lvls[k] && !plausible(*row.lvls[k])) usable = false;
        }
        if (!usable) {
            ++junk;
            continue;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace reject_stats

// The reader of gex_log: the table's columns are spelt here and in the schema only. It steps
// one statement and hands each row on, because a year of snapshots is millions of rows.
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "ledgers/gex_store/gex_store.h"

namespace gex_store {

namespace {

constexpr const char* COLUMNS = "SELECT ts, price, regime, total_gex, call_wall, put_wall, flip, hvl FROM gex_log";

Value cell(sqlite3_stmt* st, int i, bool blob_is_text) {
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(st, i));
        case SQLITE_FLOAT: return sqlite3_column_double(st, i);
        case SQLITE_NULL: return {};
        case SQLITE_BLOB:
            if (!blob_is_text) return {};
            [[fallthrough]];
        default: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            if (p == nullptr) return std::string();
            return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
        }
    }
}

GexLogRow row_of(sqlite3_stmt* st) {
    GexLogRow r;
    r.ts = cell(st, 0, false);  // a blob is no stamp
    r.price = cell(st, 1, true);
    r.regime = cell(st, 2, true);
    r.total_gex = cell(st, 3, true);
    r.call_wall = cell(st, 4, true);
    r.put_wall = cell(st, 5, true);
    r.flip = cell(st, 6, true);
    r.hvl = cell(st, 7, true);
    return r;
}

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

Statement prepare(sqlite3* handle, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        sqlite3_finalize(raw);
        throw std::runtime_error(std::string("cannot read gex_log: ") + sqlite3_errmsg(handle));
    }
    return Statement(raw, sqlite3_finalize);
}

void bind_text(sqlite3* handle, sqlite3_stmt* st, int at, const std::string& text) {
    if (sqlite3_bind_text(st, at, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot read gex_log: ") + sqlite3_errmsg(handle));
}

}  // namespace

std::optional<GexLogRow> newest_gex_log(const std::filesystem::path& db) {
    const auto conn = tarsel_sqlite::open_read_only(db);
    sqlite3* handle = conn->database().getHandle();
    const Statement st = prepare(handle, std::string(COLUMNS) + " ORDER BY id DESC LIMIT 1");
    const int rc = sqlite3_step(st.get());
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) throw std::runtime_error(std::string("cannot read gex_log: ") + sqlite3_errmsg(handle));
    return row_of(st.get());
}

void gex_log_rows(const std::filesystem::path& db, const TsRange& range,
                  const std::function<void(const GexLogRow&)>& each) {
    // The connection closes on every way out, the error included.
    const auto conn = tarsel_sqlite::open_read_only(db);
    sqlite3* handle = conn->database().getHandle();
    std::string sql = std::string(COLUMNS) + " WHERE price > 0";
    if (range.from) sql += " AND ts >= ?";
    if (range.to) sql += " AND ts < ?";
    sql += " ORDER BY ts";
    const Statement st = prepare(handle, sql);
    int at = 1;
    if (range.from) bind_text(handle, st.get(), at++, *range.from);
    if (range.to) bind_text(handle, st.get(), at++, *range.to);
    for (;;) {
        const int rc = sqlite3_step(st.get());
        if (rc == SQLITE_DONE) return;
        if (rc != SQLITE_ROW) throw std::runtime_error(std::string("cannot read gex_log: ") + sqlite3_errmsg(handle));
        each(row_of(st.get()));
    }
}

}  // namespace gex_store

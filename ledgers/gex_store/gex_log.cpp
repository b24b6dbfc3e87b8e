// The reader of gex_log: the table's columns are spelt here and in the schema only. It selects
// the columns its caller asks for, steps one statement and hands each row on, because a year of
// snapshots is millions of rows.
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "ledgers/gex_store/gex_store.h"

namespace gex_store {

namespace {

struct ColumnSpec {
    const char* name;
    Value GexLogRow::*cell;
    bool blob_is_text;  // not for the stamp: a blob is no stamp
};

// The one link between a GexColumn, its SQL name and its GexLogRow field. A new enumerator needs a
// case here, or asking for it ends in the throw below.
constexpr ColumnSpec spec_of(GexColumn c) {
    switch (c) {
        case GexColumn::ts: return {"ts", &GexLogRow::ts, false};
        case GexColumn::price: return {"price", &GexLogRow::price, true};
        case GexColumn::regime: return {"regime", &GexLogRow::regime, true};
        case GexColumn::total_gex: return {"total_gex", &GexLogRow::total_gex, true};
        case GexColumn::call_wall: return {"call_wall", &GexLogRow::call_wall, true};
        case GexColumn::put_wall: return {"put_wall", &GexLogRow::put_wall, true};
        case GexColumn::flip: return {"flip", &GexLogRow::flip, true};
        case GexColumn::hvl: return {"hvl", &GexLogRow::hvl, true};
    }
    throw std::invalid_argument("not a gex_log column");
}

// The select list follows the order of columns, which row_of relies on to match cells to fields:
// {ts, price} gives "SELECT ts, price FROM gex_log".
std::string select_of(const GexColumns& columns) {
    if (columns.empty()) throw std::invalid_argument("cannot read gex_log: no column asked for");
    std::string sql = "SELECT ";
    for (std::size_t i = 0; i < columns.size(); ++i) sql += (i ? ", " : "") + std::string(spec_of(columns[i]).name);
    return sql + " FROM gex_log";
}

Value cell(sqlite3_stmt* st, int i, bool blob_is_text) {
    // The type is asked for first, because sqlite3_column_text may convert the cell and the type
    // reported after a conversion is undefined.
    switch (sqlite3_column_type(st, i)) {
        case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(st, i));
        case SQLITE_FLOAT: return sqlite3_column_double(st, i);
        case SQLITE_NULL: return {};
        case SQLITE_BLOB:
            if (!blob_is_text) return {};
            [[fallthrough]];
        default: {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
            // A std::string must not be built from a null pointer, so that result becomes empty
            // text.
            if (p == nullptr) return std::string();
            // The length is read after the text call, so it counts the bytes of the converted
            // text; passing it also keeps any embedded zero bytes.
            return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
        }
    }
}

// Needs the same column list the statement was built from, since position i in the list is the
// result column read.
GexLogRow row_of(sqlite3_stmt* st, const GexColumns& columns) {
    GexLogRow r;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const ColumnSpec spec = spec_of(columns[i]);
        r.*spec.cell = cell(st, static_cast<int>(i), spec.blob_is_text);
    }
    return r;
}

using Statement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

Statement prepare(sqlite3* handle, const std::string& sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
        // After a failed prepare raw is null and this does nothing, so the message read next is
        // still that of the prepare.
        sqlite3_finalize(raw);
        throw std::runtime_error(std::string("cannot read gex_log: ") + sqlite3_errmsg(handle));
    }
    return Statement(raw, sqlite3_finalize);
}

void bind_text(sqlite3* handle, sqlite3_stmt* st, int at, const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so text need not outlive the call.
    if (sqlite3_bind_text(st, at, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot read gex_log: ") + sqlite3_errmsg(handle));
}

}  // namespace

std::optional<GexLogRow> newest_gex_log(const std::filesystem::path& db, const GexColumns& columns) {
    const std::string select = select_of(columns);
    const auto conn = tarsel_sqlite::open_read_only(db);
    sqlite3* handle = conn->database().getHandle();
    // Newest means highest id here, while gex_log_rows orders by ts; the two can disagree on the
    // last row if the local clock was set back. Declared after conn, the statement is finalized
    // before the connection is released.
    const Statement st = prepare(handle, select + " ORDER BY id DESC LIMIT 1");
    const int rc = sqlite3_step(st.get());
    if (rc == SQLITE_DONE) return std::nullopt;
    if (rc != SQLITE_ROW) throw std::runtime_error(std::string("cannot read gex_log: ") + sqlite3_errmsg(handle));
    return row_of(st.get(), columns);
}

void gex_log_rows(const std::filesystem::path& db, const GexColumns& columns, const TsRange& range,
                  const std::function<void(const GexLogRow&)>& each) {
    // A NULL price fails this test, but text that is no number passes, as SQLite ranks text above
    // numbers. The table needs a price column even when the caller does not ask for it.
    std::string sql = select_of(columns) + " WHERE price > 0";
    // The connection closes on every way out, the error included.
    const auto conn = tarsel_sqlite::open_read_only(db);
    sqlite3* handle = conn->database().getHandle();
    if (range.from) sql += " AND ts >= ?";
    if (range.to) sql += " AND ts < ?";
    sql += " ORDER BY ts";
    const Statement st = prepare(handle, sql);
    // Parameters are numbered from 1 and at moves on just for a bound that is present, so a range
    // with to alone binds it at 1.
    int at = 1;
    if (range.from) bind_text(handle, st.get(), at++, *range.from);
    if (range.to) bind_text(handle, st.get(), at++, *range.to);
    for (;;) {
        const int rc = sqlite3_step(st.get());
        if (rc == SQLITE_DONE) return;
        if (rc != SQLITE_ROW) throw std::runtime_error(std::string("cannot read gex_log: ") + sqlite3_errmsg(handle));
        // The callback runs between two steps with the read still open, so a slow one prolongs the
        // read. If it throws, st and then conn are released on the way out.
        each(row_of(st.get(), columns));
    }
}

}  // namespace gex_store

// Writes made on a ledger's connection: a queued row, and the sorting of their failures.
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <span>

#include "ledgers/sqlite/queued_writer.h"
#include "ledgers/sqlite/write_failures.h"

namespace tarsel_sqlite {

std::string insert_of(const Write& w) {
    // The views point into w.columns, so w must stay unchanged until the statement text is built.
    std::vector<std::string_view> cols(w.columns.begin(), w.columns.end());
    return insert_sql(w.table, cols);
}

int code_of(const std::exception& e) {
    const auto* s = dynamic_cast<const SQLite::Exception*>(&e);
    // SQLite keeps the primary code in the low byte of an extended one: 266 (a failed read) & 0xff
    // is 10, SQLITE_IOERR. Without the mask the tests below would miss extended codes.
    return s ? (s->getErrorCode() & 0xff) : -1;
}

bool passing(const std::exception& e) {
    const int code = code_of(e);
    return code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_READONLY || code == SQLITE_CANTOPEN;
}

bool broken(const std::exception& e) {
    const int code = code_of(e);
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

bool refused_row(const std::exception& e) {
    const int code = code_of(e);
    return code == SQLITE_ERROR || code == SQLITE_CONSTRAINT || code == SQLITE_MISMATCH || code == SQLITE_RANGE ||
           code == SQLITE_TOOBIG;
}

std::string failure_reason(const std::exception& e) {
    // Replaced carries its own cause, so it is asked before any result code is looked at.
    if (const auto* r = dynamic_cast<const Replaced*>(&e)) return r->cause();
    switch (code_of(e)) {
        case SQLITE_FULL: return "disk full";
        case SQLITE_IOERR: return "I/O error";
        case SQLITE_READONLY: return "read-only";
        case SQLITE_CANTOPEN: return "cannot open";
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return "busy";
        case SQLITE_NOTADB: return "not a database";
        case SQLITE_CORRUPT: return "damaged";
        case -1: return "";
        default: return "refused";
    }
}

void apply(Connection& conn, const Write& w) {
    // One INSERT is atomic by itself and needs no transaction. A replace takes the path below even
    // with one row, since its DELETE and INSERT must stand or fall together.
    if (w.replace_col.empty() && w.rows.size() == 1) {
        conn.exec(insert_of(w), w.rows.front());
        return;
    }
    conn.transaction([&](Session& s) {
        // Table and column names are joined into the statement text, so they must be fixed names
        // from code; only the value is bound.
        if (!w.replace_col.empty()) s.exec("DELETE FROM " + w.table + " WHERE " + w.replace_col + "=?", {w.replace_val});
        s.exec_many(insert_of(w), w.rows);
    });
}

// Counts rows, not writes: writes of 1, 1 and 40 rows give 42, and a replace with no rows adds 0.
std::size_t rows_in(std::span<const Write> writes) {
    std::size_t n = 0;
    for (const Write& w : writes) n += w.rows.size();
    return n;
}
}  // namespace tarsel_sqlite

// Writes made on a ledger's connection: a queued row, a pending file's replay each row once, and
// the sorting of their failures.
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <map>
#include <utility>

#include "ledgers/sqlite/queued_writer.h"
#include "ledgers/sqlite/write_failures.h"

namespace tarsel_sqlite {

namespace {

std::string insert_of(const Write& w) {
    std::vector<std::string_view> cols(w.columns.begin(), w.columns.end());
    return insert_sql(w.table, cols);
}

// Runs one part of a replay under a savepoint: a refusal of the row itself undoes that part
// alone and is tallied; any other failure ends the replay (its transaction rolls back whole).
template <class Body>
void alone(Session& s, Refusals& refused, std::size_t rows, Body&& body) {
    s.exec("SAVEPOINT pending_row");
    try {
        body();
    } catch (const std::exception& e) {
        if (!refused_row(e)) throw;
        s.exec("ROLLBACK TO pending_row");
        s.exec("RELEASE pending_row");
        refused.count += rows;
        if (refused.reasons.size() < MAX_REFUSAL_REASONS) ++refused.reasons[e.what()];
        return;
    }
    s.exec("RELEASE pending_row");
}

}  // namespace

int code_of(const std::exception& e) {
    const auto* s = dynamic_cast<const SQLite::Exception*>(&e);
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
    if (w.replace_col.empty() && w.rows.size() == 1) {
        conn.exec(insert_of(w), w.rows.front());
        return;
    }
    conn.transaction([&](Session& s) {
        if (!w.replace_col.empty()) s.exec("DELETE FROM " + w.table + " WHERE " + w.replace_col + "=?", {w.replace_val});
        s.exec_many(insert_of(w), w.rows);
    });
}

Refusals apply_once(Connection& conn, const std::vector<Write>& writes) {
    Refusals refused;
    conn.transaction([&](Session& s) {
        refused = {};  // a transaction tried again starts its tally afresh
        // Per table and row: how often it was there before this replay, and how often it came since.
        std::map<std::pair<std::string, std::string>, std::pair<std::int64_t, std::int64_t>> seen;
        for (const Write& w : writes) {
            const std::string ins = insert_of(w);
            if (!w.replace_col.empty()) {
                // Replacing a snapshot whole comes out the same however often it runs.
                alone(s, refused, 1, [&] {
                    s.exec("DELETE FROM " + w.table + " WHERE " + w.replace_col + "=?", {w.replace_val});
                    s.exec_many(ins, w.rows);
                });
                continue;
            }
            std::string match = "SELECT COUNT(*) FROM " + w.table + " WHERE ";
            for (std::size_t i = 0; i < w.columns.size(); ++i)
                match += (i ? " AND " : "") + w.columns[i] + " IS ?";
            for (const Params& row : w.rows) {
                alone(s, refused, 1, [&] {
                    std::string key;
                    for (const Value& v : row) key += repr(v) + '\x1f';
                    auto it = seen.find({w.table, key});
                    if (it == seen.end()) {
                        const auto n = s.query(match, row).at(0).at(0);
                        const auto* c = std::get_if<std::int64_t>(&n);
                        it = seen.emplace(std::make_pair(w.table, key), std::make_pair(c ? *c : 0, 0)).first;
                    }
                    if (++it->second.second > it->second.first) s.exec(ins, row);
                });
            }
        }
    });
    return refused;
}

}  // namespace tarsel_sqlite

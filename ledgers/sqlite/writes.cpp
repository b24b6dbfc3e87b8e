// Writes made on a ledger's connection: a queued row, a pending file's replay each row once, and
// the sorting of their failures.
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cctype>
#include <map>
#include <set>
#include <span>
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

// Per table, column list and row: how often it was there before this replay, and how often it
// came since.
using Seen = std::map<std::pair<std::string, std::string>, std::pair<std::int64_t, std::int64_t>>;

std::string shape_of(const std::string& table, const std::vector<std::string>& columns) {
    std::string shape = table;
    for (const std::string& c : columns) shape += '\x1e' + c;
    return shape;
}

std::string key_of(const Params& row) {
    std::string key;
    for (const Value& v : row) key += repr(v) + '\x1f';
    return key;
}

// The affinity a declared column type gives (SQLite's own rules), as a type name for a column of
// the same affinity; "" for none.
std::string affinity_of(std::string decl) {
    for (char& c : decl) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto has = [&](const char* part) { return decl.find(part) != std::string::npos; };
    if (has("INT")) return "INTEGER";
    if (has("CHAR") || has("CLOB") || has("TEXT")) return "TEXT";
    if (decl.empty() || has("BLOB")) return "";
    if (has("REAL") || has("FLOA") || has("DOUB")) return "REAL";
    return "NUMERIC";
}

// How often each distinct row of one table and column list is there before the replay, in one
// pass over the table rather than one a row: the rows go into a temporary table whose columns
// take the same affinities, so a stored value matches there as it matches its own parameter in
// "column IS ?". Throws where the table or a column is missing; nothing of it is left behind.
void count_before(Session& s, const std::string& table, const std::vector<std::string>& columns,
                  const std::vector<const Params*>& rows, Seen& seen) {
    std::map<std::string, std::string> decl;
    for (const auto& r : s.query("SELECT name, type FROM pragma_table_info(?, 'main')", {Value(table)}))
        if (const auto* n = std::get_if<std::string>(&r.at(0)))
            decl[*n] = std::get_if<std::string>(&r.at(1)) ? std::get<std::string>(r.at(1)) : std::string();
    std::string create = "CREATE TEMP TABLE replay_keys (k INTEGER PRIMARY KEY", index = "CREATE INDEX temp.replay_keys_ix ON replay_keys (",
                insert = "INSERT INTO temp.replay_keys VALUES (NULL", match;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto it = decl.find(columns[i]);
        if (it == decl.end()) throw std::runtime_error("no such column: " + columns[i]);
        const std::string c = "c" + std::to_string(i);
        create += ", " + c + " " + affinity_of(it->second);
        index += (i ? ", " : "") + c;
        insert += ", ?";
        match += std::string(i ? " AND " : "") + "t." + columns[i] + " IS r." + c;
    }
    const std::string shape = shape_of(table, columns);
    std::vector<std::string> keys;
    std::vector<Params> distinct;
    for (const Params* row : rows) {
        std::string key = key_of(*row);
        if (!seen.emplace(std::make_pair(shape, key), std::make_pair(0, 0)).second) continue;
        keys.push_back(std::move(key));
        distinct.push_back(*row);
    }
    if (distinct.empty()) return;
    s.exec("DROP TABLE IF EXISTS temp.replay_keys");
    s.exec(create + ")");
    try {
        s.exec_many(insert + ")", distinct);
        s.exec(index + ")");
        for (const auto& r : s.query("SELECT r.k, COUNT(*) FROM main." + table + " AS t JOIN temp.replay_keys AS r ON " +
                                     match + " GROUP BY r.k")) {
            const auto* k = std::get_if<std::int64_t>(&r.at(0));
            const auto* n = std::get_if<std::int64_t>(&r.at(1));
            if (k && n && *k >= 1 && static_cast<std::size_t>(*k) <= keys.size())
                seen[{shape, keys[static_cast<std::size_t>(*k - 1)]}].first = *n;
        }
    } catch (...) {
        for (const std::string& key : keys) seen.erase({shape, key});
        throw;  // the caller's savepoint takes the temporary table away
    }
    s.exec("DROP TABLE temp.replay_keys");
}

// The counts before the replay of every row of plain writes, a table and column list at a time.
// A table some write replaces is left to the row-by-row check (a replacement changes its counts
// as the replay goes), and so is one whose pass fails (each of its rows is then refused alone).
void count_all_before(Session& s, std::span<const Write> writes, Seen& seen) {
    std::set<std::string> replaced;
    std::map<std::pair<std::string, std::vector<std::string>>, std::vector<const Params*>> groups;
    for (const Write& w : writes) {
        if (!w.replace_col.empty()) {
            replaced.insert(w.table);
            continue;
        }
        auto& g = groups[{w.table, w.columns}];
        for (const Params& row : w.rows) g.push_back(&row);
    }
    for (const auto& [shape, rows] : groups) {
        if (replaced.count(shape.first) || rows.size() < 2) continue;
        s.exec("SAVEPOINT replay_counts");
        try {
            count_before(s, shape.first, shape.second, rows, seen);
            s.exec("RELEASE replay_counts");
        } catch (const std::exception& e) {
            if (!refused_row(e) && dynamic_cast<const SQLite::Exception*>(&e) != nullptr) throw;
            s.exec("ROLLBACK TO replay_counts");
            s.exec("RELEASE replay_counts");
        }
    }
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

Refusals apply_once(Connection& conn, std::span<const Write> writes, const std::function<bool()>& give_up) {
    Refusals refused;
    conn.transaction([&](Session& s) {
        refused = {};  // a transaction tried again starts its tally afresh
        Seen seen;
        count_all_before(s, writes, seen);
        std::size_t asked = 0;
        for (const Write& w : writes) {
            if (give_up && (++asked & 63) == 0 && give_up()) throw ReplayGivenUp();
            const std::string ins = insert_of(w);
            if (!w.replace_col.empty()) {
                // Replacing a snapshot whole comes out the same however often it runs.
                alone(s, refused, 1, [&] {
                    s.exec("DELETE FROM " + w.table + " WHERE " + w.replace_col + "=?", {w.replace_val});
                    s.exec_many(ins, w.rows);
                });
                continue;
            }
            const std::string shape = shape_of(w.table, w.columns);
            std::string match = "SELECT COUNT(*) FROM " + w.table + " WHERE ";
            for (std::size_t i = 0; i < w.columns.size(); ++i)
                match += (i ? " AND " : "") + w.columns[i] + " IS ?";
            for (const Params& row : w.rows) {
                if (give_up && (++asked & 63) == 0 && give_up()) throw ReplayGivenUp();
                alone(s, refused, 1, [&] {
                    const std::string key = key_of(row);
                    auto it = seen.find({shape, key});
                    if (it == seen.end()) {
                        const auto n = s.query(match, row).at(0).at(0);
                        const auto* c = std::get_if<std::int64_t>(&n);
                        it = seen.emplace(std::make_pair(shape, key), std::make_pair(c ? *c : 0, 0)).first;
                    }
                    if (++it->second.second > it->second.first) s.exec(ins, row);
                });
            }
        }
    });
    return refused;
}

}  // namespace tarsel_sqlite

// Writes made on a ledger's connection: a queued row, a pending file's replay each row once, and
// the sorting of their failures.
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <span>
#include <utility>

#include "common/format.h"
#include "ledgers/sqlite/queued_writer.h"
#include "ledgers/sqlite/write_failures.h"

namespace tarsel_sqlite {

namespace {

std::string insert_of(const Write& w) {
    std::vector<std::string_view> cols(w.columns.begin(), w.columns.end());
    return insert_sql(w.table, cols);
}

// One statement of a replay, prepared once for a part and run many times; its steps are counted.
class Stmt {
public:
    Stmt(sqlite3* db, const std::string& sql, std::uint64_t& work) : db_(db), work_(work) {
        if (const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr); rc != SQLITE_OK)
            throw SQLite::Exception(db, rc);
    }
    ~Stmt() {
        if (st_ == nullptr) return;
        work_ += static_cast<std::uint64_t>(sqlite3_stmt_status(st_, SQLITE_STMTSTATUS_VM_STEP, 0));
        sqlite3_finalize(st_);
    }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    void bind(const Params& row) {
        sqlite3_reset(st_);
        sqlite3_clear_bindings(st_);
        for (std::size_t i = 0; i < row.size(); ++i) bind(static_cast<int>(i) + 1, row[i]);
    }
    void bind(int at, const Value& v) {
        int rc = SQLITE_OK;
        if (const auto* n = std::get_if<std::int64_t>(&v)) rc = sqlite3_bind_int64(st_, at, *n);
        else if (const auto* d = std::get_if<double>(&v)) rc = sqlite3_bind_double(st_, at, *d);
        else if (const auto* t = std::get_if<std::string>(&v))
            rc = sqlite3_bind_text(st_, at, t->data(), static_cast<int>(t->size()), SQLITE_TRANSIENT);
        else rc = sqlite3_bind_null(st_, at);
        if (rc != SQLITE_OK) throw SQLite::Exception(db_, rc);
    }
    // True while a row is there; throws on failure (the statement is reset, its effect undone).
    bool step() {
        const int rc = sqlite3_step(st_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        SQLite::Exception e(db_, rc);
        sqlite3_reset(st_);
        throw e;
    }
    void done() { sqlite3_reset(st_); }
    Value column(int i) const {
        switch (sqlite3_column_type(st_, i)) {
            case SQLITE_INTEGER: return Value(static_cast<std::int64_t>(sqlite3_column_int64(st_, i)));
            case SQLITE_FLOAT: return Value(sqlite3_column_double(st_, i));
            case SQLITE_NULL: return Value();
            default: {
                const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
                return Value(std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(st_, i))));
            }
        }
    }

private:
    sqlite3* db_;
    std::uint64_t& work_;
    sqlite3_stmt* st_ = nullptr;
};

// A value as "column IS ?" compares it: a whole real and the same whole number are one, a text is
// never a number.
void key_part(std::string& key, const Value& v) {
    if (const auto* n = std::get_if<std::int64_t>(&v)) {
        key += 'i';
        key += std::to_string(*n);
    } else if (const auto* d = std::get_if<double>(&v)) {
        if (std::isfinite(*d) && *d == std::floor(*d) && std::fabs(*d) < 9.0e18) {
            key += 'i';
            key += std::to_string(static_cast<std::int64_t>(*d));
        } else {
            key += 'r';
            key += repr(v);
        }
    } else if (const auto* t = std::get_if<std::string>(&v)) {
        key += 's';
        key += std::to_string(t->size());
        key += ':';
        key += *t;
    } else {
        key += 'z';
    }
    key += '\x1f';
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

namespace {

// A table and column list as the connection finds them.
struct ReplayShape {
    std::string refusal;  // why its rows are refused; "" when they can be written
    int lead = -1;        // the column looked up (the table's key, else an index's first); -1: the table read once whole
    std::string prefix;   // what its keys begin with
    std::string canon_name, canon_create, canon, probe, insert;
};

// A temporary table of the columns' affinities gives each row the form its columns store it in, so
// a stored row and the file's row compare as "column IS ?" compares them. Its name, quoted, is none
// a pending file can name.
ReplayShape make_shape(Session& s, const Write& w, std::size_t n) {
    ReplayShape sh;
    sh.prefix = std::to_string(n) + ':';
    std::map<std::string, std::string> decl;
    std::string key_col;
    int pks = 0;
    for (const auto& r : s.query("SELECT name, type, pk FROM pragma_table_info(?)", {Value(w.table)})) {
        const auto* name = std::get_if<std::string>(&r.at(0));
        if (name == nullptr) continue;
        const auto* type = std::get_if<std::string>(&r.at(1));
        decl[common::lower_ascii(*name)] = type ? *type : std::string();
        if (const auto* pk = std::get_if<std::int64_t>(&r.at(2)); pk && *pk > 0) {
            ++pks;
            if (type && common::lower_ascii(*type) == "integer") key_col = common::lower_ascii(*name);
        }
    }
    std::string cols, marks;
    for (std::size_t i = 0; i < w.columns.size(); ++i) {
        cols += (i ? ", " : "") + w.columns[i];
        marks += i ? ", ?" : "?";
    }
    sh.probe = "SELECT " + cols + " FROM " + w.table;
    try {
        SQLite::Statement check(s.database(), sh.probe);  // names a missing table or column as SQLite does
    } catch (const SQLite::Exception& e) {
        if (!refused_row(e)) throw;
        sh.refusal = e.what();
        return sh;
    }
    const auto at = [&](const std::string& c) {
        for (std::size_t i = 0; i < w.columns.size(); ++i)
            if (common::lower_ascii(w.columns[i]) == c) return static_cast<int>(i);
        return -1;
    };
    if (pks == 1 && !key_col.empty()) sh.lead = at(key_col);
    if (sh.lead < 0) {
        for (const auto& ix : s.query("SELECT name FROM pragma_index_list(?)", {Value(w.table)})) {
            const auto* name = std::get_if<std::string>(&ix.at(0));
            if (name == nullptr) continue;
            for (const auto& c : s.query("SELECT name FROM pragma_index_info(?) WHERE seqno = 0", {Value(*name)}))
                if (const auto* cn = std::get_if<std::string>(&c.at(0)); cn && sh.lead < 0) sh.lead = at(common::lower_ascii(*cn));
            if (sh.lead >= 0) break;
        }
    }
    if (sh.lead >= 0) sh.probe += " WHERE " + w.columns[static_cast<std::size_t>(sh.lead)] + " IS ?";
    sh.canon_name = "temp.\"replay canon " + std::to_string(n) + "\"";
    sh.canon_create = "CREATE TEMP TABLE IF NOT EXISTS " + sh.canon_name + " (";
    for (std::size_t i = 0; i < w.columns.size(); ++i) {
        const auto d = decl.find(common::lower_ascii(w.columns[i]));
        sh.canon_create += (i ? ", c" : "c") + std::to_string(i) + " " + affinity_of(d == decl.end() ? "" : d->second);
    }
    sh.canon_create += ")";
    sh.canon = "INSERT INTO " + sh.canon_name + " VALUES (" + marks + ") RETURNING *";
    sh.insert = "INSERT INTO " + w.table + " (" + cols + ") VALUES (" + marks + ")";
    return sh;
}

void tally(Refusals& r, std::map<std::string, std::size_t>& causes, const std::string& why, std::size_t n) {
    r.count += n;
    if (causes.size() < MAX_REFUSAL_REASONS || causes.count(why) > 0) causes[why] += n;
}

// A part's statements for one shape.
struct PartStatements {
    std::unique_ptr<Stmt> canon, probe, insert;
};

}  // namespace

struct Replay::State {
    std::span<const Write> writes;
    std::uint64_t serial = 0;  // the connection the parts so far went through
    std::size_t w = 0, r = 0;  // the next row: write and row of it
    std::map<std::pair<std::string, std::vector<std::string>>, ReplayShape> shapes;
    // Per shape and row: how often it was there before the replay met it, and how often met since.
    std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> seen;
    std::unordered_set<std::string> probed;  // the looked-up values (or whole tables) already counted
    std::map<std::string, std::uint64_t> replaced;  // a table's replaces so far: its counts start again after each
    Refusals refused;
    std::uint64_t work = 0;

    void start_over(std::uint64_t on) {
        serial = on;
        w = r = 0;
        shapes.clear();
        seen.clear();
        probed.clear();
        replaced.clear();
        refused = {};
    }
};

Replay::Replay(std::span<const Write> writes) : st_(std::make_unique<State>()) { st_->writes = writes; }
Replay::~Replay() = default;
const Refusals& Replay::refused() const { return st_->refused; }
std::uint64_t Replay::work() const { return st_->work; }
std::size_t Replay::done() const { return st_->w; }

bool Replay::step(Connection& conn, std::size_t first, const std::function<bool()>& give_up) {
    State& st = *st_;
    if (st.serial != conn.serial()) st.start_over(conn.serial());
    if (st.w < first) {
        st.w = first;
        st.r = 0;
    }
    std::size_t w = st.w, r = st.r;
    Refusals refused = st.refused;
    std::vector<std::pair<std::int64_t, std::int64_t>*> met;  // counts this part moved
    std::size_t asked = 0;
    const auto ask = [&] {
        if (give_up && (++asked & 63) == 0 && give_up()) throw ReplayGivenUp();
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                               std::chrono::duration<double>(REPLAY_PART_S));
    const auto over = [&](std::size_t rows) {
        return rows >= REPLAY_PART_ROWS || ((rows & 63) == 63 && std::chrono::steady_clock::now() >= until);
    };
    try {
        if (w < st.writes.size()) conn.transaction([&](Session& s) {
            sqlite3* db = s.database().getHandle();
            std::map<const ReplayShape*, PartStatements> part;
            std::size_t rows = 0;
            while (w < st.writes.size() && !over(rows)) {
                const Write& wr = st.writes[w];
                const std::size_t n_rows = std::max<std::size_t>(1, wr.rows.size());
                if (!wr.replace_col.empty()) {
                    ask();
                    if (!replace_allowed(wr)) {
                        tally(refused, refused.replaces, "a replace of " + wr.table + " by " + wr.replace_col, n_rows);
                    } else {
                        // Replacing a day's snapshot whole comes out the same however often it runs.
                        s.exec("SAVEPOINT pending_write");
                        try {
                            s.exec("DELETE FROM " + wr.table + " WHERE " + wr.replace_col + "=?", {wr.replace_val});
                            s.exec_many(insert_of(wr), wr.rows);
                            s.exec("RELEASE pending_write");
                        } catch (const std::exception& e) {
                            if (!refused_row(e) || !s.in_transaction()) throw;
                            s.exec("ROLLBACK TO pending_write");
                            s.exec("RELEASE pending_write");
                            tally(refused, refused.reasons, e.what(), n_rows);
                        }
                        ++st.replaced[wr.table];
                    }
                    rows += n_rows;
                    ++w;
                    r = 0;
                    continue;
                }
                auto sit = st.shapes.find({wr.table, wr.columns});
                if (sit == st.shapes.end())
                    sit = st.shapes.emplace(std::make_pair(wr.table, wr.columns), make_shape(s, wr, st.shapes.size())).first;
                const ReplayShape& sh = sit->second;
                if (!sh.refusal.empty()) {
                    const std::size_t n = wr.rows.size() - r;
                    tally(refused, refused.reasons, sh.refusal, n);
                    rows += std::max<std::size_t>(1, n);
                    ++w;
                    r = 0;
                    continue;
                }
                auto pit = part.find(&sh);
                if (pit == part.end()) {
                    s.exec(sh.canon_create);
                    PartStatements ps;
                    ps.canon = std::make_unique<Stmt>(db, sh.canon, st.work);
                    ps.probe = std::make_unique<Stmt>(db, sh.probe, st.work);
                    ps.insert = std::make_unique<Stmt>(db, sh.insert, st.work);
                    pit = part.emplace(&sh, std::move(ps)).first;
                }
                PartStatements& ps = pit->second;
                const std::string prefix = sh.prefix + std::to_string(st.replaced[wr.table]) + ':';
                for (; r < wr.rows.size() && !over(rows); ++r, ++rows) {
                    ask();
                    const Params& row = wr.rows[r];
                    ps.canon->bind(row);
                    if (!ps.canon->step()) throw SQLite::Exception("a row not returned", SQLITE_ERROR);
                    std::string key = prefix;
                    for (std::size_t i = 0; i < row.size(); ++i) key_part(key, ps.canon->column(static_cast<int>(i)));
                    auto it = st.seen.find(key);
                    if (it == st.seen.end()) {
                        // The first row met of its looked-up value: every stored row of that value
                        // counted once, in one look-up, before any of the replay's own go in.
                        std::string looked = prefix;
                        if (sh.lead >= 0) key_part(looked, ps.canon->column(sh.lead));
                        else looked += '*';
                        if (st.probed.insert(looked).second) {
                            try {
                                if (sh.lead >= 0) {
                                    ps.probe->bind({});
                                    ps.probe->bind(1, ps.canon->column(sh.lead));
                                }
                                std::unordered_map<std::string, std::int64_t> stored;
                                while (ps.probe->step()) {
                                    ask();
                                    std::string k = prefix;
                                    for (std::size_t i = 0; i < row.size(); ++i)
                                        key_part(k, ps.probe->column(static_cast<int>(i)));
                                    ++stored[k];
                                }
                                ps.probe->done();
                                for (auto& [k, n] : stored) st.seen[k].first += n;
                            } catch (...) {
                                ps.probe->done();
                                st.probed.erase(looked);
                                throw;
                            }
                        }
                        it = st.seen.try_emplace(key, 0, 0).first;
                    }
                    ps.canon->done();
                    ++it->second.second;
                    met.push_back(&it->second);
                    if (it->second.second <= it->second.first) continue;
                    ps.insert->bind(row);
                    try {
                        (void)ps.insert->step();
                        ps.insert->done();
                    } catch (const std::exception& e) {
                        // A refused row undoes its own statement alone; the transaction goes on.
                        if (!refused_row(e) || !s.in_transaction()) throw;
                        tally(refused, refused.reasons, e.what(), 1);
                    }
                }
                if (r < wr.rows.size()) break;
                ++w;
                r = 0;
            }
            for (const auto& [sh, ps] : part) s.exec("DELETE FROM " + sh->canon_name);
        });
        if (w >= st.writes.size()) conn.locked([](Session&) {});  // the file the rows went into is still the path's
    } catch (...) {
        for (auto* c : met) --c->second;
        throw;
    }
    st.w = w;
    st.r = r;
    st.refused = std::move(refused);
    return w >= st.writes.size();
}

Refusals apply_once(Connection& conn, std::span<const Write> writes, const std::function<bool()>& give_up) {
    Replay replay(writes);
    while (!replay.step(conn, 0, give_up)) {
    }
    return replay.refused();
}

std::size_t rows_in(std::span<const Write> writes) {
    std::size_t n = 0;
    for (const Write& w : writes) n += w.rows.size();
    return n;
}
}  // namespace tarsel_sqlite

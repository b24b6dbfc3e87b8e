// The replay of a pending file: its shapes (how each table's rows are compared and looked up), and
// a part's steps: a replace, the look-up of rows already there, the insert and its tally, the check
// before the pending file goes.
#include "ledgers/sqlite/replay.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/format.h"
#include "ledgers/sqlite/write_failures.h"

namespace tarsel_sqlite {

namespace {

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


// A table and column list as the connection finds them.
struct ReplayShape {
    std::string refusal;  // why its rows are refused; "" when they can be written
    std::string key_named;  // the table's integer key its columns name; "" for none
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
    // The rowid (its INTEGER PRIMARY KEY, or a name SQLite gives it) is the ledger's to set: a row
    // naming it could take the largest id and stop the table's own inserts for good.
    for (const std::string& c : w.columns) {
        const std::string lc = common::lower_ascii(c);
        const bool alias = (lc == "rowid" || lc == "oid" || lc == "_rowid_") && decl.count(lc) == 0;
        if ((pks == 1 && lc == key_col) || alias) {
            sh.key_named = w.table + "'s integer key " + c;
            return sh;
        }
    }
    {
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
    RoomCheck room;
    std::filesystem::path path;
    std::set<std::string> used_up;  // tables found to have used up their ids: their rows are kept aside
    std::uint64_t serial = 0;  // the connection the parts so far went through
    std::size_t w = 0, r = 0;  // the next row: write and row of it
    std::map<std::pair<std::string, std::vector<std::string>>, ReplayShape> shapes;
    // Per shape and row: how often it was there before the replay met it, and how often met since.
    std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> seen;
    std::unordered_set<std::string> probed;  // the looked-up values (or whole tables) already counted
    std::map<std::string, std::uint64_t> replaced;  // a table's replaces so far: its counts start again after each
    Refusals refused;
    std::uint64_t work = 0;
    // SQLite's data_version after the replay's last commit; another connection's commit since (a
    // restore through SQLite keeps the file's identity) sends the replay round again.
    std::optional<std::int64_t> version;
    bool moved = false;
    std::uint64_t passes = 0;

    void start_over(std::uint64_t on) {
        if (serial != 0) ++passes;
        serial = on;
        version.reset();
        moved = false;
        w = r = 0;
        shapes.clear();
        seen.clear();
        probed.clear();
        replaced.clear();
        used_up.clear();
        refused = {};
    }
};

namespace {

// One part of a replay inside its transaction: where it has got to and what it refused are its own
// until the commit, so a part that fails leaves the replay's state as it was.
class Part {
public:
    // met gathers the counts the part moves, for the caller to undo should the part fail.
    Part(Replay::State& st, Session& s, const std::function<bool()>& give_up,
         std::vector<std::pair<std::int64_t, std::int64_t>*>& met)
        : w(st.w), r(st.r), refused(st.refused), st_(st), s_(s), give_up_(give_up), met_(met),
          until_(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(REPLAY_PART_S))) {}
    void run() {
        while (w < st_.writes.size() && !over()) {
            const Write& wr = st_.writes[w];
            if (st_.used_up.count(wr.table) > 0) {
                keep_aside(wr);
                next_write(std::max<std::size_t>(1, wr.rows.size() - r));
                continue;
            }
            if (!wr.replace_col.empty()) {
                replace(wr);
                next_write(std::max<std::size_t>(1, wr.rows.size()));
                continue;
            }
            const ReplayShape& sh = shape_of(wr);
            if (!sh.refusal.empty() || !sh.key_named.empty()) {
                const std::size_t n = wr.rows.size() - r;
                if (sh.key_named.empty()) tally(refused, refused.reasons, sh.refusal, n);
                else tally(refused, refused.keys, sh.key_named, n);
                next_write(std::max<std::size_t>(1, n));
                continue;
            }
            PartStatements& ps = statements(sh);
            const std::string prefix = sh.prefix + std::to_string(st_.replaced[wr.table]) + ':';
            for (; r < wr.rows.size() && !over(); ++r, ++rows_) {
                ask();
                const Params& row = wr.rows[r];
                if (already_there(sh, ps, row, prefix)) continue;
                insert(wr, ps, row);
            }
            if (r < wr.rows.size()) break;
            next_write(0);
        }
        for (const auto& [sh, ps] : part_) s_.exec("DELETE FROM " + sh->canon_name);
    }

    std::size_t w, r;
    Refusals refused;

private:
    void ask() {
        if (give_up_ && (++asked_ & 63) == 0 && give_up_()) throw ReplayGivenUp();
    }
    bool over() const {
        return rows_ >= REPLAY_PART_ROWS || ((rows_ & 63) == 63 && std::chrono::steady_clock::now() >= until_);
    }
    void next_write(std::size_t rows) {
        rows_ += rows;
        ++w;
        r = 0;
    }

    // The write's rows from r on, kept for the pending file.
    void keep_aside(const Write& wr) {
        Write rest{wr.table, wr.columns, {}, wr.replace_col, wr.replace_val};
        rest.rows.assign(wr.rows.begin() + static_cast<std::ptrdiff_t>(std::min(r, wr.rows.size())), wr.rows.end());
        refused.used_up[wr.table] += std::max<std::size_t>(1, rest.rows.size());
        refused.kept.push_back(std::move(rest));
    }
    // SQLite's "full" ends the transaction: with room on the disk it is the table's ids.
    void full_or_ids(const std::exception& e, const std::string& table) {
        if (code_of(e) == SQLITE_FULL && st_.room && st_.room(st_.path)) throw IdsUsedUp(table);
    }

    // A replace in the one form the desks write: a day's snapshot replaced whole comes out the same
    // however often it runs. Any other form deletes nothing and is told by what it would replace.
    void replace(const Write& wr) {
        ask();
        const std::size_t n_rows = std::max<std::size_t>(1, wr.rows.size());
        if (!replace_allowed(wr)) {
            tally(refused, refused.replaces, "a replace of " + wr.table + " by " + wr.replace_col, n_rows);
            return;
        }
        s_.exec("SAVEPOINT pending_write");
        try {
            s_.exec("DELETE FROM " + wr.table + " WHERE " + wr.replace_col + "=?", {wr.replace_val});
            s_.exec_many(insert_of(wr), wr.rows);
            s_.exec("RELEASE pending_write");
        } catch (const std::exception& e) {
            full_or_ids(e, wr.table);
            if (!refused_row(e) || !s_.in_transaction()) throw;
            s_.exec("ROLLBACK TO pending_write");
            s_.exec("RELEASE pending_write");
            tally(refused, refused.reasons, e.what(), n_rows);
        }
        ++st_.replaced[wr.table];
    }

    const ReplayShape& shape_of(const Write& wr) {
        auto sit = st_.shapes.find({wr.table, wr.columns});
        if (sit == st_.shapes.end())
            sit = st_.shapes.emplace(std::make_pair(wr.table, wr.columns), make_shape(s_, wr, st_.shapes.size())).first;
        return sit->second;
    }

    PartStatements& statements(const ReplayShape& sh) {
        auto pit = part_.find(&sh);
        if (pit != part_.end()) return pit->second;
        sqlite3* db = s_.database().getHandle();
        s_.exec(sh.canon_create);
        PartStatements ps;
        ps.canon = std::make_unique<Stmt>(db, sh.canon, st_.work);
        ps.probe = std::make_unique<Stmt>(db, sh.probe, st_.work);
        ps.insert = std::make_unique<Stmt>(db, sh.insert, st_.work);
        return part_.emplace(&sh, std::move(ps)).first->second;
    }

    // Whether the row is in the table as often as the file has held it so far. The first row met of
    // its looked-up value counts every stored row of that value once, in one look-up, before any of
    // the replay's own go in.
    bool already_there(const ReplayShape& sh, PartStatements& ps, const Params& row, const std::string& prefix) {
        ps.canon->bind(row);
        if (!ps.canon->step()) throw SQLite::Exception("a row not returned", SQLITE_ERROR);
        std::string key = prefix;
        for (std::size_t i = 0; i < row.size(); ++i) key_part(key, ps.canon->column(static_cast<int>(i)));
        auto it = st_.seen.find(key);
        if (it == st_.seen.end()) {
            std::string looked = prefix;
            if (sh.lead >= 0) key_part(looked, ps.canon->column(sh.lead));
            else looked += '*';
            if (st_.probed.insert(looked).second) look_up(sh, ps, row.size(), prefix, looked);
            it = st_.seen.try_emplace(key, 0, 0).first;
        }
        ps.canon->done();
        ++it->second.second;
        met_.push_back(&it->second);
        return it->second.second <= it->second.first;
    }

    // The stored rows of the canon row's looked-up value (the whole table when none is looked up),
    // each counted under its key.
    void look_up(const ReplayShape& sh, PartStatements& ps, std::size_t width, const std::string& prefix,
                 const std::string& looked) {
        try {
            if (sh.lead >= 0) {
                ps.probe->bind({});
                ps.probe->bind(1, ps.canon->column(sh.lead));
            }
            std::unordered_map<std::string, std::int64_t> stored;
            while (ps.probe->step()) {
                ask();
                std::string k = prefix;
                for (std::size_t i = 0; i < width; ++i) key_part(k, ps.probe->column(static_cast<int>(i)));
                ++stored[k];
            }
            ps.probe->done();
            for (auto& [k, n] : stored) st_.seen[k].first += n;
        } catch (...) {
            ps.probe->done();
            st_.probed.erase(looked);
            throw;
        }
    }

    // A row the ledger refuses undoes its own statement alone and is tallied; the transaction goes on.
    void insert(const Write& wr, PartStatements& ps, const Params& row) {
        ps.insert->bind(row);
        try {
            (void)ps.insert->step();
            ps.insert->done();
        } catch (const std::exception& e) {
            full_or_ids(e, wr.table);
            if (!refused_row(e) || !s_.in_transaction()) throw;
            tally(refused, refused.reasons, e.what(), 1);
        }
    }

    Replay::State& st_;
    Session& s_;
    const std::function<bool()>& give_up_;
    std::vector<std::pair<std::int64_t, std::int64_t>*>& met_;
    std::chrono::steady_clock::time_point until_;
    std::map<const ReplayShape*, PartStatements> part_;
    std::size_t rows_ = 0, asked_ = 0;
};

std::int64_t data_version(Session& s) {
    const auto rows = s.query("PRAGMA data_version");
    const auto* v = rows.empty() ? nullptr : std::get_if<std::int64_t>(&rows.front().at(0));
    return v ? *v : -1;
}

// Whether another connection committed since the replay's last commit.
void note_version(Replay::State& st, Session& s) {
    if (st.version && data_version(s) != *st.version) st.moved = true;
}

// The check before the pending file goes, under the write lock so no commit slips in before
// `confirmed` has run: the file the rows went into is still the path's, and no other connection
// has committed since the replay's first part (it could have put back rows the replay had found or
// written). False: the replay goes round again.
bool confirm(Replay::State& st, Connection& conn, const std::function<void()>& confirmed) {
    bool whole = false;
    conn.transaction([&](Session& s) {
        note_version(st, s);
        whole = !st.moved;
        if (whole && confirmed) confirmed();
    });
    return whole;
}

}  // namespace

bool disk_has_room(const std::filesystem::path& ledger) {
    std::error_code ec;
    const auto dir = ledger.has_parent_path() ? ledger.parent_path() : std::filesystem::path(".");
    const auto space = std::filesystem::space(dir, ec);
    return !ec && space.available >= DISK_ROOM_BYTES;
}

Replay::Replay(std::span<const Write> writes, RoomCheck room) : st_(std::make_unique<State>()) {
    st_->writes = writes;
    st_->room = room ? std::move(room) : RoomCheck(disk_has_room);
}
Replay::~Replay() = default;
const Refusals& Replay::refused() const { return st_->refused; }
std::uint64_t Replay::work() const { return st_->work; }
std::size_t Replay::done() const { return st_->w; }

std::uint64_t Replay::passes() const { return st_->passes; }

bool Replay::step(Connection& conn, std::size_t first, const std::function<bool()>& give_up,
                  const std::function<void()>& confirmed) {
    State& st = *st_;
    if (st.serial != conn.serial()) st.start_over(conn.serial());
    if (st.w < first) {
        st.w = first;
        st.r = 0;
    }
    std::size_t w = st.w, r = st.r;
    Refusals refused = st.refused;
    std::vector<std::pair<std::int64_t, std::int64_t>*> met;
    std::optional<std::int64_t> version = st.version;
    st.path = conn.path();
    try {
        if (w < st.writes.size()) conn.transaction([&](Session& s) {
            note_version(st, s);
            Part part(st, s, give_up, met);
            part.run();
            w = part.w;
            r = part.r;
            refused = std::move(part.refused);
            // Read under the write lock, before the commit: the replay's own commit moves nothing.
            version = data_version(s);
        });
    } catch (const IdsUsedUp& e) {
        // Nothing of the part went in: it goes again with the table's rows kept aside.
        for (auto* c : met) --c->second;
        st.used_up.insert(e.table());
        return false;
    } catch (...) {
        for (auto* c : met) --c->second;
        throw;
    }
    st.w = w;
    st.r = r;
    st.refused = std::move(refused);
    st.version = version;
    if (w < st.writes.size()) return false;
    if (confirm(st, conn, confirmed)) return true;
    st.start_over(conn.serial());
    st.w = first;
    return false;
}

Refusals apply_once(Connection& conn, std::span<const Write> writes, const std::function<bool()>& give_up) {
    Replay replay(writes);
    while (!replay.step(conn, 0, give_up)) {
    }
    return replay.refused();
}

}  // namespace tarsel_sqlite

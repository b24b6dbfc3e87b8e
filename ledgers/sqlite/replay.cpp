// The replay of a pending file: its shapes (how each table's rows are compared and looked up), and
// a part's steps: a replace, the look-up of rows already there, the insert and its tally, the check
// before the pending file goes.
#include "ledgers/sqlite/replay.h"

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <optional>
#include <set>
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
    // The value of another statement's column, as it is.
    void bind_column(int at, const Stmt& from, int i) {
        if (const int rc = sqlite3_bind_value(st_, at, sqlite3_column_value(from.st_, i)); rc != SQLITE_OK)
            throw SQLite::Exception(db_, rc);
    }
    void done() { sqlite3_reset(st_); }
    std::int64_t integer(int i) const { return sqlite3_column_int64(st_, i); }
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

// Resets a statement however its scope is left.
class Done {
public:
    explicit Done(Stmt& s) : s_(s) {}
    ~Done() { s_.done(); }
    Done(const Done&) = delete;
    Done& operator=(const Done&) = delete;

private:
    Stmt& s_;
};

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
    std::size_t width = 0;
    std::string probe, insert;
    // The rows met so far and the stored rows counted, one row each with how often it was there
    // before the replay met it and how often the file has held it since: a temporary table, so
    // the replay's memory stays a part's worth however many rows the file holds. Its columns have
    // the affinities of the table's, so a file's row is stored and compared ("IS") in the form the
    // table stores it in.
    std::string seen_name, seen_create, seen_index, seen_find, seen_any, seen_add, seen_pre, seen_met;
};

// A temporary table of the columns' affinities gives each row the form its columns store it in, so
// a stored row and the file's row compare as "column IS ?" compares them. Its name, quoted, is none
// a pending file can name.
ReplayShape make_shape(Session& s, const Write& w, const std::string& n) {
    ReplayShape sh;
    sh.width = w.columns.size();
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
    sh.insert = "INSERT INTO " + w.table + " (" + cols + ") VALUES (" + marks + ")";
    const std::string seen = "\"replay seen " + n + "\"";
    sh.seen_name = "temp." + seen;
    std::string cs, match, ix = sh.lead >= 0 ? "c" + std::to_string(sh.lead) : std::string();
    for (std::size_t i = 0; i < w.columns.size(); ++i) {
        const std::string c = "c" + std::to_string(i);
        const auto d = decl.find(common::lower_ascii(w.columns[i]));
        cs += c + " " + affinity_of(d == decl.end() ? "" : d->second) + ", ";
        match += (i ? " AND " : "") + c + " IS ?" + std::to_string(i + 1);
        if (static_cast<int>(i) != sh.lead) ix += (ix.empty() ? "" : ", ") + c;
    }
    sh.seen_create = "CREATE TEMP TABLE IF NOT EXISTS " + seen + " (" + cs + "pre INTEGER, met INTEGER)";
    sh.seen_index = "CREATE INDEX IF NOT EXISTS temp.\"replay seen ix " + n + "\" ON " + seen + " (" + ix + ")";
    sh.seen_find = "SELECT rowid, pre, met FROM " + sh.seen_name + " WHERE " + match;
    sh.seen_any = "SELECT 1 FROM " + sh.seen_name +
                  (sh.lead >= 0 ? " WHERE c" + std::to_string(sh.lead) + " IS ?" : std::string()) + " LIMIT 1";
    sh.seen_add = "INSERT INTO " + sh.seen_name + " VALUES (" + marks + ", ?, 0)";
    sh.seen_pre = "UPDATE " + sh.seen_name + " SET pre = pre + 1 WHERE rowid = ?";
    sh.seen_met = "UPDATE " + sh.seen_name + " SET met = met + 1 WHERE rowid = ?";
    return sh;
}

void tally(Refusals& r, std::map<std::string, std::size_t>& causes, const std::string& why, std::size_t n) {
    r.count += n;
    if (causes.size() < MAX_REFUSAL_REASONS || causes.count(why) > 0) causes[why] += n;
}

// A part's statements for one shape.
struct PartStatements {
    std::unique_ptr<Stmt> probe, insert, find, any, add, pre, met;
};

// Each replay's round names its temporary tables apart from every other's on the connection.
std::atomic<std::uint64_t> rounds{0};

}  // namespace


struct Replay::State {
    std::span<const Write> writes;
    RoomCheck room;
    std::filesystem::path path;
    std::set<std::string> used_up;  // tables found to have used up their ids: their rows are kept aside
    std::uint64_t serial = 0;  // the connection the parts so far went through
    std::size_t w = 0, r = 0;  // the next row: write and row of it
    std::map<std::pair<std::string, std::vector<std::string>>, ReplayShape> shapes;
    std::uint64_t round = 0;  // names this round's temporary tables
    // Temporary tables of rounds given up, on the connection of stale_serial: dropped by the next part.
    std::vector<std::string> stale;
    std::uint64_t stale_serial = 0;
    Refusals refused;
    std::uint64_t work = 0;
    // SQLite's data_version after the replay's last commit; another connection's commit since (a
    // restore through SQLite keeps the file's identity) sends the replay round again.
    std::optional<std::int64_t> version;
    bool moved = false;
    std::uint64_t passes = 0;

    void start_over(std::uint64_t on) {
        if (serial != 0) ++passes;
        if (serial != stale_serial) stale.clear();  // that connection's tables are its own
        stale_serial = serial;
        for (const auto& [k, sh] : shapes) stale.push_back(sh.seen_name);
        if (on != stale_serial) stale.clear();
        serial = on;
        round = ++rounds;
        version.reset();
        moved = false;
        w = r = 0;
        shapes.clear();
        used_up.clear();
        refused = {};
    }
    // The round's temporary tables, once it is over.
    std::vector<std::string> tables() const {
        std::vector<std::string> out;
        for (const auto& [k, sh] : shapes) out.push_back(sh.seen_name);
        return out;
    }
};

namespace {

// One part of a replay inside its transaction: where it has got to and what it refused are its own
// until the commit, so a part that fails leaves the replay's state as it was.
class Part {
public:
    // The counts it moves are in temporary tables: a part that fails takes its moves back with it.
    Part(Replay::State& st, Session& s, const std::function<bool()>& give_up)
        : w(st.w), r(st.r), refused(st.refused), st_(st), s_(s), give_up_(give_up),
          until_(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                         std::chrono::duration<double>(REPLAY_PART_S))) {}
    void run() {
        if (!st_.stale.empty() && st_.stale_serial == st_.serial)
            for (const std::string& t : st_.stale) s_.exec("DROP TABLE IF EXISTS " + t);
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
            for (; r < wr.rows.size() && !over(); ++r, ++rows_) {
                ask();
                const Params& row = wr.rows[r];
                if (already_there(sh, ps, row)) continue;
                insert(wr, ps, row);
            }
            if (r < wr.rows.size()) break;
            next_write(0);
        }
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
        throw_if_ids_used_up(e, table, st_.path, st_.room);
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
        // The table's counts start again after each replace.
        for (auto& [k, sh] : st_.shapes)
            if (k.first == wr.table && sh.refusal.empty() && sh.key_named.empty()) {
                s_.exec(sh.seen_create);
                s_.exec("DELETE FROM " + sh.seen_name);
            }
    }

    const ReplayShape& shape_of(const Write& wr) {
        auto sit = st_.shapes.find({wr.table, wr.columns});
        if (sit == st_.shapes.end())
            sit = st_.shapes.emplace(std::make_pair(wr.table, wr.columns), make_shape(s_, wr, std::to_string(st_.round) + "." + std::to_string(st_.shapes.size()))).first;
        return sit->second;
    }

    PartStatements& statements(const ReplayShape& sh) {
        auto pit = part_.find(&sh);
        if (pit != part_.end()) return pit->second;
        sqlite3* db = s_.database().getHandle();
        s_.exec(sh.seen_create);
        s_.exec(sh.seen_index);
        PartStatements ps;
        ps.probe = std::make_unique<Stmt>(db, sh.probe, st_.work);
        ps.insert = std::make_unique<Stmt>(db, sh.insert, st_.work);
        ps.find = std::make_unique<Stmt>(db, sh.seen_find, st_.work);
        ps.any = std::make_unique<Stmt>(db, sh.seen_any, st_.work);
        ps.add = std::make_unique<Stmt>(db, sh.seen_add, st_.work);
        ps.pre = std::make_unique<Stmt>(db, sh.seen_pre, st_.work);
        ps.met = std::make_unique<Stmt>(db, sh.seen_met, st_.work);
        return part_.emplace(&sh, std::move(ps)).first->second;
    }

    // Whether the row is in the table as often as the file has held it so far. The first row met of
    // its looked-up value counts every stored row of that value once, in one look-up, before any of
    // the replay's own go in: a value is counted once some row of it is in the seen table.
    bool already_there(const ReplayShape& sh, PartStatements& ps, const Params& row) {
        ps.find->bind(row);
        auto found = found_in(*ps.find);
        if (!found) {
            ps.any->bind({});
            if (sh.lead >= 0) ps.any->bind(1, row[static_cast<std::size_t>(sh.lead)]);
            const bool counted = ps.any->step();
            ps.any->done();
            if (!counted) look_up(sh, ps, row);
            ps.find->bind(row);
            found = found_in(*ps.find);
            if (!found) {
                ps.add->bind(row);
                found = add(ps, sh.width, 0);
            }
        }
        count_on(*ps.met, found->id);
        return found->met + 1 <= found->pre;
    }

    struct Seen {
        std::int64_t id, pre, met;
    };
    // The seen row of the values bound to find.
    static std::optional<Seen> found_in(Stmt& find) {
        std::optional<Seen> out;
        if (find.step()) out = Seen{find.integer(0), find.integer(1), find.integer(2)};
        find.done();
        return out;
    }
    // One more on the seen row's count that the statement moves.
    static void count_on(Stmt& count, std::int64_t id) {
        count.bind({});
        count.bind(1, Value(id));
        (void)count.step();
        count.done();
    }
    // A seen row of the values bound to add's first width marks.
    Seen add(PartStatements& ps, std::size_t width, std::int64_t pre) {
        ps.add->bind(static_cast<int>(width) + 1, Value(pre));
        (void)ps.add->step();
        ps.add->done();
        return Seen{sqlite3_last_insert_rowid(s_.database().getHandle()), pre, 0};
    }

    // The stored rows of the row's looked-up value (the whole table when none is looked up), each
    // counted on its seen row.
    void look_up(const ReplayShape& sh, PartStatements& ps, const Params& row) {
        ps.probe->bind({});
        if (sh.lead >= 0) ps.probe->bind(1, row[static_cast<std::size_t>(sh.lead)]);
        Done probe_done(*ps.probe);
        while (ps.probe->step()) {
            ask();
            ps.find->bind({});
            for (std::size_t i = 0; i < sh.width; ++i) ps.find->bind_column(static_cast<int>(i) + 1, *ps.probe, static_cast<int>(i));
            if (const auto had = found_in(*ps.find)) {
                count_on(*ps.pre, had->id);
            } else {
                ps.add->bind({});
                for (std::size_t i = 0; i < sh.width; ++i) ps.add->bind_column(static_cast<int>(i) + 1, *ps.probe, static_cast<int>(i));
                (void)add(ps, sh.width, 1);
            }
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

// A round's temporary tables, once it is over: what they hold goes with them.
void drop_tables(Connection& conn, const std::vector<std::string>& tables) {
    try {
        conn.locked([&](Session& s) {
            for (const std::string& t : tables) s.exec("DROP TABLE IF EXISTS " + t);
        });
    } catch (...) {
        // Left on the connection, gone when it closes.
    }
}

}  // namespace

bool disk_has_room(const std::filesystem::path& ledger) {
    std::error_code ec;
    const auto dir = ledger.has_parent_path() ? ledger.parent_path() : std::filesystem::path(".");
    const auto space = std::filesystem::space(dir, ec);
    return !ec && space.available >= DISK_ROOM_BYTES;
}

void throw_if_ids_used_up(const std::exception& e, const std::string& table, const std::filesystem::path& ledger,
                          const RoomCheck& room) {
    if (code_of(e) == SQLITE_FULL && (room ? room(ledger) : disk_has_room(ledger))) throw IdsUsedUp(table);
}

Replay::Replay(std::span<const Write> writes, RoomCheck room) : st_(std::make_unique<State>()) {
    st_->writes = writes;
    st_->room = std::move(room);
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
    std::optional<std::int64_t> version = st.version;
    const bool ran = w < st.writes.size();
    st.path = conn.path();
    try {
        if (ran) conn.transaction([&](Session& s) {
            note_version(st, s);
            Part part(st, s, give_up);
            part.run();
            w = part.w;
            r = part.r;
            refused = std::move(part.refused);
            // Read under the write lock, before the commit: the replay's own commit moves nothing.
            version = data_version(s);
        });
    } catch (const IdsUsedUp& e) {
        // Nothing of the part went in: it goes again with the table's rows kept aside.
        st.used_up.insert(e.table());
        return false;
    }
    if (ran && st.stale_serial == st.serial) st.stale.clear();  // dropped by the part just committed
    st.w = w;
    st.r = r;
    st.refused = std::move(refused);
    st.version = version;
    if (w < st.writes.size()) return false;
    if (confirm(st, conn, confirmed)) {
        drop_tables(conn, st.tables());
        return true;
    }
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

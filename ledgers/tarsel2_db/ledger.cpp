/*
 * Defines the ledger's tables and turns minute rows, flow events and opening snapshots into writes
 * on them. The column list drives the schema, the upgrade and the minute row alike, so the three
 * agree on names and order. The row builders touch no database: T2DB applies their result at once,
 * while a queued writer can hold it for later. The write_ methods let failures through and the
 * noexcept ones wrap them. Reads go the other way, from stored values back to typed keys, and
 * refuse a snapshot with a cell of the wrong kind.
 */
#include <algorithm>
#include <stdexcept>

#include "ledgers/tarsel2_db/tarsel2_db.h"
#include "registry/tarsel_instruments.h"

namespace tarsel2_db {

namespace {

using tarsel_sqlite::ColumnDef;
using tarsel_sqlite::Params;
using tarsel_sqlite::TableColumns;

constexpr std::array<ColumnDef, LOG_COLS.size()> log_defs() {
    std::array<ColumnDef, LOG_COLS.size()> out{};
    for (std::size_t i = 0; i < LOG_COLS.size(); ++i) {
        // A name missing from TEXT_COLS becomes REAL, so a new text column has to be entered in
        // both lists.
        const bool text = std::find(TEXT_COLS.begin(), TEXT_COLS.end(), LOG_COLS[i]) != TEXT_COLS.end();
        out[i] = {LOG_COLS[i], text ? "TEXT" : "REAL"};
    }
    return out;
}
constexpr auto LOG_DEFS = log_defs();
// The same definitions build the CREATE TABLE text, so a column added to LOG_COLS reaches a new
// file through the schema and an existing one through the upgrade.
constexpr TableColumns UPGRADES[] = {{"flow_desk_log", LOG_DEFS}};

template <class T>
Value opt(const std::optional<T>& v) {
    return v ? Value(*v) : Value();
}

// A stored value the snapshot key or value needs; anything else fails the whole load. A stored
// infinity is still a number and loads as one.
double real_of(const Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    // An integer strike of 450 becomes 450.0 and so meets the same map key as a REAL 450.
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    throw std::runtime_error("open_iv holds a non-numeric strike or iv");
}
// The reference points into v, so the row must outlive its use; read_open_iv copies it into the
// key while the row is still held.
const std::string& text_of(const Value& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    throw std::runtime_error("open_iv holds a non-text expiry or side");
}

}  // namespace

// An unknown name also gives "REAL"; is_log_col is the test for membership.
std::string_view col_type(std::string_view name) {
    return std::find(TEXT_COLS.begin(), TEXT_COLS.end(), name) != TEXT_COLS.end() ? "TEXT" : "REAL";
}

bool is_log_col(std::string_view name) {
    return std::find(LOG_COLS.begin(), LOG_COLS.end(), name) != LOG_COLS.end();
}

const std::string& SCHEMA() {
    static const std::string script = [] {
        std::string s = "CREATE TABLE IF NOT EXISTS flow_desk_log (\n  id INTEGER PRIMARY KEY AUTOINCREMENT,\n";
        for (std::size_t i = 0; i < LOG_DEFS.size(); ++i) {
            s.append("  ").append(LOG_DEFS[i].name).append(" ").append(LOG_DEFS[i].type);
            // SQL allows no comma after the last column: of 56, index 55 ends with a bare newline.
            s.append(i + 1 < LOG_DEFS.size() ? ",\n" : "\n");
        }
        s += ");\n"
             "CREATE TABLE IF NOT EXISTS flow_events (\n"
             "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
             "  ts TEXT, kind TEXT, side INTEGER, px REAL, size REAL,\n"
             "  halflife_s REAL, outcome TEXT, details TEXT\n"
             ");\n"
             "CREATE TABLE IF NOT EXISTS open_iv (\n"
             "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
             "  day TEXT, exp TEXT, k REAL, cp TEXT, iv REAL\n"
             ");\n"
             "CREATE INDEX IF NOT EXISTS ix_fdl_ts ON flow_desk_log(ts);\n"
             "CREATE INDEX IF NOT EXISTS ix_fev_ts ON flow_events(ts);\n"
             "CREATE INDEX IF NOT EXISTS ix_oiv_day ON open_iv(day);\n";
        return s;
    }();
    return script;
}

const std::filesystem::path& DB_PATH() {
    // If DATA_DIR throws, the static stays uninitialized and the next call tries again.
    static const std::filesystem::path p = tarsel_instruments::DATA_DIR() / std::string(DB_FILE);
    return p;
}

std::string _now(const common::Clock& clock) { return common::local_stamp(clock); }

T2DB::T2DB(std::filesystem::path path_in, Options options)
    : Ledger(std::move(path_in), options, SCHEMA(), UPGRADES) {}

void rehearse_open(const std::filesystem::path& path, int busy_timeout_ms) {
    tarsel_sqlite::Connection conn(path, tarsel_sqlite::Access::read_write, busy_timeout_ms);
    // Must be given the same script and upgrades as the T2DB constructor, or the rehearsal would
    // say nothing about a real open.
    tarsel_sqlite::rehearse_upgrade(conn, SCHEMA(), UPGRADES);
}

tarsel_sqlite::Write minute_row(const Record& d, const std::string& ts_if_missing) {
    tarsel_sqlite::Write w;
    w.table = "flow_desk_log";
    w.columns.assign(LOG_COLS.begin(), LOG_COLS.end());
    Params params;
    params.reserve(LOG_COLS.size());
    // Values are pushed in LOG_COLS order, the order of w.columns, because they are bound by
    // position. Keys of d outside the list are never looked up.
    for (const auto col : LOG_COLS) {
        const auto it = d.find(col);
        if (it != d.end()) {
            params.push_back(it->second);
        } else {
            // The fallback stamp applies only when d has no "ts" key; a "ts" present with a null
            // value is passed on as null.
            params.emplace_back(col == "ts" ? Value(ts_if_missing) : Value());
        }
    }
    w.rows.push_back(std::move(params));
    return w;
}

tarsel_sqlite::Write ev_row(const std::string& ts, const FlowEvent& e) {
    tarsel_sqlite::Write w;
    w.table = "flow_events";
    w.columns = {"ts", "kind", "side", "px", "size", "halflife_s", "outcome", "details"};
    // Order must match w.columns. An unset optional becomes NULL, which keeps "not measured" apart
    // from 0.
    w.rows.push_back({Value(ts), Value(e.kind), opt(e.side), opt(e.px), opt(e.size), opt(e.halflife_s),
                      opt(e.outcome), opt(e.details)});
    return w;
}

tarsel_sqlite::Write open_iv_write(const std::string& day, const std::vector<OpenIvRow>& rows) {
    tarsel_sqlite::Write w;
    w.table = "open_iv";
    w.columns = {"day", "exp", "k", "cp", "iv"};
    w.rows.reserve(rows.size());
    for (const auto& r : rows) w.rows.push_back({Value(day), Value(r.exp), Value(r.k), Value(r.cp), Value(r.iv)});
    // This makes apply delete the day's rows before inserting, in one transaction. With empty rows
    // the delete still runs and the day ends up with no snapshot.
    w.replace_col = "day";
    w.replace_val = Value(day);
    return w;
}

void T2DB::write_minute(const Record& d, const std::string& ts_if_missing) {
    tarsel_sqlite::apply(conn, minute_row(d, ts_if_missing));
}

void T2DB::write_ev(const std::string& ts, const FlowEvent& e) { tarsel_sqlite::apply(conn, ev_row(ts, e)); }

void T2DB::write_open_iv(const std::string& day, const std::vector<OpenIvRow>& rows) {
    tarsel_sqlite::apply(conn, open_iv_write(day, rows));
}

void T2DB::log_minute(const Record& d) noexcept {
    try {
        // now() is inside the try as well, since an exception leaving a noexcept method ends the
        // program. A row that fails here is dropped; this path has no queue to retry from.
        write_minute(d, now());
    } catch (...) {
    }
}

void T2DB::log_ev(const FlowEvent& e) noexcept {
    try {
        write_ev(now(), e);
    } catch (...) {
    }
}

void T2DB::save_open_iv(const std::string& day, const std::vector<OpenIvRow>& rows) noexcept {
    try {
        write_open_iv(day, rows);
    } catch (...) {
        // The transaction was rolled back: the day keeps the snapshot it had.
    }
}

std::optional<OpenIvMap> read_open_iv(tarsel_sqlite::Connection& conn, const std::string& day) noexcept {
    try {
        // In id order, so a later row of a repeated key overwrites the earlier one.
        const auto rows = conn.query("SELECT exp,k,cp,iv FROM open_iv WHERE day=? ORDER BY id", {Value(day)});
        OpenIvMap out;
        // One cell of the wrong kind throws here and discards the entries already built, so the
        // caller gets the whole snapshot or nullopt, not a part.
        for (const auto& r : rows) out[OpenIvKey{text_of(r[0]), real_of(r[1]), text_of(r[2])}] = real_of(r[3]);
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<OpenIvMap> T2DB::try_load_open_iv(const std::string& day) noexcept { return read_open_iv(conn, day); }

// An empty map here can mean no snapshot or a failed read; a caller that must tell them apart uses
// try_load_open_iv.
OpenIvMap T2DB::load_open_iv(const std::string& day) noexcept {
    auto m = try_load_open_iv(day);
    return m ? std::move(*m) : OpenIvMap{};
}

std::vector<Value> T2DB::recent(std::string_view col, std::int64_t n) noexcept {
    // The name becomes part of the statement text, so only a LOG_COLS name gets that far.
    if (!is_log_col(col)) return {};
    try {
        const std::string c(col);
        // Nulls are filtered before the limit, so n = 5 gives the last five real values even if
        // the newest minutes lack one. Newest means highest id, not latest ts.
        const auto rows = conn.query(
            "SELECT " + c + " FROM flow_desk_log WHERE " + c + " IS NOT NULL ORDER BY id DESC LIMIT ?", {Value(n)});
        std::vector<Value> out;
        out.reserve(rows.size());
        for (const auto& r : rows) out.push_back(r[0]);
        return out;
    } catch (...) {
        return {};
    }
}

}  // namespace tarsel2_db

/*
 * Defines the lab database's tables and the columns older files may lack, and hands both to the
 * base ledger. Opening a GexStore checks the file, runs the schema, then adds what is missing, so
 * a store that constructs has passed all three; a failed check or schema step throws from the
 * constructor.
 */
#include "ledgers/gex_store/gex_store.h"

#include "registry/tarsel_instruments.h"

namespace gex_store {

using tarsel_sqlite::ColumnDef;
using tarsel_sqlite::TableColumns;

// Runs at every open, so each statement carries IF NOT EXISTS. That also leaves an existing
// table's columns as they are: a column added only here reaches new files but not old ones, which
// get it through UPGRADES.
const std::string_view SCHEMA = R"sql(
CREATE TABLE IF NOT EXISTS trades (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  time TEXT, setup TEXT, dir TEXT, contracts INTEGER, entry REAL, exit REAL, reason TEXT,
  pts REAL, pnl REAL, balance REAL, hold_min REAL, regime TEXT, win INTEGER, ext_vwap REAL,
  dist_cw REAL, dist_pw REAL, dist_hvl REAL, mfe REAL, mae REAL, hour INTEGER, dow INTEGER,
  p_win REAL, trend REAL, logged_at TEXT
);
CREATE TABLE IF NOT EXISTS signals (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts TEXT, setup TEXT, dir TEXT, price REAL, ext_vwap REAL, regime TEXT, p_win REAL, action TEXT
);
CREATE TABLE IF NOT EXISTS events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts TEXT, kind TEXT, msg TEXT
);
CREATE TABLE IF NOT EXISTS account_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts TEXT, balance REAL, peak REAL, dd_floor REAL, total_profit REAL, day TEXT, day_pnl REAL,
  passed INTEGER, blown INTEGER, n_trades INTEGER
);
CREATE TABLE IF NOT EXISTS ml_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts TEXT, n_train INTEGER, active INTEGER, skill REAL, gated INTEGER
);
CREATE TABLE IF NOT EXISTS gex_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts TEXT, price REAL, regime TEXT, total_gex REAL, call_wall REAL, put_wall REAL, flip REAL, hvl REAL
);
CREATE TABLE IF NOT EXISTS bars_1m (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts TEXT, o REAL, h REAL, l REAL, c REAL
);
CREATE TABLE IF NOT EXISTS state_minutes (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  ts TEXT, px REAL, vwap REAL, ext_vwap REAL, trend REAL, drift60 REAL, regime TEXT, mode TEXT,
  iv REAL, em REAL, vrp REAL, skew REAL, term REAL, flow_lean REAL, cvd REAL, bf REAL, obi REAL,
  ice_bid REAL, ice_bid_n INTEGER, ice_ask REAL, ice_ask_n INTEGER,
  pool_b_px REAL, pool_b_sz REAL, pool_a_px REAL, pool_a_sz REAL,
  book_b INTEGER, book_a INTEGER, tape_bignet INTEGER,
  tape_ratez REAL, gex_tilt REAL, dist_cw REAL, dist_pw REAL, dist_hvl REAL, es_px REAL,
  cal TEXT, oi_reg TEXT, news TEXT, feed_age REAL
);
CREATE INDEX IF NOT EXISTS ix_gex_log_ts ON gex_log(ts, total_gex);
CREATE INDEX IF NOT EXISTS ix_bars_1m_ts ON bars_1m(ts);
CREATE INDEX IF NOT EXISTS ix_state_minutes_ts ON state_minutes(ts);
)sql";

namespace {

constexpr ColumnDef TRADES_ADDED[] = {{"trend", "REAL"}};
// SCHEMA's signals table lacks these two, so a new file gets them by ALTER TABLE as well.
// log_signal names both in its INSERT; without them its rows would be dropped silently.
constexpr ColumnDef SIGNALS_ADDED[] = {{"stop_px", "REAL"}, {"tgt_px", "REAL"}};

// Takes the tail of STATE_COLS from index STATE_CREATED on, each as REAL. The array's size follows
// from the same two constants, so a REAL column appended to STATE_COLS is picked up with no edit
// here.
constexpr std::array<ColumnDef, STATE_COLS.size() - STATE_CREATED> state_added() {
    std::array<ColumnDef, STATE_COLS.size() - STATE_CREATED> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = {STATE_COLS[STATE_CREATED + i], "REAL"};
    return out;
}
constexpr auto STATE_ADDED = state_added();

constexpr TableColumns UPGRADES[] = {
    {"trades", TRADES_ADDED}, {"signals", SIGNALS_ADDED}, {"state_minutes", STATE_ADDED}};

}  // namespace

// Built on the first call and kept, so the reference stays valid and a later change of the data
// directory is not seen.
const std::filesystem::path& DB_PATH() {
    static const std::filesystem::path p = tarsel_instruments::DATA_DIR() / std::string(DB_FILE);
    return p;
}

std::string _now(const common::Clock& clock) { return common::local_stamp(clock); }

GexStore::GexStore(std::filesystem::path path_in, Options options)
    : Ledger(std::move(path_in), options, SCHEMA, UPGRADES) {}

}  // namespace gex_store

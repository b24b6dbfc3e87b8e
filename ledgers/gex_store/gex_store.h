#pragma once
// Desk 1's lab database gex_lab.db: what desk 1 saw live (gamma snapshots, one-minute bars,
// per-minute sensor frames) plus trade, signal, event, account and meta-labeler tables.
// Desk 1 is the only writer and reads it back through the readers below; other modules read the
// file by path through tarsel_sqlite::open_read_only. Table and column names are a contract with those readers.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "ledgers/sqlite/tarsel_sqlite.h"
#include "registry/data_files.h"

namespace gex_store {

using tarsel_sqlite::Record;
using tarsel_sqlite::Value;

inline constexpr std::string_view DB_FILE = data_files::GEX_LAB_DB;
// The market's lab database: the registry's DATA_DIR joined with "gex_lab.db", fixed at first
// use. Throws the registry's error when the registry cannot load.
const std::filesystem::path& DB_PATH();

// Tables in creation order.
inline constexpr std::array<std::string_view, 8> TABLES = {
    "trades", "signals", "events", "account_log", "ml_log", "gex_log", "bars_1m", "state_minutes"};

// The 59 value columns of state_minutes in table order (38 created, then 21 added).
inline constexpr std::array<std::string_view, 59> STATE_COLS = {
    "ts", "px", "vwap", "ext_vwap", "trend", "drift60", "regime", "mode", "iv", "em", "vrp", "skew",
    "term", "flow_lean", "cvd", "bf", "obi", "ice_bid", "ice_bid_n", "ice_ask", "ice_ask_n",
    "pool_b_px", "pool_b_sz", "pool_a_px", "pool_a_sz", "book_b", "book_a", "tape_bignet",
    "tape_ratez", "gex_tilt", "dist_cw", "dist_pw", "dist_hvl", "es_px", "cal", "oi_reg", "news",
    "feed_age", "near_cw", "near_pw", "risk_tone", "semis_chg", "semis_div", "vix_lvl", "dxy_chg",
    "rates_chg", "gamma_intensity", "pin_strength", "gravity", "rvol", "rvol_z", "vix_term",
    "crude_chg", "gold_chg", "btc_chg", "hyg_chg", "copper_chg", "depth_topn", "nq_beta"};
inline constexpr std::size_t STATE_CREATED = 38;

// The trade keys stored under their own names (the first 21 columns of trades).
inline constexpr std::array<std::string_view, 21> TRADE_COLS = {
    "time", "setup", "dir", "contracts", "entry", "exit", "reason", "pts", "pnl", "balance",
    "hold_min", "regime", "win", "ext_vwap", "dist_cw", "dist_pw", "dist_hvl", "mfe", "mae",
    "hour", "dow"};

// Dollars an evaluation account starts with; total_profit is measured from it.
inline constexpr double ACCOUNT_START = 50000.0;

// The creation script: eight CREATE TABLE IF NOT EXISTS statements in TABLES order, then the
// indexes on ts of gex_log, bars_1m and state_minutes that the readers' time ranges use (gex_log's
// also holds total_gex, so 30 days of totals read from the index alone).
extern const std::string_view SCHEMA;

// Machine-local time of the clock as "%Y-%m-%dT%H:%M:%S" (19 characters).
std::string _now(const common::Clock& clock = common::system_clock());

// The gamma levels of one refresh as log_gex stores them; a missing level is NULL.
struct LevelsRow {
    std::optional<std::string> regime{};
    std::optional<double> total{};
    std::optional<double> call_wall{};
    std::optional<double> put_wall{};
    std::optional<double> flip{};
    std::optional<double> hvl{};
};

// An evaluation account's state (all fields present).
struct LabAccount {
    double balance = 0.0;
    double peak = 0.0;
    double dd_floor = 0.0;
    std::map<std::string, double> day_pnl{};  // local date "%Y-%m-%d" -> that day's dollars
    bool passed = false;
    bool blown = false;
};

struct MetaLabelerStatus {
    std::int64_t n_train = 0;
    bool active = false;
    std::optional<double> skill{};
    std::int64_t gated = 0;
};

// Where desk 1 hands its rows: the store itself (written at once) or the store's writer thread
// (queued). Neither throws for a database failure.
class LabWriter {
public:
    virtual ~LabWriter() = default;
    virtual void log_gex(double price, const LevelsRow& lv) noexcept = 0;
    virtual void log_state(const Record& d) noexcept = 0;
    virtual void log_bar(const std::string& ts, double o, double h, double l, double c) noexcept = 0;
    // Waits up to timeout_s until every row handed over is written or given up; true when none
    // is left waiting.
    virtual bool flush(double /*timeout_s*/) { return true; }
    // The trouble in force, for the desk's strip: its cause in a few words ("" while none), the
    // rows waiting, and whether rows are not recorded at all (the file unusable) rather than
    // waiting for a passing cause.
    virtual std::string reason() const { return {}; }
    virtual std::size_t queued() const { return 0; }
    virtual bool unusable() const { return false; }
    // Ends the writing; the account of rows it could not write, "" when none was left.
    virtual std::string close() { return {}; }
};

// busy_timeout_ms, and clock: the source of every stamp the store writes.
using Options = tarsel_sqlite::LedgerOptions;

// Desk 1's rows as plain writes (for the queued writer), their stamp given.
tarsel_sqlite::Write gex_row(const std::string& ts, double price, const LevelsRow& lv);
tarsel_sqlite::Write state_row(const Record& d, const std::string& ts_if_missing);
tarsel_sqlite::Write bar_row(const std::string& ts, double o, double h, double l, double c);

// The store: one connection and its lock. Construction opens (creating when missing), refuses
// a file that fails SQLite's quick check before it changes anything, switches to write-ahead
// logging, creates the missing tables and appends the missing
// columns; it throws SQLite::Exception when the file cannot be opened or prepared. Writers
// never throw for a database failure: the row is dropped and the store stays usable.
// path, conn and _exec come from tarsel_sqlite::Ledger.
class GexStore : public tarsel_sqlite::Ledger, public LabWriter {
public:
    explicit GexStore(std::filesystem::path path = DB_PATH(), Options options = {});

    // Desk 1's writers.
    void log_gex(double price, const LevelsRow& lv) noexcept override;
    void log_state(const Record& d) noexcept override;
    void log_bar(const std::string& ts, double o, double h, double l, double c) noexcept override;

    // The same rows with their stamp given, throwing on any database failure (SQLite::Exception),
    // for a writer that retries.
    void write_gex(const std::string& ts, double price, const LevelsRow& lv);
    void write_state(const Record& d, const std::string& ts_if_missing);
    void write_bar(const std::string& ts, double o, double h, double l, double c);

    // The store's other writers (no caller in the desks yet).
    void log_trade(const Record& t, std::optional<double> p_win = std::nullopt) noexcept;
    void log_signal(const Value& setup, const Value& direction, const Value& price, const Value& ext_vwap,
                    const Value& regime, const Value& p_win, const Value& action, const Value& stop_px = {},
                    const Value& tgt_px = {}) noexcept;
    void log_event(const Value& kind, const Value& msg) noexcept;
    void log_account(const LabAccount& acct, std::int64_t n_trades) noexcept;
    void log_ml(const MetaLabelerStatus& ml) noexcept;
};

// One gex_log row as stored, each cell as SQLite holds it (a blob reads as its text, a blob
// stamp as none). The reader judges no value: types, band and stamps are the caller's.
struct GexLogRow {
    Value ts{};
    Value price{};
    Value regime{};
    Value total_gex{};
    Value call_wall{};
    Value put_wall{};
    Value flip{};
    Value hvl{};
};

// The gex_log columns a reader can ask for. Each caller selects only what it uses, so a table
// without a column the caller never reads still reads; a column not asked for stays NULL.
enum class GexColumn { ts, price, regime, total_gex, call_wall, put_wall, flip, hvl };
using GexColumns = std::vector<GexColumn>;

// The newest gex_log row by id; none for an empty table. Throws on any database failure (a
// missing file, table or asked-for column included) and on an empty column list.
std::optional<GexLogRow> newest_gex_log(const std::filesystem::path& db, const GexColumns& columns);

// Stamps from <= ts < to; an absent bound is open.
struct TsRange {
    std::optional<std::string> from{};
    std::optional<std::string> to{};
};

// Every gex_log row with a price above 0 inside range, in ts order, handed to each one at a time.
// Throws as newest_gex_log does, and passes on what each throws.
void gex_log_rows(const std::filesystem::path& db, const GexColumns& columns, const TsRange& range,
                  const std::function<void(const GexLogRow&)>& each);

// The finite numeric total_gex of every gex_log row stamped from on (text in the column skipped),
// in no set order. Throws on any database failure.
std::vector<double> gex_totals_since(const std::filesystem::path& db, const std::string& from);

// The close of the newest bars_1m row stamped before `before` whose clock time ("HH:MM") is in
// [hm_from, hm_to); none when there is none or it holds no number. Throws on any database failure.
std::optional<double> last_bar_close(const std::filesystem::path& db, const std::string& before,
                                     const std::string& hm_from, const std::string& hm_to);

// The numeric iv of the first `limit` state_minutes rows inside range, in ts order (rows without
// one skipped). Throws on any database failure.
std::vector<double> state_ivs(const std::filesystem::path& db, const TsRange& range, int limit);

// The --summary report of the file at db_path, on out. Throws where the report is unguarded
// (the open and its quick check, the trades and gex_log queries); the per-table counts print
// their own errors.
void _summary(const std::filesystem::path& db_path, std::ostream& out);

// The program: "--summary" anywhere prints the report; otherwise the file is created or
// upgraded and "initialized <path>" printed, waiting out another program's lock up to wait.max_s.
// Returns the exit status (1 with the error on err).
int command_line(const std::vector<std::string>& args, const std::filesystem::path& db_path, std::ostream& out,
                 std::ostream& err, const tarsel_sqlite::LockWait& wait = {});

}  // namespace gex_store

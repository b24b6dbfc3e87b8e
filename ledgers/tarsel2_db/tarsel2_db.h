#pragma once
// Desk 2's forward-evidence ledger tarsel2_lab.db: one wide row a minute (flow_desk_log), the
// discrete flow events (flow_events) and each day's opening fixed-strike volatility snapshot
// (open_iv). Desk 2 reads and writes it only through its one T2DB object; the report and the
// outside scorer open it by path. Names, order and types are a contract with those readers.
#include <array>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "ledgers/sqlite/tarsel_sqlite.h"
#include "registry/data_files.h"

namespace tarsel2_db {

using tarsel_sqlite::Record;
using tarsel_sqlite::Value;

inline constexpr std::string_view DB_FILE = data_files::TARSEL2_LAB_DB;
// The market's ledger: the registry's DATA_DIR joined with "tarsel2_lab.db", fixed at first use.
// Throws the registry's error when the registry cannot load.
const std::filesystem::path& DB_PATH();

// The 56 data columns of flow_desk_log, the single source of its layout.
inline constexpr std::array<std::string_view, 56> LOG_COLS = {
    "ts", "px", "ofi_int", "ofi_z", "ofi_beta", "ofi_r2", "micro_prem", "spread", "book_imb",
    "kyle_lambda", "kyle_pctl", "vpin", "vpin_pctl", "vpin_bucket", "hawkes_buy", "hawkes_sell",
    "endo", "burst_flag", "resil_state", "resil_halflife", "eod_dir", "eod_conf", "day_ret",
    "letf_musd", "cta_z", "volctl_lo", "volctl_hi", "vol_reprice", "vol_firming", "svb_beta",
    "svb_t", "svb_flip", "har_rv_f", "vrp2", "atm_iv", "atm_blend", "bar_above_type",
    "bar_above_px", "bar_above_dist", "bar_above_odds", "bar_above_n", "bar_below_type",
    "bar_below_px", "bar_below_dist", "bar_below_odds", "bar_below_n", "bar_state", "play_n",
    "play_med", "play_mad", "play_pup", "lv_src", "regime", "feed_age", "book_age", "book_n"};

// The TEXT columns of LOG_COLS; every other one is REAL.
inline constexpr std::array<std::string_view, 10> TEXT_COLS = {
    "ts", "burst_flag", "resil_state", "eod_dir", "vol_firming", "bar_above_type", "bar_below_type",
    "bar_state", "lv_src", "regime"};

// Default length of a recent() history (rows).
inline constexpr std::int64_t RECENT_N = 3900;

// "TEXT" or "REAL", the declared type of a LOG_COLS name.
std::string_view col_type(std::string_view name);
// True when name is one of LOG_COLS.
bool is_log_col(std::string_view name);

// The schema script run at every open.
const std::string& SCHEMA();

// Machine-local time of the clock as "%Y-%m-%dT%H:%M:%S" (19 characters).
std::string _now(const common::Clock& clock = common::system_clock());

// One discrete flow event (sweep-resiliency engine, barrier board); only kind is required.
struct FlowEvent {
    std::string kind{};
    std::optional<std::int64_t> side{};
    std::optional<double> px{};
    std::optional<double> size{};
    std::optional<double> halflife_s{};  // seconds
    std::optional<std::string> outcome{};
    std::optional<std::string> details{};
};

// One option of the opening snapshot.
struct OpenIvRow {
    std::string exp{};
    double k = 0.0;
    std::string cp{};  // "C" or "P"
    double iv = 0.0;
};

// Key of the loaded snapshot: expiry as stored, strike as a real, "C"/"P" as stored.
struct OpenIvKey {
    std::string exp{};
    double k = 0.0;
    std::string cp{};
    auto operator<=>(const OpenIvKey&) const = default;
};
using OpenIvMap = std::map<OpenIvKey, double>;

// busy_timeout_ms, and clock: the source of every stamp the ledger writes.
using Options = tarsel_sqlite::LedgerOptions;

// Where desk 2 hands its ledger rows: the ledger itself (written at once) or its queued writer
// (T2Writer). No call throws for a database failure.
class T2Sink {
public:
    virtual ~T2Sink() = default;
    virtual void log_minute(const Record& d) noexcept = 0;
    virtual void log_ev(const FlowEvent& e) noexcept = 0;
    virtual void save_open_iv(const std::string& day, const std::vector<OpenIvRow>& rows) noexcept = 0;
    // The day's snapshot (a later row wins a repeated key); empty when the day has none,
    // nullopt when it cannot be read now.
    virtual std::optional<OpenIvMap> try_load_open_iv(const std::string& day) noexcept = 0;
    // The ledger's trouble in words while rows wait for it; "" when all is well.
    virtual std::string status() const { return {}; }
    // Rows handed over and not yet written.
    virtual std::size_t queued() const { return 0; }
    // The cause of the trouble in force in a few words ("disk full"); "" while none.
    virtual std::string reason() const { return {}; }
};

// The ledger: one connection and its lock, shared by desk 2's threads. Construction opens
// (creating when missing), refuses a file that fails SQLite's quick check before it changes
// anything, switches to write-ahead logging, creates the missing tables and
// indexes and appends missing flow_desk_log columns; it throws SQLite::Exception when the file
// cannot be opened or prepared. No operation throws for a database failure.
// path, conn and _exec come from tarsel_sqlite::Ledger.
class T2DB : public tarsel_sqlite::Ledger, public T2Sink {
public:
    explicit T2DB(std::filesystem::path path = DB_PATH(), Options options = {});

    // One minute row: every LOG_COLS name from d (NULL where missing; other keys ignored); ts
    // is the write time unless d holds one. d itself is not changed.
    void log_minute(const Record& d) noexcept override;
    // One flow event stamped with the write time.
    void log_ev(const FlowEvent& e) noexcept override;
    // Replaces the day's snapshot, all or nothing; other days are untouched.
    void save_open_iv(const std::string& day, const std::vector<OpenIvRow>& rows) noexcept override;
    // The day's snapshot (a later row wins a repeated key); empty when the day has none,
    // nullopt when the read failed.
    std::optional<OpenIvMap> try_load_open_iv(const std::string& day) noexcept override;

    // The same rows with their stamp given, throwing on any database failure (SQLite::Exception),
    // for a writer that retries.
    void write_minute(const Record& d, const std::string& ts_if_missing);
    void write_ev(const std::string& ts, const FlowEvent& e);
    void write_open_iv(const std::string& day, const std::vector<OpenIvRow>& rows);
    // The same with a failure read as empty.
    OpenIvMap load_open_iv(const std::string& day) noexcept;
    // Non-NULL values of one LOG_COLS column, newest first, at most n (negative: no limit);
    // empty for a name outside LOG_COLS or on any failure.
    std::vector<Value> recent(std::string_view col, std::int64_t n = RECENT_N) noexcept;
};

// The schema step of an open, rolled back, on the existing file at path: throws what
// constructing T2DB there would (short of its quick check, which is the writer's), changing
// nothing. A start asks it without reading the whole file.
void rehearse_open(const std::filesystem::path& path, int busy_timeout_ms);

// Desk 2's rows as plain writes (for the queued writer), their stamp given.
tarsel_sqlite::Write minute_row(const Record& d, const std::string& ts_if_missing);
tarsel_sqlite::Write ev_row(const std::string& ts, const FlowEvent& e);
// Replaces the day's snapshot whole.
tarsel_sqlite::Write open_iv_write(const std::string& day, const std::vector<OpenIvRow>& rows);

// The day's open_iv snapshot read on any connection to a ledger; nullopt when the read failed
// or a stored key or value is not of its kind.
std::optional<OpenIvMap> read_open_iv(tarsel_sqlite::Connection& conn, const std::string& day) noexcept;

// The --summary report of the file at db_path (opened read-only), on out. Throws where the
// report is unguarded (the open and its quick check, the events query); each table line prints its own error.
void _summary(const std::filesystem::path& db_path, std::ostream& out);

// The program: "--summary" anywhere prints the report; otherwise the ledger is created or
// upgraded and "initialized <path>" printed, waiting out another program's lock up to wait.max_s.
// Returns the exit status (1 with the error on err).
int command_line(const std::vector<std::string>& args, const std::filesystem::path& db_path, std::ostream& out,
                 std::ostream& err, const tarsel_sqlite::LockWait& wait = {});

}  // namespace tarsel2_db

#pragma once
// Desk 2's options-surface module: the implied-volatility grid of the live bridge chain and the
// readings built on it (front and term-blended ATM volatility, fixed-strike firming and heat,
// spot-vol beta), the HAR forecast of realised volatility from desk 1's one-minute bars, the own
// gamma levels and the proxy-chain probe. No threads and no locks: desk 2's flow worker calls
// everything from its slow thread.
//
// Units: implied and realised volatilities are annualised decimals (0.23 is 23 %), unrounded
// unless a member says otherwise; strikes and spot in the chain's price units; times epoch
// seconds. Calendar dates are New York dates (et_now), except inside the gamma engine's chain
// table, which dates expiries by the machine's local calendar (atm_blend, own_levels).
// Upper median means the element at index floor(n / 2) of the ascending list.
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/eastern.h"
#include "engines/touch_odds/barrier_levels.h"
#include "feed/bridge_feed.h"
#include "gamma/gex.h"
#include "ledgers/tarsel2_db/tarsel2_db.h"
#include "registry/tarsel_instruments.h"

namespace surface_watch {

using bridge_feed::ChainRow;
using bridge_feed::ChainSnapshot;
using bridge_feed::OptionKey;
using bridge_feed::OptionKeyHash;

// ---- Settings ---------------------------------------------------------------------------------

inline constexpr int FS_MAX_DTE = 7;               // calendar days: longest expiry of the fixed-strike reads
inline constexpr double FS_BAND = 0.03;            // strikes within +/- 3 % of spot
inline constexpr int ATM_N = 8;                    // quotes nearest spot per expiry; rows behind the own-levels gate
inline constexpr double ATM_MAX_SPREAD = 0.35;     // widest (ask - bid) / mid still liquid for the ATM median
inline constexpr std::size_t SVB_WIN = 360;        // spot-vol beta samples (30 min at one per 5 s)
inline constexpr std::pair<double, double> IV_SANE{0.06, 1.2};  // inclusive ATM band of the own levels
inline constexpr int HAR_MIN_SESS = 40;            // sessions before the HAR weights are fitted
inline constexpr std::array<double, 4> HAR_PRIORS{0.0, 0.391, 0.304, 0.304};  // intercept, day, week, month
inline constexpr double OVN_VAR_SHARE = 0.25;      // share of a day's variance outside the session

inline constexpr double HAR_RELOAD_S = 3600.0;     // the bar history is re-read at most hourly
// The HAR read runs on the slow thread; a busy lab database must not stall it for long.
inline constexpr int HAR_BUSY_TIMEOUT_MS = 1000;

// ---- Module values, fixed at first use ----------------------------------------------------------

// America/New_York, or empty when the zone database cannot be loaded.
const std::optional<common::TimeZone>& ET();
// The market's data directory (the registry's DATA_DIR); throws the registry's error.
const std::filesystem::path& DIR();
// DIR / "gex_lab.db": desk 1's lab database of this market, only ever opened read-only.
const std::filesystem::path& GEX_STORE();

// ---- New York time ------------------------------------------------------------------------------

// A wall clock and the zone the module reads New York time through. Without a zone the time
// is UTC minus 4 hours all year (no daylight saving).
class EtClock {
public:
    EtClock(const common::Clock& clock, std::optional<common::TimeZone> zone);
    // The current New York date and time.
    common::WallTime now() const;
    // An epoch as New York date and time.
    common::WallTime at(double epoch) const;
    const common::Clock& clock() const { return *clock_; }
    const std::optional<common::TimeZone>& zone() const { return zone_; }

private:
    const common::Clock* clock_;
    std::optional<common::TimeZone> zone_;
    common::TimeZone fallback_;
};

// The system clock with ET.
const EtClock& et_clock();
common::WallTime et_now(const EtClock& et = et_clock());
common::WallTime _et(double dt_epoch, const EtClock& et = et_clock());

// ---- Implied-volatility grid --------------------------------------------------------------------

inline constexpr std::pair<double, double> IV_SOLVED{0.005, 5.0};  // the solver's band, exclusive

// OptionKey -> implied volatility, finite and strictly inside the solver's IV_SOLVED.
using IvGrid = std::unordered_map<OptionKey, double, OptionKeyHash>;
// OptionKey -> relative spread (ask - bid) / mid; 2.0 for a quote without a bid.
using SpreadMap = std::unordered_map<OptionKey, double, OptionKeyHash>;

struct IvGridMeta {
    std::int64_t n = 0;          // grid entries
    double spot = 0.0;           // the spot passed in
    std::vector<double> dte;     // per input row: calendar days to expiry; NaN without a date
    std::vector<double> k;       // per input row: the strike
    SpreadMap spread;            // exactly the grid's keys
};

struct IvGridResult {
    IvGrid grid;
    std::optional<IvGridMeta> meta;  // empty (not n 0) when rows or spot were empty
};

// One solver call over every row with a date, dte >= 0, mid > 0 and ask > 0; a later row of
// the same key replaces the earlier. T = max(dte, 0.5) / 365 from today's New York date.
IvGridResult iv_grid(std::span<const ChainRow> rows, std::optional<double> spot,
                     const EtClock& et = et_clock());

// ---- ATM implied volatility ---------------------------------------------------------------------

// Front ATM: the upper median of the ATM_N quotes nearest spot on the first expiry (by expiry
// text) with at least 6 liquid quotes; today's expiry only in regular hours (09:30-16:00 New
// York). With spreads, a quote whose spread exceeds ATM_MAX_SPREAD is left out (a key absent
// from spreads stays).
std::optional<double> atm_iv_from_grid(const IvGrid& grid, std::optional<double> spot,
                                       const SpreadMap* spreads = nullptr, const EtClock& et = et_clock());

// Term blend: the mean iv of the 8 chain-table rows nearest spot (earlier rows win ties); nothing
// when the table has fewer than 8 rows, the mean is not above 0, or the table builder fails.
// clock dates the table's expiries by the machine's local calendar.
std::optional<double> atm_blend(std::span<const ChainRow> rows, std::optional<double> spot,
                                const common::Clock& clock = common::system_clock());

// The bridge client's rows in the gamma engine's row type.
std::vector<gex::ChainRow> to_gex_rows(std::span<const ChainRow> rows);

// ---- Fixed-strike firming and heat --------------------------------------------------------------

struct FixedStrikeRead {
    double d_sigma_med = 0.0;  // upper median of live - opening iv, rounded to 4 places
    std::int64_t n = 0;        // matched options, at least 10
    std::string firming;       // "FIRM_ON_LOWS", "SOFT_ON_LOWS", "FIRM_ON_HIGHS", "SOFT_ON_HIGHS" or ""
};

// (strike, d_sigma) per cell, strikes ascending.
using HeatRow = std::vector<std::pair<double, double>>;

// The two ledger calls of the fixed-strike engine.
class OpenIvStore {
public:
    virtual ~OpenIvStore() = default;
    // Replaces the day's snapshot; failures are silent.
    virtual void save_open_iv(const std::string& day, const std::vector<tarsel2_db::OpenIvRow>& rows) = 0;
    // The day's snapshot (empty when nothing is stored), nullopt when the read failed.
    virtual std::optional<tarsel2_db::OpenIvMap> try_load_open_iv(const std::string& day) = 0;
};

// The desk-2 ledger (or its writer) as an OpenIvStore; borrows it.
class T2dbOpenIv final : public OpenIvStore {
public:
    explicit T2dbOpenIv(tarsel2_db::T2Sink& db) : db_(&db) {}
    void save_open_iv(const std::string& day, const std::vector<tarsel2_db::OpenIvRow>& rows) override;
    std::optional<tarsel2_db::OpenIvMap> try_load_open_iv(const std::string& day) override;

private:
    tarsel2_db::T2Sink* db_;
};

// Anchors the surface at the regular-session open: the first weekday grid of at least 40
// options inside 09:30-10:30 New York is the day's opening grid, kept in memory and in the
// ledger, and reloaded by the first day roll after a restart. When the day's stored snapshot
// cannot be read, the grid stays empty, no snapshot is taken, and the read is retried on every
// later call, so a failed read never replaces a stored anchor.
class FixedStrike {
public:
    // Borrows the store (or the ledger) for the life of the object.
    explicit FixedStrike(OpenIvStore& db, EtClock et = et_clock());
    explicit FixedStrike(tarsel2_db::T2Sink& db, EtClock et = et_clock());

    // Takes the opening snapshot when the day, the window and the grid allow.
    void maybe_snap(const IvGrid& grid);
    // The repricing read; samples px into the session range in regular hours first.
    std::optional<FixedStrikeRead> compute(const IvGrid& grid, std::optional<double> spot,
                                           std::optional<double> px);
    // Per-strike pooled changes since the open, folded into at most n_cells cells. Does not
    // roll the day. Throws std::invalid_argument when n_cells < 1.
    HeatRow heat_row(const IvGrid& grid, std::optional<double> spot, int n_cells = 13) const;

    // New York date of the opening grid and range ("YYYY-MM-DD"), empty before the first roll.
    const std::optional<std::string>& day() const { return day_; }
    const IvGrid& open_grid() const { return open_grid_; }
    std::optional<double> sess_hi() const { return sess_hi_; }
    std::optional<double> sess_lo() const { return sess_lo_; }

private:
    void _roll_day();

    std::unique_ptr<OpenIvStore> owned_;
    OpenIvStore* db_;
    EtClock et_;
    std::optional<std::string> day_;
    IvGrid open_grid_;
    std::optional<double> sess_hi_;
    std::optional<double> sess_lo_;
    bool reload_pending_ = false;  // the day's stored snapshot could not be read yet
};

// ---- Spot-vol beta ------------------------------------------------------------------------------

struct SpotVolBetaRead {
    double beta = 0.0;  // d(iv) per unit log return, rounded to 3 places
    double t = 0.0;     // slope / standard error, rounded to 1 place
    bool flip = false;  // unrounded slope > 0 and |t| > 2
    std::int64_t n = 0; // intervals used
};

struct SpotVolSample {
    double time;      // epoch seconds
    double log_spot;  // ln(spot)
    double iv;        // front ATM iv
};

class SpotVolBeta {
public:
    explicit SpotVolBeta(const common::Clock& clock = common::system_clock()) : clock_(&clock) {}
    // Adds one sample unless spot or atm_iv is missing or 0, or the newest sample is less than
    // 4.5 s older. now absent or 0: the clock's time. Throws std::invalid_argument for a
    // negative or non-finite spot or atm_iv, recording nothing.
    void update(std::optional<double> spot, std::optional<double> atm_iv, std::optional<double> now = std::nullopt);
    // Empty with fewer than 60 samples, fewer than 40 moving intervals or no spot variance.
    std::optional<SpotVolBetaRead> compute() const;
    const std::deque<SpotVolSample>& samples() const { return samples_; }

private:
    const common::Clock* clock_;
    std::deque<SpotVolSample> samples_;
};

// ---- HAR realised-volatility forecast -----------------------------------------------------------

struct HarForecast {
    double rv_f = 0.0;  // next session's forecast, clipped to [0.05, 0.8], rounded to 4 places
    double rv_d = 0.0;  // newest session, rounded to 4 places
    std::string mode;   // "OLS n=40 cal", "PRIOR n=..." or "WARMING n=..."
};

// One completed regular session: New York date ("YYYY-MM-DD") and its annualised realised vol.
struct SessionRv {
    std::string date;
    double rv = 0.0;
    bool operator==(const SessionRv&) const = default;
};

class HARRV {
public:
    // band: the market's plausible prices; a close outside it, or a bar stamped ahead of the
    // clock, is one unreadable bar and leaves its slot empty.
    explicit HARRV(std::filesystem::path store = GEX_STORE(), EtClock et = et_clock(),
                   tarsel_instruments::PlausibleBand band = {0.0, 1e9, 1e9, 1e9});
    // Reloads when more than 3600 s passed since the last attempt, then forecasts; empty with
    // fewer than 4 sessions. A NULL or non-numeric close in the bars throws (the attempt time
    // has moved, so the previous series serves until the next hourly attempt).
    std::optional<HarForecast> compute();
    // Rebuilds the series from bars_1m; an open or read failure keeps the previous series.
    void _load();

    const std::vector<SessionRv>& rv() const { return rv_; }
    double last_attempt() const { return t_; }
    const std::string& mode() const { return mode_; }

private:
    std::filesystem::path store_;
    EtClock et_;
    tarsel_instruments::PlausibleBand band_;
    std::vector<SessionRv> rv_;
    double t_ = 0.0;
    std::string mode_ = "WARMING";
};

// ---- Own gamma levels ---------------------------------------------------------------------------

// The gamma engine's three calls behind the own levels; a test may replace one.
struct GammaStack {
    std::function<gex::OptionChainTable(std::span<const gex::ChainRow>, double, const gex::QuoteTableOptions&)>
        chain_df_from_quotes = gex::chain_df_from_quotes;
    std::function<gex::GexLevels(double, const gex::OptionChainTable&)> levels_from_df = gex::levels_from_df;
    std::function<gex::GexAdvanced(double, const gex::OptionChainTable&, const gex::ByStrike*)> gex_advanced =
        gex::gex_advanced;
};

// Exactly one member is set.
struct OwnLevelsResult {
    std::optional<touch_odds::BarrierLevels> levels;  // the OWN form
    std::optional<std::string> error;
};

// Levels recomputed from the live chain behind a sanity gate: "no chain", "thin chain (N)",
// "ATM IV x.xx out of sane band" or "recompute failed: <message>". Never throws once the chain
// is there. clock dates the table's expiries by the machine's local calendar.
OwnLevelsResult own_levels(std::span<const ChainRow> rows, std::optional<double> spot,
                           const common::Clock& clock = common::system_clock(), const GammaStack& stack = {});

// ---- Proxy-chain probe --------------------------------------------------------------------------

struct ProbeResult {
    std::int64_t port = 0;
    std::int64_t n = 0;            // rows of that port's chain
    std::optional<double> spot;    // as the port reported it
    double median_k = 0.0;         // upper median strike
};

// The first port whose chain has at least 50 rows and an upper median strike within
// [300, 1200] (a QQQ-scale chain); a port whose call throws is skipped.
std::optional<ProbeResult> qqq_probe(const std::function<ChainSnapshot(std::int64_t port)>& chain2_state,
                                     const std::vector<std::int64_t>& ports = {8771, 8772});

}  // namespace surface_watch

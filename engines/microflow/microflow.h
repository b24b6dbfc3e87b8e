#pragma once
// Microstructure engines of desk 2's flow worker: order-flow imbalance, micro-price, Kyle lambda,
// VPIN, the Hawkes intensity meter and sweep resiliency. Each takes the bridge client's records as
// the worker hands them in, never calls the client, and hands back fresh plain records.
//
// Units: times in epoch seconds (double), prices in futures points, sizes in contracts (lots).
// Every `now` that is absent or 0 reads the engine's clock.
//
// Honesty labels (for the display texts, not carried in any record):
//   OFIEngine        "snapshot-differenced": events come from differencing whole-book snapshots
//   Microprice       weighted-mid variant; the full micro-price estimator is not fitted
//   KyleLambda       from true buy/sell one-minute bars (bars without volume skipped)
//   VPIN             much of its signal is trading intensity itself
//   HawkesMeter      "MoM APPROXIMATION — not a fitted kernel."
//   SweepResiliency  thresholds frozen in advance for forward testing
//
// Threads: OFIEngine, Microprice and SweepResiliency hold one plain mutex each (the fast loop feeds
// them while the slow thread reads). KyleLambda, VPIN and HawkesMeter have no lock: calls on one
// instance must never overlap.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/eastern.h"
#include "common/json.h"
#include "feed/bridge_feed.h"

namespace microflow {

using bridge_feed::BookLevel;
using bridge_feed::BookSide;
using bridge_feed::FlowSeries;
using bridge_feed::PrintTuple;
using bridge_feed::TimedBar;

// ---- Settings --------------------------------------------------------------------------------

inline constexpr int OFI_LEVELS = 10;             // levels per side differenced on each book
inline constexpr double OFI_BUCKET_S = 5.0;       // s: shortest imbalance bucket
inline constexpr int OFI_WIN_BUCKETS = 360;       // closed buckets kept (~30 min)
inline constexpr int OFI_REG_PAIRS = 120;         // (minute OFI, forward change) pairs of the fit
inline constexpr double OFI_PAIR_LATE_S = 75.0;   // s: oldest closed minute still paired
inline constexpr int KYLE_BARS = 40;              // (signed volume, close change) pairs of the fit
inline constexpr int VPIN_BUCKETS = 50;           // volume buckets averaged
inline constexpr int VPIN_WARMUP_S = 1800;        // s: calibration span of the bucket size
inline constexpr int VPIN_MIN_SHOW = 5;           // closed buckets before a reading
inline constexpr int HAWKES_BASE_S = 900;         // per-call counts kept per side (15 min)
inline constexpr double BURST_Z = 3.0;            // z at or above which a side bursts
inline constexpr double SWEEP_SZ = 90.0;          // lots: smallest net signed size of a sweep
inline constexpr double SWEEP_PTS = 7.0;          // points: smallest span of a sweep
inline constexpr double SWEEP_WIN_S = 3.0;        // s: print window of the detector
inline constexpr double SWEEP_COOLDOWN_S = 240.0; // s: no detection this long after one
inline constexpr double REFILL_FAST_S = 20.0;     // s: half-life at most this is FAST
inline constexpr double REFILL_SLOW_S = 60.0;     // s: half-life above this is SLOW
inline constexpr double REFILL_TRACK_S = 90.0;    // s: longest tracking of a swept band

inline constexpr double DEFAULT_MAX_AGE_S = 2700.0;  // s: oldest state a restore adopts

// ---- Shared helpers --------------------------------------------------------------------------

// America/New_York, looked up once; nullopt when the zone database is missing.
const std::optional<common::TimeZone>& et_zone();

// The Eastern calendar date of `now` (the clock when absent or 0); a fixed UTC-4 without the zone.
common::CivilDate _et_date(std::optional<double> now = std::nullopt,
                           const common::Clock& clock = common::system_clock());
// The same with the zone given (nullopt: the fixed UTC-4 fallback).
common::CivilDate et_date_in(double ts, const std::optional<common::TimeZone>& zone);

// Percentile rank (0..100, one decimal) of x among the finite entries of seq; nullopt with fewer
// than 30 of them. An entry equal to x counts as at or below it.
std::optional<double> _pctile(const std::vector<std::optional<double>>& seq, double x);
std::optional<double> _pctile(const std::deque<double>& seq, double x);

// ---- Order-flow imbalance ----------------------------------------------------------------------

struct OfiBucket {
    double t = 0.0;    // close time
    double ofi = 0.0;  // summed normalised OFI of the bucket
    bool operator==(const OfiBucket&) const = default;
};
struct OfiPair {
    double x = 0.0;  // minute OFI
    double y = 0.0;  // relative price change over the following minute (fraction)
    bool operator==(const OfiPair&) const = default;
};
struct OfiPendingMinute {
    double t0 = 0.0;  // close time of the minute
    double x = 0.0;
    double p0 = 0.0;  // price at the close
};
struct OfiSeriesPoint {
    double t = 0.0;
    double z = 0.0;
    bool operator==(const OfiSeriesPoint&) const = default;
};

// Empty until 12 buckets have closed. `r2` is a key exactly when `beta` is (and may be null).
struct OfiSnapshot {
    std::optional<double> ofi_int;  // 4 decimals
    std::optional<double> ofi_z;    // 2 decimals
    std::optional<int> n_pairs;
    std::optional<double> beta;
    std::optional<double> r2;
    bool empty() const { return !ofi_int.has_value(); }
    bool operator==(const OfiSnapshot&) const = default;
    common::JsonValue to_json(common::JsonAllocator& a) const;
};

struct OfiState {
    double t = 0.0;
    std::vector<OfiBucket> buckets;
    std::vector<OfiPair> pairs;
    std::optional<double> depth_ema;
    std::optional<double> beta;
    std::optional<double> r2;
    common::JsonValue to_json(common::JsonAllocator& a) const;
};

class OFIEngine {
public:
    using LevelMap = std::vector<std::pair<double, double>>;  // price -> size, at most OFI_LEVELS

    explicit OFIEngine(const common::Clock& clock = common::system_clock());

    // One book. Throws std::invalid_argument on a non-finite price, size or px (nothing changes).
    void update(const BookSide& bids, const BookSide& asks, std::optional<double> px,
                std::optional<double> now = std::nullopt);
    OfiSnapshot snapshot() const;
    std::vector<OfiSeriesPoint> series(std::size_t n = 360) const;
    OfiState state() const;
    // d: the value read back (nullptr or null: none). False when refused (none, empty, stale);
    // throws common::JsonError on a malformed record, adopting nothing.
    bool restore(const common::JsonValue* d, double max_age_s = DEFAULT_MAX_AGE_S,
                 std::optional<double> now = std::nullopt);

    static LevelMap _top(const BookSide& levels, std::size_t n);
    static double _side_events(const LevelMap& prev, const LevelMap& cur);

private:
    void _refit();  // with _lk held

    const common::Clock* clock_;
    mutable std::mutex _lk;
    std::optional<LevelMap> _prev_b;
    std::optional<LevelMap> _prev_a;
    double _acc = 0.0;
    std::optional<double> _bucket_t0;
    std::deque<OfiBucket> buckets_;
    std::optional<double> _depth_ema;
    std::deque<OfiPendingMinute> _pend;
    double _min_acc = 0.0;
    std::optional<double> _min_t0;
    std::deque<OfiPair> pairs_;
    std::optional<double> beta_;
    std::optional<double> r2_;
};

// ---- Micro-price -------------------------------------------------------------------------------

struct PremSample {
    double t = 0.0;
    double prem = 0.0;  // points, unrounded
    bool operator==(const PremSample&) const = default;
};

// Empty before the first accepted book, else all four set.
struct MicroSnapshot {
    std::optional<double> micro;   // 2 decimals
    std::optional<double> prem;    // 2 decimals
    std::optional<double> imb;     // 3 decimals
    std::optional<double> spread;  // 2 decimals
    bool empty() const { return !micro.has_value(); }
    bool operator==(const MicroSnapshot&) const = default;
    common::JsonValue to_json(common::JsonAllocator& a) const;
};

class Microprice {
public:
    static constexpr std::size_t HIST_CAP = 1800;

    explicit Microprice(const common::Clock& clock = common::system_clock());

    // Throws std::invalid_argument on a non-finite top price, size or px (nothing changes).
    void update(const BookSide& bids, const BookSide& asks, std::optional<double> px,
                std::optional<double> now = std::nullopt);
    MicroSnapshot snapshot() const;
    std::vector<PremSample> series() const;

private:
    const common::Clock* clock_;
    mutable std::mutex _lk;
    std::optional<double> fair_;
    std::optional<double> prem_;
    std::optional<double> imb_;
    std::optional<double> spread_;
    std::deque<PremSample> hist_;
};

// ---- Kyle lambda -------------------------------------------------------------------------------

// Empty before the first fit; `pctl` is a key whenever `lam` is (null under 30 day values).
struct KyleSnapshot {
    std::optional<double> lam;     // points per contract, unrounded
    std::optional<double> lam100;  // points per 100 lots, 2 decimals
    std::optional<double> pctl;
    bool empty() const { return !lam.has_value(); }
    bool operator==(const KyleSnapshot&) const = default;
    common::JsonValue to_json(common::JsonAllocator& a) const;
};

class KyleLambda {
public:
    static constexpr std::size_t TODAY_CAP = 3000;

    explicit KyleLambda(const common::Clock& clock = common::system_clock());

    // Throws std::invalid_argument on a non-finite t, c, v or delta, before anything changes.
    void feed_bars(const std::vector<TimedBar>& tb, const FlowSeries& fs);
    KyleSnapshot snapshot() const;

    std::vector<std::pair<double, double>> pairs() const { return {pairs_.begin(), pairs_.end()}; }
    std::vector<double> today() const { return {today_.begin(), today_.end()}; }

private:
    const common::Clock* clock_;
    std::deque<std::pair<double, double>> pairs_;  // (signed volume, close change)
    double _last_t = 0.0;
    std::optional<double> lam_;
    std::deque<double> today_;
    std::optional<common::CivilDate> _day;
};

// ---- VPIN --------------------------------------------------------------------------------------

struct VpinPoint {
    double t = 0.0;
    double vpin = 0.0;
    bool operator==(const VpinPoint&) const = default;
};

// Warming form while `vpin` is none: {warming, V, n_buckets, fill}; reading form otherwise:
// {vpin, V, n_buckets, fill, pctl}.
struct VpinSnapshot {
    std::optional<double> vpin;  // 3 decimals
    std::optional<double> V;
    int n_buckets = 0;
    std::optional<double> fill;  // 2 decimals
    std::optional<double> pctl;  // reading form only
    bool warming() const { return !vpin.has_value(); }
    bool operator==(const VpinSnapshot&) const = default;
    common::JsonValue to_json(common::JsonAllocator& a) const;
};

struct VpinState {
    common::CivilDate day;
    std::optional<double> V;
    double last_t = 0.0;
    double cur_vol = 0.0;
    double cur_imb = 0.0;
    std::vector<double> buckets;
    std::vector<double> today;
    common::JsonValue to_json(common::JsonAllocator& a) const;
};

class VPIN {
public:
    static constexpr double V_FLOOR = 500.0;   // contracts
    static constexpr double V_MAX = 1e9;       // contracts: far beyond any day's volume
    static constexpr double CAL_DIV = 25.0;    // window volume per bucket size
    static constexpr double CLOSE_TOL = 1e-9;  // contracts
    static constexpr double HIST_GAP_S = 5.0;
    static constexpr std::size_t HIST_CAP = 1800;
    static constexpr std::size_t TODAY_CAP = VPIN_BUCKETS * 60;

    explicit VPIN(const common::Clock& clock = common::system_clock());

    // Throws std::invalid_argument on a non-finite t, v or delta, before anything changes.
    void feed_bars(const std::vector<TimedBar>& tb, const FlowSeries& fs,
                   std::optional<double> now = std::nullopt);
    VpinSnapshot snapshot() const;
    // None before the first feed or restore.
    std::optional<VpinState> state() const;
    // False for none, an empty record, another Eastern day or any malformed value; all or nothing.
    bool restore(const common::JsonValue* d, std::optional<double> now = std::nullopt);
    void _roll_day(double now);

    std::optional<double> V() const { return V_; }
    std::vector<VpinPoint> hist() const { return {hist_.begin(), hist_.end()}; }
    std::vector<double> today() const { return {today_.begin(), today_.end()}; }
    std::vector<double> buckets() const { return {buckets_.begin(), buckets_.end()}; }

private:
    double now_or_clock(std::optional<double> now) const;
    static double calibrated(double vol);

    const common::Clock* clock_;
    std::optional<double> V_;
    std::optional<double> _t0;
    double _warm_vol = 0.0;
    std::optional<double> _last_t;
    double _cur_vol = 0.0;
    double _cur_imb = 0.0;
    std::deque<double> buckets_;
    std::optional<double> vpin_;
    std::deque<VpinPoint> hist_;
    std::deque<double> today_;
    std::optional<common::CivilDate> _day;
};

// ---- Hawkes intensity meter ---------------------------------------------------------------------

struct HawkesSample {
    double t = 0.0;
    double zb = 0.0;  // rounded as in the snapshot
    double zs = 0.0;
    bool operator==(const HawkesSample&) const = default;
};

// Empty until both sides have a z; `endo` is a key whenever `zb` is (null on a quiet tape).
struct HawkesSnapshot {
    std::optional<double> zb;  // 2 decimals
    std::optional<double> zs;
    std::optional<double> endo;
    std::string burst;  // "BUY", "SELL" or ""
    bool empty() const { return !zb.has_value(); }
    bool operator==(const HawkesSnapshot&) const = default;
    common::JsonValue to_json(common::JsonAllocator& a) const;
};

struct HawkesState {
    double t = 0.0;
    std::vector<std::int64_t> cnt_b;
    std::vector<std::int64_t> cnt_s;
    double ew_b = 0.0;
    double ew_s = 0.0;
    double last_print_t = 0.0;
    std::vector<HawkesSample> hist;  // newest 900
    common::JsonValue to_json(common::JsonAllocator& a) const;
};

class HawkesMeter {
public:
    // Weight of the newest count (time constant two calls) and the scale of the burst z. The
    // names drop the leading underscore: `_A...` names are reserved in C++.
    static const double ALPHA;    // 1 - e^-0.5
    static const double EWMA_SD;  // sqrt(ALPHA / (2 - ALPHA))
    static constexpr std::size_t MIN_COUNTS = 120;
    static constexpr std::size_t HIST_CAP = 1800;
    static constexpr std::size_t STATE_HIST = 900;

    explicit HawkesMeter(const common::Clock& clock = common::system_clock());

    // Throws std::invalid_argument on a non-finite print time, before anything changes.
    void feed_prints(const std::vector<PrintTuple>& prints, std::optional<double> now = std::nullopt);
    static std::optional<double> _z(double ew, const std::deque<std::int64_t>& counts);
    HawkesSnapshot snapshot() const;
    HawkesState state() const;
    // False when refused (none, empty, stale); throws common::JsonError on a malformed record
    // (count lists of unequal length included), adopting nothing.
    bool restore(const common::JsonValue* d, double max_age_s = DEFAULT_MAX_AGE_S,
                 std::optional<double> now = std::nullopt);

    std::vector<HawkesSample> hist() const { return {hist_.begin(), hist_.end()}; }

private:
    const common::Clock* clock_;
    std::deque<std::int64_t> cnt_b_;
    std::deque<std::int64_t> cnt_s_;
    double ew_b_ = 0.0;
    double ew_s_ = 0.0;
    double _last_print_t = 0.0;
    std::deque<HawkesSample> hist_;
};

// ---- Sweep resiliency ---------------------------------------------------------------------------

using PriceSizeMap = std::map<double, double>;

struct NearBookSnapshot {
    double t = 0.0;
    PriceSizeMap b;  // bids within 30 points of the price
    PriceSizeMap a;  // asks within 30 points of the price
};

struct SweepTrack {
    double t0 = 0.0;
    int dir = 1;
    std::pair<double, double> band{0.0, 0.0};  // (lowest, highest) print price
    std::optional<double> pre;                 // baseline lots
    double px0 = 0.0;
    std::optional<double> half;                // s
};

struct SweepOutcome {
    std::string state;  // "FAST", "MID", "SLOW" or "UNKNOWN"
    std::optional<double> half;
    int dir = 1;
    double t0 = 0.0;
    double px0 = 0.0;
    std::optional<double> pre;
    bool operator==(const SweepOutcome&) const = default;
    common::JsonValue to_json(common::JsonAllocator& a) const;
};

// Member names of the ledger's flow event, so it maps across field by field.
struct SweepEvent {
    std::string kind{};  // "SWEEP" or "REFILL"
    std::optional<std::int64_t> side{};
    std::optional<double> px{};
    std::optional<double> size{};
    std::optional<double> halflife_s{};  // REFILL only
    std::optional<std::string> outcome{};  // REFILL only
    std::optional<std::string> details{};
    bool operator==(const SweepEvent&) const = default;
};

// `half` and `age_min` are keys exactly when `state` is; `half` may be null.
struct SweepSnapshot {
    std::optional<bool> tracking;
    std::optional<int> dir;
    std::optional<std::string> state;
    std::optional<double> half;
    std::optional<double> age_min;  // 1 decimal
    bool empty() const { return !tracking && !state; }
    bool operator==(const SweepSnapshot&) const = default;
    common::JsonValue to_json(common::JsonAllocator& a) const;
};

struct SweepState {
    double t = 0.0;
    std::optional<SweepOutcome> last;
    double cool_until = 0.0;
    common::JsonValue to_json(common::JsonAllocator& a) const;
};

class SweepResiliency {
public:
    static constexpr double RING_GAP_S = 1.0;
    static constexpr double NEAR_PTS = 30.0;
    static constexpr std::size_t RING_CAP = 12;
    static constexpr std::size_t EVENTS_CAP = 32;
    static constexpr std::size_t MIN_PRINTS = 5;

    explicit SweepResiliency(const common::Clock& clock = common::system_clock());

    // Throws std::invalid_argument on a non-finite price, size or px.
    void feed_book(const BookSide& bids, const BookSide& asks, std::optional<double> px,
                   std::optional<double> now = std::nullopt);
    // Throws std::invalid_argument on a non-finite print field.
    void feed_prints(const std::vector<PrintTuple>& prints, std::optional<double> now = std::nullopt);
    std::vector<SweepEvent> poll_events();
    SweepSnapshot snapshot() const;
    SweepState state() const;
    // False when refused (none, empty, stale); throws common::JsonError on a malformed record,
    // adopting nothing.
    bool restore(const common::JsonValue* d, double max_age_s = DEFAULT_MAX_AGE_S,
                 std::optional<double> now = std::nullopt);

    static double _band_size(const PriceSizeMap& book, std::pair<double, double> band);

    std::size_t ring_size() const;

private:
    // Both with _lk held.
    std::optional<double> _pre_size(std::pair<double, double> band, int dirn, double t_cut) const;
    void _tick_track(double now, const PriceSizeMap& b, const PriceSizeMap& a);
    void push_event(SweepEvent e);

    const common::Clock* clock_;
    mutable std::mutex _lk;
    std::deque<NearBookSnapshot> ring_;
    double _ring_t = 0.0;  // fast loop only
    double _cool_until = 0.0;
    std::optional<SweepTrack> track_;
    std::optional<SweepOutcome> last_;
    std::deque<SweepEvent> _events;
};

}  // namespace microflow

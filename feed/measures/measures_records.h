#pragma once
// Records and thresholds of the feed-derived measures. Nothing here depends on the client's own
// types, so the live state hosts the measures' members (iceberg history, caches) by value.
// Times are epoch seconds, prices futures points, sizes contracts; no value is rounded.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "feed/measures/price_map.h"

namespace bridge_feed {

// Iceberg refill tracking; one set of values for every market.
inline constexpr double ICE_NEAR = 15.0;      // points from the price that are tracked (inclusive)
inline constexpr double ICE_DROP = 0.45;      // full -> eaten at or below this share of the peak
inline constexpr double ICE_REFILL = 0.8;     // eaten -> full (one refill) at or above this share
inline constexpr int ICE_MIN_REFILLS = 2;     // refills before a level is reported
inline constexpr double ICE_MIN_SIZE = 5.0;   // smallest reported peak, contracts
inline constexpr double ICE_TTL = 120.0;      // seconds without an update before a level is forgotten
inline constexpr double ICE_MAXDECAY = 0.995; // peak decay per update of the level

// Lifetimes of the cached results (wall-clock seconds since the computing call began).
inline constexpr double TAPE_STATS_TTL_S = 1.0;
inline constexpr double ES_STATE_TTL_S = 1.0;
inline constexpr double SMT_TTL_S = 2.0;

// Tape footprints: baseline span, minimum baseline, smallest large-print threshold.
inline constexpr double TAPE_BASELINE_S = 900.0;
inline constexpr std::size_t TAPE_MIN_PRINTS_N = 60;
inline constexpr double TAPE_BIG_MIN = 10.0;

// (stamp, result) of a cached measure: the wall-clock time at which its computation began.
template <class T>
struct Cached {
    double t = 0.0;
    T value{};
};

// True while an entry stamped at `stamp` still serves a call at `now`.
inline bool cache_fresh(double stamp, double now, double ttl) { return now - stamp < ttl; }

// `flow`: the last completed bars' order flow.
struct BarFlow {
    double cvd = 0.0;      // sum of bv - sv over the last `window` completed bars
    double delta = 0.0;    // bv - sv of the last completed bar
    double buyfrac = 0.5;  // bv / (bv + sv) of the last completed bar; 0.5 without volume
    double vol = 0.0;      // v of the last completed bar
    bool absorb = false;   // heavy volume on a narrow bar
    bool operator==(const BarFlow&) const = default;
};

// `flow_series`: (bar open time, bv - sv) per completed bar with an open time, oldest first.
using FlowSeries = std::vector<std::pair<double, double>>;

// `tape_stats`: footprints of the prints of the last `window` seconds before the newest print.
struct TapeStats {
    std::int64_t big_net = 0;  // sum of sides of prints of at least big_thr lots
    double big_thr = 0.0;      // 95th-percentile size of the 900 s baseline, at least 10 lots
    double rate_z = 0.0;       // Poisson z of the window's print rate against the baseline rate
    double all_net = 0.0;      // sum of size x side, lots
    double all_vol = 0.0;      // sum of sizes, lots
    std::int64_t n_prints = 0; // prints in the window
    bool operator==(const TapeStats&) const = default;
};

// One tracked book level of the iceberg history.
enum class IceState { full, eaten };
enum class IceSide { bid, ask };
std::string_view to_text(IceState s);
std::string_view to_text(IceSide s);

struct IceLevel {
    double max = 0.0;      // running peak size, decayed by ICE_MAXDECAY per update
    double last = 0.0;     // size at the latest update
    IceState state = IceState::full;
    int refills = 0;       // eaten -> full transitions; never decreases
    IceSide side = IceSide::bid;  // side of the latest update
    double t = 0.0;        // time of the latest update
};

// Per-price refill records, one map for both sides of the book, in creation order (ties of
// the read go to the older record; a record forgotten and seen again counts as new).
using IceHistory = PriceMap<IceLevel>;

// `liquidity_dynamics`: the strongest refilling level on each side of the price.
struct IcebergRead {
    std::optional<double> iceberg_bid;
    int iceberg_bid_n = 0;
    std::optional<double> iceberg_ask;
    int iceberg_ask_n = 0;
    bool operator==(const IcebergRead&) const = default;
};

// One root of `cross_state`. `rets` holds one ("ret" + whole seconds, move) pair per distinct
// window in the caller's order; a move is absent while the history does not reach back.
struct CrossQuote {
    double px = 0.0;
    double age = 0.0;
    std::vector<std::pair<std::string, std::optional<double>>> rets;

    // The entry under `key` ("ret300"), or nullptr when no window gave that key.
    const std::optional<double>* find(std::string_view key) const;
};
using CrossBasket = std::map<std::string, CrossQuote>;
// The look-back windows of `cross_state` when the caller gives none, seconds.
inline constexpr std::array<double, 2> DEFAULT_CROSS_RETS{300.0, 900.0};

// `es_state`: the ES price with its extremes over 5 and 30 minutes of ES prices.
struct EsState {
    double es_px = 0.0;
    double es_hi5 = 0.0;
    double es_lo5 = 0.0;
    double es_hi30 = 0.0;
    double es_lo30 = 0.0;
    bool operator==(const EsState&) const = default;
};

// `smt_state`: -1 divergence at highs, +1 at lows, 0 none; `who` the market that failed to
// confirm ("NQ" or "ES"), "" without a divergence.
struct SmtRead {
    int div = 0;
    std::string who;
    bool operator==(const SmtRead&) const = default;
};

// `opt_flow` / `es_flow`: futures-equivalent delta dealers must trade; + means they buy.
struct HedgingPressure {
    double net_delta = 0.0;
    std::int64_t n = 0;   // counted prints
    double last_s = 0.0;  // seconds since the newest print on the tape, counted or not
    bool operator==(const HedgingPressure&) const = default;
};

}  // namespace bridge_feed

#pragma once
// The computational core of the feed-derived measures: plain functions over copies of the live
// state (bars, prints, book sides, option prints, samples) and the tail walks that take those
// copies. The client runs the walks while it holds its lock and the computations after it has
// released it; nothing here locks, keeps state or reads a clock.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "feed/measures/market_records.h"
#include "feed/measures/measures_records.h"

namespace bridge_feed::measures {

// ---- tail walks (run under the client's lock) -------------------------------------------

// The entries at the back of a time-ordered sequence, from the newest one back to the first
// one for which keep(entry) is false, oldest first. The walk visits the entries taken plus one
// and then copies them in one block.
template <class Seq, class Keep>
std::vector<typename Seq::value_type> take_back_while(const Seq& seq, Keep keep) {
    auto first = seq.end();
    while (first != seq.begin()) {
        auto prev = std::prev(first);
        if (!keep(*prev)) break;
        first = prev;
    }
    return std::vector<typename Seq::value_type>(first, seq.end());
}

// The last `count` entries of a sequence (all of them when it is shorter), oldest first.
template <class Seq>
std::vector<typename Seq::value_type> copy_tail(const Seq& seq, std::size_t count) {
    const std::size_t n = std::min<std::size_t>(count, seq.size());
    return std::vector<typename Seq::value_type>(std::prev(seq.end(), static_cast<std::ptrdiff_t>(n)),
                                                 seq.end());
}

// ---- bar order flow ----------------------------------------------------------------------

// Rows `flow` copies for a window: window + 2 (a window below 4 can never fill a record).
std::size_t flow_rows_needed(int window);
// Rows `flow_series` copies for a window: window + 1 (a window below 2 gives no pairs).
std::size_t flow_series_rows_needed(int window);

// `flow` over the copied tail of the bar store (oldest first, the forming bar last).
std::optional<BarFlow> bar_flow(std::span<const BarRow> rows, int window);
// `flow_series` over the copied tail of the bar store.
FlowSeries bar_flow_series(std::span<const BarRow> rows);

// ---- recent prints and tape footprints ---------------------------------------------------

// Windows at or above this share of the tape's retention copy the whole tape.
inline constexpr double WHOLE_TAPE_SHARE = 0.98;

// `recent_prints` walk: the prints stamped at or after now - seconds, oldest first, or every
// print when seconds reaches WHOLE_TAPE_SHARE x keep_s.
template <class Tape>
std::vector<typename Tape::value_type> recent_walk(const Tape& tape, double seconds, double now, double keep_s) {
    if (seconds >= WHOLE_TAPE_SHARE * keep_s) return {tape.begin(), tape.end()};
    const double cut = now - seconds;
    return take_back_while(tape, [cut](const auto& p) { return !(p.t < cut); });
}

// `tape_stats` baseline walk: the prints of the last TAPE_BASELINE_S before now_c, oldest first.
template <class Tape>
std::vector<typename Tape::value_type> baseline_walk(const Tape& tape, double now_c) {
    const double cut = now_c - TAPE_BASELINE_S;
    return take_back_while(tape, [cut](const auto& p) { return !(p.t < cut); });
}

// `tape_stats` over its baseline (oldest first); empty below TAPE_MIN_PRINTS_N prints.
std::optional<TapeStats> tape_footprint(std::span<const PrintTuple> baseline, double window);

// ---- option prints and hedging pressure --------------------------------------------------

// `opt_prints` walk: prints with t above since_t, oldest first.
template <class Tape>
std::vector<typename Tape::value_type> prints_after(const Tape& tape, double since_t) {
    return take_back_while(tape, [since_t](const auto& p) { return p.t > since_t; });
}
// Hedging-pressure walk: prints with t at or after cut, oldest first.
template <class Tape>
std::vector<typename Tape::value_type> prints_since(const Tape& tape, double cut) {
    return take_back_while(tape, [cut](const auto& p) { return !(p.t < cut); });
}

inline OptionKey key_of(const OptionPrint& p) { return OptionKey{p.exp, p.k, p.cp}; }

// +1 customer buy (at or above the mid, or no two-sided quote), -1 customer sell.
int customer_side(const OptionPrint& p);

// Hedging pressure of a window (oldest first; summed from the newest print back). delta_of(print)
// gives the print's delta from the map current at that moment, or nullopt to skip it. `last_t`
// is the newest print's time on the whole tape. Empty when no print is counted.
template <class DeltaOf>
std::optional<HedgingPressure> hedging_pressure(std::span<const OptionPrint> window, double now,
                                                double last_t, DeltaOf&& delta_of) {
    double net = 0.0;
    std::int64_t n = 0;
    for (auto it = window.rbegin(); it != window.rend(); ++it) {
        const OptionPrint& p = *it;
        if (!(p.sz > 0.0)) continue;
        const std::optional<double> delta = delta_of(p);
        if (!delta) continue;
        net += customer_side(p) * *delta * p.sz;
        ++n;
    }
    if (n == 0) return std::nullopt;
    return HedgingPressure{net, n, now - last_t};
}

// ---- iceberg refills ---------------------------------------------------------------------

// One level of a just-accepted book side at size s, at time now: creates or updates its record.
void ice_update(IceHistory& h, double price, double size, IceSide side, double now);
// Forgets every record not updated for more than ICE_TTL seconds.
void ice_prune(IceHistory& h, double now);

// `_track_ice` over one book side (a range of (price, size) pairs): the levels within ICE_NEAR
// of px are updated, then stale records pruned. Without a price nothing changes.
template <class Book>
void track_ice(IceHistory& h, const Book& book, std::optional<double> px, IceSide side, double now) {
    if (!px) return;
    for (const auto& [p, s] : book) {
        // Also drops a non-finite price, which would break the map's ordering.
        if (!(std::abs(p - *px) <= ICE_NEAR)) continue;
        ice_update(h, p, s, side, now);
    }
    ice_prune(h, now);
}

// What the read needs of one record, copied under the lock.
struct IceCopy {
    double price = 0.0;
    int refills = 0;
    double max = 0.0;
    IceSide side = IceSide::bid;
};
std::vector<IceCopy> ice_copy(const IceHistory& h);
// `liquidity_dynamics` over the copy (in the history's order) and the current price.
IcebergRead iceberg_read(std::span<const IceCopy> records, std::optional<double> px);

// ---- cross-asset basket --------------------------------------------------------------------

// The record key of a look-back window: "ret" and its whole seconds (60.5 gives "ret60").
// Throws std::invalid_argument for a non-finite window.
std::string ret_key(double window_s);
// One root's record from its samples (oldest first); empty without samples.
std::optional<CrossQuote> cross_quote(std::span<const CrossSample> samples,
                                      std::span<const double> rets, double now);

// ---- ES state and SMT divergence ---------------------------------------------------------

inline constexpr std::size_t ES_MIN_N = 30;
inline constexpr std::size_t SMT_MIN_N = 60;

// `es_state` over the copied ES history (oldest first) and the latest ES price.
std::optional<EsState> es_extremes(std::span<const EsSample> hist, std::optional<double> es_px);

// The four price lists of the divergence test.
struct SmtLists {
    std::vector<double> es_old, es_new, nq_old, nq_new;
};

// SMT walk of one sequence (newest first, stopping before cut): prices stamped at or after ce
// go to `newer`, the others to `older`. Runs under the lock.
template <class Seq, class Px>
void smt_walk(const Seq& seq, double cut, double ce, std::vector<double>& older,
              std::vector<double>& newer, Px px_of) {
    for (auto it = seq.rbegin(); it != seq.rend(); ++it) {
        if (it->t < cut) break;
        (it->t >= ce ? newer : older).push_back(px_of(*it));
    }
}

// The divergence read of the four lists; empty while warming.
std::optional<SmtRead> smt_decide(const SmtLists& lists);

}  // namespace bridge_feed::measures

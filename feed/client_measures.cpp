// Bar order flow, recent prints and tape footprints: each copies or walks under _lock and
// computes after releasing it.
#include <cmath>

#include "feed/bridge_feed.h"
#include "feed/measures/measures.h"

namespace bridge_feed {

namespace m = measures;

std::optional<BarFlow> Client::flow(int window) {
    start();
    std::vector<BarRow> rows;
    {
        std::lock_guard<std::mutex> g(_lock);
        // flow_rows_needed gives window + 2, so a window of 20 copies the last 22 rows, or the
        // whole store when it is shorter.
        rows = m::copy_tail(_state.bars, m::flow_rows_needed(window));
    }
    return m::bar_flow(rows, window);
}

FlowSeries Client::flow_series(int window) {
    std::vector<BarRow> rows;
    {
        std::lock_guard<std::mutex> g(_lock);
        rows = m::copy_tail(_state.bars, m::flow_series_rows_needed(window));
    }
    return m::bar_flow_series(rows);
}

std::vector<PrintTuple> Client::recent_prints(double seconds) {
    const double t_now = now();
    std::lock_guard<std::mutex> g(_lock);
    // The returned vector is filled while g still holds the lock, since locals are destroyed only
    // after the return value is built.
    return m::recent_walk(_state._tape, seconds, t_now, TAPE_KEEP_S);
}

std::optional<TapeStats> Client::tape_stats(double window) {
    const double now_c = now();
    std::vector<PrintTuple> base;
    {
        std::lock_guard<std::mutex> g(_lock);
        // The key is the exact double, so windows of 60 and 60.5 keep separate records. A fresh
        // record is served even if the tape is empty, because this check comes first.
        const auto hit = _state._tape_stats_cache.find(window);
        if (hit != _state._tape_stats_cache.end() && cache_fresh(hit->second.t, now_c, TAPE_STATS_TTL_S)) {
            return hit->second.value;
        }
        if (_state._tape.empty()) return std::nullopt;
        base = m::baseline_walk(_state._tape, now_c);
    }
    // Two callers that both missed the cache may compute the same window here; the later store
    // overwrites the earlier one.
    std::optional<TapeStats> rec = m::tape_footprint(base, window);
    // Warming results are not kept; a NaN window cannot key the cache.
    if (rec && !std::isnan(window)) {
        std::lock_guard<std::mutex> g(_lock);
        // Stamped with the time read on entry, so freshness counts from the baseline's cut and not
        // from the end of the computation.
        _state._tape_stats_cache[window] = Cached<TapeStats>{now_c, *rec};
    }
    return rec;
}

std::optional<BarFlow> flow(int window) { return client().flow(window); }
FlowSeries flow_series(int window) { return client().flow_series(window); }
std::vector<PrintTuple> recent_prints(double seconds) { return client().recent_prints(seconds); }
std::optional<TapeStats> tape_stats(double window) { return client().tape_stats(window); }

}  // namespace bridge_feed

#pragma once
// Session dealer-hedging pressure: the delta-weighted customer option prints of the bridge
// client's tape, summed per futures session (rolling at 18:00 New York time), per strike, and
// sampled at most once a second.
//
// Sign and unit: a customer buying delta makes dealers buy futures to hedge, so positive is
// upward pressure. Values are futures-equivalent contracts (delta x option contracts), with no
// contract multiplier. Times are epoch seconds.
//
// No lock: one engine is driven and read by one thread only.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "common/clock.h"
#include "common/eastern.h"
#include "feed/bridge_feed.h"

namespace tide_flow {

inline constexpr std::size_t SERIES_CAP = 3600;  // samples: an hour at one a second
inline constexpr double SAMPLE_EVERY_S = 1.0;

struct TidePoint {
    double t = 0.0;    // the time passed to the update that took the sample
    double cum = 0.0;  // unrounded session sum after that update
    bool operator==(const TidePoint&) const = default;
};

// A first-in-first-out history of at most SERIES_CAP samples, oldest first; a push to a full
// series drops the oldest.
class TideSeries {
public:
    using const_iterator = std::deque<TidePoint>::const_iterator;

    void push(double t, double cum);
    void clear() { points_.clear(); }
    std::size_t size() const { return points_.size(); }
    bool empty() const { return points_.empty(); }
    static constexpr std::size_t capacity() { return SERIES_CAP; }
    const TidePoint& operator[](std::size_t i) const { return points_[i]; }
    const TidePoint& front() const { return points_.front(); }
    const TidePoint& back() const { return points_.back(); }
    const_iterator begin() const { return points_.begin(); }
    const_iterator end() const { return points_.end(); }
    // A copy for a payload that leaves the engine's thread.
    std::vector<TidePoint> list() const { return {points_.begin(), points_.end()}; }

private:
    std::deque<TidePoint> points_;
};

// Strike (futures points) -> summed pressure; expiries, calls and puts of a strike share one entry.
using StrikeMap = std::map<double, double>;

struct TideSnapshot {
    double cum = 0.0;  // rounded to one decimal
    std::int64_t n = 0;
    StrikeMap strikes;  // a copy the caller owns
};

// The session id of an instant (see common::session_id); ids are compared for equality only.
inline std::int64_t _sess_id(double now, const std::optional<common::TimeZone>& zone) {
    return common::session_id(now, zone);
}

class TideFlow {
public:
    // The zone is looked up once here; without the database the fixed 22:00 UTC roll applies.
    explicit TideFlow(bridge_feed::Client& client = bridge_feed::client(),
                      const common::Clock& clock = common::system_clock());

    // Starts a new session at now: totals, strike map and series empty; _last_t and _last_emit kept.
    void reset(double now);
    // Takes the prints stamped after _last_t, counts them and samples the line. now absent or 0:
    // the clock. Errors reach the caller; prints already handled in the call stay handled.
    void update(double now = 0.0);
    TideSnapshot snapshot() const;

    double _last_t = 0.0;             // stamp of the newest print taken; survives a roll
    std::optional<std::int64_t> _sess;
    double cum = 0.0;
    std::int64_t n = 0;               // prints counted this session
    TideSeries series;
    StrikeMap by_strike;
    double _last_emit = 0.0;          // time of the last sample; survives a roll

private:
    void start_session(std::int64_t sess);

    bridge_feed::Client& client_;
    const common::Clock& clock_;
    std::optional<common::TimeZone> zone_;
};

}  // namespace tide_flow

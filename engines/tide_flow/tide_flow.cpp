/*
 * Turns option prints into a signed running total of dealer hedging pressure. Each update first
 * rolls the session if its id changed, then takes the prints newer than the last one seen, weighs
 * them into the total, the count and the strike map, and last samples the total into a bounded
 * series. The print cursor and sample time outlive a roll, so the tape is not read again.
 */
#include "engines/tide_flow/tide_flow.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/format.h"

namespace tide_flow {

void TideSeries::push(double t, double cum) {
    if (points_.size() >= SERIES_CAP) points_.pop_front();
    points_.push_back({t, cum});
}

TideFlow::TideFlow(bridge_feed::Client& client, const common::Clock& clock)
    : client_(client), clock_(clock), zone_(common::TimeZone::new_york()) {}

void TideFlow::start_session(std::int64_t sess) {
    _sess = sess;
    cum = 0.0;
    n = 0;
    series.clear();
    by_strike = StrikeMap{};
}

void TideFlow::reset(double now) { start_session(_sess_id(now, zone_)); }

void TideFlow::update(double now) {
    if (now == 0.0) now = clock_.now();
    const std::int64_t sess = _sess_id(now, zone_);
    if (!_sess || *_sess != sess) start_session(sess);

    std::vector<bridge_feed::OptionPrint> prints = client_.opt_prints(_last_t);
    if (!prints.empty()) {
        const std::shared_ptr<const bridge_feed::DeltaMap> deltas = client_.delta_map();
        for (auto& p : prints) {
            // Moved past before any skip, so a skipped print is never offered again.
            _last_t = std::max(_last_t, p.t);
            if (!(p.sz > 0.0)) continue;
            // exp and cp are moved out of the print here; p.k is only copied, so the strike map
            // below can still use it.
            const bridge_feed::OptionKey key{std::move(p.exp), p.k, std::move(p.cp)};
            const auto it = deltas->find(key);
            if (it == deltas->end()) continue;
            const double delta = it->second;
            // One bad delta would otherwise poison the session sum and its strike for good.
            if (!std::isfinite(delta)) continue;
            const bool has_mid = p.bid > 0.0 && p.ask > 0.0;
            // At or above the mid is a customer buy. Bid 2.0 and ask 2.4 give mid 2.2: 10 puts of
            // delta -0.4 sold at 2.1 add -1 * -0.4 * 10 = +4. Without a two-sided quote the side
            // is +1.
            const double side = (!has_mid || p.px >= 0.5 * (p.bid + p.ask)) ? 1.0 : -1.0;
            const double w = side * delta * p.sz;
            cum += w;
            ++n;
            by_strike[p.k] += w;
        }
    }
    // Runs without new prints too, so a quiet tape still gets flat samples.
    if (now - _last_emit >= SAMPLE_EVERY_S) {
        _last_emit = now;
        series.push(now, cum);
    }
}

TideSnapshot TideFlow::snapshot() const { return {common::round_to(cum, 1), n, by_strike}; }

}  // namespace tide_flow

// Iceberg refill tracking, the cross-asset basket, the ES state and the SMT divergence.
#include <stdexcept>
#include <string>

#include "feed/bridge_feed.h"
#include "feed/measures/measures.h"

namespace bridge_feed {

namespace m = measures;

// Feeds the refill tracker and answers the cross-market measures from the live state. _track_ice
// writes _ice and expects _lock to be held already; the other methods take the lock themselves and
// must be called without it. They mostly copy their inputs in a short hold and compute after
// releasing it, so the reader threads are not kept waiting. es_state and smt_state take the lock a
// second time to store their result in a cache.
void Client::_track_ice(const PriceMap<double>& book, std::optional<double> px, std::string_view side) {
    IceSide s;
    if (side == "bid") {
        s = IceSide::bid;
    } else if (side == "ask") {
        s = IceSide::ask;
    } else {
        throw std::invalid_argument("book side must be \"bid\" or \"ask\", not \"" + std::string(side) + "\"");
    }
    m::track_ice(_state._ice, book, px, s, now());
}

IcebergRead Client::liquidity_dynamics() {
    std::vector<m::IceCopy> records;
    std::optional<double> px;
    {
        std::lock_guard<std::mutex> g(_lock);
        // Levels and price are copied in one hold, so both describe the same moment.
        records = m::ice_copy(_state._ice);
        px = _state.price;
    }
    return m::iceberg_read(records, px);
}

CrossBasket Client::cross_state(std::span<const double> rets) {
    // Must precede the lock, since start() may run code that needs it.
    start();
    std::vector<std::pair<std::string, std::vector<CrossSample>>> snap;
    {
        std::lock_guard<std::mutex> g(_lock);
        snap.reserve(_state.cross.size());
        for (const auto& [root, queue] : _state.cross) snap.emplace_back(root, std::vector<CrossSample>(queue.begin(), queue.end()));
    }
    const double t_now = now();
    CrossBasket out;
    for (const auto& [root, samples] : snap) {
        // A root for which cross_quote gives nothing is left out, so callers must expect missing
        // roots or an empty basket.
        if (auto q = m::cross_quote(samples, rets, t_now)) out.emplace(root, std::move(*q));
    }
    return out;
}

CrossBasket Client::cross_state(std::initializer_list<double> rets) {
    // The list's backing array lives until the caller's full expression ends, so the span stays
    // valid throughout this call.
    return cross_state(std::span<const double>(rets.begin(), rets.size()));
}

std::vector<CrossSample> Client::cross_history(std::string_view root) {
    std::lock_guard<std::mutex> g(_lock);
    const auto it = _state.cross.find(std::string(root));
    // Looked up with find because operator[] would add an empty entry for an unknown root.
    if (it == _state.cross.end()) return {};
    return std::vector<CrossSample>(it->second.begin(), it->second.end());
}

std::optional<EsState> Client::es_state() {
    const double now_c = now();
    std::vector<EsSample> hist;
    std::optional<double> es_px;
    {
        std::lock_guard<std::mutex> g(_lock);
        if (_state._es_state_cache && cache_fresh(_state._es_state_cache->t, now_c, ES_STATE_TTL_S)) {
            return _state._es_state_cache->value;
        }
        hist.assign(_state._es_hist.begin(), _state._es_hist.end());
        es_px = _state.es_px;
    }
    std::optional<EsState> rec = m::es_extremes(hist, es_px);
    if (rec) {  // warming results are not kept
        std::lock_guard<std::mutex> g(_lock);
        // Stamped with the time taken before the copy, so the lifetime counts from the data and
        // not from the end of the computation.
        _state._es_state_cache = Cached<EsState>{now_c, *rec};
    }
    return rec;
}

std::optional<SmtRead> Client::smt_state(double win_s, double confirm_s) {
    start();
    const double t_now = now();
    // With the defaults and t_now = 10000, cut is 8200 and ce is 9700. Both walks get the same two
    // bounds, so ES and the futures tape are compared over the same times.
    const double cut = t_now - win_s;
    const double ce = t_now - confirm_s;
    m::SmtLists lists;
    {
        std::lock_guard<std::mutex> g(_lock);
        // Any result is served for its lifetime, the warming one included.
        if (_state._smt_cache && cache_fresh(_state._smt_cache->t, t_now, SMT_TTL_S)) return _state._smt_cache->value;
        // Walked in place under the lock, which avoids copying a tape of up to 500,000 prints; the
        // lambdas let one walk serve both record types.
        m::smt_walk(_state._es_hist, cut, ce, lists.es_old, lists.es_new, [](const EsSample& s) { return s.price; });
        m::smt_walk(_state._tape, cut, ce, lists.nq_old, lists.nq_new, [](const PrintTuple& p) { return p.price; });
    }
    std::optional<SmtRead> read = m::smt_decide(lists);
    {
        std::lock_guard<std::mutex> g(_lock);
        // The outer optional says whether a result was stored, the inner one whether there was a
        // reading, so an empty reading can be cached too.
        _state._smt_cache = Cached<std::optional<SmtRead>>{t_now, read};
    }
    return read;
}

// Of these forwarders cross_state and smt_state also start the threads; the others only build the
// client.
IcebergRead liquidity_dynamics() { return client().liquidity_dynamics(); }
CrossBasket cross_state(std::span<const double> rets) { return client().cross_state(rets); }
CrossBasket cross_state(std::initializer_list<double> rets) { return client().cross_state(rets); }
std::vector<CrossSample> cross_history(std::string_view root) { return client().cross_history(root); }
std::optional<EsState> es_state() { return client().es_state(); }
std::optional<SmtRead> smt_state(double win_s, double confirm_s) { return client().smt_state(win_s, confirm_s); }

}  // namespace bridge_feed

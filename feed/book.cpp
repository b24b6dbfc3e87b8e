// Book messages (snapshots and incremental updates) and the book's read side: the readout,
// its depth, resting ages, traded-through marks and the live price.
#include <algorithm>
#include <cmath>
#include <vector>

#include "feed/bridge_feed.h"
#include "feed/wire.h"

namespace bridge_feed {

namespace {

using common::JsonValue;

// The pairs of one side; absent or null is no pairs, anything but an array is malformed.
const JsonValue* side_pairs(const JsonValue& msg, const char* key) {
    const JsonValue* v = common::member(msg, key);
    if (v == nullptr || v->IsNull()) return nullptr;
    if (!v->IsArray()) throw FieldError(std::string("field '") + key + "': not an array of pairs");
    return v;
}

// One [price, size] pair; a non-finite number or one outside the market's band makes the pair
// malformed.
std::pair<double, double> read_pair(const JsonValue& pair, const Band& band) {
    if (!pair.IsArray() || pair.Size() != 2) throw FieldError("book pair: not a [price, size] pair");
    const auto p = wire::as_number(pair[0]);
    const auto s = wire::as_number(pair[1]);
    if (!p || !s) throw FieldError("book pair: not a number");
    if (!band.price_ok(*p)) throw FieldError("book pair: price outside the market's band");
    if (!band.size_ok(*s)) throw FieldError("book pair: size outside the market's band");
    return {*p, *s};
}

// One side of a snapshot: positive sizes only, a repeated price takes the later pair.
void read_snapshot_side(const JsonValue* pairs, PriceMap<double>& side, PriceMap<double>& stamps, double now,
                        const Band& band) {
    if (pairs == nullptr) return;
    side.reserve(pairs->Size());
    for (const auto& pair : pairs->GetArray()) {
        const auto [p, s] = read_pair(pair, band);
        if (s > 0) {
            side.set(p, s);
            stamps.set(p, now);
        }
    }
}

void update_side(const JsonValue* pairs, PriceMap<double>& side, PriceMap<double>& stamps, double now,
                 const Band& band) {
    // Edits the side in place, so a malformed pair throws with the pairs before it already
    // applied.
    if (pairs == nullptr) return;
    for (const auto& pair : pairs->GetArray()) {
        const auto [p, s] = read_pair(pair, band);
        if (s <= 0) {
            // The stamp stays behind: one stamp map serves both sides, and the same price may
            // still stand on the other. bound_book sweeps such leftovers later.
            side.erase(p);
        } else {
            side.set(p, s);
            // Repeating an unchanged size still renews the stamp, which keeps the level from going
            // stale in dom().
            stamps.set(p, now);
        }
    }
}

// The resting spans after a snapshot at `now` that holds the prices of `cur`.
PriceMap<RestSpan> _roll(const PriceMap<RestSpan>& prev, const PriceMap<double>& cur, double now) {
    PriceMap<RestSpan> out;
    out.reserve(cur.size() + prev.size());
    for (const auto& e : cur) {
        const RestSpan* old = prev.find(e.key);
        // A level seen again within the gap keeps its first_seen. First seen at 100, last seen at
        // 130 and present at 131, it becomes {100, 131} if SPAN_GAP_S is at least 1; otherwise it
        // restarts as {131, 131}.
        if (old != nullptr && now - old->last_seen <= SPAN_GAP_S) out.set(e.key, RestSpan{old->first_seen, now});
        else out.set(e.key, RestSpan{now, now});
    }
    // A price missing from this snapshot keeps its old span, last_seen unchanged, until the gap
    // runs out. A brief flicker therefore does not reset its age, and expired spans fall away
    // because they are not copied.
    for (const auto& e : prev) {
        if (!out.contains(e.key) && now - e.value.last_seen <= SPAN_GAP_S) out.set(e.key, e.value);
    }
    return out;
}

double best_bid(const PriceMap<double>& bids) {
    // An empty side would return this start value, so callers make sure the side has levels first.
    double best = -HUGE_VAL;
    for (const auto& e : bids) best = std::max(best, e.key);
    return best;
}

double best_ask(const PriceMap<double>& asks) {
    double best = HUGE_VAL;
    for (const auto& e : asks) best = std::min(best, e.key);
    return best;
}

// Beyond BOOK_SIDE_CAP levels a side drops those farthest from the reference (the last price,
// else the side's inside), down to 7/8 of the cap so that the trim runs rarely. Returns whether
// anything went.
bool cap_side(PriceMap<double>& side, std::optional<double> price, bool is_bid) {
    if (side.size() <= BOOK_SIDE_CAP) return false;
    std::vector<double> keys;
    keys.reserve(side.size());
    for (const auto& e : side) keys.push_back(e.key);
    // A last price of 0 counts as no price here, as it does in dom().
    const double ref = price && *price != 0.0 ? *price : (is_bid ? best_bid(side) : best_ask(side));
    const std::size_t keep = BOOK_SIDE_CAP - BOOK_SIDE_CAP / 8;
    const auto nearer = [ref](double a, double b) { return std::fabs(a - ref) < std::fabs(b - ref); };
    // Only a partition is needed, not a full sort: the first `keep` keys end up nearest to the
    // reference, in no particular order, and the rest are erased. With a cap of 800, a side of 801
    // shrinks to 700.
    std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(keep), keys.end(), nearer);
    for (std::size_t i = keep; i < keys.size(); ++i) side.erase(keys[i]);
    return true;
}

// Drops the stamps of prices that stand on neither side (they are never read).
void drop_orphan_stamps(PriceMap<double>& stamps, const PriceMap<double>& bids, const PriceMap<double>& asks) {
    PriceMap<double> kept;
    kept.reserve(bids.size() + asks.size());
    for (const auto& e : stamps) {
        if (bids.contains(e.key) || asks.contains(e.key)) kept.set(e.key, e.value);
    }
    stamps = std::move(kept);
}

}  // namespace

// Runs under the caller's _lock. Without a truthy "snap" the stored book is edited in place; with
// one, a whole new book is built aside and replaces it. Only the snapshot path changes the depth
// count and the resting spans.
void Client::apply_dom(const JsonValue& msg) {
    const double now = clock_->now();
    // Only a usable message moves the feed's age: a stream of refused books ages like silence.
    if (!wire::truthy(common::member(msg, "snap"))) {
        // Sides apply in turn: a malformed ask side keeps the bid edits already made.
        const JsonValue* bid_pairs = side_pairs(msg, "bids");
        try {
            update_side(bid_pairs, _state.bk_bid, _state.bk_time, now, settings_.band);
            // The "asks" field is looked up inside the try, so even a value that is not an array
            // reaches bound_book after the bid edits. The rethrow skips both time stamps and lets
            // dispatch note the refusal.
            update_side(side_pairs(msg, "asks"), _state.bk_ask, _state.bk_time, now, settings_.band);
        } catch (...) {
            bound_book();
            throw;
        }
        bound_book();
        _state.feed_t = now;
        _state.dom_t = now;
        return;
    }

    const JsonValue* bid_pairs = side_pairs(msg, "bids");
    const JsonValue* ask_pairs = side_pairs(msg, "asks");

    // Both sides are read into locals before any state changes, so a malformed pair anywhere in a
    // snapshot leaves the stored book as it was.
    PriceMap<double> bids, asks, stamps;
    stamps.reserve((bid_pairs ? bid_pairs->Size() : 0) + (ask_pairs ? ask_pairs->Size() : 0));
    read_snapshot_side(bid_pairs, bids, stamps, now, settings_.band);
    read_snapshot_side(ask_pairs, asks, stamps, now, settings_.band);
    _state.feed_t = now;

    // A degraded book (too thin, or a phantom spread) is not stored; only feed_t moves.
    if (bids.size() + asks.size() < 4) return;
    // A one-sided snapshot has no spread or midpoint, so it skips these checks and can still be
    // stored.
    if (!bids.empty() && !asks.empty()) {
        const double hi_bid = best_bid(bids);
        const double lo_ask = best_ask(asks);
        if (lo_ask - hi_bid > PHANTOM_SPREAD) return;
        // The band is centred on this snapshot's own inside, not on the last price: bid 100 and
        // ask 102 keep the prices within 1.5 * DOM_BAND of 101.
        const double mid = 0.5 * (hi_bid + lo_ask);
        const double cut = 1.5 * DOM_BAND;
        auto out_of_band = [&](double p, double) { return std::fabs(p - mid) > cut; };
        for (PriceMap<double>* side : {&bids, &asks}) {
            for (const auto& e : *side) {
                // Stamps go first, while the side still lists the prices about to leave.
                if (out_of_band(e.key, e.value)) stamps.erase(e.key);
            }
            side->erase_if(out_of_band);
        }
    }

    const bool bids_cut = cap_side(bids, _state.price, true);
    const bool asks_cut = cap_side(asks, _state.price, false);
    if (bids_cut || asks_cut) drop_orphan_stamps(stamps, bids, asks);

    // Counted after the trims and before the moves, which leave the locals without dependable
    // contents.
    _state.bk_depth_n = static_cast<int>(bids.size() + asks.size());
    _state.bk_bid = std::move(bids);
    _state.bk_ask = std::move(asks);
    _state.bk_time = std::move(stamps);
    // The spans are rolled from the newly stored sides, so this has to follow the moves above.
    _state.bk_age_b = _roll(_state.bk_age_b, _state.bk_bid, now);
    _state.bk_age_a = _roll(_state.bk_age_a, _state.bk_ask, now);
    _state.dom_t = now;
    _track_ice(_state.bk_bid, _state.price, "bid");
    _track_ice(_state.bk_ask, _state.price, "ask");
}

void Client::bound_book() {
    const bool bids_cut = cap_side(_state.bk_bid, _state.price, true);
    const bool asks_cut = cap_side(_state.bk_ask, _state.price, false);
    // Removed levels leave stamps behind, so the map may exceed the standing levels by
    // BOOK_SIDE_CAP before a sweep. With 300 bids and 200 asks, that means more than 500 plus the
    // cap.
    if (bids_cut || asks_cut || _state.bk_time.size() > _state.bk_bid.size() + _state.bk_ask.size() + BOOK_SIDE_CAP) {
        drop_orphan_stamps(_state.bk_time, _state.bk_bid, _state.bk_ask);
    }
}

BookLadder Client::dom() {
    start();
    PriceMap<double> bids, asks, stamps, consumed;
    std::optional<double> price;
    {
        // The maps are copied under the lock and filtered after it is released, so sorting a
        // ladder does not hold up the feed.
        std::lock_guard<std::mutex> g(_lock);
        bids = _state.bk_bid;
        asks = _state.bk_ask;
        stamps = _state.bk_time;
        consumed = _state.bk_consumed;
        price = _state.price;
    }
    const double now = clock_->now();
    const bool banded = price && *price != 0.0;
    const double lo = banded ? *price - DOM_BAND : 0.0;
    const double hi = banded ? *price + DOM_BAND : 0.0;

    // The inside price of each side before the cut at the last price.
    std::optional<double> best_bid, best_ask;
    auto clean = [&](const PriceMap<double>& side, bool is_bid) {
        BookSide out;
        out.reserve(side.size());
        std::optional<double>& best = is_bid ? best_bid : best_ask;
        for (const auto& e : side) {
            const double p = e.key;
            const double* stamp = stamps.find(p);
            if (stamp != nullptr && now - *stamp > DOM_STALE) continue;
            if (const double* mark = consumed.find(p)) {
                // A mark hides a level until CONSUME_TTL passes or a newer stamp arrives: marked
                // at 50, a level stamped 49 is hidden, and an update at 51 brings it back. A
                // missing stamp counts as 0.
                if (now - *mark <= CONSUME_TTL && (stamp ? *stamp : 0.0) <= *mark) continue;
            }
            if (banded) {
                if (p < lo || p > hi) continue;
                // Noted before the cut at the last price, or a crossed book would go unseen. With
                // the last price at 100, a bid of 101 and an ask of 99 are both cut from the
                // ladder, yet still set `crossed`.
                if (!best || (is_bid ? p > *best : p < *best)) best = p;
                if (is_bid ? p > *price : p < *price) continue;
            }
            out.push_back(BookLevel{p, e.value});
        }
        auto inside_first = [is_bid](const BookLevel& a, const BookLevel& b) {
            return is_bid ? a.price > b.price : a.price < b.price;
        };
        // Beyond DOM_DEPTH only the levels nearest the inside are sorted and kept.
        if (out.size() > static_cast<std::size_t>(DOM_DEPTH)) {
            std::partial_sort(out.begin(), out.begin() + DOM_DEPTH, out.end(), inside_first);
            out.resize(DOM_DEPTH);
        } else {
            std::sort(out.begin(), out.end(), inside_first);
        }
        return out;
    };
    BookLadder ladder;
    ladder.bids = clean(bids, true);
    ladder.asks = clean(asks, false);
    // Equal bid and ask prices do not count as crossed. Without a last price nothing was cut, so
    // the ladder's own front levels decide.
    ladder.crossed = banded ? (best_bid && best_ask && *best_ask < *best_bid)
                            : (!ladder.bids.empty() && !ladder.asks.empty() &&
                               ladder.asks.front().price < ladder.bids.front().price);
    return ladder;
}

int Client::book_depth() {
    std::lock_guard<std::mutex> g(_lock);
    // The count dates from the last stored snapshot, since incremental updates leave it alone;
    // before the first one it is 0.
    return _state.bk_depth_n.value_or(0);
}

LevelAges Client::book_level_ages() {
    const double now = clock_->now();
    PriceMap<RestSpan> b, a;
    {
        std::lock_guard<std::mutex> g(_lock);
        b = _state.bk_age_b;
        a = _state.bk_age_a;
    }
    LevelAges ages;
    // Ages run from first_seen. A price the book no longer holds can still appear, because _roll
    // carries its span through the gap.
    for (const auto& e : b) ages.bids.emplace(e.key, now - e.value.first_seen);
    for (const auto& e : a) ages.asks.emplace(e.key, now - e.value.first_seen);
    return ages;
}

void Client::consume(double lo, double hi) {
    start();
    const double now = clock_->now();
    std::lock_guard<std::mutex> g(_lock);
    auto& marks = _state.bk_consumed;
    // Expired marks are swept on each call, which keeps the map from growing with old prices.
    marks.erase_if([now](double, double mark) { return now - mark > CONSUME_TTL; });
    for (const PriceMap<double>* side : {&_state.bk_bid, &_state.bk_ask}) {
        for (const auto& e : *side) {
            // Both ends are inclusive, and only prices standing now are marked. The book itself is
            // not edited; dom() does the hiding.
            if (lo <= e.key && e.key <= hi) marks.set(e.key, now);
        }
    }
}

std::optional<double> Client::live_price() {
    start();
    std::lock_guard<std::mutex> g(_lock);
    // A stored price wins whatever its age; the book is consulted only before the first quote.
    if (_state.price) return _state.price;
    const double now = clock_->now();
    auto fresh = [&](double p) {
        const double* stamp = _state.bk_time.find(p);
        return now - (stamp ? *stamp : 0.0) <= DOM_STALE;
    };
    std::optional<double> bid, ask;
    for (const auto& e : _state.bk_bid) {
        if (fresh(e.key) && (!bid || e.key > *bid)) bid = e.key;
    }
    for (const auto& e : _state.bk_ask) {
        if (fresh(e.key) && (!ask || e.key < *ask)) ask = e.key;
    }
    // Both sides need a fresh level. A crossed inside, or one wider than DOM_BAND, gives no price,
    // while equal prices are accepted.
    if (!bid || !ask || *ask < *bid || *ask - *bid > DOM_BAND) return std::nullopt;
    // Rounds the midpoint to the price grid, ties going to the even step in the default rounding
    // mode. With a step of 0.25, 100.00 and 100.25 give 400.5 steps, hence 400 and a price of
    // 100.00.
    return std::nearbyint((*bid + *ask) / 2.0 / PRICE_STEP) * PRICE_STEP;
}

}  // namespace bridge_feed

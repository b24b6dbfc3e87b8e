/*
 * Detects bursts of one-sided prints that run through a price band, then times how fast the book
 * refills that band. feed_book stores recent books near the price and advances a running
 * measurement; feed_prints looks for a sweep and, on finding one, takes the band's earlier size
 * from those books as the baseline. At most one sweep is tracked at a time, and a cooldown spaces
 * them out. Both steps queue events, which poll_events hands over. The last outcome and the
 * cooldown survive a restart through state and restore.
 */
#include <algorithm>
#include <cmath>

#include "common/format.h"
#include "engines/microflow/internal.h"
#include "engines/microflow/microflow.h"

namespace microflow {

namespace {

std::string fixed(double v, int decimals) { return common::format_fixed(v, {decimals}); }

std::string band_text(std::pair<double, double> band) {
    return "band=" + fixed(band.first, 0) + "-" + fixed(band.second, 0);
}

// Keeps the levels from lo to hi, both ends included. The map orders them by price, which
// _band_size needs for its lower_bound; a repeated price keeps its last size.
PriceSizeMap near_side(const BookSide& side, double lo, double hi) {
    PriceSizeMap m;
    for (const auto& l : side) {
        const double p = detail::finite(l.price, "level price");
        const double s = detail::finite(l.size, "level size");
        if (p >= lo && p <= hi) m[p] = s;
    }
    return m;
}

}  // namespace

SweepResiliency::SweepResiliency(const common::Clock& clock) : clock_(&clock) {}

double SweepResiliency::_band_size(const PriceSizeMap& book, std::pair<double, double> band) {
    double sum = 0.0;
    for (auto it = book.lower_bound(band.first); it != book.end() && it->first <= band.second; ++it)
        sum += it->second;
    return sum;
}

std::size_t SweepResiliency::ring_size() const {
    std::lock_guard lock(_lk);
    return ring_.size();
}

// Callers hold _lk. When nobody polls, the oldest events are dropped first.
void SweepResiliency::push_event(SweepEvent e) {
    _events.push_back(std::move(e));
    while (_events.size() > EVENTS_CAP) _events.pop_front();
}

void SweepResiliency::feed_book(const BookSide& bids, const BookSide& asks, std::optional<double> px,
                                std::optional<double> now_arg) {
    const double now = detail::now_or(now_arg, *clock_);
    if (now - _ring_t < RING_GAP_S) return;
    if (!px || *px == 0.0) return;
    const double price = detail::finite(*px, "px");
    // Set once a price is present, so a call without one does not use up the gap and the next call
    // can still store a book.
    _ring_t = now;
    const double lo = price - NEAR_PTS;
    const double hi = price + NEAR_PTS;
    PriceSizeMap b = near_side(bids, lo, hi);
    PriceSizeMap a = near_side(asks, lo, hi);

    std::lock_guard lock(_lk);
    ring_.push_back({now, std::move(b), std::move(a)});
    while (ring_.size() > RING_CAP) ring_.pop_front();
    // b and a were moved into the ring, so the tracker must read the stored entry instead of the
    // locals.
    const NearBookSnapshot& e = ring_.back();
    _tick_track(now, e.b, e.a);
}

void SweepResiliency::feed_prints(const std::vector<PrintTuple>& prints, std::optional<double> now_arg) {
    const double now = detail::now_or(now_arg, *clock_);
    {
        std::lock_guard lock(_lk);
        // An early exit that spares the scan during tracking or cooldown. The lock is released
        // afterwards, so the same test is repeated before anything is written.
        if (track_ || now < _cool_until) return;
    }
    // Points into the caller's vector, which avoids copying prints and is valid for the length of
    // this call.
    std::vector<const PrintTuple*> win;
    for (const auto& p : prints) {
        detail::finite(p.t, "print time");
        detail::finite(p.price, "print price");
        detail::finite(p.size, "print size");
        if (now - p.t <= SWEEP_WIN_S) win.push_back(&p);
    }
    if (win.size() < MIN_PRINTS) return;
    double net = 0.0;
    double lo = win.front()->price, hi = lo;
    for (const PrintTuple* p : win) {
        // Buys add and sells subtract, so 30 bought and 10 sold give 20; two-sided trading cancels
        // out and does not pass as a sweep.
        net += p->size * p->side;
        lo = std::min(lo, p->price);
        hi = std::max(hi, p->price);
    }
    const double span = hi - lo;
    if (std::abs(net) < SWEEP_SZ || span < SWEEP_PTS) return;
    const int dirn = net > 0.0 ? 1 : -1;
    // First and last follow list order, so prints must arrive oldest first for this to be the
    // direction of the move.
    const double first = win.front()->price;
    const double last = win.back()->price;
    // Price has to move the way the flow pushes: net selling with 101 then 100 gives (-1) * (-1) =
    // 1 and passes, while net selling into a rising price is ignored.
    if ((last - first) * dirn <= 0.0) return;

    std::lock_guard lock(_lk);
    if (track_ || now < _cool_until) return;
    // The cooldown runs from detection, not from the end of the refill.
    _cool_until = now + SWEEP_COOLDOWN_S;
    const std::pair<double, double> band{lo, hi};
    // Books from the sweep window itself are cut off here; the baseline may come back empty, and
    // the track then ends as UNKNOWN.
    const std::optional<double> pre = _pre_size(band, dirn, now - SWEEP_WIN_S);
    track_ = SweepTrack{now, dirn, band, pre, last, std::nullopt};
    SweepEvent e;
    e.kind = "SWEEP";
    e.side = dirn;
    e.px = last;
    e.size = std::abs(net);
    e.details = "span=" + fixed(span, 1) + " " + band_text(band);
    push_event(std::move(e));
}

// Typical size resting in the band before the sweep, on the side being consumed: asks for a buy
// sweep, bids for a sell sweep. Books with nothing in the band are left out; without any other the
// result is empty. Sizes 10, 20, 30, 40 give index 2, so 30. Callers hold _lk.
std::optional<double> SweepResiliency::_pre_size(std::pair<double, double> band, int dirn,
                                                 double t_cut) const {
    std::vector<double> kept;
    for (const auto& snap : ring_) {
        if (snap.t >= t_cut) continue;  // taken during the sweep: would depress the baseline
        const double s = _band_size(dirn > 0 ? snap.a : snap.b, band);
        if (s > 0.0) kept.push_back(s);
    }
    if (kept.empty()) return std::nullopt;
    std::sort(kept.begin(), kept.end());
    return kept[kept.size() / 2];  // upper median of an even count
}

// Runs under the lock of feed_book for each stored book, so refill times are no finer than the
// spacing of the ring.
void SweepResiliency::_tick_track(double now, const PriceSizeMap& b, const PriceSizeMap& a) {
    if (!track_) return;
    SweepTrack& tr = *track_;
    const double el = now - tr.t0;
    const bool has_pre = tr.pre && *tr.pre != 0.0;
    if (has_pre) {
        const double cur = _band_size(tr.dir > 0 ? a : b, tr.band);
        // Records the first time the band holds half its baseline again, for instance 20 against a
        // baseline of 40. Later books cannot change it.
        if (!tr.half && cur >= 0.5 * *tr.pre) tr.half = el;
    }
    // Keeps waiting until half is reached or the tracking time is up. Without a baseline half is
    // never set, so such a track runs its full time.
    if (!tr.half && el < REFILL_TRACK_S) return;
    const std::optional<double> hl = tr.half;
    std::string st;
    // UNKNOWN is tested first, because without a baseline a missing half says nothing about the
    // speed. SLOW covers both a late refill and none at all; a time equal to REFILL_FAST_S is
    // FAST, one equal to REFILL_SLOW_S is MID.
    if (!has_pre) st = "UNKNOWN";
    else if (!hl) st = "SLOW";
    else if (*hl <= REFILL_FAST_S) st = "FAST";
    else if (*hl > REFILL_SLOW_S) st = "SLOW";
    else st = "MID";
    last_ = SweepOutcome{st, hl, tr.dir, tr.t0, tr.px0, tr.pre};
    // An UNKNOWN outcome is kept in last_ but queues no event.
    if (st != "UNKNOWN") {
        SweepEvent e;
        e.kind = "REFILL";
        e.side = tr.dir;
        e.px = tr.px0;
        e.size = tr.pre;
        e.halflife_s = hl;
        e.outcome = st;
        e.details = band_text(tr.band);
        push_event(std::move(e));
    }
    // Must come last: tr refers into track_ and dangles after the reset.
    track_.reset();
}

// Moves the queue out and empties it under one lock, so an event is handed over once.
std::vector<SweepEvent> SweepResiliency::poll_events() {
    std::lock_guard lock(_lk);
    std::vector<SweepEvent> out(std::make_move_iterator(_events.begin()),
                                std::make_move_iterator(_events.end()));
    _events.clear();
    return out;
}

SweepSnapshot SweepResiliency::snapshot() const {
    SweepSnapshot s;
    std::optional<SweepOutcome> last;
    {
        std::lock_guard lock(_lk);
        // dir describes the running sweep, whereas the state, half and age below belong to the
        // last finished one; both can be present together.
        if (track_) {
            s.tracking = true;
            s.dir = track_->dir;
        }
        last = last_;
    }
    if (last) {
        s.state = last->state;
        s.half = last->half;
        // Age in minutes since that sweep was detected, so 90 seconds reads 1.5.
        s.age_min = common::round_to((clock_->now() - last->t0) / 60.0, 1);
    }
    return s;
}

SweepState SweepResiliency::state() const {
    std::lock_guard lock(_lk);
    return SweepState{clock_->now(), last_, _cool_until};
}

namespace {

std::optional<double> opt_finite(const common::JsonValue& o, const char* key) {
    const common::JsonValue* v = detail::field(o, key);
    if (v == nullptr) return std::nullopt;
    return detail::json_finite(*v, key);
}

SweepOutcome parse_outcome(const common::JsonValue& v) {
    if (!v.IsObject()) throw common::JsonError("last is not an object");
    SweepOutcome o;
    o.state = common::get_string(v, "state");
    if (o.state != "FAST" && o.state != "MID" && o.state != "SLOW" && o.state != "UNKNOWN")
        throw common::JsonError("last has an unknown state: " + o.state);
    o.half = opt_finite(v, "half");
    const common::JsonValue* dir = common::member(v, "dir");
    const common::JsonValue* t0 = common::member(v, "t0");
    const common::JsonValue* px0 = common::member(v, "px0");
    if (dir == nullptr || t0 == nullptr || px0 == nullptr)
        throw common::JsonError("last lacks dir, t0 or px0");
    const double d = detail::json_finite(*dir, "dir");
    // Checked as a double before the cast, which would otherwise cut 1.5 to 1 and accept it.
    if (d != 1.0 && d != -1.0) throw common::JsonError("last has a dir other than +1 or -1");
    o.dir = static_cast<int>(d);
    o.t0 = detail::json_finite(*t0, "t0");
    o.px0 = detail::json_finite(*px0, "px0");
    o.pre = opt_finite(v, "pre");
    return o;
}

}  // namespace

bool SweepResiliency::restore(const common::JsonValue* d, double max_age_s,
                              std::optional<double> now_arg) {
    const double now = detail::now_or(now_arg, *clock_);
    if (detail::json_none(d)) return false;
    if (now - detail::json_stamp(*d) > max_age_s) return false;
    // Parsing is finished before the lock, so a throw changes no member.
    std::optional<SweepOutcome> last;
    if (const common::JsonValue* l = detail::field(*d, "last")) last = parse_outcome(*l);
    double cool = 0.0;
    if (const common::JsonValue* c = detail::field(*d, "cool_until")) {
        const std::optional<double> v = detail::number_or_text(*c);
        if (!v) throw common::JsonError("cool_until is not a number");
        cool = *v;
    }
    std::lock_guard lock(_lk);
    // An outcome already measured in this run wins over the saved one.
    if (!last_) last_ = std::move(last);
    // Taking the later deadline means a restore can extend a cooldown but not shorten it. An
    // absent key leaves 0.
    _cool_until = std::max(_cool_until, cool);
    return true;
}

common::JsonValue SweepOutcome::to_json(common::JsonAllocator& a) const {
    using detail::field;
    static const std::vector<detail::Field<SweepOutcome>> table = {
        field("state", &SweepOutcome::state), field("half", &SweepOutcome::half), field("dir", &SweepOutcome::dir),
        field("t0", &SweepOutcome::t0),       field("px0", &SweepOutcome::px0),   field("pre", &SweepOutcome::pre)};
    common::JsonValue o(rapidjson::kObjectType);
    detail::add_fields(o, *this, table, a);
    return o;
}

common::JsonValue SweepSnapshot::to_json(common::JsonAllocator& a) const {
    using detail::add;
    common::JsonValue o(rapidjson::kObjectType);
    if (tracking) add(o, "tracking", common::JsonValue(*tracking), a);
    if (dir) add(o, "dir", common::JsonValue(*dir), a);
    // half and age_min have meaning only with a state, so the three keys appear together.
    if (state) {
        add(o, "state", common::json_string(*state, a), a);
        add(o, "half", detail::opt_num(half), a);
        add(o, "age_min", detail::opt_num(age_min), a);
    }
    return o;
}

common::JsonValue SweepState::to_json(common::JsonAllocator& a) const {
    using detail::add;
    common::JsonValue o(rapidjson::kObjectType);
    add(o, "t", detail::num(t), a);
    add(o, "last", last ? last->to_json(a) : common::JsonValue(rapidjson::kNullType), a);
    add(o, "cool_until", detail::num(cool_until), a);
    return o;
}

}  // namespace microflow

/*
 * Cuts traded volume into buckets of equal size and averages, over the latest ones, the share of
 * each bucket that was one-sided flow. Data enters through feed_bars: its first call just sizes
 * the buckets from history, and later calls roll the Eastern day, split each new completed bar
 * over the buckets and refresh the reading. The time of the last used bar ties the calls together,
 * so the same history can be handed in again without double counting. The snapshot and the saved
 * state are copies of these members. A restore stands in for the first call, so it belongs before
 * any feed.
 */
#include <algorithm>
#include <cmath>

#include "common/format.h"
#include "common/usable.h"
#include "engines/microflow/internal.h"
#include "engines/microflow/microflow.h"

namespace microflow {

namespace {

// Callers check the bucket count first; an empty list would divide zero by zero.
double mean_of(const std::deque<double>& v) {
    double s = 0.0;
    for (double x : v) s += x;
    return s / static_cast<double>(v.size());
}

}  // namespace

// Keeps a pointer, so the clock must outlive the engine.
VPIN::VPIN(const common::Clock& clock) : clock_(&clock) {}

double VPIN::now_or_clock(std::optional<double> now) const { return detail::now_or(now, *clock_); }

double VPIN::calibrated(double vol) {
    // Halves to the even neighbour, as the default rounding mode does.
    return std::max(V_FLOOR, std::nearbyint(vol / CAL_DIV));
}

void VPIN::feed_bars(const std::vector<TimedBar>& tb, const FlowSeries& fs,
                     std::optional<double> now_arg) {
    const double now = now_or_clock(now_arg);
    // Also guards the empty list, where size() - 1 would wrap around to a huge count.
    const std::size_t n_comp = tb.empty() ? 0 : tb.size() - 1;  // the forming bar is never used
    // Checked in a pass of its own, before any member changes: a bad bar throws and leaves the
    // engine as it was.
    for (std::size_t i = 0; i < n_comp; ++i) {
        detail::finite(tb[i].t, "bar time");
        detail::finite(tb[i].v, "bar volume");
    }

    if (!_last_t) {
        // First feed: the completed history sizes the buckets; no bar enters one.
        double last_t = 0.0;
        // Takes the maximum, so the order of the bars does not matter. With no completed bar it
        // stays 0.0, which still ends the first-feed phase, and the next feed uses its bars.
        for (std::size_t i = 0; i < n_comp; ++i) last_t = std::max(last_t, tb[i].t);
        _last_t = last_t;
        // Starts the warm-up timer, which matters when the history below holds too little to set a
        // size.
        _t0 = now;
        _day = et_date_in(now, et_zone());
        if (n_comp > 0 && last_t > 0.0) {
            const double cut = last_t - VPIN_WARMUP_S;
            double vol30 = 0.0;
            for (std::size_t i = 0; i < n_comp; ++i)
                if (tb[i].t >= cut && tb[i].v > 0.0) vol30 += tb[i].v;
            if (vol30 > 0.0) V_ = calibrated(vol30);
        }
        return;
    }

    // The flow is checked here because the first feed does not use it, and before the day roll, so
    // that a throw cannot leave a rolled but unfed day.
    for (const auto& [t, q] : fs) {
        detail::finite(t, "flow time");
        detail::finite(q, "flow delta");
    }
    // Must come before the bars: the new ones are to meet the new day's empty buckets, not the old
    // size.
    _roll_day(now);
    const detail::FlowIndex dmap(fs);

    bool closed = false;
    for (std::size_t i = 0; i < n_comp; ++i) {
        const double t = tb[i].t;
        // Makes a repeated feed harmless, and also shuts out a bar that turns up after a newer one
        // was used.
        if (t <= *_last_t) continue;
        const double* delta = dmap.find(t);
        // last_t does not move here, so a bar whose flow is not there yet can still be used by a
        // later feed, as long as no newer bar has been used by then.
        if (delta == nullptr) continue;
        _last_t = t;
        double v = tb[i].v;
        if (v <= 0.0) continue;
        const double imb = std::abs(*delta);
        // Without a size there is no bucket to fill. The volume is only summed to find one, and
        // its imbalance is dropped.
        if (!V_) {
            _warm_vol += v;
            continue;
        }
        // The share of imbalance is measured against the whole bar. v shrinks in the loop and may
        // be cut just below, so the original is kept.
        const double v_orig = std::max(v, 1e-9);
        // A bar of absurd volume would close millions of buckets, all but the last
        // VPIN_BUCKETS pushed out at once: skip the whole buckets that could not survive.
        const double room0 = *V_ - _cur_vol;
        const double keep = static_cast<double>(VPIN_BUCKETS + 1) * *V_;
        // Keeps the part that fills the open bucket, 51 whole buckets when VPIN_BUCKETS is 50, and
        // the remainder. For V = 1000 and an empty bucket, 120500 becomes 1000 + 51000 + 500 =
        // 52500. The remainder makes the open bucket end as it would have without the cut.
        if (v - room0 > keep) v = room0 + keep + std::fmod(v - room0, *V_);
        while (v > 0.0) {
            const double room = *V_ - _cur_vol;
            // Room is above zero on each turn, since a bucket within CLOSE_TOL of full is emptied
            // at once; that is what lets the loop end.
            const double take = std::min(v, room);
            _cur_vol += take;
            _cur_imb += imb * (take / v_orig);
            v -= take;
            // Rounding can leave the sum a hair under the size. Without the tolerance the bucket
            // would stay open with a sliver of room.
            if (_cur_vol >= *V_ - CLOSE_TOL) {
                buckets_.push_back(_cur_imb / *V_);
                if (buckets_.size() > static_cast<std::size_t>(VPIN_BUCKETS)) buckets_.pop_front();
                closed = true;
                _cur_vol = 0.0;
                _cur_imb = 0.0;
            }
        }
    }

    // Comes after the loop so that this feed's bars count towards the size. If the time is up but
    // no volume was seen, the check is repeated on the next feed.
    if (!V_ && _t0 && now - *_t0 >= VPIN_WARMUP_S && _warm_vol > 0.0) V_ = calibrated(_warm_vol);

    if (buckets_.size() >= static_cast<std::size_t>(VPIN_MIN_SHOW)) {
        vpin_ = mean_of(buckets_);
        // One reading per feed, however many buckets it closed, so a large bar does not weigh more
        // in the percentile.
        if (closed) {
            today_.push_back(*vpin_);
            if (today_.size() > TODAY_CAP) today_.pop_front();
        }
        // The history is spaced by time, not by closed buckets, so a quiet market still gets
        // points.
        if (hist_.empty() || now - hist_.back().t >= HIST_GAP_S) {
            hist_.push_back({now, *vpin_});
            if (hist_.size() > HIST_CAP) hist_.pop_front();
        }
    }
}

// Any change of the Eastern date starts over with no size and a new warm-up. last_t and hist_ are
// kept on purpose: used bars stay used, and the history runs across midnight.
void VPIN::_roll_day(double now) {
    const common::CivilDate d = et_date_in(now, et_zone());
    if (_day && *_day == d) return;
    _day = d;
    V_.reset();
    _t0 = now;
    _warm_vol = 0.0;
    _cur_vol = 0.0;
    _cur_imb = 0.0;
    buckets_.clear();
    today_.clear();
    vpin_.reset();
}

VpinSnapshot VPIN::snapshot() const {
    VpinSnapshot s;
    s.V = V_;
    s.n_buckets = static_cast<int>(buckets_.size());
    // Left out until a size is known, which lets a reader tell "no size yet" from an empty bucket.
    if (V_ && *V_ != 0.0) s.fill = common::round_to(_cur_vol / *V_, 2);
    if (vpin_) {
        s.vpin = common::round_to(*vpin_, 3);
        s.pctl = _pctile(today_, *vpin_);
    }
    return s;
}

// Empty until a first feed or a restore has set the day. The warm-up volume and its start are not
// part of the record.
std::optional<VpinState> VPIN::state() const {
    if (!_day) return std::nullopt;
    VpinState s;
    s.day = *_day;
    s.V = V_;
    s.last_t = _last_t.value_or(0.0);
    s.cur_vol = _cur_vol;
    s.cur_imb = _cur_imb;
    s.buckets.assign(buckets_.begin(), buckets_.end());
    s.today.assign(today_.begin(), today_.end());
    return s;
}

namespace {

// Missing or null: 0.0; a finite number or numeric text: its value; otherwise nullopt.
std::optional<double> real_or_zero(const common::JsonValue& d, const char* key) {
    const common::JsonValue* v = detail::field(d, key);
    if (v == nullptr) return 0.0;
    return detail::number_or_text(*v);
}

// A list of readings, each a share of a bucket's volume: anything outside 0..1 spoils the list.
bool read_list(const common::JsonValue& d, const char* key, std::size_t cap, std::deque<double>& out) {
    const common::JsonValue* v = detail::field(d, key);
    if (v == nullptr) return true;
    if (!v->IsArray()) return false;
    for (const auto& e : v->GetArray()) {
        std::optional<double> x = common::usable(detail::number_or_text(e), 0.0, 1.0);
        if (!x) return false;
        out.push_back(*x);
        if (out.size() > cap) out.pop_front();
    }
    return true;
}

}  // namespace

// Everything is read into locals and checked before the first member is set, so a refused record
// leaves the engine untouched. An exception on the way counts as a refusal.
bool VPIN::restore(const common::JsonValue* d, std::optional<double> now_arg) {
    try {
        const double now = now_or_clock(now_arg);
        if (d == nullptr || !d->IsObject() || d->MemberCount() == 0) return false;
        const common::CivilDate today = et_date_in(now, et_zone());
        const common::JsonValue* day = common::member(*d, "day");
        if (day == nullptr || !day->IsString() || day->GetString() != common::iso_date(today))
            return false;

        std::optional<double> V;
        if (const common::JsonValue* v = detail::field(*d, "V")) {
            // A size under the floor (zero or negative above all) would never close a bucket.
            if (!v->IsNumber() || !common::usable(v->GetDouble(), V_FLOOR, V_MAX)) return false;
            V = v->GetDouble();
        }
        const auto last_t = real_or_zero(*d, "last_t");
        const auto cur_vol = real_or_zero(*d, "cur_vol");
        const auto cur_imb = real_or_zero(*d, "cur_imb");
        if (!last_t || !cur_vol || !cur_imb) return false;
        // A bar stamped after now would shut out every bar until then.
        if (*last_t != 0.0 && !common::usable_stamp(*last_t, now)) return false;
        // The open bucket is always below the size (and empty without one); a fuller one
        // would run the bucket split backwards. Its imbalance never exceeds a bucket's volume.
        if (*cur_vol < 0.0 || (V ? *cur_vol >= *V : *cur_vol != 0.0)) return false;
        // Without a size the range shrinks to 0..0, so an imbalance needs a sized bucket to belong
        // to.
        if (!common::usable(*cur_imb, 0.0, V.value_or(0.0))) return false;
        std::deque<double> buckets, today_list;
        if (!read_list(*d, "buckets", VPIN_BUCKETS, buckets)) return false;
        if (!read_list(*d, "today", TODAY_CAP, today_list)) return false;

        _day = today;
        V_ = V;
        _last_t = *last_t;
        _cur_vol = *cur_vol;
        _cur_imb = *cur_imb;
        buckets_ = std::move(buckets);
        today_ = std::move(today_list);
        // The warm-up timer restarts here; a record without a size waits the full time again from
        // now.
        _t0 = now;
        // The reading itself is not saved; it follows from the buckets.
        if (buckets_.size() >= static_cast<std::size_t>(VPIN_MIN_SHOW)) vpin_ = mean_of(buckets_);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// The two tables fix which keys appear and in what order. They are built once, on the first call,
// and hold no data of a snapshot.
common::JsonValue VpinSnapshot::to_json(common::JsonAllocator& a) const {
    using detail::field;
    // vpin is present whenever the record is not warming.
    static const std::vector<detail::Field<VpinSnapshot>> warm = {
        {"warming", [](const VpinSnapshot&, common::JsonAllocator&) { return common::JsonValue(true); }},
        field("V", &VpinSnapshot::V), field("n_buckets", &VpinSnapshot::n_buckets), field("fill", &VpinSnapshot::fill)};
    static const std::vector<detail::Field<VpinSnapshot>> full = {
        field("vpin", &VpinSnapshot::vpin), field("V", &VpinSnapshot::V), field("n_buckets", &VpinSnapshot::n_buckets),
        field("fill", &VpinSnapshot::fill), field("pctl", &VpinSnapshot::pctl)};
    common::JsonValue o(rapidjson::kObjectType);
    detail::add_fields(o, *this, warming() ? warm : full, a);
    return o;
}

// The keys must match those that restore looks up, and the day must stay in ISO form because
// restore compares it as text.
common::JsonValue VpinState::to_json(common::JsonAllocator& a) const {
    using detail::add;
    common::JsonValue o(rapidjson::kObjectType);
    add(o, "day", common::json_string(common::iso_date(day), a), a);
    add(o, "V", detail::opt_num(V), a);
    add(o, "last_t", detail::num(last_t), a);
    add(o, "cur_vol", detail::num(cur_vol), a);
    add(o, "cur_imb", detail::num(cur_imb), a);
    common::JsonValue bl(rapidjson::kArrayType);
    for (double b : buckets) bl.PushBack(b, a);
    add(o, "buckets", std::move(bl), a);
    common::JsonValue tl(rapidjson::kArrayType);
    for (double t : today) tl.PushBack(t, a);
    add(o, "today", std::move(tl), a);
    return o;
}

}  // namespace microflow


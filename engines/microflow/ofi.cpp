/*
 * Measures order flow imbalance from successive books and fits how well it predicts the next price
 * move. update compares the new top levels with the previous ones, scales the net change by
 * average depth and adds it to two running sums, one closed into buckets and one into minutes. A
 * minute waits in a queue until its forward return is known, then becomes a regression pair that
 * may trigger a refit. Readers copy the buckets under the mutex and normalise them outside it;
 * state and restore carry buckets, pairs and fit across a restart.
 */
#include <algorithm>
#include <cmath>

#include "common/format.h"
#include "engines/microflow/internal.h"
#include "engines/microflow/microflow.h"

namespace microflow {

namespace {

constexpr double DEPTH_KEEP = 0.98;  // weight of the old depth average
constexpr double DEPTH_NEW = 0.02;
constexpr double NORM_FLOOR = 1.0;   // smallest divisor of the raw imbalance
constexpr double MINUTE_S = 60.0;
constexpr double HORIZON_S = 60.0;   // forward horizon of a pair
constexpr std::size_t FIT_MIN = 40;  // pairs before the first fit
constexpr std::size_t READ_MIN = 12; // buckets before a reading
constexpr double FLAT_SD = 1e-9;

template <class T>
void push_capped(std::deque<T>& q, T v, std::size_t cap) {
    q.push_back(std::move(v));
    while (q.size() > cap) q.pop_front();
}

// Scans linearly and matches prices by exact equality, which suits the few levels _top keeps. The
// pointer refers into m and holds as long as m is unchanged.
const double* find_level(const OFIEngine::LevelMap& m, double price) {
    for (const auto& [p, s] : m)
        if (p == price) return &s;
    return nullptr;
}

struct MeanSd {
    double mean = 0.0;
    double sd = 0.0;
};

// Population deviation, dividing by n. An empty vector would divide by zero, so callers first
// require READ_MIN buckets.
MeanSd mean_sd(const std::vector<OfiBucket>& b) {
    double sum = 0.0;
    for (const auto& x : b) sum += x.ofi;
    const double n = static_cast<double>(b.size());
    const double mean = sum / n;
    double ss = 0.0;
    for (const auto& x : b) ss += (x.ofi - mean) * (x.ofi - mean);
    return {mean, std::sqrt(ss / n)};
}

}  // namespace

OFIEngine::OFIEngine(const common::Clock& clock) : clock_(&clock) {}

// Keeps at most n levels in book order. A repeated price uses up one of the n places without
// adding an entry, so the result can be shorter than n.
OFIEngine::LevelMap OFIEngine::_top(const BookSide& levels, std::size_t n) {
    LevelMap m;
    const std::size_t k = std::min(n, levels.size());
    m.reserve(k);
    for (std::size_t i = 0; i < k; ++i) {
        const double p = detail::finite(levels[i].price, "level price");
        const double s = detail::finite(levels[i].size, "level size");
        auto it = std::find_if(m.begin(), m.end(), [p](const auto& e) { return e.first == p; });
        // The later size replaces the earlier one, which keeps prices unique for the comparison in
        // _side_events.
        if (it != m.end()) it->second = s;
        else m.emplace_back(p, s);
    }
    return m;
}

// Net size added on one side between two books: a new level counts in full, a kept one by its
// change, a vanished one negatively. From {100: 5, 99: 3} to {101: 2, 100: 4} gives 2 - 1 - 3 =
// -2.
double OFIEngine::_side_events(const LevelMap& prev, const LevelMap& cur) {
    double ev = 0.0;
    for (const auto& [p, s] : cur) {
        const double* old = find_level(prev, p);
        ev += old ? s - *old : s;
    }
    for (const auto& [p, s] : prev)
        if (find_level(cur, p) == nullptr) ev -= s;
    return ev;
}

void OFIEngine::update(const BookSide& bids, const BookSide& asks, std::optional<double> px,
                       std::optional<double> now_arg) {
    const double now = detail::now_or(now_arg, *clock_);
    if (bids.empty() || asks.empty()) return;
    // A missing price does not stop the flow sums; it merely holds back the steps that need a
    // return.
    if (px) detail::finite(*px, "px");
    LevelMap b = _top(bids, OFI_LEVELS);
    LevelMap a = _top(asks, OFI_LEVELS);
    double depth = 0.0;
    for (const auto& [p, s] : b) depth += s;
    for (const auto& [p, s] : a) depth += s;
    depth /= 2.0;
    if (depth <= 0.0) return;
    const bool priced = px && *px != 0.0;

    std::lock_guard lock(_lk);
    // The first usable book seeds the average; later ones move it by 2 percent of the gap, so 10
    // followed by a depth of 20 becomes 10.2.
    _depth_ema = _depth_ema ? DEPTH_KEEP * *_depth_ema + DEPTH_NEW * depth : depth;
    if (_prev_b) {
        // Size added to bids and size removed from asks both raise the value. The first book has
        // nothing to compare with and just becomes the baseline.
        const double raw = _side_events(*_prev_b, b) - _side_events(*_prev_a, a);
        const double q = raw / std::max(*_depth_ema, NORM_FLOOR);
        _acc += q;
        _min_acc += q;
    }
    _prev_b = std::move(b);
    _prev_a = std::move(a);
    if (!_bucket_t0) {
        _bucket_t0 = now;
        _min_t0 = now;
    }
    // The new bucket starts at now, not at the old start plus the bucket length, so a quiet gap
    // gives one long bucket instead of several empty ones.
    if (now - *_bucket_t0 >= OFI_BUCKET_S) {
        push_capped(buckets_, OfiBucket{now, _acc}, OFI_WIN_BUCKETS);
        _acc = 0.0;
        _bucket_t0 = now;
    }
    // Without a price the minute stays open and keeps summing, so its flow is carried into the
    // next priced update.
    if (now - *_min_t0 >= MINUTE_S && priced) {
        _pend.push_back(OfiPendingMinute{now, _min_acc, *px});
        _min_acc = 0.0;
        _min_t0 = now;
    }
    bool added = false;
    // Minutes are queued in time order, so the loop can stop at the first one that is too young.
    // The one queued just above has age zero and stays.
    while (priced && !_pend.empty() && now - _pend.front().t0 >= HORIZON_S) {
        const OfiPendingMinute m = _pend.front();
        _pend.pop_front();
        // A minute resolved too late is dropped, since its return would span more than the
        // intended horizon. Otherwise a move from 200 to 201 is stored as 0.005.
        if (m.p0 > 0.0 && now - m.t0 <= OFI_PAIR_LATE_S) {
            push_capped(pairs_, OfiPair{m.x, *px / m.p0 - 1.0}, OFI_REG_PAIRS);
            added = true;
        }
    }
    if (added && pairs_.size() >= FIT_MIN) _refit();
}

// Least squares of return on flow over the stored pairs. update calls it with _lk held, so it must
// not lock again.
void OFIEngine::_refit() {
    const double n = static_cast<double>(pairs_.size());
    double mx = 0.0, my = 0.0;
    for (const auto& p : pairs_) {
        mx += p.x;
        my += p.y;
    }
    mx /= n;
    my /= n;
    double vx = 0.0, cxy = 0.0, ss = 0.0;
    for (const auto& p : pairs_) {
        vx += (p.x - mx) * (p.x - mx);
        cxy += (p.x - mx) * (p.y - my);
        ss += (p.y - my) * (p.y - my);
    }
    vx /= n;
    cxy /= n;
    // With identical x values no slope exists; the previous beta_ and r2_ stay in place.
    if (vx <= 0.0) return;
    const double slope = cxy / vx;
    double sse = 0.0;
    for (const auto& p : pairs_) {
        const double yhat = slope * (p.x - mx) + my;
        sse += (p.y - yhat) * (p.y - yhat);
    }
    // Flat returns leave nothing to explain, so r2_ is cleared while the slope is still stored.
    r2_ = ss > 0.0 ? std::optional<double>(1.0 - sse / ss) : std::nullopt;
    beta_ = slope;
}

OfiSnapshot OFIEngine::snapshot() const {
    std::vector<OfiBucket> copy;
    OfiSnapshot out;
    std::optional<double> beta, r2;
    int n_pairs = 0;
    {
        std::lock_guard lock(_lk);
        if (buckets_.size() < READ_MIN) return out;
        copy.assign(buckets_.begin(), buckets_.end());
        n_pairs = static_cast<int>(pairs_.size());
        beta = beta_;
        r2 = r2_;
    }
    const auto [mean, sd] = mean_sd(copy);
    // The reading is the last closed bucket; flow still gathering in _acc is not part of it.
    const double last = copy.back().ofi;
    // The floor on sd keeps a nearly constant history from turning rounding noise into a huge
    // score.
    const double z = sd > FLAT_SD ? (last - mean) / sd : 0.0;
    out.ofi_int = common::round_to(last, 4);
    out.ofi_z = common::round_to(z, 2);
    out.n_pairs = n_pairs;
    if (beta) {
        out.beta = beta;
        out.r2 = r2;
    }
    return out;
}

std::vector<OfiSeriesPoint> OFIEngine::series(std::size_t n) const {
    std::vector<OfiBucket> copy;
    {
        std::lock_guard lock(_lk);
        if (buckets_.size() < READ_MIN) return {};
        copy.assign(buckets_.begin(), buckets_.end());
    }
    // The mean and deviation cover all buckets, and n merely trims the output: with 100 buckets
    // and n = 20, points 80 to 99 are returned on the same scale.
    const auto [mu, sd] = mean_sd(copy);
    if (sd <= FLAT_SD) return {};
    const std::size_t from = copy.size() > n ? copy.size() - n : 0;
    std::vector<OfiSeriesPoint> out;
    out.reserve(copy.size() - from);
    for (std::size_t i = from; i < copy.size(); ++i)
        out.push_back({copy[i].t, (copy[i].ofi - mu) / sd});
    return out;
}

// The previous book, the open sums and the queued minutes are not saved, so flow measurement
// starts again from a fresh baseline after a restart.
OfiState OFIEngine::state() const {
    std::lock_guard lock(_lk);
    OfiState s;
    s.t = clock_->now();
    s.buckets.assign(buckets_.begin(), buckets_.end());
    s.pairs.assign(pairs_.begin(), pairs_.end());
    s.depth_ema = _depth_ema;
    s.beta = beta_;
    s.r2 = r2_;
    return s;
}

namespace {

// Reads a list of two-number arrays into T, whose two members must be in the saved order. An
// absent key yields an empty list, a malformed one throws.
template <class T>
std::vector<T> json_pairs(const common::JsonValue& d, const char* key) {
    std::vector<T> out;
    const common::JsonValue* list = detail::field(d, key);
    if (list == nullptr) return out;
    if (!list->IsArray()) throw common::JsonError(std::string(key) + " is not a list");
    out.reserve(list->Size());
    for (const auto& e : list->GetArray()) {
        if (!e.IsArray() || e.Size() != 2)
            throw common::JsonError(std::string("an entry of ") + key + " is not a pair");
        out.push_back(T{detail::json_finite(e[0], key), detail::json_finite(e[1], key)});
    }
    return out;
}

std::optional<double> json_opt_finite(const common::JsonValue& d, const char* key) {
    const common::JsonValue* v = detail::field(d, key);
    if (v == nullptr) return std::nullopt;
    return detail::json_finite(*v, key);
}

}  // namespace

bool OFIEngine::restore(const common::JsonValue* d, double max_age_s, std::optional<double> now_arg) {
    const double now = detail::now_or(now_arg, *clock_);
    if (detail::json_none(d)) return false;
    const double age = now - detail::json_stamp(*d);
    if (age > max_age_s) return false;
    // Everything is parsed before the lock is taken, so a throw on a bad field leaves the engine
    // as it was.
    const auto buckets = json_pairs<OfiBucket>(*d, "buckets");
    const auto pairs = json_pairs<OfiPair>(*d, "pairs");
    const auto depth_ema = json_opt_finite(*d, "depth_ema");
    const auto beta = json_opt_finite(*d, "beta");
    const auto r2 = json_opt_finite(*d, "r2");

    std::lock_guard lock(_lk);
    for (const auto& b : buckets) push_capped(buckets_, b, OFI_WIN_BUCKETS);
    for (const auto& p : pairs) push_capped(pairs_, p, OFI_REG_PAIRS);
    _depth_ema = depth_ema;
    beta_ = beta;
    r2_ = r2;
    return true;
}

common::JsonValue OfiSnapshot::to_json(common::JsonAllocator& a) const {
    using detail::field;
    // ofi_int is present whenever the record is not empty, beta whenever the fit keys are written.
    static const std::vector<detail::Field<OfiSnapshot>> table = {
        field("ofi_int", &OfiSnapshot::ofi_int), field("ofi_z", &OfiSnapshot::ofi_z),
        {"n_pairs", [](const OfiSnapshot& s, common::JsonAllocator&) { return common::JsonValue(s.n_pairs.value_or(0)); }}};
    static const std::vector<detail::Field<OfiSnapshot>> fit = {field("beta", &OfiSnapshot::beta),
                                                                field("r2", &OfiSnapshot::r2)};
    common::JsonValue o(rapidjson::kObjectType);
    if (empty()) return o;
    detail::add_fields(o, *this, table, a);
    if (beta) detail::add_fields(o, *this, fit, a);
    return o;
}

common::JsonValue OfiState::to_json(common::JsonAllocator& a) const {
    using detail::add;
    common::JsonValue o(rapidjson::kObjectType);
    add(o, "t", detail::num(t), a);
    common::JsonValue bl(rapidjson::kArrayType);
    // Entries are written as [t, ofi], and the pairs below as [x, y], the order json_pairs relies
    // on when reading them back.
    for (const auto& b : buckets) {
        common::JsonValue e(rapidjson::kArrayType);
        e.PushBack(b.t, a).PushBack(b.ofi, a);
        bl.PushBack(e, a);
    }
    add(o, "buckets", std::move(bl), a);
    common::JsonValue pl(rapidjson::kArrayType);
    for (const auto& p : pairs) {
        common::JsonValue e(rapidjson::kArrayType);
        e.PushBack(p.x, a).PushBack(p.y, a);
        pl.PushBack(e, a);
    }
    add(o, "pairs", std::move(pl), a);
    add(o, "depth_ema", detail::opt_num(depth_ema), a);
    add(o, "beta", detail::opt_num(beta), a);
    add(o, "r2", detail::opt_num(r2), a);
    return o;
}

}  // namespace microflow

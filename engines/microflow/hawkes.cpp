/*
 * Measures bursts in trade flow: each feed_prints call adds one buy count and one sell count to
 * capped histories and to two exponential averages. A snapshot scores each average against its own
 * history as a z value and estimates from the spread of the total counts how much of the flow is
 * self-exciting. Every call counts as one time step, so results depend on feed_prints being called
 * at a steady pace, with empty batches too. state and to_json save the meter; restore reads it
 * back, parsing everything before it changes a member.
 */
#include <algorithm>
#include <cmath>

#include "common/format.h"
#include "engines/microflow/internal.h"
#include "engines/microflow/microflow.h"

namespace microflow {

// About 0.393: an older count keeps e^-0.5, or 0.607, of its weight at each call and is down to
// 1/e after two.
const double HawkesMeter::ALPHA = 1.0 - std::exp(-0.5);
// Standard deviation of such an average relative to that of single independent counts, about
// 0.495. It must stay below ALPHA, because statics in one source file are initialised in order and
// it could otherwise read a zero.
const double HawkesMeter::EWMA_SD = std::sqrt(HawkesMeter::ALPHA / (2.0 - HawkesMeter::ALPHA));

namespace {

// Identical counts have no spread; at or below this floor there is no z value, which avoids
// dividing by zero.
constexpr double SD_FLOOR = 1e-9;
constexpr double QUIET_MEAN = 0.05;  // mean total count per call at or below which endo is null
// Independent (Poisson) arrivals have a variance equal to their mean, a ratio of 1; nothing at or
// below that points to clustering.
constexpr double FANO_MIN = 1.0;
constexpr double ENDO_CAP = 0.99;

template <class T>
void push_capped(std::deque<T>& q, T v, std::size_t cap) {
    q.push_back(std::move(v));
    while (q.size() > cap) q.pop_front();
}

}  // namespace

// Keeps a pointer to the clock, which must outlive the meter.
HawkesMeter::HawkesMeter(const common::Clock& clock) : clock_(&clock) {}

void HawkesMeter::feed_prints(const std::vector<PrintTuple>& prints, std::optional<double> now_arg) {
    const double now = detail::now_or(now_arg, *clock_);
    // Fixed for the whole batch while newest moves on, so prints may come in any order and overlap
    // earlier batches. With 100 stored, times 99, 102, 101 count two prints and store 102.
    const double threshold = _last_print_t;
    double newest = _last_print_t;
    std::int64_t nb = 0, ns = 0;
    for (const auto& p : prints) {
        const double t = detail::finite(p.t, "print time");
        if (t <= threshold) continue;
        newest = std::max(newest, t);
        // Side 0 counts as a buy.
        if (p.side >= 0) ++nb;
        else ++ns;
    }
    _last_print_t = newest;
    // Zero counts are pushed as well: quiet calls belong to the baseline that bursts are measured
    // against.
    push_capped(cnt_b_, nb, static_cast<std::size_t>(HAWKES_BASE_S));
    push_capped(cnt_s_, ns, static_cast<std::size_t>(HAWKES_BASE_S));
    ew_b_ = (1.0 - ALPHA) * ew_b_ + ALPHA * static_cast<double>(nb);
    ew_s_ = (1.0 - ALPHA) * ew_s_ + ALPHA * static_cast<double>(ns);
    const HawkesSnapshot s = snapshot();
    if (!s.empty()) push_capped(hist_, HawkesSample{now, *s.zb, *s.zs}, HIST_CAP);
}

std::optional<double> HawkesMeter::_z(double ew, const std::deque<std::int64_t>& counts) {
    if (counts.size() < MIN_COUNTS) return std::nullopt;
    const double n = static_cast<double>(counts.size());
    double sum = 0.0;
    for (auto c : counts) sum += static_cast<double>(c);
    const double mean = sum / n;
    double ss = 0.0;
    for (auto c : counts) ss += (static_cast<double>(c) - mean) * (static_cast<double>(c) - mean);
    const double sd = std::sqrt(ss / n);
    if (sd <= SD_FLOOR) return std::nullopt;
    // With mean 2, standard deviation 1 and an average of 3.5, this gives 1.5 / 0.495, about 3.0.
    // Without EWMA_SD the score would be about half that, as an average varies less than single
    // counts.
    return (ew - mean) / (sd * EWMA_SD);
}

HawkesSnapshot HawkesMeter::snapshot() const {
    HawkesSnapshot s;
    const auto zb = _z(ew_b_, cnt_b_);
    const auto zs = _z(ew_s_, cnt_s_);
    // Both sides need a score; if one has too few or constant counts, the whole snapshot stays
    // empty.
    if (!zb || !zs) return s;
    // Equal lengths: both grow together and a restore refuses lists that differ.
    const std::size_t n = std::min(cnt_b_.size(), cnt_s_.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(cnt_b_[i] + cnt_s_[i]);
    const double mu = sum / static_cast<double>(n);
    std::optional<double> endo;
    // On a nearly silent tape endo stays absent, which differs from 0.0, and the division by mu
    // below cannot hit zero.
    if (mu > QUIET_MEAN) {
        double ss = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = static_cast<double>(cnt_b_[i] + cnt_s_[i]) - mu;
            ss += d * d;
        }
        const double fano = (ss / static_cast<double>(n)) / mu;
        // For a self-exciting process with branching ratio n, the variance-to-mean ratio over long
        // windows tends to 1 / (1 - n)^2; this solves for n. A ratio of 4 gives 1 - 1/2 = 0.5, and
        // the cap takes effect above 10000.
        endo = fano <= FANO_MIN ? 0.0 : std::max(0.0, std::min(ENDO_CAP, 1.0 - 1.0 / std::sqrt(fano)));
    }
    // Uses the unrounded scores, and buys are tested first, so BUY wins when both sides reach
    // BURST_Z.
    s.burst = *zb >= BURST_Z ? "BUY" : (*zs >= BURST_Z ? "SELL" : "");
    s.zb = common::round_to(*zb, 2);
    s.zs = common::round_to(*zs, 2);
    if (endo) s.endo = common::round_to(*endo, 2);
    return s;
}

HawkesState HawkesMeter::state() const {
    HawkesState s;
    s.t = clock_->now();
    s.cnt_b.assign(cnt_b_.begin(), cnt_b_.end());
    s.cnt_s.assign(cnt_s_.begin(), cnt_s_.end());
    s.ew_b = ew_b_;
    s.ew_s = ew_s_;
    s.last_print_t = _last_print_t;
    // The sizes are unsigned, so the comparison is needed before subtracting; a short history is
    // saved whole.
    const std::size_t from = hist_.size() > STATE_HIST ? hist_.size() - STATE_HIST : 0;
    s.hist.assign(hist_.begin() + static_cast<std::ptrdiff_t>(from), hist_.end());
    return s;
}

namespace {

std::vector<std::int64_t> json_counts(const common::JsonValue& d, const char* key) {
    std::vector<std::int64_t> out;
    const common::JsonValue* v = detail::field(d, key);
    if (v == nullptr) return out;
    if (!v->IsArray()) throw common::JsonError(std::string(key) + " is not a list");
    out.reserve(v->Size());
    for (const auto& e : v->GetArray()) {
        const double c = detail::json_finite(e, key);
        // Checked before the cast, because converting a double outside the integer's range is
        // undefined behaviour.
        if (std::abs(c) > 1e15) throw common::JsonError(std::string("count out of range in ") + key);
        out.push_back(static_cast<std::int64_t>(c));  // cut toward zero
    }
    return out;
}

double json_real_or_zero(const common::JsonValue& d, const char* key) {
    const common::JsonValue* v = detail::field(d, key);
    return v == nullptr ? 0.0 : detail::json_finite(*v, key);
}

}  // namespace

// Returns false, with nothing changed, when there is no saved state or it is older than max_age_s;
// malformed data throws. All fields are read into locals first, so a throw while parsing leaves
// the meter as it was.
bool HawkesMeter::restore(const common::JsonValue* d, double max_age_s, std::optional<double> now_arg) {
    const double now = detail::now_or(now_arg, *clock_);
    if (detail::json_none(d)) return false;
    if (now - detail::json_stamp(*d) > max_age_s) return false;
    const auto cb = json_counts(*d, "cnt_b");
    const auto cs = json_counts(*d, "cnt_s");
    // The snapshot sums the two histories entry by entry.
    if (cb.size() != cs.size()) throw common::JsonError("cnt_b and cnt_s differ in length");
    const double ew_b = json_real_or_zero(*d, "ew_b");
    const double ew_s = json_real_or_zero(*d, "ew_s");
    const double last_print_t = json_real_or_zero(*d, "last_print_t");
    std::vector<HawkesSample> hist;
    if (const common::JsonValue* h = detail::field(*d, "hist")) {
        if (!h->IsArray()) throw common::JsonError("hist is not a list");
        hist.reserve(h->Size());
        for (const auto& e : h->GetArray()) {
            if (!e.IsArray() || e.Size() != 3) throw common::JsonError("a hist entry is not [t, zb, zs]");
            hist.push_back({detail::json_finite(e[0], "hist"), detail::json_finite(e[1], "hist"),
                            detail::json_finite(e[2], "hist")});
        }
    }
    // Going through push_capped trims a saved list longer than the cap to its newest entries.
    for (auto c : cb) push_capped(cnt_b_, c, static_cast<std::size_t>(HAWKES_BASE_S));
    for (auto c : cs) push_capped(cnt_s_, c, static_cast<std::size_t>(HAWKES_BASE_S));
    ew_b_ = ew_b;
    ew_s_ = ew_s;
    _last_print_t = last_print_t;
    for (const auto& h : hist) push_capped(hist_, h, HIST_CAP);
    return true;
}

common::JsonValue HawkesSnapshot::to_json(common::JsonAllocator& a) const {
    using detail::field;
    static const std::vector<detail::Field<HawkesSnapshot>> table = {
        field("zb", &HawkesSnapshot::zb), field("zs", &HawkesSnapshot::zs), field("endo", &HawkesSnapshot::endo),
        field("burst", &HawkesSnapshot::burst)};
    common::JsonValue o(rapidjson::kObjectType);
    // Without scores the result is an empty object, not one with null fields.
    if (empty()) return o;
    detail::add_fields(o, *this, table, a);
    return o;
}

common::JsonValue HawkesState::to_json(common::JsonAllocator& a) const {
    using detail::add;
    common::JsonValue o(rapidjson::kObjectType);
    add(o, "t", detail::num(t), a);
    common::JsonValue b(rapidjson::kArrayType);
    for (auto c : cnt_b) b.PushBack(static_cast<std::int64_t>(c), a);
    add(o, "cnt_b", std::move(b), a);
    common::JsonValue s(rapidjson::kArrayType);
    for (auto c : cnt_s) s.PushBack(static_cast<std::int64_t>(c), a);
    add(o, "cnt_s", std::move(s), a);
    add(o, "ew_b", detail::num(ew_b), a);
    add(o, "ew_s", detail::num(ew_s), a);
    add(o, "last_print_t", detail::num(last_print_t), a);
    common::JsonValue h(rapidjson::kArrayType);
    for (const auto& e : hist) {
        common::JsonValue row(rapidjson::kArrayType);
        // Three numbers in the order t, zb, zs: restore reads them by position and refuses any
        // other length.
        row.PushBack(e.t, a).PushBack(e.zb, a).PushBack(e.zs, a);
        h.PushBack(row, a);
    }
    add(o, "hist", std::move(h), a);
    return o;
}

}  // namespace microflow

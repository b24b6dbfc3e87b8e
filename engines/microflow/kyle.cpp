/*
 * Estimates the price change per signed contract as a least-squares slope over recent bars.
 * feed_bars checks its input, joins bars to flow by time, appends pairs to a rolling window and
 * refits; snapshot ranks the latest slope among the day's fits. Bars must come oldest first,
 * because a stamp at or below the last one consumed is skipped.
 */
#include <cmath>

#include "common/format.h"
#include "engines/microflow/internal.h"
#include "engines/microflow/microflow.h"

namespace microflow {

namespace {
constexpr std::size_t FIT_MIN = 30;  // pairs before a slope
}

KyleLambda::KyleLambda(const common::Clock& clock) : clock_(&clock) {}

void KyleLambda::feed_bars(const std::vector<TimedBar>& tb, const FlowSeries& fs) {
    if (tb.size() < 3 || fs.size() < 3) return;
    for (const auto& r : tb) {
        detail::finite(r.t, "bar time");
        detail::finite(r.c, "bar close");
        detail::finite(r.v, "bar volume");
    }
    for (const auto& [t, q] : fs) {
        detail::finite(t, "flow time");
        detail::finite(q, "flow delta");
    }

    const common::CivilDate d = _et_date(std::nullopt, *clock_);
    // A new Eastern date clears only the percentile history; the pairs, the slope and the last
    // stamp carry over.
    if (!_day || *_day != d) {
        _day = d;
        today_.clear();
    }

    const detail::FlowIndex qmap(fs);
    // The pointers refer into tb, so rows must not outlive this call.
    std::vector<std::pair<const TimedBar*, double>> rows;  // joined bar, its signed volume
    rows.reserve(tb.size());
    for (const auto& r : tb)
        if (const double* q = qmap.find(r.t)) rows.emplace_back(&r, *q);

    bool added = false;
    // The newest joined bar is never cur: it waits for a later feed.
    for (std::size_t i = 1; i + 1 < rows.size(); ++i) {
        const TimedBar& prev = *rows[i - 1].first;
        const TimedBar& cur = *rows[i].first;
        // Successive feeds may overlap; this keeps a bar from entering the window twice.
        if (cur.t <= _last_t) continue;
        // The stamp advances before the volume test, so a bar rejected there is not tried again by
        // a later feed.
        _last_t = cur.t;
        const double q = rows[i].second;
        const double dc = cur.c - prev.c;
        if (std::abs(q) < 1.0 || cur.v <= 0.0) continue;
        pairs_.emplace_back(q, dc);
        if (pairs_.size() > static_cast<std::size_t>(KYLE_BARS)) pairs_.pop_front();
        added = true;
    }
    // Refitting only after a new pair keeps repeated feeds of the same bars from filling today_
    // with copies of one slope.
    if (!added || pairs_.size() < FIT_MIN) return;

    const double n = static_cast<double>(pairs_.size());
    double mx = 0.0, my = 0.0;
    for (const auto& [x, y] : pairs_) {
        mx += x;
        my += y;
    }
    mx /= n;
    my /= n;
    double vx = 0.0, cxy = 0.0;
    for (const auto& [x, y] : pairs_) {
        vx += (x - mx) * (x - mx);
        cxy += (x - mx) * (y - my);
    }
    vx /= n;
    // Equal signed volumes give zero variance and no slope, so the previous lam_ stays. The
    // negated test also stops a NaN.
    if (!(vx > 0.0)) return;
    // Pairs (10, 1) and (20, 3) alone would give covariance 5, variance 25 and slope 0.2.
    lam_ = (cxy / n) / vx;
    today_.push_back(*lam_);
    if (today_.size() > TODAY_CAP) today_.pop_front();
}

KyleSnapshot KyleLambda::snapshot() const {
    KyleSnapshot s;
    if (!lam_) return s;
    s.lam = lam_;
    s.lam100 = common::round_to(*lam_ * 100.0, 2);
    // After a day change lam still shows the earlier fit, while pctl is null until today_ refills
    // to 30 values.
    s.pctl = _pctile(today_, *lam_);
    return s;
}

common::JsonValue KyleSnapshot::to_json(common::JsonAllocator& a) const {
    using detail::field;
    // lam is present whenever the record is not empty.
    static const std::vector<detail::Field<KyleSnapshot>> table = {
        field("lam", &KyleSnapshot::lam), field("lam100", &KyleSnapshot::lam100), field("pctl", &KyleSnapshot::pctl)};
    common::JsonValue o(rapidjson::kObjectType);
    if (empty()) return o;
    detail::add_fields(o, *this, table, a);
    return o;
}

}  // namespace microflow

/*
 * Turns the top of the book into a size-weighted fair price, its spread and imbalance, and the
 * premium of the last price over it. update replaces these values and extends a capped history at
 * most once a second; snapshot and series copy them out under the same mutex, so a reader sees the
 * result of one whole update.
 */
#include "common/format.h"
#include "engines/microflow/internal.h"
#include "engines/microflow/microflow.h"

namespace microflow {

Microprice::Microprice(const common::Clock& clock) : clock_(&clock) {}

void Microprice::update(const BookSide& bids, const BookSide& asks, std::optional<double> px,
                        std::optional<double> now_arg) {
    if (bids.empty() || asks.empty() || !px || *px == 0.0) return;
    const double last = detail::finite(*px, "px");
    const double bp = detail::finite(bids.front().price, "bid price");
    const double bs = detail::finite(bids.front().size, "bid size");
    const double ap = detail::finite(asks.front().price, "ask price");
    const double as = detail::finite(asks.front().size, "ask size");
    const double tot = bs + as;
    if (tot <= 0.0 || ap < bp) return;
    const double now = detail::now_or(now_arg, *clock_);

    std::lock_guard lock(_lk);
    // The price of one side is weighted by the size on the other, so a heavy bid pulls the result
    // toward the ask: bid 100 x 3 and ask 101 x 1 give (100 * 1 + 101 * 3) / 4 = 100.75.
    fair_ = (bp * as + ap * bs) / tot;
    spread_ = ap - bp;
    imb_ = bs / tot;
    prem_ = last - *fair_;
    if (hist_.empty() || now - hist_.back().t >= 1.0) {
        hist_.push_back({now, *prem_});
        if (hist_.size() > HIST_CAP) hist_.pop_front();
    }
}

MicroSnapshot Microprice::snapshot() const {
    std::lock_guard lock(_lk);
    MicroSnapshot s;
    // update sets the four values together, so testing fair_ covers the other three.
    if (!fair_) return s;
    s.micro = common::round_to(*fair_, 2);
    s.prem = common::round_to(*prem_, 2);
    s.imb = common::round_to(*imb_, 3);
    s.spread = common::round_to(*spread_, 2);
    return s;
}

std::vector<PremSample> Microprice::series() const {
    std::lock_guard lock(_lk);
    return {hist_.begin(), hist_.end()};
}

common::JsonValue MicroSnapshot::to_json(common::JsonAllocator& a) const {
    using detail::field;
    static const std::vector<detail::Field<MicroSnapshot>> table = {
        field("micro", &MicroSnapshot::micro), field("prem", &MicroSnapshot::prem),
        field("imb", &MicroSnapshot::imb), field("spread", &MicroSnapshot::spread)};
    common::JsonValue o(rapidjson::kObjectType);
    if (empty()) return o;
    detail::add_fields(o, *this, table, a);
    return o;
}

}  // namespace microflow

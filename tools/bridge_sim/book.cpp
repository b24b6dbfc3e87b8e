/*
 * Moves a synthetic market forward step by step and reports what changed. Sizes live in an array
 * that covers a window of ticks starting at lo_, which recenter() shifts as the price travels.
 * Within a step, walls, icebergs and makers reshape the resting sizes first, then noise trades and
 * sweeps take from the inside through take(). These changes go through set(), which queues each
 * touched tick once. take_changes() drains that queue, and reported_ remembers which side a reader
 * last saw each tick on.
 */
#include "tools/bridge_sim/book.h"

#include <algorithm>
#include <cmath>

namespace bridge_sim {

namespace {

// Room on each side beyond the snapshot's levels before the window is moved.
constexpr int WINDOW_SPARE = 2000;
constexpr double ICE_EATEN = 0.45;  // an iceberg waits to refill once it is down to this share
constexpr std::int64_t ICE_FORGET_TICKS = 80;
constexpr double THIN_DEPTH = 500.0;      // ticks over which depth falls to 1/e
constexpr std::int64_t ZONE_TICKS = 48;   // width of a thin or thick zone
constexpr double THIN_SHARE = 0.22;       // zones that are thin
constexpr std::int64_t WALL_NEAR = 24, WALL_FAR = 640;  // ticks from the inside

// Turns a number into a fixed fraction from 0 up to but not including 1. It keeps no state, so a
// price gets the same texture each time it is asked for, without using up draws from rng_. The
// shift leaves 53 bits, as many as a double holds exactly.
double hash_unit(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<double>(x >> 11) * 0x1.0p-53;
}

}  // namespace

Book::Book(const BookParams& p, std::uint64_t seed, double start_price)
    : p_(p), rng_(mix_seed(seed, "book")), taste_seed_(mix_seed(seed, "taste")) {
    // With the default 1500 levels the window is 7000 ticks wide, and the best bid starts 3500
    // ticks above its lower end.
    const std::int64_t w = 2 * static_cast<std::int64_t>(p_.levels) + 2 * WINDOW_SPARE;
    bid_ = std::llround(start_price / p_.tick);
    ask_ = bid_ + 1;
    lo_ = bid_ - w / 2;
    sz_.assign(static_cast<std::size_t>(w), 0);
    reported_.assign(sz_.size(), 0);
    dirty_mark_.assign(sz_.size(), 0);
    // The walls come before the sizes because target() below already counts them. Placing them
    // needs bid_ and ask_, and they alternate between the sides.
    for (int i = 0; i < p_.walls; ++i) {
        const bool bid = i % 2 == 0;
        walls_.push_back({wall_spot(bid), p_.wall_mult * rng_.uniform(0.7, 1.4), false, 0.0});
    }
    for (std::int64_t i = 0; i < w; ++i) {
        const std::int64_t idx = lo_ + i;
        const double t = target(idx, idx <= bid_);
        // Written straight into the array and not through set(), so the opening sizes are no
        // pending changes; a reader gets them from snapshot().
        sz_[static_cast<std::size_t>(i)] =
            std::max(1, static_cast<int>(std::lround(t * rng_.uniform(0.7, 1.3))));
    }
}

int Book::size_at(std::int64_t idx) const {
    // at() checks no bounds, so the window test has to come first.
    if (idx < lo_ || idx >= lo_ + static_cast<std::int64_t>(sz_.size())) return 0;
    if (idx > bid_ && idx < ask_) return 0;
    return at(idx);
}

double Book::profile(std::int64_t idx, bool bid) const {
    const double d = static_cast<double>(std::max<std::int64_t>(0, bid ? bid_ - idx : idx - ask_));
    // Depth builds over the first ticks, then thins with distance.
    double v = p_.depth * (0.5 + 1.5 * (1.0 - std::exp(-d / 8.0))) * std::exp(-d / THIN_DEPTH);
    // With the defaults a round step is 25 / 0.25 = 100 ticks and a small one 20. Multiples of 400
    // ticks then weigh 4 times, of 100 ticks 2.2 times and of 20 ticks 1.35 times; the first match
    // wins.
    const std::int64_t rs = std::max<std::int64_t>(1, std::llround(p_.round_step / p_.tick));
    const std::int64_t small = std::max<std::int64_t>(1, rs / 5);
    if (idx % (4 * rs) == 0)
        v *= 4.0;
    else if (idx % rs == 0)
        v *= 2.2;
    else if (idx % small == 0)
        v *= 1.35;
    // Lasting thin zones, where little rests.
    const std::int64_t zone = idx >= 0 ? idx / ZONE_TICKS : (idx - ZONE_TICKS + 1) / ZONE_TICKS;
    // The zone number rounds down below zero too: tick -1 gives -48 / 48 = -1, where plain
    // division would give 0 and make zone 0 nearly twice as wide.
    if (hash_unit(static_cast<std::uint64_t>(zone) * 977 + taste_seed_) < THIN_SHARE) v *= 0.3;
    // A lasting per-price texture, so the heat is not a smooth ramp.
    const double u1 = hash_unit(static_cast<std::uint64_t>(idx) ^ taste_seed_);
    const double u2 = hash_unit(static_cast<std::uint64_t>(idx) * 31 + taste_seed_);
    // The factor runs from about 0.47 to 2.12 and is 1 when the two fractions sum to 1.
    return v * std::exp(0.75 * (u1 + u2 - 1.0));
}

// The size a level drifts towards. A pulled wall keeps its place in walls_ but adds nothing here.
double Book::target(std::int64_t idx, bool bid) const {
    const double v = profile(idx, bid);
    const Wall* w = wall_at(idx);
    return w && !w->pulled ? v * w->mult : v;
}

const Book::Wall* Book::wall_at(std::int64_t idx) const {
    for (const Wall& w : walls_)
        if (w.idx == idx) return &w;
    return nullptr;
}

std::vector<std::int64_t> Book::wall_prices() const {
    std::vector<std::int64_t> out;
    for (const Wall& w : walls_) out.push_back(w.idx);
    return out;
}

// A round price some way from the inside on one side, free of other walls.
std::int64_t Book::wall_spot(bool bid) {
    const std::int64_t rs = std::max<std::int64_t>(1, std::llround(p_.round_step / p_.tick));
    const std::int64_t step = std::max<std::int64_t>(1, rs / 5);
    // Ends even when walls crowd the round prices: after 21 occupied picks the next one is taken
    // as it is.
    for (int tries = 0;; ++tries) {
        const std::int64_t d = WALL_NEAR + static_cast<std::int64_t>(rng_.below(WALL_FAR - WALL_NEAR));
        std::int64_t idx = bid ? bid_ - d : ask_ + d;
        const std::int64_t unit = rng_.chance(0.6) ? rs : step;
        // Drops to a multiple of the unit, so 80137 with a unit of 100 becomes 80100. walls()
        // works out the side again from the index.
        idx = (idx / unit) * unit;
        if (!wall_at(idx) || tries > 20) return idx;
    }
}

// Walls rest for a while, are pulled for a few seconds, then come back at the same price or,
// now and then, at another one; a wall the price has run far away from is placed anew.
void Book::walls(double t) {
    for (Wall& w : walls_) {
        const bool bid = w.idx <= bid_;
        const std::int64_t d = bid ? bid_ - w.idx : w.idx - ask_;
        if (w.next_t == 0.0) w.next_t = t + rng_.uniform(8.0, 60.0);
        // Past the depth of a snapshot the wall is moved near the price, on a random side. It
        // starts out pulled, so it appears there only after 1 to 6 seconds.
        if (d > p_.levels - 1) {
            w.idx = wall_spot(rng_.chance(0.5));
            w.pulled = true;
            w.next_t = t + rng_.uniform(1.0, 6.0);
            continue;
        }
        if (t < w.next_t) continue;
        if (!w.pulled) {
            w.pulled = true;
            w.next_t = t + rng_.uniform(3.0, 15.0);
        } else {
            if (rng_.chance(0.3)) w.idx = wall_spot(bid);
            w.pulled = false;
            w.next_t = t + rng_.uniform(20.0, 90.0);
        }
        // set() checks no bounds, and a size inside the spread would break the rule that the
        // spread is empty. Such a wall changes state without touching the book.
        if (w.idx < lo_ || w.idx >= lo_ + static_cast<std::int64_t>(sz_.size()) || (w.idx > bid_ && w.idx < ask_))
            continue;
        set(w.idx, std::max(1, static_cast<int>(std::lround(target(w.idx, w.idx <= bid_) * rng_.uniform(0.9, 1.1)))));
    }
}

// The index must lie in the window. An unchanged size queues nothing, and the mark keeps a tick
// that changes several times from being queued twice.
void Book::set(std::int64_t idx, int size) {
    const std::size_t i = static_cast<std::size_t>(idx - lo_);
    if (sz_[i] == size) return;
    sz_[i] = size;
    if (!dirty_mark_[i]) {
        dirty_mark_[i] = 1;
        dirty_.push_back(idx);
    }
}

int Book::take(int side, int qty, double t, bool sweep) {
    const std::int64_t idx = side > 0 ? ask_ : bid_;
    const int s = at(idx);
    // Makers keep a contract at the inside against noise; an aggressor can take it all.
    const int q = std::min(qty, sweep ? s : s - 1);
    // A noise trade that meets a single contract takes nothing and leaves no print.
    if (q <= 0) return 0;
    set(idx, s - q);
    prints_.push_back({idx, q, side});
    // With a peak of 20, an iceberg eaten down to 9 or fewer schedules its refill. Further trades
    // before then don't push the refill back.
    if (auto ice = ice_.find(idx); ice != ice_.end()) {
        if (s - q == 0)
            ice_.erase(ice);  // run over before it could refill
        else if (s - q <= ICE_EATEN * ice->second.peak && ice->second.refill_at == 0.0)
            ice->second.refill_at = t + rng_.uniform(1.2, 2.6);
    }
    // One tick is enough, since the next level out holds at least one contract. Only a sweep gets
    // here, as noise leaves a contract behind.
    if (s - q == 0) {
        if (side > 0)
            ++ask_;
        else
            --bid_;
        improve_after_move(side);
    }
    return q;
}

void Book::improve_after_move(int side) {
    // Makers step into the gap a sweep left, on the side it pushed towards, most of the time.
    if (ask_ - bid_ <= 1 || !rng_.chance(0.85)) return;
    const int size = rng_.size(p_.depth * 0.4);
    if (side > 0) {
        ++bid_;
        set(bid_, size);
    } else {
        --ask_;
        set(ask_, size);
    }
}

void Book::maker_flow(double dt) {
    const int n = rng_.poisson(p_.flow_rate * dt);
    for (int k = 0; k < n; ++k) {
        const bool bid = rng_.chance(0.5);
        std::int64_t d;
        if (rng_.chance(0.85))
            d = static_cast<std::int64_t>(-25.0 * std::log(1.0 - rng_.uniform()));
        else
            d = static_cast<std::int64_t>(rng_.below(static_cast<std::uint64_t>(p_.levels)));
        // Keeps the index inside the window, where recenter() leaves more room than this on both
        // sides.
        if (d >= p_.levels) d = p_.levels - 1;
        const std::int64_t idx = bid ? bid_ - d : ask_ + d;
        // Random flow would pull an iceberg back to the ordinary profile before its refill, so it
        // stays away from these prices.
        if (ice_.count(idx)) continue;
        const int s = at(idx);
        const double tgt = target(idx, bid);
        if (const Wall* w = wall_at(idx); w && !w->pulled) {
            // A resting wall only tops itself up.
            if (s < tgt) set(idx, std::max(1, static_cast<int>(std::lround(s + 0.2 * (tgt - s)))));
            continue;
        }
        // Goes 30% of the way to the target, plus noise in proportion to it: 10 contracts with a
        // target of 20 become 13 before noise. The floor of one below keeps the level from
        // emptying without a trade.
        const double next = s + 0.3 * (tgt - s) + 0.3 * tgt * rng_.normal();
        set(idx, std::max(1, static_cast<int>(std::lround(next))));
    }
    // The inside is refilled about as fast as noise trades eat it.
    const double refill_rate = p_.noise_rate * p_.trade_mean * 0.5 / (p_.depth * 0.5) * 1.1;
    // With the defaults the rate is 6 * 2 * 0.5 / 6 * 1.1 = 1.1 refills a second on each side.
    for (int side = 0; side < 2; ++side) {
        const int m = rng_.poisson(refill_rate * dt);
        for (int k = 0; k < m; ++k) {
            const std::int64_t d = rng_.chance(0.5) ? 0 : static_cast<std::int64_t>(rng_.below(3));
            const std::int64_t idx = side == 0 ? bid_ - d : ask_ + d;
            if (ice_.count(idx)) continue;
            // Stops refills from piling up at a quiet price; a level already above the cap is cut
            // down to it.
            const int cap = static_cast<int>(3.0 * target(idx, side == 0)) + 1;
            set(idx, std::min(cap, at(idx) + rng_.size(p_.depth * 0.5)));
        }
    }
    // The chance of closing a tick of the gap grows with the step: 0.1 seconds gives 1 -
    // exp(-0.4), about 0.33.
    if (ask_ - bid_ > 1 && rng_.chance(1.0 - std::exp(-4.0 * dt))) {
        const int size = rng_.size(p_.depth * 0.4);
        if (rng_.chance(0.5)) {
            ++bid_;
            set(bid_, size);
        } else {
            --ask_;
            set(ask_, size);
        }
    }
}

void Book::icebergs(double t, double dt) {
    if (rng_.chance(p_.ice_rate * dt)) {
        const bool bid = rng_.chance(0.5);
        // Starts at least one tick behind the inside, so the price has to move before it trades.
        const std::int64_t d = 1 + static_cast<std::int64_t>(rng_.below(10));
        const std::int64_t idx = bid ? bid_ - d : ask_ + d;
        if (!ice_.count(idx)) {
            const int peak = std::max(6, static_cast<int>(std::lround(3.0 * target(idx, bid))));
            ice_[idx] = Ice{peak, 2 + static_cast<int>(rng_.below(4)), 0.0};
            set(idx, peak);
        }
    }
    for (auto it = ice_.begin(); it != ice_.end();) {
        Ice& ice = it->second;
        const std::int64_t idx = it->first;
        const std::int64_t d = idx <= bid_ ? bid_ - idx : idx - ask_;
        // A zero time means no refill is due. The one that uses up the last count also ends the
        // iceberg below, and its full size stays on as ordinary depth.
        if (ice.refill_at > 0.0 && t >= ice.refill_at) {
            set(idx, ice.peak);
            ice.refill_at = 0.0;
            --ice.refills;
        }
        if (ice.refills <= 0 || d > ICE_FORGET_TICKS)
            it = ice_.erase(it);
        else
            ++it;
    }
}

void Book::recenter() {
    const std::int64_t w = static_cast<std::int64_t>(sz_.size());
    const std::int64_t room = p_.levels + WINDOW_SPARE / 4;
    // With the defaults the window moves once fewer than 2000 ticks remain beyond either inside
    // price. snapshot() and maker_flow() index up to 1500 levels out unchecked and depend on this
    // room.
    if (bid_ - lo_ >= room && lo_ + w - 1 - ask_ >= room) return;
    const std::int64_t new_lo = (bid_ + ask_) / 2 - w / 2;
    std::vector<int> sz(sz_.size(), 0);
    std::vector<std::int8_t> rep(sz_.size(), 0);
    std::vector<std::uint8_t> mark(sz_.size(), 0);
    for (std::int64_t i = 0; i < w; ++i) {
        const std::int64_t idx = new_lo + i;
        const std::size_t ni = static_cast<std::size_t>(i);
        // Size, reported side and mark have to move together, or a later change would be sent for
        // the wrong price. This still reads through the old lo_, which is replaced only after the
        // copy.
        if (idx >= lo_ && idx < lo_ + w) {
            const std::size_t oi = static_cast<std::size_t>(idx - lo_);
            sz[ni] = sz_[oi];
            rep[ni] = reported_[oi];
            mark[ni] = dirty_mark_[oi];
        } else if (idx <= bid_ || idx >= ask_) {
            // Ticks new to the window get a fresh size and count as neither reported nor changed.
            sz[ni] = std::max(1, static_cast<int>(std::lround(target(idx, idx <= bid_) *
                                                               rng_.uniform(0.7, 1.3))));
        }
    }
    // The queue holds absolute ticks, so it survives the shift, but a tick outside the new window
    // has no slot left to report from.
    std::erase_if(dirty_, [&](std::int64_t idx) { return idx < new_lo || idx >= new_lo + w; });
    lo_ = new_lo;
    sz_ = std::move(sz);
    reported_ = std::move(rep);
    dirty_mark_ = std::move(mark);
}

void Book::step(double t, double dt, double fair) {
    prints_.clear();
    const double fair_ticks = fair / p_.tick;
    walls(t);
    icebergs(t, dt);
    maker_flow(dt);
    const int n = rng_.poisson(p_.noise_rate * dt);
    for (int k = 0; k < n; ++k) {
        const double gap = fair_ticks - 0.5 * static_cast<double>(bid_ + ask_);
        // A fair price one tick above the mid gives a buy chance of 0.65; the limits are reached
        // about 2.3 ticks away.
        const double p_buy = std::clamp(0.5 + 0.15 * gap, 0.15, 0.85);
        take(rng_.chance(p_buy) ? 1 : -1, rng_.size(p_.trade_mean), t, false);
    }
    // Aggressors build up while the fair price is away from the mid and take the inside
    // contract by contract: thin levels go at once, walls and icebergs hold the price a while.
    const double gap = fair_ticks - 0.5 * static_cast<double>(bid_ + ask_);
    const double excess = std::abs(gap) - 0.75;
    const int side = gap > 0 ? 1 : -1;
    // Pressure is dropped once the fair price is within 0.75 ticks of the mid or has changed
    // sides, so old buying can't feed a later sale.
    if (excess <= 0.0 || (pressure_ > 0) != (side > 0)) pressure_ = 0.0;
    if (excess > 0.0) {
        // With a depth of 12 and a gap of 1.75 ticks, a step of 0.1 seconds adds 1.5 * 12 * 4 *
        // 0.1 = 7.2 contracts.
        pressure_ += side * (0.5 + excess) * p_.depth * 4.0 * dt;
        int moved = 0;
        // Counts emptied levels, not trades. What the limit leaves over, and any part of a
        // contract, waits for the next step.
        while (std::abs(pressure_) >= 1.0 && moved < p_.max_sweeps) {
            const std::int64_t before = side > 0 ? ask_ : bid_;
            const int q = take(side, static_cast<int>(std::abs(pressure_)), t, true);
            if (q == 0) break;
            pressure_ -= side * q;
            if ((side > 0 ? ask_ : bid_) != before) ++moved;
        }
    }
    recenter();
}

void Book::take_changes(std::vector<Level>& bids, std::vector<Level>& asks) {
    bids.clear();
    asks.clear();
    const std::int64_t w = static_cast<std::int64_t>(sz_.size());
    for (const std::int64_t idx : dirty_) {
        if (idx < lo_ || idx >= lo_ + w) continue;
        const std::size_t i = static_cast<std::size_t>(idx - lo_);
        dirty_mark_[i] = 0;
        // The side comes from the present inside, not from the time of the change. An ask that was
        // swept and is now a bid goes out as its size in bids and as 0 in asks.
        const std::int8_t now = idx <= bid_ ? 1 : (idx >= ask_ ? -1 : 0);
        if (now > 0) bids.push_back({idx, sz_[i]});
        if (now < 0) asks.push_back({idx, sz_[i]});
        if (reported_[i] != 0 && reported_[i] != now)
            (reported_[i] > 0 ? bids : asks).push_back({idx, 0});
        reported_[i] = now;
    }
    dirty_.clear();
}

void Book::snapshot(std::vector<Level>& bids, std::vector<Level>& asks, bool broadcast) {
    bids.clear();
    asks.clear();
    if (broadcast) {
        std::fill(reported_.begin(), reported_.end(), std::int8_t{0});
        // The marks must be cleared along with the queue; a mark left behind would make set() skip
        // that tick from then on.
        for (const std::int64_t idx : dirty_)
            if (idx >= lo_ && idx < lo_ + static_cast<std::int64_t>(sz_.size()))
                dirty_mark_[static_cast<std::size_t>(idx - lo_)] = 0;
        dirty_.clear();
    }
    // Without broadcast this only reads, so the pending changes stay in place for take_changes().
    for (int i = 0; i < p_.levels; ++i) {
        const std::int64_t b = bid_ - i;
        const std::int64_t a = ask_ + i;
        bids.push_back({b, at(b)});
        asks.push_back({a, at(a)});
        if (broadcast) {
            reported_[static_cast<std::size_t>(b - lo_)] = 1;
            reported_[static_cast<std::size_t>(a - lo_)] = -1;
        }
    }
}

}  // namespace bridge_sim

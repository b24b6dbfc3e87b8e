// The book block: refresh at most every 0.25 s, replay of the last refresh in between; walls,
// imbalance and depth, liquidity pools and paths, book size, session references, tape, ES
// state, icebergs and absorption.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "common/numeric.h"
#include "desk1/analytics/analytics.h"
#include "desk1/settings.h"

namespace gex_glowmap {

namespace {

using bridge_feed::BookLevel;
using bridge_feed::BookSide;

// The largest size among the candidates; the first in list order wins a tie.
const BookLevel* largest(const std::vector<BookLevel>& c) {
    const BookLevel* best = nullptr;
    for (const auto& l : c)
        if (!best || l.size > best->size) best = &l;
    return best;
}

// Counts from the front of the side, so the order of the ladder decides which levels are included.
double top_sum(const BookSide& side) {
    double s = 0.0;
    const std::size_t k = std::min(side.size(), static_cast<std::size_t>(OBI_TOPN));
    for (std::size_t i = 0; i < k; ++i) s += side[i].size;
    return s;
}

// Mean size of the path levels over med; 0.0 with fewer than two.
double path_ratio(const std::vector<BookLevel>& cand, double med, auto&& on_path) {
    double sum = 0.0;
    int n = 0;
    for (const auto& l : cand) {
        if (on_path(l.price)) {
            sum += l.size;
            ++n;
        }
    }
    // Sizes 10 and 30 over a median of 20 give 1.0. Callers check that med is positive before
    // dividing by it.
    return n >= 2 ? (sum / n) / med : 0.0;
}

// A reference of exactly 0 is treated as missing and leaves the key unset.
void copy_ref(Slot<double>& to, const std::optional<double>& from) {
    if (from && *from != 0.0) to = *from;
}

void copy_refs(BookKeys& bk, const SessionRefs& r) {
    copy_ref(bk.settle, r.settle);
    copy_ref(bk.wk_open, r.wk_open);
    copy_ref(bk.pdh, r.pdh);
    copy_ref(bk.pdl, r.pdl);
    copy_ref(bk.onh, r.onh);
    copy_ref(bk.onl, r.onl);
    if (r.oi_reg && !r.oi_reg->empty()) bk.oi_reg = *r.oi_reg;
}

// The median size of the first L2_MED_LEVELS levels of each side.
double median_size(const BookSide& bids, const BookSide& asks) {
    std::vector<double> szs;
    szs.reserve(2 * L2_MED_LEVELS);
    for (std::size_t i = 0; i < bids.size() && i < static_cast<std::size_t>(L2_MED_LEVELS); ++i)
        szs.push_back(bids[i].size);
    for (std::size_t i = 0; i < asks.size() && i < static_cast<std::size_t>(L2_MED_LEVELS); ++i)
        szs.push_back(asks[i].size);
    return common::median(szs);
}

void book_imbalance(BookKeys& bk, const BookSide& bids, const BookSide& asks) {
    const double b = top_sum(bids), a = top_sum(asks);
    // A crossed book gets no imbalance, and an empty one would divide by zero. Sums of 300 bid and
    // 100 ask give obi 0.5 and depth_topn 400.
    if (b + a > 0.0 && !bk.crossed) {
        bk.obi = (b - a) / (b + a);
        bk.depth_topn = b + a;
    }
}

template <class Pools>
std::vector<LiquidityPool> first_pools(const Pools& p) {
    return std::vector<LiquidityPool>(p.begin(), p.begin() + std::min<std::ptrdiff_t>(3, std::ssize(p)));
}

}  // namespace

std::optional<std::int64_t> absorb_side(double px, std::optional<double> buyfrac, std::optional<double> vol,
                                        std::optional<double> bid_wall, std::optional<double> ask_wall,
                                        double dom_touch) {
    // Without a buy fraction and a positive volume there is no aggression to judge, so a wall
    // alone never counts as absorbing.
    if (!buyfrac) return std::nullopt;
    if (!(vol.value_or(0.0) > 0.0)) return std::nullopt;
    const double bf = *buyfrac;
    // Price must sit on or above the bid wall by at most dom_touch while buyers are a small share
    // of the volume. With dom_touch 3 and a wall at 98, a price of 100 qualifies; 97 has already
    // gone through the wall and does not.
    if (bid_wall && *bid_wall != 0.0 && 0.0 <= px - *bid_wall && px - *bid_wall <= dom_touch && bf <= ABSORB_FRAC)
        return 1;
    // The mirror case: price at or just below the ask wall while buyers make up nearly all of the
    // volume.
    if (ask_wall && *ask_wall != 0.0 && 0.0 <= *ask_wall - px && *ask_wall - px <= dom_touch &&
        bf >= 1.0 - ABSORB_FRAC)
        return -1;
    return std::nullopt;
}

void Analytics::_book_block(LiveAnalytics& lv, double px, const AnalyticsInputs& in) {
    const double now = cfg_.clock->monotonic();
    // A refresh at 10.00 is replayed at 10.10 and 10.20, and 10.25 refreshes again. A replay
    // returns the stored keys as they were, even if px has moved since.
    const bool run = !_l2_chk_t || now - *_l2_chk_t >= L2_PERIOD_S;
    if (!run) {
        if (_l2_cache) lv.book = *_l2_cache;
        return;
    }
    // Stamped before the work, so a refresh that throws is not retried until the next period.
    _l2_chk_t = now;

    static const bridge_feed::BookLadder no_book;
    const bridge_feed::BookLadder& dom = in.dom ? *in.dom : no_book;
    std::size_t n_sizes = std::min(dom.bids.size(), static_cast<std::size_t>(L2_MED_LEVELS)) +
                          std::min(dom.asks.size(), static_cast<std::size_t>(L2_MED_LEVELS));
    // Starting from empty keys stops a wall or pool of the last refresh from surviving into this
    // one. The crossed flag must be set before the body, since the imbalance reads it.
    lv.book = BookKeys{};
    lv.book.crossed = dom.crossed;
    // With too few sizes for a meaningful median, the record and the cache hold only the crossed
    // flag.
    if (n_sizes >= static_cast<std::size_t>(L2_MIN_SIZES)) _book_body(lv, px, dom.bids, dom.asks, in);
    // Stored last, so an error that leaves the body keeps the previous complete set in the cache.
    _l2_cache = lv.book;
}

void Analytics::_book_body(LiveAnalytics& lv, double px, const BookSide& bids, const BookSide& asks,
                           const AnalyticsInputs& in) {
    BookKeys& bk = lv.book;
    // One median serves as the yardstick for both the wall test and the path ratios, which makes
    // them comparable.
    const double med = median_size(bids, asks);
    _book_walls(bk, px, bids, asks, med);
    book_imbalance(bk, bids, asks);
    _book_pools(bk, px, bids, asks, med);
    if (in.refs) copy_refs(bk, *in.refs);
    // A cal_step that is set replaces _calendar; the two are never both run.
    if (cal_step) {
        cal_step(lv);
    } else {
        _calendar(bk);
    }
    if (cfg_.source == "quantower") {
        _tape_es(bk);
        _icebergs(bk);
    }
    // Has to follow _book_walls, which fills the walls it reads. The order flow comes from lv,
    // where the bar section put it.
    if (const auto side = absorb_side(px, lv.of_buyfrac.opt(), lv.of_vol.opt(), bk.bid_wall.opt(),
                                      bk.ask_wall.opt(), cfg_.dom_touch))
        bk.absorb_side = *side;
}

void Analytics::_book_walls(BookKeys& bk, double px, const BookSide& bids, const BookSide& asks, double med) const {
    if (!(med > 0.0)) return;
    std::vector<BookLevel> aw, bw;
    // A level exactly at px belongs to neither side, and the far edge of the range is included.
    for (const auto& l : asks)
        if (px < l.price && l.price <= px + cfg_.dom_range) aw.push_back(l);
    for (const auto& l : bids)
        if (px - cfg_.dom_range <= l.price && l.price < px) bw.push_back(l);
    // Only the largest level in range can be the wall, and it must reach DOM_WALL_MULT times the
    // median. The stored ratio is its size over the median, so 100 against 20 gives 5.
    if (const BookLevel* w = largest(aw); w && w->size >= DOM_WALL_MULT * med) {
        bk.ask_wall = w->price;
        bk.ask_wall_r = w->size / med;
    }
    if (const BookLevel* w = largest(bw); w && w->size >= DOM_WALL_MULT * med) {
        bk.bid_wall = w->price;
        bk.bid_wall_r = w->size / med;
    }
}

// An empty result means the read failed; the failure is counted and the pools are still built,
// without ages.
std::optional<bridge_feed::LevelAges> Analytics::_level_ages() {
    try {
        if (!cfg_.bridge.book_level_ages) throw std::runtime_error("no bridge client");
        return cfg_.bridge.book_level_ages();
    } catch (...) {
        ++book_read_failures.level_ages;
        return std::nullopt;
    }
}

// The candidates reach out to liq_tgt_range and are used twice: to build the pools, then to
// measure how thick the book is on the way to the first one.
void Analytics::_book_pools(BookKeys& bk, double px, const BookSide& bids, const BookSide& asks, double med) {
    std::vector<BookLevel> at, bt;
    for (const auto& l : asks)
        if (px < l.price && l.price <= px + cfg_.liq_tgt_range) at.push_back(l);
    for (const auto& l : bids)
        if (px - cfg_.liq_tgt_range <= l.price && l.price < px) bt.push_back(l);
    // Kept in a local because liq_pools is handed pointers into it.
    const std::optional<bridge_feed::LevelAges> ages = _level_ages();

    const double zone = cfg_.liq_pool_zone;
    const auto pa = liq_pools(at, zone, ages ? &ages->asks : nullptr);
    const auto pb = liq_pools(bt, zone, ages ? &ages->bids : nullptr);
    if (!pa.empty()) {
        // The first pool returned supplies the headline price and size, so the order liq_pools
        // returns matters here.
        bk.liq_above = pa.front().centre;
        bk.liq_above_sz = pa.front().total_size;
        bk.pools_above = first_pools(pa);
    }
    if (!pb.empty()) {
        bk.liq_below = pb.front().centre;
        bk.liq_below_sz = pb.front().total_size;
        bk.pools_below = first_pools(pb);
    }
    if (!pa.empty() && med > 0.0) {
        // The path ends one zone short of the pool, so the pool's own levels do not thicken it.
        // For a centre at 120 and a zone of 2, levels above px and below 118 count.
        const double lim = *bk.liq_above - zone;
        bk.path_above_r = path_ratio(at, med, [lim](double p) { return p < lim; });
    }
    if (!pb.empty() && med > 0.0) {
        const double lim = *bk.liq_below + zone;
        bk.path_below_r = path_ratio(bt, med, [lim](double p) { return p > lim; });
    }
    // Level counts, bids first, are written even when neither side has a pool.
    bk.book_n = std::array<std::int64_t, 2>{static_cast<std::int64_t>(bids.size()),
                                            static_cast<std::int64_t>(asks.size())};
}

void Analytics::_tape_es(BookKeys& bk) {
    // One guard for both reads: a tape read that worked keeps its keys when the ES read fails.
    try {
        if (!cfg_.bridge.tape_stats || !cfg_.bridge.es_state) throw std::runtime_error("no bridge client");
        if (const auto ts = cfg_.bridge.tape_stats(60)) {
            bk.tape_bignet = ts->big_net;
            bk.tape_ratez = ts->rate_z;
        }
        if (const auto es = cfg_.bridge.es_state()) {
            bk.es_px = es->es_px;
            bk.es_hi5 = es->es_hi5;
            bk.es_lo5 = es->es_lo5;
            bk.es_hi30 = es->es_hi30;
            bk.es_lo30 = es->es_lo30;
        }
    } catch (...) {
        ++book_read_failures.tape_es;
    }
}

void Analytics::_icebergs(BookKeys& bk) {
    // Guarded apart from the tape and ES reads, so a failure in one does not cost the other its
    // keys.
    try {
        if (!cfg_.bridge.liquidity_dynamics) throw std::runtime_error("no bridge client");
        const auto ice = cfg_.bridge.liquidity_dynamics();
        bk.iceberg_bid.set_opt(ice.iceberg_bid);
        bk.iceberg_bid_n = ice.iceberg_bid_n;
        bk.iceberg_ask.set_opt(ice.iceberg_ask);
        bk.iceberg_ask_n = ice.iceberg_ask_n;
    } catch (...) {
        ++book_read_failures.icebergs;
    }
}

}  // namespace gex_glowmap

/*
 * Sums the visible book levels into price bands, smooths each band's size against the previous
 * pass, and turns the largest bands into label specs. The caller's DomSmoothing carries the sizes
 * from pass to pass, so the same object must be handed in each time. Bands are picked by smoothed
 * size, then reordered by price for display.
 */
#include "desk1/book/dom_readout.h"

#include <algorithm>
#include <cmath>

#include "common/format.h"

namespace gex_glowmap::book {

namespace {

struct Band {
    long long idx;
    double total = 0.0;
    double weighted = 0.0;
    double smoothed = 0.0;
    double mean = 0.0;
};

// Band indices beyond this cannot come from a price; such a level is left out rather than
// overflow the integer.
constexpr double MAX_INDEX = 9e15;

}  // namespace

std::vector<DomLabelSpec> draw_dom(const bridge_feed::BookLadder& dom, const DomView& view, int dom_bands,
                                   std::size_t n_labels, DomSmoothing& state) {
    if (dom.bids.empty() && dom.asks.empty()) return {};
    // A collapsed or inverted range filters nothing, and the band height then falls to
    // DOM_MIN_BAND.
    const bool any_range = view.yhi > view.ylo;
    auto visible = [&](double p) { return !any_range || (view.ylo <= p && p <= view.yhi); };
    bool seen = false;
    for (const auto* side : {&dom.bids, &dom.asks})
        for (const auto& l : *side) seen = seen || visible(l.price);
    if (!seen) return {};

    const long long labels = static_cast<long long>(n_labels);
    const int nb = static_cast<int>(std::max(1LL, std::min(static_cast<long long>(dom_bands), labels)));
    const double span = std::max(view.yhi - view.ylo, 0.0);
    // A 20-point view with 10 bands gives 2-point bands; price 6001.3 is then 3000.65 bands up and
    // lands in band 3001.
    const double binsz = std::max(span / nb, DOM_MIN_BAND);

    // Bands in the order they are first met: bids from the best down, then asks from the best up.
    std::vector<Band> bands;
    std::unordered_map<long long, std::size_t> where;
    for (const auto* side : {&dom.bids, &dom.asks})
        for (const auto& l : *side) {
            if (!visible(l.price)) continue;
            const double q = std::nearbyint(l.price / binsz);
            // Written as a negated comparison so that NaN is left out too.
            if (!(std::fabs(q) < MAX_INDEX)) continue;
            const long long idx = static_cast<long long>(q);
            // Bids and asks share one index, so a band straddling the touch sums both sides.
            auto [it, fresh] = where.try_emplace(idx, bands.size());
            if (fresh) bands.push_back({idx});
            Band& b = bands[it->second];
            b.total += l.size;
            b.weighted += l.price * l.size;
        }

    // Indices only name the same prices while the height is unchanged, so another height drops the
    // memory.
    if (!state._dom_ema_bin || *state._dom_ema_bin != binsz) {
        state._dom_band_ema.clear();
        state._dom_ema_bin = binsz;
    }
    std::unordered_map<long long, double> next;
    next.reserve(bands.size());
    for (Band& b : bands) {
        const auto prev = state._dom_band_ema.find(b.idx);
        // A band without memory starts at its full size. A known one moves gradually: 100 before
        // and 40 now gives 0.7 * 100 + 0.3 * 40 = 82.
        const double p = prev == state._dom_band_ema.end() ? b.total : prev->second;
        b.smoothed = DOM_EMA_KEEP * p + (1.0 - DOM_EMA_KEEP) * b.total;
        b.mean = b.weighted / b.total;
        next[b.idx] = b.smoothed;
    }
    // Only bands met in this pass are carried over, so one that empties and returns starts afresh.
    state._dom_band_ema = std::move(next);

    // These point into bands, which must not grow from here on.
    std::vector<const Band*> cands;
    for (const Band& b : bands)
        if (b.smoothed >= DOM_MIN_SHOWN) cands.push_back(&b);
    // The cut to nb needs the largest sizes first; the second sort then restores price order.
    std::stable_sort(cands.begin(), cands.end(), [](const Band* a, const Band* b) { return a->smoothed > b->smoothed; });
    if (cands.size() > static_cast<std::size_t>(nb)) cands.resize(static_cast<std::size_t>(nb));
    std::stable_sort(cands.begin(), cands.end(), [](const Band* a, const Band* b) { return a->mean > b->mean; });

    std::optional<double> mid;
    // Relies on each side having its best price at the front.
    if (!dom.bids.empty() && !dom.asks.empty()) mid = 0.5 * (dom.bids.front().price + dom.asks.front().price);

    std::vector<DomLabelSpec> out;
    out.reserve(cands.size());
    for (const Band* b : cands) {
        DomLabelSpec s;
        s.x = view.xhi;
        s.y = b->mean;
        s.text = common::format_fixed(b->smoothed, {});
        if (mid) s.color = b->mean < *mid ? DOM_BID_COLOR : DOM_ASK_COLOR;
        out.push_back(std::move(s));
    }
    // Hostile or broken book lines can cross the touch; the readout says so rather than draw it as real.
    if (const std::string flag = book_flag(dom); !flag.empty() && mid && !out.empty()) {
        // On equal distances the first spec wins, which is the higher price.
        auto nearest = std::min_element(out.begin(), out.end(), [&](const DomLabelSpec& a, const DomLabelSpec& b) {
            return std::fabs(a.y - *mid) < std::fabs(b.y - *mid);
        });
        nearest->text += " " + flag;
        nearest->color = DOM_FLAG_COLOR;
    }
    return out;
}

}  // namespace gex_glowmap::book

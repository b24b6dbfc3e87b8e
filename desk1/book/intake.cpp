/*
 * Turns each ladder, price tick and settled view into changes of one shared BookState, and reports
 * which redraws are due. A ladder passes through take_in, which rebuilds the profile, may add to
 * the history and start a save, and sets the throttle stamps; on_dom then runs the draws it asked
 * for. Ticks go through fill_through, which erases from that same profile until the next ladder
 * with the layer on replaces it. A settled view redraws outside the intake's throttle but shares
 * its heat stamp.
 */
#include "desk1/book/intake.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "desk1/book/price_bin.h"
#include "deskkit/slot_guard.h"

namespace gex_glowmap::book {

namespace {

bool due(const std::optional<double>& stamp, double now, double interval) {
    return !stamp || now - *stamp >= interval;
}

// A step the caller may leave out (an empty function), else run under the kit's guard.
void quietly(const std::function<void()>& f) {
    if (f) deskkit::quietly(f);
}

}  // namespace

IntakeSteps take_in(BookState& st, bridge_feed::BookSide bids, bridge_feed::BookSide asks,
                    const IntakeSettings& settings, const common::Clock& clock, LiqSaver* saver) {
    IntakeSteps out;
    st._dom.bids = std::move(bids);
    st._dom.asks = std::move(asks);
    const double now = clock.monotonic();

    if (settings.show_liq) {
        const auto& b = st._dom.bids;
        const auto& a = st._dom.asks;
        const bool banded = !b.empty() && !a.empty();
        // Relies on the front of each side being its best price: fronts of 100.00 and 100.50 give
        // 100.25. With one side empty there is no mid, and every finite level is kept.
        const double mid = banded ? 0.5 * (b.front().price + a.front().price) : 0.0;
        std::vector<double> prices, sizes;
        prices.reserve(b.size() + a.size());
        sizes.reserve(b.size() + a.size());
        for (const auto* side : {&b, &a})
            for (const auto& l : *side) {
                // A price that is not finite can be neither binned nor placed.
                if (!std::isfinite(l.price)) continue;
                // Written as a negated <= so that a mid that is not a number drops the level
                // instead of keeping it.
                if (banded && !(std::fabs(l.price - mid) <= settings.liq_view_band)) continue;
                prices.push_back(l.price);
                sizes.push_back(l.size);
            }
        // Must come before the snapshot below, which moves both vectors away.
        st.liq_profile = LiqProfile::from_levels(prices, sizes);
        if (!st._dom_seen_t) st._dom_seen_t = now;

        // A first ladder at 50.0 allows a snapshot from 59.0, the next from 62.0. An empty ladder
        // leaves the stamp alone, so the next one with levels can be captured at once.
        if (now - *st._dom_seen_t >= LIQ_WARMUP_S && !prices.empty() && due(st._liq_cap_t, now, LIQ_CAP_S)) {
            st._liq_cap_t = now;
            st.liq_hist.push(make_snapshot(clock.now(), std::move(prices), std::move(sizes)));
            out.snapshot = true;
            if (saver && due(st._liq_save_t, now, LIQ_SAVE_S) && !saver->busy()) {
                st._liq_save_t = now;
                out.save_started = saver->save_async(st.liq_hist.copy());
            }
        }
    }
    if (due(st._dom_draw_t, now, DOM_DRAW_S)) {
        st._dom_draw_t = now;
        out.draw_dom = true;
    }
    if (settings.show_liq && due(st._liq_draw_t, now, LIQ_DRAW_S)) {
        st._liq_draw_t = now;
        out.draw_liquidity = true;
    }
    return out;
}

IntakeSteps on_dom(BookState& st, bridge_feed::BookSide bids, bridge_feed::BookSide asks,
                   const IntakeSettings& settings, const common::Clock& clock, LiqSaver* saver,
                   const std::function<void()>& draw_dom, const std::function<void()>& draw_liquidity) {
    const IntakeSteps steps = take_in(st, std::move(bids), std::move(asks), settings, clock, saver);
    if (steps.draw_dom) quietly(draw_dom);
    if (steps.draw_liquidity) quietly(draw_liquidity);
    return steps;
}

ThroughSteps fill_through(BookState& st, double px, const std::function<void(double, double)>& consume) {
    const double cur = price_bin(px);
    // The first tick has no earlier bin, so lo equals hi: only its own bin is erased and consume
    // is not called.
    const double prev = st._last_px_bin.value_or(cur);
    st._last_px_bin = cur;
    ThroughSteps out;
    out.lo = std::min(cur, prev);
    out.hi = std::max(cur, prev);
    out.removed = st.liq_profile.erase_between(out.lo, out.hi);
    if (consume && out.hi > out.lo) {
        deskkit::quietly([&] {
            // Moving from bin 100.00 to 101.00 consumes 99.75 to 101.25.
            consume(out.lo - LIQ_BIN, out.hi + LIQ_BIN);
            out.consumed = true;
        });
    }
    return out;
}

void liq_layer_switched(BookState& st, bool on) {
    if (!on) st._last_px_bin.reset();
}

bool zoom_settle_due(BookState& st, const View& v) {
    if (st._zoom_last) {
        const auto& [plo, phi, qlo, qhi] = *st._zoom_last;
        // The floor keeps the threshold above zero, so an unchanged view of zero width still
        // counts as unmoved.
        const double w = std::max(v.x_hi - v.x_lo, ZOOM_MIN_SPAN);
        const double h = std::max(v.y_hi - v.y_lo, ZOOM_MIN_SPAN);
        if (std::fabs(v.x_lo - plo) < ZOOM_MOVE * w && std::fabs(v.x_hi - phi) < ZOOM_MOVE * w &&
            std::fabs(v.y_lo - qlo) < ZOOM_MOVE * h && std::fabs(v.y_hi - qhi) < ZOOM_MOVE * h)
            return false;
    }
    // Recorded only when a redraw is due, so small pans add up: at width 600, two of 40 reach 80,
    // past the threshold of 60.
    st._zoom_last = std::array<double, 4>{v.x_lo, v.x_hi, v.y_lo, v.y_hi};
    return true;
}

SettleSteps on_zoom_settle(BookState& st, const std::optional<View>& view, bool show_liq,
                           const common::Clock& clock, const std::function<void()>& draw_liquidity,
                           const std::function<void()>& draw_dom, const std::function<void()>& fit_vol_y) {
    SettleSteps out;
    if (!view || !zoom_settle_due(st, *view)) return out;
    out.redraw = true;
    if (show_liq) {
        // Also holds back the intake's next heat pass for LIQ_DRAW_S.
        st._liq_draw_t = clock.monotonic();
        out.draw_liquidity = true;
        quietly(draw_liquidity);
    }
    quietly(draw_dom);
    quietly(fit_vol_y);
    return out;
}

}  // namespace gex_glowmap::book

// The worker's fast loop (price, book), its push hook and the slow loop's cadences.
#include <cmath>
#include <limits>

#include "desk1/worker_core/worker_core.h"

namespace gex_glowmap {

// Returns the milliseconds to wait before the next pass, or none once run_ is cleared. Price and
// book have separate try blocks, so a failed price fetch still lets the book through.
std::optional<int> WorkerCore::fast_pass(std::optional<double>& last_rest) {
    const bool bridge = settings().SOURCE == "quantower";
    try {
        const auto px = _live_price();
        // A price of zero is treated as no price and is not sent.
        if (px && *px != 0.0 && sink_.priceTick) sink_.priceTick(*px, clock_->now());
    } catch (const std::exception& e) {
        emit_status(std::string("price fetch failed: ") + e.what());
    }
    if (bridge) {
        try {
            bridge_feed::BookLadder book = seams_.bridge().dom();
            if ((!book.bids.empty() || !book.asks.empty()) && sink_.domReady)
                sink_.domReady(std::move(book.bids), std::move(book.asks), book.crossed);
        } catch (const std::exception& e) {
            emit_status(std::string("dom fetch failed: ") + e.what());
        }
    }
    if (!run_.load()) return std::nullopt;
    const double now = clock_->monotonic();
    // The first bridge pass takes the longer rest, and later ones do so once REST_EVERY_S has gone
    // by since the last.
    if (bridge && (!last_rest || now - *last_rest >= REST_EVERY_S)) {
        last_rest = now;
        return REST_MS;
    }
    return bridge ? POLL_MS : PRICE_SEC * 1000;
}

// last_rest lives here so that the rest schedule carries over from pass to pass.
void WorkerCore::fast_loop() {
    try {
        std::optional<double> last_rest;
        while (run_.load()) {
            const auto ms = fast_pass(last_rest);
            if (!ms) break;
            clock_->sleep(*ms / 1000.0);
        }
    } catch (...) {
        // A sink that throws ends the loop rather than the process.
    }
}

// The hook holds a bare pointer to this worker, so it must be uninstalled before the worker is
// destroyed.
bridge_feed::PriceHook WorkerCore::make_push() {
    // The throttle runs on the monotonic clock of the hook call, not on the quote's time.
    return [this, last = -std::numeric_limits<double>::infinity()](double px, double t) mutable {
        // last starts at minus infinity, so the first quote always passes. Quotes that come sooner
        // than PUSH_MIN_S are dropped, not queued.
        const double nw = clock_->monotonic();
        if (nw - last >= PUSH_MIN_S) {
            last = nw;
            if (sink_.priceLive) sink_.priceLive(px, t);
        }
    };
}

bool WorkerCore::install_hook() {
    try {
        seams_.bridge().PRICE_CB = make_push();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void WorkerCore::uninstall_hook() {
    try {
        seams_.bridge().PRICE_CB = nullptr;
    } catch (const std::exception&) {
    }
}

void WorkerCore::slow_pass(SlowState& st) {
    const Settings& s = settings();
    const double now = clock_->monotonic();
    const double gsec = (dx_lv_ || s.GEX_CHAIN_MODE == "active") ? s.GAMMA_SEC_LIVE : GAMMA_SEC;
    // A missing grid_ overrides the cadence: a gamma pass that failed before levels_stage set it
    // is tried again on the next slow pass.
    if (s.SOURCE != "internal" && (!st.last_g || now - *st.last_g >= gsec || !grid_)) {
        try {
            GammaFrame f = _gamma();
            if (sink_.gammaReady) sink_.gammaReady(std::move(f));
        } catch (const std::exception& e) {
            emit_status(std::string("gamma fetch failed: ") + e.what());
        }
        // Set after a failure too, and to the time the pass began, so the cadence runs from start
        // to start.
        st.last_g = now;
    }
    // A pass that found too few bridge bars, and fell back, must not leave the chart empty for
    // a whole cadence: the next runs once the bridge holds enough.
    const auto bridge_ready = [&] {
        try {
            auto& b = seams_.bridge();
            return b.bars_t().size() >= 5 || b.bars().size() >= 5;
        } catch (const std::exception&) {
            return false;
        }
    };
    // The bridge is asked just when the last candle pass came up short and the source is
    // quantower.
    const bool retry = st.candle_short && s.SOURCE == "quantower" && bridge_ready();
    if (!st.last_c || now - *st.last_c >= CANDLE_SEC || retry) {
        // Assumed short until bars arrive, so an empty result and an exception both leave the
        // retry armed.
        st.candle_short = true;
        try {
            auto bars = _candles();
            if (bars) {
                st.candle_short = false;
                // Copied before the bars are moved to the sink. The next gamma pass checks its
                // live price against the last close kept here, and nq_chg reads its opening price
                // from it.
                ohlc_ = *bars;
                if (sink_.candlesReady) sink_.candlesReady(std::move(*bars));
                // The failure text must not outlive its cause once the bridge carries the bars.
                if (st.candle_failed && s.SOURCE == "quantower") emit_status("candles from the bridge");
                st.candle_failed = false;
            }
        } catch (const std::exception& e) {
            emit_status(std::string("candle fetch failed: ") + e.what());
            st.candle_failed = true;
        }
        try {
            auto r = _refs();
            // No references still reach the sink, as an empty record.
            if (sink_.refsReady) sink_.refsReady(r ? std::move(*r) : SessionRefs{});
        } catch (const std::exception& e) {
            emit_status(std::string("refs fetch failed: ") + e.what());
        }
        st.last_c = now;
    }
    if (s.MACRO_MODE != "off" && (!macro_t_ || now - *macro_t_ >= MACRO_SEC)) {
        // Stamped before the step, so a failed one waits a full MACRO_SEC as well.
        macro_t_ = now;
        macro_step();
    }
}

void WorkerCore::slow_loop() {
    slow_running_.store(true);
    try {
        SlowState st;
        while (run_.load()) {
            try {
                // A standard exception costs one pass; anything else reaches the outer handler and
                // ends the loop.
                slow_pass(st);
            } catch (const std::exception&) {
            }
            clock_->sleep(SLOW_SLEEP_S);
        }
    } catch (...) {
    }
    // Placed after the handlers so that the flag is cleared however the loop ends.
    slow_running_.store(false);
}

std::optional<double> WorkerCore::nq_chg() {
    try {
        if (!ohlc_ || ohlc_->rows() <= 5) return std::nullopt;
        const std::size_t rows = ohlc_->rows();
        // The base is the open of the row 390 from the end, or of the oldest row in a shorter
        // history: with 1000 rows it is row 610.
        const std::size_t n = std::min<std::size_t>(rows, 390);
        const double day0 = ohlc_->at(rows - n, 1);
        if (day0 == 0.0 || !std::isfinite(day0)) return std::nullopt;
        const auto px = _live_price();
        if (!px || *px == 0.0) return std::nullopt;
        // In percent: 20200 against an open of 20000 gives 1.0.
        return (*px / day0 - 1.0) * 100.0;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void WorkerCore::macro_step() {
    try {
        const auto mood = seams_.macro();
        // Without a mood the previous tone stays in place.
        if (!mood) return;
        // Built before the lock is taken, so the mutex covers just the pointer swap; a reader that
        // copied the old pointer keeps a valid tone.
        auto tone = std::make_shared<const MacroTone>(mood->tone(nq_chg()));
        std::lock_guard<std::mutex> g(macro_mu_);
        macro_ = std::move(tone);
    } catch (const std::exception&) {
    }
}

}  // namespace gex_glowmap

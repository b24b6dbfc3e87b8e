// The one-second stage, the fast readings it publishes, the bar stage and the trust reload.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/json_cache.h"
#include "desk2/flow/flow_core.h"
#include "desk2/flow/own_files.h"
#include "feed/measures/price_rules.h"

namespace tarsel2 {

namespace {

bool is_mark_kind(const std::string& kind) { return kind == "TOUCH" || kind == "REJECT" || kind == "BREAK"; }

template <class T>
std::shared_ptr<const T> share(T&& v) {
    // T must deduce to a plain type, so callers pass a temporary or a std::move; an lvalue would
    // make T a reference, which make_shared cannot build.
    return std::make_shared<const T>(std::forward<T>(v));
}

}  // namespace

// Samples the price, feeds the tape and tide engines, refreshes the chips, polls the barrier and
// sweep events, then publishes through _emit_fast. The order matters: the emission reads the
// history, flag and chips set earlier in the same pass. Samples and engines are stamped with now,
// while the intervals are measured on the monotonic clock, so a wall-clock step cannot stall or
// hurry them.
void FlowCore::_tick_1s(double now) {
    // 1. Price sample, at most one a second.
    const std::optional<double> px = _price();
    const bool have_px = px && *px != 0.0;
    const double mono = clock_.monotonic();
    // An absent or zero price adds no sample. An empty history takes one at once, whatever the
    // timer says.
    if (have_px && (series.px_hist.empty() || !timers_.px_mono || mono - *timers_.px_mono >= 1.0)) {
        series.px_hist.push_back({now, *px});
        timers_.px_mono = mono;
        while (series.px_hist.size() > StageSeries::PX_HIST_CAP) series.px_hist.pop_front();
    }
    // 2. Tape burst; 3. hedging pressure.
    eng.hawkes.feed_prints(client_.recent_prints(5.0), now);
    eng.tide.update(now);
    // 4. Integrity chips; a failure keeps the previous ones.
    try {
        const bridge_feed::BookLadder book = client_.dom();
        // Set before collect runs, so if collect throws, the new flag stands beside the previous
        // chips.
        handoff.book_flag = bridge_feed::book_flag(book);
        input_audit::Collected got = eng.integ.collect(book.bids, book.asks, std::nullopt, {}, now, book.crossed);
        handoff.integ_chips = std::move(got.chips);
    } catch (...) {
    }
    // Every polled event reaches the ledger even when one fails; the first failure is passed on
    // once they all have been handled.
    std::exception_ptr first_failure;
    // 5. Barrier board, at most every 5 s and only with live levels.
    if (have_px && handoff.levels && handoff.lv_src != touch_odds::LevelSource::STALE &&
        (!timers_.board_t || mono - *timers_.board_t >= 5.0)) {
        // Stamped before the update, so a board that throws also waits the full 5 s before its
        // next try.
        timers_.board_t = mono;
        eng.board.update(*px, handoff.levels, now);
        const std::optional<std::string> regime = counted_regime(handoff.board_snap.regime);
        for (touch_odds::BarrierEvent& e : eng.board.poll_events()) {
            try {
                if (is_mark_kind(e.kind)) {
                    // Must come before the odds lookup below: the suffix begins with a blank, so
                    // the search for one succeeds even when the details are a single word. "K1"
                    // becomes "K1 | reg=None src=...", the blank is found at 2 and the key is
                    // "K1".
                    e.details += " | reg=" + regime.value_or("None") + " src=" + std::string(touch_odds::to_text(handoff.lv_src));
                    if (e.kind != "TOUCH") {
                        // Odds are an extra: a failed lookup leaves the event without its q but
                        // still marked and logged.
                        try {
                            const auto blank = e.details.find(' ');
                            const std::string key = e.details.substr(0, blank);
                            const std::optional<touch_odds::LevelOdds> o = odds_cache_.odds_for(key, regime);
                            // The q is added only when shrunk odds exist and no_read is not set;
                            // an absent no_read counts as false. In the default rounding mode
                            // nearbyint takes halves to the even number, so 62.5 gives q=62 and
                            // 63.5 gives q=64.
                            if (o && o->shrunk && !o->no_read.value_or(false))
                                e.details += fmt::format(" q={:.0f}", std::nearbyint(*o->shrunk));
                        } catch (...) {
                        }
                    }
                    // Pushed before the event is logged, so a ledger failure does not cost the
                    // plot its mark.
                    series.marks.push_back({now, e.px, e.kind});
                    while (series.marks.size() > StageSeries::MARKS_CAP) series.marks.pop_front();
                }
                _log_event(e);
            } catch (...) {
                if (!first_failure) first_failure = std::current_exception();
            }
        }
        // Sends a fresh copy of the whole list on each board pass while it holds any mark, not
        // just the new ones, so the receiver can replace what it had.
        if (!series.marks.empty() && sink.touchMarks) sink.touchMarks(share(TouchMarks(series.marks.begin(), series.marks.end())));
    }
    // 6. Sweep events.
    for (const microflow::SweepEvent& e : eng.resil.poll_events()) {
        try {
            _log_event(e);
        } catch (...) {
            if (!first_failure) first_failure = std::current_exception();
        }
    }
    // Rethrown only after both event loops have drained. It leaves the method here, so a pass with
    // a failed event emits no meters, series or strip.
    if (first_failure) std::rethrow_exception(first_failure);
    // 7. Emission.
    _emit_fast(now);
}

// Builds three records from the engines' current state and hands each to its sink as a shared
// pointer to const. The time argument is unused. A sink that is not set is skipped, but the strip
// is still kept in last_strip_.
void FlowCore::_emit_fast(double) {
    const microflow::OfiSnapshot o = eng.ofi.snapshot();
    const microflow::MicroSnapshot m = eng.micro.snapshot();
    const microflow::KyleSnapshot k = eng.kyle.snapshot();
    const microflow::VpinSnapshot v = eng.vpin.snapshot();
    // Not const, unlike the snapshots above, because this one and the next are moved into the
    // meters.
    microflow::HawkesSnapshot h = eng.hawkes.snapshot();
    microflow::SweepSnapshot sw = eng.resil.snapshot();

    MetersPayload mp;
    mp.ofi_int = o.ofi_int;
    mp.ofi_z = o.ofi_z;
    mp.ofi_beta = o.beta;
    mp.ofi_r2 = o.r2;
    mp.ofi_pairs = o.n_pairs;
    mp.micro = m.micro;
    mp.prem = m.prem;
    mp.imb = m.imb;
    mp.spread = m.spread;
    // The flag comes from the last _tick_1s book read, while the micro values come from the
    // engine; the check below keeps the two from contradicting each other.
    mp.book_flag = handoff.book_flag;
    if (handoff.book_flag == "CROSSED") {
        // The engine keeps its last uncrossed reading, which is no longer the inside market.
        mp.micro.reset();
        mp.prem.reset();
        mp.imb.reset();
        mp.spread.reset();
    }
    mp.lam100 = k.lam100;
    mp.lam_pctl = k.pctl;
    mp.vpin = v.vpin;
    mp.vpin_pctl = v.pctl;
    mp.V = v.V;
    mp.vpin_n = v.n_buckets;
    mp.vpin_fill = v.fill;
    mp.hawkes = std::move(h);
    mp.sweep = std::move(sw);
    mp.book_n = client_.book_depth();
    mp.book_age = client_.book_age();
    mp.feed_age = read_feed_age();
    if (sink.metersReady) sink.metersReady(share(std::move(mp)));

    SeriesPayload sp;
    sp.ofi = eng.ofi.series(360);
    sp.prem = eng.micro.series();
    sp.vpin = eng.vpin.hist();
    sp.hawkes = eng.hawkes.hist();
    sp.px.assign(series.px_hist.begin(), series.px_hist.end());
    sp.tide = eng.tide.series.list();
    std::vector<double> r = eng.vpin.today();
    if (r.size() >= 30) {
        // The integer form of int(0.95 (n - 1)): the float product is a hair short at some n.
        const std::size_t i = 95 * (r.size() - 1) / 100;
        // Only position i has to be in sorted place, so a full sort is not needed; r is a local
        // copy, so reordering it leaves the engine's readings alone. With 30 readings i = 95 * 29
        // / 100 = 27, the 28th smallest; with 101 it is 95.
        std::nth_element(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(i), r.end());
        sp.vpin_p95 = r[i];
    }
    if (sink.seriesReady) sink.seriesReady(share(std::move(sp)));

    StripPayload st;
    st.connected = client_.connected();
    st.px = _price();
    st.book_age = client_.book_age();
    st.book_n = client_.book_depth();
    // Taken from the same snapshot as the meters, so both show one percentile.
    st.vpin_pctl = v.pctl;
    st.integ = handoff.integ_chips;
    st.tide_cum = eng.tide.cum;
    st.tide_n = eng.tide.n;
    st.ledger = db.status();
    st.ledger_queued = db.queued();
    st.ledger_reason = db.reason();
    st.failing = failing_stages();
    st.slow = slow_stages();
    const std::shared_ptr<const StripPayload> strip = share(std::move(st));
    {
        // The lock covers only the pointer swap. The sink runs after it is released, so a sink
        // that takes strip_mu_ itself does not deadlock.
        std::lock_guard<std::mutex> g(strip_mu_);
        last_strip_ = strip;
    }
    if (sink.stripReady) sink.stripReady(strip);
}

// Feeds bars and their flow to the Kyle and VPIN engines. Until bars_boot is set it asks for 2000
// flow entries and uses all bars; afterwards it asks for 60 and keeps the newest 40 bars.
void FlowCore::_tick_bars(double now) {
    std::vector<bridge_feed::TimedBar> tb = client_.bars_t();
    const bridge_feed::FlowSeries fs = client_.flow_series(series.bars_boot ? 60 : 2000);
    // Returns before bars_boot is set, so the long first read and the restore wait for a pass that
    // has both bars and flow.
    if (tb.empty() || fs.empty()) return;
    // The saved state goes in before the first feed_bars, so the bars are fed on top of it. An
    // unreadable file is swallowed and the engine starts from the bars alone.
    if (!series.bars_boot && !settings.NO_LOG) {
        try {
            const common::JsonDocument d =
                common::read_own_json_file(settings.VPIN_STATE, VPIN_STATE_CAP,
                                           [this](const std::string& m) { _ev(m); });
            if (eng.vpin.restore(&d, now)) _ev("vpin state restored (same-day)");
        } catch (...) {
        }
    }
    if (series.bars_boot && tb.size() > 40) tb.erase(tb.begin(), tb.end() - 40);
    series.tb_cache = tb;
    eng.kyle.feed_bars(tb, fs);
    eng.vpin.feed_bars(tb, fs, now);
    // Set last: if a feed throws, the next pass is still a first pass with the long history.
    series.bars_boot = true;
}

void FlowCore::_load_trust() {
    auto ts = std::make_shared<TrustStats>();
    try {
        common::load_json_cached(settings.STATS_JSON, handoff.trust_file);
        // A deep copy, so the published record does not depend on the cached document and _mt can
        // be removed from it without touching the cache.
        common::copy_json(ts->doc, *handoff.trust_file, ts->doc.GetAllocator());
        ts->doc.RemoveMember("_mt");
    } catch (const std::exception& e) {
        // A file that is there but cannot be used says why; a missing one is the waiting row.
        handoff.trust_file.reset();
        // Drops whatever a failed copy may have left, so receivers still get an empty object.
        ts->doc.SetObject();
        ts->refused = common::unreadable_text(settings.STATS_JSON, e);
    } catch (...) {
        handoff.trust_file.reset();
        ts->doc.SetObject();
    }
    // Reached on success and on failure alike, so the window hears of each reload.
    if (sink.trustReady) sink.trustReady(std::move(ts));
}

}  // namespace tarsel2

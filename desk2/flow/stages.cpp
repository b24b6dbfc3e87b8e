// The one-second stage, the fast readings it publishes, the bar stage and the trust reload.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/json_cache.h"
#include "desk2/flow/flow_core.h"

namespace tarsel2 {

namespace {

bool is_mark_kind(const std::string& kind) { return kind == "TOUCH" || kind == "REJECT" || kind == "BREAK"; }

template <class T>
std::shared_ptr<const T> share(T&& v) {
    return std::make_shared<const T>(std::forward<T>(v));
}

}  // namespace

void FlowCore::_tick_1s(double now) {
    // 1. Price sample, at most one a second.
    const std::optional<double> px = client_.live_price();
    const bool have_px = px && *px != 0.0;
    const double mono = clock_.monotonic();
    if (have_px && (px_hist.empty() || !px_mono_ || mono - *px_mono_ >= 1.0)) {
        px_hist.push_back({now, *px});
        px_mono_ = mono;
        while (px_hist.size() > PX_HIST_CAP) px_hist.pop_front();
    }
    // 2. Tape burst; 3. hedging pressure.
    hawkes.feed_prints(client_.recent_prints(5.0), now);
    tide.update(now);
    // 4. Integrity chips; a failure keeps the previous ones.
    try {
        const bridge_feed::BookLadder book = client_.dom();
        input_audit::Collected got = integ.collect(book.bids, book.asks, std::nullopt, {}, now);
        _integ_chips = std::move(got.chips);
    } catch (...) {
    }
    // Every polled event reaches the ledger even when one fails; the first failure is passed on
    // once they all have been handled.
    std::exception_ptr first_failure;
    // 5. Barrier board, at most every 5 s and only with live levels.
    if (have_px && _levels && _lv_src != touch_odds::LevelSource::STALE &&
        (!_board_t || mono - *_board_t >= 5.0)) {
        _board_t = mono;
        board.update(*px, _levels, now);
        const std::optional<std::string> regime = counted_regime(_board_snap.regime);
        for (touch_odds::BarrierEvent& e : board.poll_events()) {
            try {
                if (is_mark_kind(e.kind)) {
                    e.details += " | reg=" + regime.value_or("None") + " src=" + std::string(touch_odds::to_text(_lv_src));
                    if (e.kind != "TOUCH") {
                        try {
                            const auto blank = e.details.find(' ');
                            const std::string key = e.details.substr(0, blank);
                            const std::optional<touch_odds::LevelOdds> o = odds_cache_.odds_for(key, regime);
                            if (o && o->shrunk && !o->no_read.value_or(false))
                                e.details += fmt::format(" q={:.0f}", std::nearbyint(*o->shrunk));
                        } catch (...) {
                        }
                    }
                    marks.push_back({now, e.px, e.kind});
                    while (marks.size() > MARKS_CAP) marks.pop_front();
                }
                _log_event(e);
            } catch (...) {
                if (!first_failure) first_failure = std::current_exception();
            }
        }
        if (!marks.empty() && sink.touchMarks) sink.touchMarks(share(TouchMarks(marks.begin(), marks.end())));
    }
    // 6. Sweep events.
    for (const microflow::SweepEvent& e : resil.poll_events()) {
        try {
            _log_event(e);
        } catch (...) {
            if (!first_failure) first_failure = std::current_exception();
        }
    }
    if (first_failure) std::rethrow_exception(first_failure);
    // 7. Emission.
    _emit_fast(now);
}

void FlowCore::_emit_fast(double) {
    const microflow::OfiSnapshot o = ofi.snapshot();
    const microflow::MicroSnapshot m = micro.snapshot();
    const microflow::KyleSnapshot k = kyle.snapshot();
    const microflow::VpinSnapshot v = vpin.snapshot();
    microflow::HawkesSnapshot h = hawkes.snapshot();
    microflow::SweepSnapshot sw = resil.snapshot();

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
    sp.ofi = ofi.series(360);
    sp.prem = micro.series();
    sp.vpin = vpin.hist();
    sp.hawkes = hawkes.hist();
    sp.px.assign(px_hist.begin(), px_hist.end());
    sp.tide = tide.series.list();
    std::vector<double> r = vpin.today();
    if (r.size() >= 30) {
        // The integer form of int(0.95 (n - 1)): the float product is a hair short at some n.
        const std::size_t i = 95 * (r.size() - 1) / 100;
        std::nth_element(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(i), r.end());
        sp.vpin_p95 = r[i];
    }
    if (sink.seriesReady) sink.seriesReady(share(std::move(sp)));

    StripPayload st;
    st.connected = client_.connected();
    st.px = client_.live_price();
    st.book_age = client_.book_age();
    st.book_n = client_.book_depth();
    st.vpin_pctl = v.pctl;
    st.integ = _integ_chips;
    st.tide_cum = tide.cum;
    st.tide_n = tide.n;
    if (sink.stripReady) sink.stripReady(share(std::move(st)));
}

void FlowCore::_tick_bars(double now) {
    std::vector<bridge_feed::TimedBar> tb = client_.bars_t();
    const bridge_feed::FlowSeries fs = client_.flow_series(_bars_boot ? 60 : 2000);
    if (tb.empty() || fs.empty()) return;
    if (!_bars_boot && !S.NO_LOG) {
        try {
            const common::JsonDocument d = common::read_json_file(S.VPIN_STATE);
            if (vpin.restore(&d, now)) _ev("vpin state restored (same-day)");
        } catch (...) {
        }
    }
    if (_bars_boot && tb.size() > 40) tb.erase(tb.begin(), tb.end() - 40);
    _tb_cache = tb;
    kyle.feed_bars(tb, fs);
    vpin.feed_bars(tb, fs, now);
    _bars_boot = true;
}

void FlowCore::_load_trust() {
    auto ts = std::make_shared<TrustStats>();
    try {
        common::load_json_cached(S.STATS_JSON, _trust_file);
        common::copy_json(ts->doc, *_trust_file, ts->doc.GetAllocator());
        ts->doc.RemoveMember("_mt");
    } catch (const common::FileTooLarge& e) {
        _trust_file.reset();
        ts->doc.SetObject();
        ts->refused = e.what();
    } catch (...) {
        _trust_file.reset();
        ts->doc.SetObject();
    }
    if (sink.trustReady) sink.trustReady(std::move(ts));
}

}  // namespace tarsel2

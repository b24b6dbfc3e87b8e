// The status heartbeat desk 1 reads every 20 s.
#include <cmath>

#include "common/atomic_file.h"
#include "common/format.h"
#include "desk2/flow/flow_core.h"

namespace tarsel2 {

namespace {


// An absent, NaN or infinite value passes through as it came, so only finite ages are rounded.
std::optional<double> round1(const std::optional<double>& v) {
    if (!v || !std::isfinite(*v)) return v;
    return common::round_to(*v, 1);
}

}  // namespace

// Picks the nearer of the two front rows, so it relies on each side being sorted nearest first.
// With the fronts at 4.0 above and -2.5 below, the ranks are 4.0 and 2.5 and the lower row wins.
// None comes back without a board or when both sides are empty.
std::optional<BarrierNext> barrier_next(const std::optional<touch_odds::BarrierBoardView>& board) {
    if (!board) return std::nullopt;
    std::vector<const touch_odds::BoardRow*> cand;
    if (!board->above.empty()) cand.push_back(&board->above.front());
    if (!board->below.empty()) cand.push_back(&board->below.front());
    if (cand.empty()) return std::nullopt;
    // A row lying exactly on the price ranks last, so it is chosen only when the other side has no
    // row or is at zero too. With 0.0 above and -12 below, the row below is taken.
    auto rank = [](const touch_odds::BoardRow& r) { return r.dist == 0.0 ? 9e9 : std::fabs(r.dist); };
    const touch_odds::BoardRow* best = cand.front();
    // The strict comparison keeps the earlier candidate on a tie, which is the row above.
    for (const auto* r : cand)
        if (rank(*r) < rank(*best)) best = r;
    BarrierNext b;
    b.key = best->key;
    b.px = best->px;
    b.dist = best->dist;
    // A row without odds keeps the record's own defaults for these three fields. The shrunk figure
    // is preferred here and the raw one is the fallback, whereas the ledger row stores the raw
    // one, so the two can differ for the same row.
    if (best->odds) {
        b.q = best->odds->shrunk ? best->odds->shrunk : best->odds->pct;
        b.no_read = best->odds->no_read.value_or(false);
        b.n = best->odds->n;
    }
    return b;
}

std::string heartbeat_text(const StatusHeartbeat& h) {
    common::JsonDocument d;
    d.SetObject();
    auto& a = d.GetAllocator();
    d.AddMember("ts", common::json_string(h.ts, a), a);
    d.AddMember("feed_age_s", json_num(h.feed_age_s), a);
    d.AddMember("book_age_s", json_num(h.book_age_s), a);
    d.AddMember("px", json_num(h.px), a);
    d.AddMember("book_n", common::JsonValue(h.book_n), a);
    d.AddMember("lv_src", common::json_string(h.lv_src, a), a);
    d.AddMember("mode", common::json_string(h.mode, a), a);
    const SignalDigest& s = h.signals;
    common::JsonValue sig(rapidjson::kObjectType);
    sig.AddMember("epoch", common::JsonValue(s.epoch), a);
    sig.AddMember("ofi_z", json_num(s.ofi_z), a);
    sig.AddMember("vpin_pctl", json_num(s.vpin_pctl), a);
    sig.AddMember("burst", common::json_string(s.burst, a), a);
    // A default value is JSON null, so a missing state is still written as a key with null.
    common::JsonValue resil;
    if (s.resil) resil = common::json_string(*s.resil, a);
    sig.AddMember("resil", resil, a);
    sig.AddMember("resil_age_min", json_num(s.resil_age_min), a);
    sig.AddMember("tide_cum", common::JsonValue(s.tide_cum), a);
    sig.AddMember("tide_n", common::JsonValue(static_cast<std::int64_t>(s.tide_n)), a);
    // Without a candidate the whole key is left out, unlike the optional numbers inside it, such
    // as n, which stay as null.
    if (s.barrier_next) {
        const BarrierNext& b = *s.barrier_next;
        common::JsonValue bn(rapidjson::kObjectType);
        bn.AddMember("key", common::json_string(b.key, a), a);
        bn.AddMember("px", common::JsonValue(b.px), a);
        bn.AddMember("dist", json_num(b.dist), a);
        bn.AddMember("q", json_num(b.q), a);
        bn.AddMember("no_read", common::JsonValue(b.no_read), a);
        common::JsonValue n;
        if (b.n) n.SetInt64(*b.n);
        bn.AddMember("n", n, a);
        sig.AddMember("barrier_next", bn, a);
    }
    // Adding a member moves it and leaves the source null, so the signals object must be complete
    // before this line.
    d.AddMember("signals", sig, a);
    return common::to_json(d);
}

// Reads the slow thread's handoff and engines, so it belongs on that thread. The price comes
// through the shared gate, so building a heartbeat can also judge a newly polled price.
StatusHeartbeat FlowCore::status_now() {
    StatusHeartbeat h;
    const std::optional<double> fa = client_.feed_age();
    const std::optional<double> ba = client_.book_age();
    h.px = _price();
    // One clock reading feeds both the text time and the epoch, so the two cannot disagree.
    const double now = clock_.now();
    h.ts = common::local_hms(now);
    h.feed_age_s = round1(fa);
    h.book_age_s = round1(ba);
    h.book_n = client_.book_depth();
    h.lv_src = std::string(touch_odds::to_text(handoff.lv_src));
    const microflow::OfiSnapshot o = eng.ofi.snapshot();
    const microflow::VpinSnapshot v = eng.vpin.snapshot();
    const microflow::HawkesSnapshot hk = eng.hawkes.snapshot();
    const microflow::SweepSnapshot sw = eng.resil.snapshot();
    SignalDigest& s = h.signals;
    s.epoch = now;
    s.ofi_z = o.ofi_z;
    s.vpin_pctl = v.pctl;
    s.burst = hk.burst;
    s.resil = sw.state;
    s.resil_age_min = sw.age_min;
    s.tide_cum = std::isfinite(eng.tide.cum) ? common::round_to(eng.tide.cum, 1) : eng.tide.cum;
    s.tide_n = eng.tide.n;
    // The distance dates from the last minute pass while px above is read now, so px plus dist
    // need not give the level exactly.
    s.barrier_next = barrier_next(handoff.board_snap.board);
    return h;
}

void FlowCore::_write_status() {
    // A failed tick's heartbeat is lost; the previous file stays and the next tick starts over.
    _own_write(status_failing_, settings.STATUS_JSON, [&] {
        // The text is built inside the guarded callable, so an exception from status_now reaches
        // _own_write as well. It is built once, before the write, so the retry sends the same
        // text.
        common::atomic_write_retry(settings.STATUS_JSON, heartbeat_text(status_now()), clock_, 0.1, status_writer_);
    });
}

}  // namespace tarsel2

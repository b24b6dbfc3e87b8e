// The forensics alert rules of one analytics pass: sweeps, absorption, icebergs, CVD divergence,
// the expected-move edge, level touches and the economic calendar. Each writes the alert state
// and fires through the alert primitives.
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/clock.h"
#include "common/format.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1/window/guard.h"
#include "desk1_panels/alerts/alerts.h"

namespace tarsel_panels {

namespace {

// Turns one analytics reading into alerts. The entry point at the bottom runs the rules in a fixed
// order over the same price, reading and clock value. A rule typically tests its reading first and
// its cooldown last, then passes a message on to the chart flag, sound, log and on-screen alert.
// What must survive between passes lives in the alert state: the bar history behind the divergence
// rule and the per-side arming behind the expected-move rule.
std::string f2g(double v) { return common::format_fixed(v, {2, false, true}); }
std::string f0g(double v) { return common::format_fixed(v, {0, false, true}); }
std::string f0(double v) { return common::format_fixed(v, {0, false, false}); }

// An empty optional and a stored 0.0 both count as no level, so callers may dereference after a
// true result.
bool set_nonzero(const std::optional<double>& v) { return v && *v != 0.0; }

// A whole number as its digits, anything else in its shortest form.
std::string plain(double v) {
    // The magnitude test precedes the cast, keeping the value inside the range of long long; the
    // finite test stops infinity, which equals its own floor. 7.0 becomes "7", while 7.5 goes to
    // the shortest form.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    return common::shortest_repr(v);
}

void sweep_alert(const DockContext& cx, const Frame& fr, AlertState& alerts, double px, const LiveAnalytics& lv, double now) {
    const auto& sw = lv.sweep.opt();
    // The signed value is part of the cooldown key, so a buy sweep does not silence a sell sweep
    // within its 240 seconds. The cooldown is asked last, once a sweep is known to exist.
    if (!sw || *sw == 0 || !_cool(alerts, "sweep_" + std::to_string(*sw), 240, now)) return;
    _flag(cx, &alerts, *sw > 0 ? "sweep_up" : "sweep_dn", px);
    _beep(fr, "sweep");
    const std::string msg = std::string("SWEEP ") + (*sw > 0 ? "BUY" : "SELL") + " " + f0(lv.sweep_sz.opt().value_or(0.0)) +
                            "+ lots @ " + f2g(px);
    _log(fr, msg);
    _alert_ui(cx, msg);
}

void absorb_alert(const DockContext& cx, const Frame& fr, AlertState& alerts, double px, const LiveAnalytics& lv, double now) {
    const auto& ab = lv.book.absorb_side.opt();
    if (!ab || *ab == 0 || !_cool(alerts, "absorb_" + std::to_string(*ab), 180, now)) return;
    // Side 1 selects the bid wall and any other nonzero side the ask wall. Without a usable wall
    // price the flag and the message fall back to the current price.
    const auto& wall = *ab == 1 ? lv.book.bid_wall.opt() : lv.book.ask_wall.opt();
    const double y = set_nonzero(wall) ? *wall : px;
    _flag(cx, &alerts, "absorb", y);
    _beep(fr, "absorb");
    const std::string msg = std::string("ABSORPTION at ") + (*ab == 1 ? "bid" : "ask") + " wall " + f2g(y) +
                            " \xE2\x80\x94 passive side winning";
    _log(fr, msg);
    _alert_ui(cx, msg);
}

// Quieter than its neighbours: an iceberg gets a chart flag and a log line, with no sound and no
// on-screen alert. Bid and ask cool down separately.
void iceberg_alerts(const DockContext& cx, const Frame& fr, AlertState& alerts, const LiveAnalytics& lv, double now) {
    struct Side {
        const char* name;
        const std::optional<double>& price;
        const std::optional<std::int64_t>& count;
    };
    const Side sides[] = {{"bid", lv.book.iceberg_bid.opt(), lv.book.iceberg_bid_n.opt()},
                          {"ask", lv.book.iceberg_ask.opt(), lv.book.iceberg_ask_n.opt()}};
    for (const Side& s : sides) {
        // A missing count reads as 0 and so fails the minimum of three refills.
        const std::int64_t n = s.count.value_or(0);
        if (!set_nonzero(s.price) || n < 3 || !_cool(alerts, std::string("ice_") + s.name, 240, now)) continue;
        _flag(cx, &alerts, "iceberg", *s.price);
        _log(fr, std::string("ICEBERG ") + s.name + " " + f2g(*s.price) + " (" + std::to_string(n) + " refills)");
    }
}

// One entry per newly completed bar; a new extreme whose CVD disagrees with the CVD at the old
// extreme of the 20 bars before it raises a divergence.
void cvd_tracker(const DockContext& cx, const Frame& fr, AlertState& alerts, const LiveAnalytics& lv, double now) {
    // This shared pointer keeps the bar array alive for the whole call.
    const std::shared_ptr<const gex_glowmap::BarArray> ohlc = cx.view.ohlc;
    const std::size_t n_now = ohlc ? ohlc->rows() : 0;
    if (n_now < 3) return;
    if (ohlc->cols < 6) throw std::runtime_error("bar array without its columns");
    // The last row is taken as still forming, so the newest completed bar is the one before it:
    // with 50 rows, row 48.
    const std::size_t row = n_now - 2;
    const double x = ohlc->at(row, 0);
    // Passes run many times within one bar; an unchanged timestamp means this bar is already
    // recorded.
    if (x == alerts.bar_ts.value_or(-1.0)) return;
    // History continues if the row count grew by exactly one since the last entry. Going from 50
    // to 51 rows appends; from 50 to 53 bars were missed, so both lists restart, because the
    // 20-bar window assumes consecutive bars.
    if (alerts.bar_ts && *alerts.bar_ts > 0 && static_cast<long long>(n_now) - alerts.bar_n != 1) {
        alerts.bars.clear();
        alerts.bar_cvd.clear();
    }
    alerts.bar_ts = x;
    alerts.bar_n = static_cast<int>(n_now);
    alerts.bars.push_back({x, ohlc->at(row, 1), ohlc->at(row, 2), ohlc->at(row, 3), ohlc->at(row, 4), ohlc->at(row, 5)});
    // Pushed even when empty, so that bars and bar_cvd stay index-aligned. The value is the CVD at
    // the pass that first sees the bar completed.
    alerts.bar_cvd.push_back(lv.cvd.opt());

    const std::size_t m = alerts.bars.size();
    if (m < 22 || !alerts.bar_cvd.back()) return;
    const double cur_h = alerts.bars.back()[2], cur_l = alerts.bars.back()[3], cur_c = *alerts.bar_cvd.back();
    // The window is the 20 entries before the newest: with m = 22, indexes 1 to 20, the new bar
    // being 21. Column 2 is the high and column 3 the low. Strict comparisons keep the earliest
    // bar on a tie.
    std::size_t im = m - 21, im2 = m - 21;
    for (std::size_t i = m - 21; i < m - 1; ++i) {
        if (alerts.bars[i][2] > alerts.bars[im][2]) im = i;
        if (alerts.bars[i][3] < alerts.bars[im2][3]) im2 = i;
    }
    // Fires on a higher high with lower flow: an old high of 5000 at CVD 1200, then 5003 at CVD
    // 900. An equal high, or an old extreme recorded without CVD, raises nothing.
    if (cur_h > alerts.bars[im][2] && alerts.bar_cvd[im] && cur_c < *alerts.bar_cvd[im] &&
        _cool(alerts, "div_bear", 600, now)) {
        _flag(cx, &alerts, "div", cur_h);
        _beep(fr, "div");
        const std::string msg = "CVD BEAR DIVERGENCE \xE2\x80\x94 new high " + f0g(cur_h) + ", flow lower";
        _log(fr, msg);
        _alert_ui(cx, msg);
    }
    // Mirror case for lows, under its own cooldown key, so one wide bar can raise both
    // divergences.
    if (cur_l < alerts.bars[im2][3] && alerts.bar_cvd[im2] && cur_c > *alerts.bar_cvd[im2] &&
        _cool(alerts, "div_bull", 600, now)) {
        _flag(cx, &alerts, "div", cur_l);
        _beep(fr, "div");
        const std::string msg = "CVD BULL DIVERGENCE \xE2\x80\x94 new low " + f0g(cur_l) + ", flow higher";
        _log(fr, msg);
        _alert_ui(cx, msg);
    }
}

void em_edge_alert(const DockContext& cx, const Frame& fr, AlertState& alerts, const StripState& strip, double px, double now) {
    if (!set_nonzero(strip.em_anchor) || !set_nonzero(strip.em_day)) return;
    const double anchor = *strip.em_anchor, em = *strip.em_day;
    const std::string day = common::local_date(now);
    // A new local date, or the first pass, arms both sides afresh.
    if (!alerts.em_edge_arm || alerts.em_edge_arm->day != day)
        alerts.em_edge_arm = AlertState::EmEdgeArm{day, true, true};
    auto& arm = *alerts.em_edge_arm;
    // Share of the expected move used: anchor 6000, move 50 and price 6051 give 1.02. The zero
    // check above keeps the divisor nonzero.
    const double used = std::fabs(px - anchor) / em;
    // Bound by reference so that disarming below writes to the alert state. A price exactly at the
    // anchor belongs to the upper side.
    bool& armed = px >= anchor ? arm.up : arm.dn;
    if (used >= 1.0 && armed) {
        armed = false;
        _flag(cx, &alerts, "em", px);
        _beep(fr, "em");
        const std::string msg = "EM EDGE touched at " + f2g(px) + " (\xC2\xB1" + f0g(em) + " from " + f0g(anchor) + ")";
        _log(fr, msg);
        _alert_ui(cx, msg);
    } else if (used < 0.85) {
        arm.up = arm.dn = true;
    }
}

std::string touch_chip(const DockContext& cx, double px, double v, int sign, const LiveAnalytics& lv) {
    std::string chip;
    if (const auto& obi = lv.book.obi.opt(); obi && sign != 0) {
        // The sign orients the imbalance to the level: an obi of -0.30 at a call wall (sign -1)
        // gives +0.30, hence ALIGNED, while the printed figure stays -0.30. Levels with sign 0 get
        // no book verdict.
        const double a = *obi * sign;
        chip = a >= 0.15 ? " \xC2\xB7 book ALIGNED \xE2\x9C\x93"
               : a <= -0.15 ? " \xC2\xB7 book OPPOSED \xE2\x9C\x97"
                            : " \xC2\xB7 book neutral";
        chip += " (obi " + common::format_fixed(*obi, {2, true, false}) + ")";
    }
    // Depth and tide are extras: a failure here keeps the text gathered so far and the touch alert
    // still goes out.
    try {
        const auto& bids = cx.view.dom.bids;
        const auto& asks = cx.view.dom.asks;
        const auto near = [](const bridge_feed::BookSide& side, double at) {
            double sum = 0.0;
            for (const auto& l : side)
                if (std::fabs(l.price - at) <= 10.0) sum += l.size;
            return sum;
        };
        // Ahead is the resting size within 10 points of the level on the side price must trade
        // through, asks when price is below it; behind is the opposite side around the current
        // price.
        const double ahead = px < v ? near(asks, v) : near(bids, v);
        const double behind = px < v ? near(bids, px) : near(asks, px);
        chip += " \xC2\xB7 depth a" + f0(ahead) + "/b" + f0(behind);
        if (const auto& tide = lv.tide_net.opt()) chip += " \xC2\xB7 tide5m " + common::format_fixed(*tide, {0, true, false});
    } catch (...) {
    }
    return chip;
}

void touch_alerts(const DockContext& cx, const Frame& fr, AlertState& alerts, double px, const GammaLevels& L,
                  const LiveAnalytics& lv, double now) {
    struct Row {
        const char* key;
        const char* label;
        int sign;
        std::optional<double> v;
    };
    const Row rows[] = {
        {"call_wall", "call wall", -1, L.call_wall}, {"near_cw", "call wall", -1, L.near_cw},
        {"put_wall", "put wall", 1, L.put_wall},     {"near_pw", "put wall", 1, L.near_pw},
        {"flip", "gamma flip", 0, L.flip},           {"hvl", "HVL", 0, L.hvl},
    };
    for (const Row& r : rows) {
        if (!set_nonzero(r.v)) continue;
        const double v = *r.v;
        // A touch is a distance of up to 4 points, inclusive. Cooldown follows the key, not the
        // label, so call_wall and near_cw can each report although both read "call wall".
        if (std::fabs(px - v) > 4.0 || !_cool(alerts, std::string("touch_") + r.key, 300, now)) continue;
        _beep(fr, "wall");
        const std::string msg = std::string("TOUCH ") + r.label + " " + f0g(v) + " (px " + f2g(px) + ")" +
                                touch_chip(cx, px, v, r.sign, lv);
        _log(fr, msg);
        _alert_ui(cx, msg);
    }
}

void econ_alert(const DockContext& cx, const Frame& fr, AlertState& alerts, double now) {
    const auto& cal = fr.slots._econ;
    if (!cal) return;
    const auto ev = cal->next_event(now, 12);
    // Keyed by event name, so two different events can each be announced; the 3600-second cooldown
    // outlasts the ten-minute lead.
    if (!ev || ev->minutes > 10 || !_cool(alerts, "econ_" + ev->name, 3600, now)) return;
    _beep(fr, "econ");
    const std::string msg = "ECON in " + plain(ev->minutes) + "m: " + ev->name;
    _log(fr, msg);
    _alert_ui(cx, msg);
}

}  // namespace

void forensics_alerts(const DockContext& cx, AlertState& alerts, const StripState& strip, double px,
                      const GammaLevels& L, const LiveAnalytics& lv, double now) {
    // Two rules run under quietly; the others run bare, so an exception in one of them leaves this
    // function and skips the rules after it.
    const Frame& fr = cx.frame;
    sweep_alert(cx, fr, alerts, px, lv, now);
    absorb_alert(cx, fr, alerts, px, lv, now);
    iceberg_alerts(cx, fr, alerts, lv, now);
    gex_glowmap::quietly([&] { cvd_tracker(cx, fr, alerts, lv, now); });
    em_edge_alert(cx, fr, alerts, strip, px, now);
    touch_alerts(cx, fr, alerts, px, L, lv, now);
    gex_glowmap::quietly([&] { econ_alert(cx, fr, alerts, now); });
}

}  // namespace tarsel_panels

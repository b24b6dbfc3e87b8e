// The panel suite's analytics hook: one pass at most every 0.25 s runs the rows and web export
// (once a second), the ribbon, the forensics alerts, the dealer-pressure sample, the A+ check,
// the simulator's step, the bias meter, the scenario dock and the scorecard.
#include <QLabel>

#include <cmath>
#include <ctime>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "common/clock.h"
#include "common/errors.h"
#include "common/format.h"
#include "common/json.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1/window/glowmap.h"
#include "desk1/window/guard.h"
#include "desk1_panels/suite.h"
#include "platform/tarsel_web_export/tarsel_web_export.h"

namespace tarsel_panels {

using gex_glowmap::quietly;

namespace {

std::string f2g(double v) { return common::format_fixed(v, {2, false, true}); }
std::string f0g(double v) { return common::format_fixed(v, {0, false, true}); }
std::string f0(double v) { return common::format_fixed(v, {0, false, false}); }

bool set_nonzero(const std::optional<double>& v) { return v && *v != 0.0; }


// A whole number as its digits, anything else in its shortest form.
std::string plain(double v) {
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    return common::shortest_repr(v);
}


// The exporter's read-only snapshot: time, price and the record's plain keys.
common::JsonDocument web_snapshot(double now, double px, const LiveAnalytics& lv) {
    common::JsonDocument doc;
    doc.SetObject();
    auto& a = doc.GetAllocator();
    common::set_member(doc, "t", common::JsonValue(now), a);
    common::set_member(doc, "px", common::JsonValue(px), a);
    common::JsonValue rec(rapidjson::kObjectType);
    for (const auto& e : gex_glowmap::key_table()) {
        const auto v = e.get(lv);
        if (!v) continue;
        common::JsonValue out;
        if (std::holds_alternative<gex_glowmap::Null>(*v)) {
            out.SetNull();
        } else if (const auto* d = std::get_if<double>(&*v)) {
            out.SetDouble(*d);
        } else if (const auto* i = std::get_if<std::int64_t>(&*v)) {
            out.SetInt64(*i);
        } else if (const auto* b = std::get_if<bool>(&*v)) {
            out.SetBool(*b);
        } else if (const auto* s = std::get_if<std::string_view>(&*v)) {
            out = common::json_string(*s, a);
        } else if (const auto* nn = std::get_if<const gex_glowmap::NamedNumbers*>(&*v)) {
            out.SetObject();
            for (const auto& [name, x] : **nn) common::set_member(out, name, common::JsonValue(x), a);
        } else {
            continue;
        }
        common::set_member(rec, e.name, std::move(out), a);
    }
    common::set_member(doc, "lv", std::move(rec), a);
    return doc;
}

void sweep_alert(const DockContext& cx, const Frame& fr, AlertState& alerts, double px, const LiveAnalytics& lv, double now) {
    const auto& sw = lv.sweep.opt();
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
    const auto& wall = *ab == 1 ? lv.book.bid_wall.opt() : lv.book.ask_wall.opt();
    const double y = set_nonzero(wall) ? *wall : px;
    _flag(cx, &alerts, "absorb", y);
    _beep(fr, "absorb");
    const std::string msg = std::string("ABSORPTION at ") + (*ab == 1 ? "bid" : "ask") + " wall " + f2g(y) +
                            " \xE2\x80\x94 passive side winning";
    _log(fr, msg);
    _alert_ui(cx, msg);
}

void iceberg_alerts(const DockContext& cx, const Frame& fr, AlertState& alerts, const LiveAnalytics& lv, double now) {
    struct Side {
        const char* name;
        const std::optional<double>& price;
        const std::optional<std::int64_t>& count;
    };
    const Side sides[] = {{"bid", lv.book.iceberg_bid.opt(), lv.book.iceberg_bid_n.opt()},
                          {"ask", lv.book.iceberg_ask.opt(), lv.book.iceberg_ask_n.opt()}};
    for (const Side& s : sides) {
        const std::int64_t n = s.count.value_or(0);
        if (!set_nonzero(s.price) || n < 3 || !_cool(alerts, std::string("ice_") + s.name, 240, now)) continue;
        _flag(cx, &alerts, "iceberg", *s.price);
        _log(fr, std::string("ICEBERG ") + s.name + " " + f2g(*s.price) + " (" + std::to_string(n) + " refills)");
    }
}

// One entry per newly completed bar; a new extreme whose CVD disagrees with the CVD at the old
// extreme of the 20 bars before it raises a divergence.
void cvd_tracker(const DockContext& cx, const Frame& fr, AlertState& alerts, const LiveAnalytics& lv, double now) {
    const std::shared_ptr<const gex_glowmap::BarArray> ohlc = cx.view.ohlc;
    const std::size_t n_now = ohlc ? ohlc->rows() : 0;
    if (n_now < 3) return;
    if (ohlc->cols < 6) throw std::runtime_error("bar array without its columns");
    const std::size_t row = n_now - 2;
    const double x = ohlc->at(row, 0);
    if (x == alerts.bar_ts.value_or(-1.0)) return;
    if (alerts.bar_ts && *alerts.bar_ts > 0 && static_cast<long long>(n_now) - alerts.bar_n != 1) {
        alerts.bars.clear();
        alerts.bar_cvd.clear();
    }
    alerts.bar_ts = x;
    alerts.bar_n = static_cast<int>(n_now);
    alerts.bars.push_back({x, ohlc->at(row, 1), ohlc->at(row, 2), ohlc->at(row, 3), ohlc->at(row, 4), ohlc->at(row, 5)});
    alerts.bar_cvd.push_back(lv.cvd.opt());

    const std::size_t m = alerts.bars.size();
    if (m < 22 || !alerts.bar_cvd.back()) return;
    const double cur_h = alerts.bars.back()[2], cur_l = alerts.bars.back()[3], cur_c = *alerts.bar_cvd.back();
    std::size_t im = m - 21, im2 = m - 21;
    for (std::size_t i = m - 21; i < m - 1; ++i) {
        if (alerts.bars[i][2] > alerts.bars[im][2]) im = i;
        if (alerts.bars[i][3] < alerts.bars[im2][3]) im2 = i;
    }
    if (cur_h > alerts.bars[im][2] && alerts.bar_cvd[im] && cur_c < *alerts.bar_cvd[im] &&
        _cool(alerts, "div_bear", 600, now)) {
        _flag(cx, &alerts, "div", cur_h);
        _beep(fr, "div");
        const std::string msg = "CVD BEAR DIVERGENCE \xE2\x80\x94 new high " + f0g(cur_h) + ", flow lower";
        _log(fr, msg);
        _alert_ui(cx, msg);
    }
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
    if (!alerts.em_edge_arm || alerts.em_edge_arm->day != day)
        alerts.em_edge_arm = AlertState::EmEdgeArm{day, true, true};
    auto& arm = *alerts.em_edge_arm;
    const double used = std::fabs(px - anchor) / em;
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
        const double a = *obi * sign;
        chip = a >= 0.15 ? " \xC2\xB7 book ALIGNED \xE2\x9C\x93"
               : a <= -0.15 ? " \xC2\xB7 book OPPOSED \xE2\x9C\x97"
                            : " \xC2\xB7 book neutral";
        chip += " (obi " + common::format_fixed(*obi, {2, true, false}) + ")";
    }
    try {
        const auto& bids = cx.view.dom.bids;
        const auto& asks = cx.view.dom.asks;
        const auto near = [](const bridge_feed::BookSide& side, double at) {
            double sum = 0.0;
            for (const auto& l : side)
                if (std::fabs(l.price - at) <= 10.0) sum += l.size;
            return sum;
        };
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
    if (!ev || ev->minutes > 10 || !_cool(alerts, "econ_" + ev->name, 3600, now)) return;
    _beep(fr, "econ");
    const std::string msg = "ECON in " + plain(ev->minutes) + "m: " + ev->name;
    _log(fr, msg);
    _alert_ui(cx, msg);
}

void sim_failed(const Frame& fr, SimGlueState& sim, const std::string& report) {
    if (sim._sim_err) return;
    sim._sim_err = true;
    _log(fr, "SIM step failed: " + report);
    quietly([&] {
        if (sim.sim_lbl) sim.sim_lbl->setText(QString::fromStdString(std::string("<span style='color:") + palette::RED +
                                                   "'>SIM ERROR \xE2\x80\x94 see tarsel_events.log</span>"));
    });
}

}  // namespace

void Suite::on_analytics(Glowmap& win, const PanelView& view, double px,
                         const std::shared_ptr<const LiveAnalytics>& lv_in) {
    // Held for the pass: a step may not drop the state under the steps that follow.
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep || !std::isfinite(px)) return;
    PanelState& tl = *keep;
    const double now = win.seams().clock->now();
    if (now - tl.alerts.ana_t < 0.25) return;
    tl.alerts.ana_t = now;
    tl.alerts.last_px = px;

    static const LiveAnalytics no_lv;
    const std::shared_ptr<const LiveAnalytics> lv_hold = lv_in;
    const LiveAnalytics& lv = lv_hold ? *lv_hold : no_lv;
    const Hooks& h = hooks_;
    const DockContext cx = dock_context(win, view);
    Frame& fr = cx.frame;

    if (now - tl.flow.rows_t >= 1.0) {
        tl.flow.rows_t = now;
        quietly([&] {
            if (h._update_rows) h._update_rows(cx, tl);
        });
        quietly([&] {
            if (auto ex = tarsel_web_export::load()) ex->desk1(web_snapshot(now, px, lv));
        });
    }

    static const GammaLevels no_levels;
    const std::shared_ptr<const GammaLevels> hold = view.levels;
    const GammaLevels& L = hold ? *hold : no_levels;

    quietly([&] { _regime_ribbon(cx, tl.strip, hold.get(), now); });
    sweep_alert(cx, fr, tl.alerts, px, lv, now);
    absorb_alert(cx, fr, tl.alerts, px, lv, now);
    iceberg_alerts(cx, fr, tl.alerts, lv, now);
    quietly([&] { cvd_tracker(cx, fr, tl.alerts, lv, now); });
    em_edge_alert(cx, fr, tl.alerts, tl.strip, px, now);
    touch_alerts(cx, fr, tl.alerts, px, L, lv, now);
    quietly([&] { econ_alert(cx, fr, tl.alerts, now); });

    if (const auto& tide = lv.tide_net.opt(); tide && now - tl.flow.tide_t >= 5.0) {
        tl.flow.tide_t = now;
        tl.flow.tide_hist.push_back({now, *tide});
    }

    _aplus_check(cx, px, lv, L, tl.alerts, tl.strip, tl.sim, now);

    try {
        if (h.sim_step) h.sim_step(cx, tl, px, lv_hold, now);
    } catch (const std::exception& e) {
        sim_failed(fr, tl.sim, common::describe(e));
    } catch (...) {
        sim_failed(fr, tl.sim, "unknown failure");
    }

    // The meter shows what the strip and the read show: held while the feed is stale.
    if (const std::shared_ptr<const LiveAnalytics> shown = shown_lv(cx, tl.strip); shown && shown != lv_hold)
        _update_bias(tl.scenario, *shown);
    else
        _update_bias(tl.scenario, lv);
    if (h._update_scenario) h._update_scenario(cx, tl, false);
    if (now - tl.flow.stats_t > 60 && h._update_score) h._update_score(cx, tl);
}

}  // namespace tarsel_panels

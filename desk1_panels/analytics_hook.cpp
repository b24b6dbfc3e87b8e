// The panel suite's analytics hook: one pass at most every 0.25 s runs the rows and web export
// (once a second), the ribbon, the forensics alerts (alerts/), the dealer-pressure sample, the A+
// check, the simulator's step, the bias meter, the scenario dock and the scorecard.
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
#include "desk1_panels/alerts/alerts.h"
#include "desk1_panels/suite.h"
#include "platform/tarsel_web_export/tarsel_web_export.h"

namespace tarsel_panels {

using gex_glowmap::quietly;

namespace {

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
    if (now - tl.alerts.ana_t < ANALYTICS_EVERY_S) return;
    tl.alerts.ana_t = now;
    tl.alerts.last_px = px;

    static const LiveAnalytics no_lv;
    const std::shared_ptr<const LiveAnalytics> lv_hold = lv_in;
    const LiveAnalytics& lv = lv_hold ? *lv_hold : no_lv;
    const Hooks& h = hooks_;
    const DockContext cx = dock_context(win, view);
    Frame& fr = cx.frame;

    // The strip's timed draw of this tick, where the tick would have made it, with this pass's reading.
    if (tl.strip.draw_owed) {
        const std::optional<double> before = tl.strip.em_shown;
        quietly([&] { draw_owed_strip(cx, tl.strip, px); });
        em_row_follows(cx, tl.flow, tl.strip, tl.alerts, before);
    }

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
    forensics_alerts(cx, tl.alerts, tl.strip, px, L, lv, now);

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

    // One reading for the meter and the strip's BIAS, held while the feed is stale.
    std::optional<double> em_before = tl.strip.em_shown;
    quietly([&] { take_bias_reading(cx, tl.strip); });
    em_row_follows(cx, tl.flow, tl.strip, tl.alerts, em_before);
    _update_bias(tl.scenario, tl.strip.bias_lv ? *tl.strip.bias_lv : lv);
    // THE READ follows the feed's state within the pass, not at its next timed refresh.
    if (tl.strip.read_held != tl.strip.stale.since.has_value()) {
        const std::shared_ptr<const LiveAnalytics> shown = shown_lv(cx, tl.strip);
        em_before = tl.strip.em_shown;
        _update_read(cx, view.last_close.value_or(px), L, shown.get(), tl.strip, tl.alerts);
        em_row_follows(cx, tl.flow, tl.strip, tl.alerts, em_before);
    }
    if (h._update_scenario) h._update_scenario(cx, tl, false);
    if (now - tl.flow.stats_t > 60 && h._update_score) h._update_score(cx, tl);
}

}  // namespace tarsel_panels

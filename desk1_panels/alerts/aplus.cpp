// The A+ reversion check: stretched past 85 % of the expected move, at a wall on the side that
// stops the stretch, flow exhausted, dealers long gamma with volatility in check.
#include <QLabel>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/format.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1/chart/reversion.h"
#include "desk1_panels/alerts/alerts.h"

namespace tarsel_panels {

namespace {

// Decides on each analytics pass whether a stretched price is due to revert, and announces it.
// _aplus_check first retires an old banner, then asks factors for a Firing; factors tests its
// conditions in turn and gives up at the first that fails. A Firing carries the side, -1 for short
// and 1 for long, and the texts that the banner, simulator signal and alert share. Both functions
// work on AlertState, whose cooldown map also records the divergence alerts read here as evidence.
// Throughout, an optional holding zero counts as missing.
bool nonzero(const std::optional<double>& v) { return v && *v != 0.0; }

// The four factors; none when any fails. The cooldown is the last test.
struct Firing {
    int side = 0;
    std::string tags;
    std::string flow;
    double used = 0.0;
};

std::optional<Firing> factors(const DockContext& cx, double px, const LiveAnalytics& lv, const GammaLevels& L,
                              AlertState& alerts, const StripState& strip, double now) {
    if (L.regime != "POSITIVE") return std::nullopt;
    const auto& rv = lv.rv.opt();
    // Realised volatility may exceed implied by up to a quarter: 0.24 against 0.20 is 1.2 and
    // passes, 0.30 against 0.20 is 1.5 and fails. If either is missing, the test is skipped.
    if (nonzero(L.atm_iv) && nonzero(rv) && *rv / *L.atm_iv > 1.25) return std::nullopt;
    if (!nonzero(strip.em_anchor) || !nonzero(strip.em_day)) return std::nullopt;
    const double anchor = *strip.em_anchor;
    // With an anchor of 20000 and an expected move of 200, a price of 20180 gives 0.9 and passes;
    // the limit of 0.85 lies 170 points out. The check above rules out a zero divisor.
    const double used = std::fabs(px - anchor) / *strip.em_day;
    if (used < 0.85) return std::nullopt;

    struct Cand {
        int side;
        std::string label;
    };
    std::vector<Cand> cands;
    const auto add = [&](const std::optional<double>& v, int side, const char* label) {
        // The level may lie up to and including 8 points away on either side of the price.
        if (nonzero(v) && std::fabs(px - *v) <= 8) cands.push_back({side, label});
    };
    // Flattens two layers of absence: an unset Maybe and one holding none both become none, which
    // add ignores.
    const auto inner = [](const gex_glowmap::Maybe<double>& m) { return m ? *m : std::nullopt; };
    add(L.call_wall, -1, "CallWall");
    add(L.near_cw, -1, "nearCW");
    add(inner(L.vol_cw), -1, "0DTE CW");
    add(L.put_wall, 1, "PutWall");
    add(L.near_pw, 1, "nearPW");
    add(inner(L.vol_pw), 1, "0DTE PW");
    if (const auto zones = cx.view.rev_zones) {
        if (zones->down && std::fabs(px - zones->down->center) <= 8) cands.push_back({-1, "REVERT[" + zones->down->tags + "]"});
        if (zones->up && std::fabs(px - zones->up->center) <= 8) cands.push_back({1, "REVERT[" + zones->up->tags + "]"});
    }
    if (cands.empty()) return std::nullopt;

    Firing f;
    // Above the anchor the trade is short, below it long. Equality cannot get here, since used
    // would be 0.
    f.side = px > anchor ? -1 : 1;
    f.used = used;
    for (const Cand& c : cands) {
        // Levels for the opposite trade do not count: a put wall near a price stretched upward is
        // dropped, and if nothing else is near, the check fails.
        if (c.side != f.side) continue;
        if (!f.tags.empty()) f.tags += " + ";
        f.tags += c.label;
    }
    if (f.tags.empty()) return std::nullopt;

    // Reads a stamp without changing it, unlike _cool; a key that never fired reads as 0.0, the
    // default _cool uses too.
    const auto stamp = [&](const char* key) {
        const auto it = alerts.cool.find(key);
        return it != alerts.cool.end() ? it->second : 0.0;
    };
    const auto& buy = lv.of_buyfrac.opt();
    const auto& ab = lv.book.absorb_side.opt();
    // The first match names the flow, so a divergence from the last 900 seconds takes precedence
    // over absorption and the buy fraction.
    if (f.side == -1 && now - stamp("div_bear") < 900) f.flow = "CVD bear div";
    else if (f.side == 1 && now - stamp("div_bull") < 900) f.flow = "CVD bull div";
    else if (ab && *ab == f.side) f.flow = "absorption";
    else if (buy && f.side == -1 && *buy <= 0.35) f.flow = "buyers exhausted";
    else if (buy && f.side == 1 && *buy >= 0.65) f.flow = "sellers exhausted";
    else return std::nullopt;

    // _cool stamps the key when it answers yes, so asking earlier would use up the 900 seconds on
    // a pass that another factor then rejects. Each side has its own key.
    if (!_cool(alerts, "aplus_" + std::to_string(f.side), 900, now)) return std::nullopt;
    return f;
}

}  // namespace

void _aplus_check(const DockContext& cx, double px, const LiveAnalytics& lv, const GammaLevels& L, AlertState& alerts,
                  const StripState& strip, SimGlueState& sim, double now) {
    if (alerts.aplus_lbl && !alerts.aplus_lbl->isHidden()) {
        // Measured from the price at which the banner was raised; exactly 30 points still keeps
        // it.
        const bool moved = alerts.aplus_px && std::fabs(px - *alerts.aplus_px) > 30;
        if (now > alerts.aplus_until || moved) alerts.aplus_lbl->hide();
    }
    try {
        const auto f = factors(cx, px, lv, L, alerts, strip, now);
        if (!f) return;
        // Caught below, so without a banner label the pass ends with no signal, flag or alert.
        if (!alerts.aplus_lbl) throw std::logic_error("no A+ banner");
        const std::string word = f->side == -1 ? "SHORT" : "LONG";
        const std::string pct = common::format_fixed(f->used * 100, {0, false, false});
        alerts.aplus_lbl->setText(QString::fromStdString(
            "\xE2\x98\x85 A+ REVERSION " + word + " @ " + common::format_fixed(px, {0, false, true}) +
            " \xE2\x80\x94 stretched " + pct + "% EM \xC2\xB7 " + f->tags + " \xC2\xB7 " + f->flow + " \xC2\xB7 +gamma"));
        alerts.aplus_lbl->show();
        alerts.aplus_until = now + 900;
        alerts.aplus_px = px;
        // Set before _flag, which throws when there is no flag layer, so the simulator still has
        // the signal in that case.
        sim.aplus_sig = AplusSignal{now, f->side, px, f->tags, f->flow, f->used};
        _flag(cx, &alerts, "div", px);
        const Frame& fr = cx.frame;
        _beep(fr, "aplus");
        const std::string msg = "A+ REVERSION " + word + " @ " + common::format_fixed(px, {2, false, true}) +
                                " \xE2\x80\x94 " + pct + "% EM, " + f->tags + ", " + f->flow + ", +gamma";
        _log(fr, msg);
        _alert_ui(cx, msg);
    } catch (...) {
    }
}

}  // namespace tarsel_panels

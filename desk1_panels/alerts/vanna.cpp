// The vanna crush check: implied volatility bleeding off an elevated peak of the last hour while
// dealer vanna is strongly positive.
#include <QLabel>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/format.h"
#include "desk1_panels/alerts/alerts.h"

namespace tarsel_panels {

// Records implied volatility, expires the old banner, then looks for a drop from the last hour's
// peak. Recording and expiry come before the early returns, so the history grows and the banner
// closes even when vanna is weak. Exceptions stop here and do not reach the caller.
void _vanna_crush_check(const DockContext& cx, AlertState& alerts, const GammaLevels& L, double now) {
    try {
        const std::optional<double> iv = L.atm_iv && *L.atm_iv != 0.0 ? L.atm_iv : std::nullopt;
        if (iv) alerts.iv_hist.push_back({now, *iv});
        if (alerts.vanna_lbl && !alerts.vanna_lbl->isHidden() && now > alerts.vanna_until) alerts.vanna_lbl->hide();
        const std::optional<double> vex = L.vex_n;
        if (!iv || !vex || *vex < 0.5) return;
        std::size_t n = 0;
        double pk = 0.0;
        for (const auto& [t, v] : alerts.iv_hist) {
            // Older samples are skipped, not removed, so they cannot set the peak.
            if (now - t > 3600) continue;
            pk = n == 0 ? v : std::max(pk, v);
            ++n;
        }
        // Twelve samples within the hour, the current one included, are needed before a peak
        // counts.
        if (n < 12) return;
        // Volatility is a fraction: a peak of 0.25 and 0.22 now pass, while 0.19 falling to 0.15
        // fails on the peak.
        if (pk < 0.20 || pk - *iv < 0.02) return;
        if (!_cool(alerts, "vanna_crush", 1800, now)) return;
        if (!alerts.vanna_lbl) throw std::logic_error("no vanna banner");
        const std::string from = common::format_fixed(pk * 100, {0, false, false});
        const std::string to = common::format_fixed(*iv * 100, {0, false, false});
        const std::string vx = common::format_fixed(*vex, {2, true, false});
        alerts.vanna_lbl->setText(QString::fromStdString(
            "\xE2\x9A\xA1 VANNA CRUSH \xE2\x80\x94 IV bleeding " + from + "%\xE2\x86\x92" + to + "% with vanna " + vx +
            ": dealers are FORCED BUYERS as fear deflates. Snap-back fuel is live."));
        alerts.vanna_lbl->show();
        // Banner lifetime equals the cooldown.
        alerts.vanna_until = now + 1800;
        const Frame& fr = cx.frame;
        _beep(fr, "vanna");
        const std::string msg = "VANNA CRUSH armed \xE2\x80\x94 IV " + from + "%\xE2\x86\x92" + to + "%, vanna " + vx;
        _log(fr, msg);
        _alert_ui(cx, msg);
    } catch (...) {
    }
}

}  // namespace tarsel_panels

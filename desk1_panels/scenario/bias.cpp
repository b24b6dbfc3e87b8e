// The bias meter: a needle between SHORT and LONG, the direction with its conviction and target,
// and the three strongest drivers.
#include <QLabel>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/format.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1_panels/scenario/scenario_dock.h"
#include "deskkit/parts.h"

namespace tarsel_panels {

namespace {

// The meter line and the drivers line each stay one line at the dock's width: where one would
// wrap, it is drawn smaller, so the meter keeps its two lines whatever the drivers' names.
std::string fit_line(const QLabel& lbl, const std::string& line) {
    if (!lbl.isVisible()) return line;
    const double avail = lbl.contentsRect().width() - 2.0 * lbl.margin() - 2.0;
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setDefaultFont(lbl.font());
    doc.setHtml(QString::fromStdString(line));
    const double need = doc.idealWidth();
    if (avail <= 0 || need <= avail) return line;
    const int base = lbl.font().pixelSize() > 0 ? lbl.font().pixelSize() : 13;
    const int px = std::max(8, static_cast<int>(std::floor(base * avail / need)));
    return "<span style='font-size:" + std::to_string(px) + "px;white-space:nowrap;'>" + line + "</span>";
}

// The drivers line under the meter, as the meter writes it.
std::string drivers_line(const std::string& drivers) {
    return std::string("<span style='color:") + palette::DIM + "'>drivers: " + drivers + "</span>";
}

std::string one_line(const std::string& line) { return "<span style='white-space:nowrap;'>" + line + "</span>"; }

}  // namespace

std::string _bias_longest() {
    // Each line is drawn to fit one line, so two lines of the meter's glyphs and the widest names.
    return one_line(std::string("<span style='color:") + palette::TITLE + "'>SHORT</span> \xE2\x97\x80\xE2\x94\x80" +
                    "<b>\xE2\x97\x8F</b>\xE2\x94\x80\xE2\x96\xB6 <b>LONG 88%</b>") +
           "<br>" + one_line(drivers_line("gex_tilt\xE2\x96\xB2 \xC2\xB7 vwap_rev\xE2\x96\xB2 \xC2\xB7 hvl_pin\xE2\x96\xB2"));
}

void _update_bias(ScenarioState& scenario, const LiveAnalytics& lv) {
    if (!scenario.bias_lbl) throw std::logic_error("no bias meter");
    QLabel* lbl = scenario.bias_lbl;
    const auto& s = lv.mkt_bias.opt();
    const auto& d = lv.mkt_bias_dir.opt();
    if (!s || !d) {
        lbl->setText(QString::fromStdString(std::string("<span style='color:") + palette::TITLE +
                                            "'>BIAS</span>  <span style='color:" + palette::DIM +
                                            "'>warming up</span>"));
        return;
    }
    if (!std::isfinite(*s)) throw std::invalid_argument("bias score is not a number");
    const double conv = lv.mkt_bias_conv.opt().value_or(0.0);
    // Nearest position, an exact half to the even one (the default rounding mode).
    const double pos = std::nearbyint((*s + 1.0) / 2.0 * 20.0);
    const int n = static_cast<int>(std::clamp(pos, 0.0, 20.0));
    const std::string bc = *d > 0 ? palette::GRN : palette::RED;
    const std::string word = *d > 0 ? "LONG" : "SHORT";
    const auto track = [](int k) {
        std::string t;
        for (int i = 0; i < k; ++i) t += "\xE2\x94\x80";
        return t;
    };
    const std::string bar = std::string("<span style='color:") + palette::TRACK + "'>" + track(n) +
                            "</span><b style='color:" + bc + "'>\xE2\x97\x8F</b><span style='color:" + palette::TRACK +
                            "'>" + track(20 - n) + "</span>";

    std::vector<std::pair<std::string, double>> parts;
    if (const auto& p = lv.mkt_bias_parts.opt()) parts = *p;
    const auto mag = [](double v) { return std::isnan(v) ? 0.0 : std::fabs(v); };
    std::stable_sort(parts.begin(), parts.end(), [&](const auto& a, const auto& b) { return mag(a.second) > mag(b.second); });
    std::string drivers;
    for (std::size_t i = 0; i < parts.size() && i < 3; ++i) {
        if (i) drivers += " \xC2\xB7 ";
        drivers += parts[i].first + (parts[i].second > 0 ? "\xE2\x96\xB2" : "\xE2\x96\xBC");
    }
    std::string target;
    if (const auto& t = lv.mkt_bias_tgt.opt(); t && *t != 0.0)
        target = " \xE2\x86\x92 " + common::format_fixed(*t, {0, false, true});

    std::string meter = std::string("<span style='color:") + palette::TITLE + "'>SHORT</span> \xE2\x97\x80" + bar +
                        "\xE2\x96\xB6 <span style='color:" + palette::TITLE +
                        "'>LONG</span>&nbsp;&nbsp;<b style='color:" + bc + "'>" + word + " " +
                        common::format_fixed(conv * 100, {0, false, false}) + "%</b>" + target;
    deskkit::set_steady_text(*lbl,
                             QString::fromStdString(fit_line(*lbl, meter) + "<br>" + fit_line(*lbl, drivers_line(drivers))));
}

}  // namespace tarsel_panels

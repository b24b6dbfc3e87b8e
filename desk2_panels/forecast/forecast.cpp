/*
 * Builds the bottom dock as two equally stretched columns of headings and empty readout rows
 * inside the dock's content column. The returned struct holds the label pointers that on_forecast
 * and on_vol later write their text into, so a row left out here would make those updates throw.
 */
#include "desk2_panels/forecast/forecast.h"

#include <QHBoxLayout>

#include "desk2_panels/build/widgets.h"
#include "desk2_panels/texts/tips.h"

namespace tarsel2_panels {

ForecastRows build_forecast(QMainWindow& win) {
    const auto t = [](const char* key) { return QString::fromStdString(tip(key)); };
    ForecastRows r;
    const Dock d = _dock(win, "FORECAST · VOL INTEL", Qt::BottomDockWidgetArea);
    auto* cols = new QHBoxLayout();
    cols->setSpacing(24);
    auto* colL = new QVBoxLayout();
    auto* colR = new QVBoxLayout();
    // The columns' rows sit as close as the dock's own; left unset they would take the 24 px gap.
    colL->setSpacing(3);
    colR->setSpacing(3);
    cols->addLayout(colL, 1);
    cols->addLayout(colR, 1);
    d.v->addLayout(cols);
    _sec(*colL, "CLOSE FLOWS", t("eod"));
    r.r_eod = _row(*colL, t("eod"));
    r.r_letf = _row(*colL, t("eod"));
    _sec(*colL, "SYSTEMATIC (model estimates)", t("systematic"));
    r.r_cta = _row(*colL, t("systematic"));
    r.r_volctl = _row(*colL, t("systematic"));
    _sec(*colR, "VOL SURFACE", t("fixed"));
    r.r_fixed = _row(*colR, t("fixed"));
    r.r_heat = _row(*colR, t("fixed"));
    r.r_svb = _row(*colR, t("svb"));
    r.r_har = _row(*colR, t("har"));
    // Called once the rows exist: until then the content's floor is negative and its height is not
    // held. From here it follows the rows, never below 150 px.
    _fit_rows(d, 150);
    r.dock = d.dock;
    return r;
}

}  // namespace tarsel2_panels

/*
 * Builds the left dock as three headed sections of label rows and returns the label pointers in
 * MicroRows. Rows join the layout in call order, which is also their order on screen. The rows
 * start with only their tips; on_meters writes their texts and reserve_meters keeps room for them,
 * both through these pointers.
 */
#include "desk2_panels/micro/micro.h"

#include "desk2_panels/build/widgets.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/texts/tips.h"

namespace tarsel2_panels {

MicroRows build_micro(QMainWindow& win) {
    const auto t = [](const char* key) { return QString::fromStdString(tip(key)); };
    MicroRows r;
    const Dock d = _dock(win, "MICRO METERS", Qt::LeftDockWidgetArea);
    _sec(*d.v, "IMPACT / FAIR VALUE", "The tape's physics right now.");
    r.r_lam = _row(*d.v, t("lam"));
    r.r_spread = _row(*d.v, t("spread"));
    r.r_micro = _row(*d.v, t("micro"));
    _sec(*d.v, "TOXICITY / EXCITATION", "Who is in the tape, and how hot.");
    r.r_vpin = _row(*d.v, t("vpinrow"));
    r.r_hawkes = _row(*d.v, t("hawkes"));
    r.r_ofi = _row(*d.v, t("ofi"));
    _sec(*d.v, "BOOK / SWEEPS", "Ladder health + the last sweep's fate.");
    r.r_book = _row(*d.v, t("book"));
    r.r_sweep = _row(*d.v, t("sweep"));
    // The stretch takes the spare height, which holds the rows together at the top and pushes the
    // legend to the bottom.
    d.v->addStretch(1);
    QLabel* legend = _lbl(11, HINT);
    legend->setText("hover any row to learn what it means");
    d.v->addWidget(legend);
    d.content->setMinimumWidth(312);
    r.dock_micro = d.dock;
    return r;
}

}  // namespace tarsel2_panels

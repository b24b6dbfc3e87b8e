#include "desk2_panels/trust/trust.h"

#include "desk2_panels/build/widgets.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/texts/tips.h"

namespace tarsel2_panels {

TrustRows build_trust(QMainWindow& win) {
    const QString t = QString::fromStdString(tip("trust"));
    TrustRows r;
    const Dock d = _dock(win, "TRUST LEDGER — has it actually worked?", Qt::RightDockWidgetArea, t);
    QLabel* cap = _lbl(11, HINT);
    cap->setText("skill = hits minus a luck baseline · grey = still collecting evidence — signals must EARN their color");
    cap->setToolTip(t);
    d.v->addWidget(cap);
    for (QLabel*& row : r.trust_rows) row = _row(*d.v, t);
    d.v->addStretch(1);
    d.content->setMinimumWidth(330);
    r.dock = d.dock;
    return r;
}

}  // namespace tarsel2_panels

#include "desk2_panels/barrier/barrier.h"

#include "desk2_panels/build/widgets.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/texts/tips.h"

namespace tarsel2_panels {

BarrierRows build_barrier(QMainWindow& win) {
    const QString t = QString::fromStdString(tip("barrier"));
    BarrierRows r;
    const Dock d = _dock(win, "BARRIER BOARD — will the level hold?", Qt::RightDockWidgetArea, t);
    QLabel* cap = _lbl(11, HINT);
    cap->setText("hold % = how often each level held on first touch, measured from YOUR forward data");
    cap->setToolTip(t);
    d.v->addWidget(cap);
    for (QLabel*& row : r.bar_rows) row = _row(*d.v, t);
    r.bar_line_lbl = _row(*d.v, t);
    _add_css(*r.bar_line_lbl, "padding-top:4px;");
    d.v->addStretch(1);
    d.content->setMinimumWidth(330);
    r.dock = d.dock;
    return r;
}

}  // namespace tarsel2_panels

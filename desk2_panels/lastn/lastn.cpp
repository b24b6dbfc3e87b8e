#include "desk2_panels/lastn/lastn.h"

#include "desk2_panels/build/widgets.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/texts/tips.h"

namespace tarsel2_panels {

LastNRows build_lastn(QMainWindow& win) {
    const QString t = QString::fromStdString(tip("lastn"));
    LastNRows r;
    const Dock d = _dock(win, "LAST N TIMES — days that looked like today", Qt::RightDockWidgetArea, t);
    r.play_cell = _row(*d.v, t);
    r.play_plain = _row(*d.v, t);
    _add_css(*r.play_plain, QString("color:%1;font-size:11px;").arg(HINT));
    r.play_30 = _row(*d.v, t);
    r.play_60 = _row(*d.v, t);
    d.v->addStretch(1);
    d.content->setMinimumWidth(330);
    r.dock = d.dock;
    return r;
}

}  // namespace tarsel2_panels

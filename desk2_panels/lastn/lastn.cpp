/*
 * Builds the dock with four label rows and returns their pointers in LastNRows for on_playbook to
 * fill. Rows are tied to fields by index alone, so the grey style belongs to whichever row is
 * play_plain.
 */
#include "desk2_panels/lastn/lastn.h"

#include "desk2_panels/build/widgets.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/texts/tips.h"

namespace tarsel2_panels {

LastNRows build_lastn(QMainWindow& win) {
    LastNRows r;
    const RowDock d =
        row_dock(win, "LAST N TIMES — days that looked like today", QString::fromStdString(tip("lastn")), {}, 4);
    r.play_cell = d.rows[0];
    r.play_plain = d.rows[1];
    _add_css(*r.play_plain, QString("color:%1;font-size:11px;").arg(HINT));
    r.play_30 = d.rows[2];
    r.play_60 = d.rows[3];
    r.dock = d.dock;
    return r;
}

}  // namespace tarsel2_panels

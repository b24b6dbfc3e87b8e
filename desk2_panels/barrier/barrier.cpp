/*
 * Builds the board's dock from a single row_dock call that asks for seven labels: the first six
 * become the level rows, top to bottom, and the last the board's reading, set slightly apart by
 * padding.
 */
#include "desk2_panels/barrier/barrier.h"

#include <algorithm>

#include "desk2_panels/build/widgets.h"
#include "desk2_panels/texts/tips.h"

namespace tarsel2_panels {

BarrierRows build_barrier(QMainWindow& win) {
    BarrierRows r;
    const RowDock d = row_dock(
        win, "BARRIER BOARD — will the level hold?", QString::fromStdString(tip("barrier")),
        "hold % = how often each level held on first touch, measured from YOUR forward data", r.bar_rows.size() + 1,
        BOARD_ROW_LINES);
    std::copy_n(d.rows.begin(), r.bar_rows.size(), r.bar_rows.begin());
    r.bar_line_lbl = d.rows.back();
    _add_css(*r.bar_line_lbl, "padding-top:4px;");
    r.dock = d.dock;
    return r;
}

}  // namespace tarsel2_panels

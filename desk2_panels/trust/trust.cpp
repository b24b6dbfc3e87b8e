/*
 * Builds the ledger dock through row_dock, copies its labels into the returned TrustRows and
 * passes them to keep_fitted.
 */
#include "desk2_panels/trust/trust.h"

#include <algorithm>

#include "desk2_panels/build/widgets.h"
#include "desk2_panels/texts/tips.h"

namespace tarsel2_panels {

TrustRows build_trust(QMainWindow& win) {
    TrustRows r;
    const RowDock d = row_dock(
        win, "TRUST LEDGER — has it actually worked?", QString::fromStdString(tip("trust")),
        "skill = hits minus a luck baseline · grey = still collecting evidence — signals must EARN their color",
        r.trust_rows.size());
    // Reads r.trust_rows.size() entries, nine here, so d.rows must hold at least that many.
    std::copy_n(d.rows.begin(), r.trust_rows.size(), r.trust_rows.begin());
    r.dock = d.dock;
    keep_fitted(r);
    return r;
}

}  // namespace tarsel2_panels

/*
 * Turns a resolved market into the scorecard's settings, taking paths, thresholds and band from
 * the registry and leaving the other defaults; the process-wide copy is built once and then
 * shared.
 */
#include "engines/reject_stats/reject_stats.h"

namespace reject_stats {

Settings settings_from(const tarsel_instruments::Registry& reg) {
    Settings s;
    s.DB = reg.DATA_DIR / std::string(DB_FILE);
    s.OUT = reg.DATA_DIR / std::string(OUT_FILE);
    const auto& pts = reg.I.pts;
    s.TOUCH_PTS = pts.sc_touch;
    s.ARM_PTS = pts.sc_arm;
    s.REJECT_PTS = pts.sc_reject;
    s.BREAK_PTS = pts.sc_break;
    s.band = reg.I.band;
    return s;
}

const Settings& settings() {
    static const Settings s = settings_from(tarsel_instruments::registry());
    return s;
}

}  // namespace reject_stats

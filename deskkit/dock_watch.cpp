/*
 * Asks for a stop after two good checks in a row or 22 ticks.
 */
#include "deskkit/dock_watch.h"

namespace deskkit {

DockWatch::Step DockWatch::tick(bool ok) {
    Step s;
    ++ticks;
    if (ok) {
        ++good;
    } else {
        good = 0;
        s.fix = true;
    }
    s.stop = good >= 2 || ticks >= 22;
    return s;
}

}  // namespace deskkit

#pragma once
// The dock-width watchdog's counting: ok() reports whether no visible dock is too narrow (an
// error in the check counts as ok). The caller fixes the widths when fix is set and stops the
// timer when stop is set.
namespace deskkit {

struct DockWatch {
    int good = 0;
    int ticks = 0;
    struct Step {
        bool fix = false;
        bool stop = false;
    };
    Step tick(bool ok);
};

}  // namespace deskkit

#pragma once
// The end of a desk process after its event loop. A worker whose thread still runs must not be
// destroyed (a running QThread aborts the process), so the process ends at once with the status
// and without destructors; otherwise the window and its worker go in order and the status is
// returned. Desk 1 ends its process the same way: one kit function can serve both.
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tarsel2 {

template <class Window, class StillRunning>
int finish_desk(std::unique_ptr<Window> win, int status, StillRunning still_running) {
    if (win && still_running(*win)) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    win.reset();
    return status;
}

}  // namespace tarsel2

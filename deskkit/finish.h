#pragma once
// The end of a desk process after its event loop. A worker whose thread still runs must not be
// destroyed (a running QThread aborts the process), so the process ends at once with the status
// and without destructors; otherwise the desk lets go of what it holds outside the window
// (teardown), the window goes and the status is returned. Once main's own objects are gone,
// end_process ends the process.
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace deskkit {

struct NoTeardown {
    template <class Window>
    void operator()(Window&) const {}
};

template <class Window, class StillRunning, class Teardown = NoTeardown>
int finish_desk(std::unique_ptr<Window> win, int status, StillRunning still_running, Teardown teardown = {}) {
    if (win && still_running(*win)) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    if (win) teardown(*win);
    win.reset();
    return status;
}

// The bridge's reader threads are never stopped: they go on reading the statics they use (the
// zone database among them) while the process ends. So a desk's main ends here, its output
// flushed, without the exit-time destructors that would free those statics under them.
[[noreturn]] inline void end_process(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace deskkit

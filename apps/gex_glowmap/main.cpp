// Desk 1, the chart desk: one window on the live market of one futures contract.
//
// Run wiring (read here only): GEX_RUN_S, when set, closes the window after that many seconds
// (through its normal close), first writing a PNG of it to GEX_SCREENSHOT when that is set.
#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "apps/gex_glowmap/start.h"
#include "common/clock.h"
#include "common/events_log.h"
#include "common/file_open.h"
#include "desk1/events.h"
#include "desk1/instance.h"
#include "desk1/module.h"
#include "desk1/own_files.h"
#include "desk1/window/glowmap.h"
#include "desk1/worker/worker.h"
#include "deskkit/finish.h"
#include "deskkit/picture.h"
#include "deskkit/close_on_signal.h"
#include "deskkit/display.h"
#include "deskkit/style.h"
#include "registry/tarsel_instruments.h"
#ifdef TARSEL_WITH_PANELS
#include "desk1_panels/tarsel_panels.h"
#endif

namespace {

int run(int, char**) {
    // The module loads first, then the settings read later are checked: a bad one ends the
    // start with one line naming it, as a bad QW_PORT does, before any thread is made.
    std::optional<double> run_s;
    try {
        run_s = gex_glowmap::check_start(common::system_env(), gex_glowmap::process_module().ti);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gex_glowmap: cannot start: %s\n", e.what());
        return 1;
    }
    if (const std::string none = deskkit::missing_display(common::system_env(), "GEX_RUN_S"); !none.empty()) {
        std::fprintf(stderr, "gex_glowmap: %s\n", none.c_str());
        return 1;
    }
    // A pipe or device where a file belongs is refused by every reader and told here once.
    common::set_refusal_reporter(
        [log = gex_glowmap::process_module().settings.TARSEL_EVENTS_LOG](const std::string& line) {
            common::append_event(log, line);
        },
        "gex_glowmap");
    // A second desk 1 of the same tag on this data directory would write every row twice.
    if (!gex_glowmap::claim_process_instance()) return 0;
    // A run killed during an atomic replace leaves its temporary behind; this start clears them.
    if (const std::size_t n = gex_glowmap::remove_own_temporaries(tarsel_instruments::DATA_DIR(), common::system_clock().now(),
                                                                   gex_glowmap::process_module().settings.SIM))
        std::fprintf(stderr, "gex_glowmap: removed %zu stale temporary files\n", n);
    // The chart is still useful without its saved files: the desk goes on and says so once.
    if (const std::string told = gex_glowmap::unwritable_dir(tarsel_instruments::DATA_DIR()); !told.empty()) {
        std::fprintf(stderr, "gex_glowmap: %s\n", told.c_str());
        gex_glowmap::_ev(told);
    }

    // The toolkit gets no command-line options: desk 1 takes none.
    int qt_argc = 1;
    char name[] = "gex_glowmap";
    char* qt_argv[] = {name, nullptr};
    std::optional<deskkit::DisplayStartGuard> display_guard(std::in_place, "GEX_RUN_S", "gex_glowmap");
    QApplication app(qt_argc, qt_argv);
    display_guard.reset();
    QApplication::setStyle("Fusion");
    app.setStyleSheet(deskkit::TOOLTIP_CSS);

#ifdef TARSEL_WITH_PANELS
    tarsel_panels::register_suite();
#endif
    auto win = std::make_unique<gex_glowmap::Glowmap>();
    win->show();
    // SIGTERM or SIGINT ends the desk as its close button does: the close save is made.
    deskkit::close_on_terminate(*win);

    if (run_s) {
        const double secs = *run_s;
        const std::string shot = std::getenv("GEX_SCREENSHOT") ? std::getenv("GEX_SCREENSHOT") : "";
        QTimer::singleShot(static_cast<int>(secs * 1000.0), win.get(), [w = win.get(), shot] {
            if (!shot.empty()) {
                deskkit::save_picture(w->grab().toImage(), shot, "gex_glowmap");
            }
            w->close();
        });
    }

    app.exec();
    return deskkit::finish_desk(std::move(win), 0, gex_glowmap::worker_still_running, gex_glowmap::release_worker);
}

}  // namespace

int main(int argc, char** argv) { deskkit::end_process(tarsel_instruments::run_guarded(run, argc, argv, "gex_glowmap")); }

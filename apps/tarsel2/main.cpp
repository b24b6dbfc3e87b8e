// Desk 2, the flow desk: one window on the microstructure, flow and volatility of the market's
// futures contract, fed by one worker thread.
//
// Run wiring (read here only): TL2_RUN_S, when set, closes the window after that many seconds
// (through its normal close), first writing a PNG of it to TL2_SCREENSHOT when that is set.
#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "apps/tarsel2/smoke.h"
#include "apps/tarsel2/start.h"
#include "common/clock.h"
#include "common/env.h"
#include "common/events_log.h"
#include "common/file_open.h"
#include "desk2/flow/own_files.h"
#include "desk2/window/flow_desk.h"
#include "desk2_panels/tarsel2_panels.h"
#include "deskkit/close_on_signal.h"
#include "deskkit/display.h"
#include "deskkit/finish.h"
#include "deskkit/picture.h"
#include "deskkit/style.h"
#include "ledgers/tarsel2_db/tarsel2_db.h"
#include "registry/tarsel_instruments.h"

namespace {

void run_wiring(tarsel2::FlowDesk& win, std::optional<double> run_s) {
    if (!run_s) return;
    const double secs = *run_s;
    const std::string shot = std::getenv("TL2_SCREENSHOT") ? std::getenv("TL2_SCREENSHOT") : "";
    QTimer::singleShot(static_cast<int>(secs * 1000.0), &win, [w = &win, shot] {
        if (!shot.empty()) {
            deskkit::save_picture(w->grab().toImage(), shot, "tarsel2");
        }
        w->close();
    });
}

bool worker_running(tarsel2::FlowDesk& w) { return w.threads_running(); }

int run(int argc, char** argv) {
    const auto run_start = std::filesystem::file_time_type::clock::now();
    // The market first: a registry that cannot load ends the start with one line.
    const tarsel_instruments::Registry& registry = tarsel_instruments::registry();
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (tarsel2::smoke_seconds(args)) tarsel2::smoke_env_defaults();
    // A setting the desk cannot use ends the start before any thread, as a bad QW_PORT does.
    tarsel2::Settings settings;
    std::optional<double> run_s;
    try {
        settings = tarsel2::start_settings(args, common::system_env(), registry);
        run_s = common::env_seconds(common::system_env(), "TL2_RUN_S");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot start: %s\n", e.what());
        return 1;
    }
    if (const std::string none = deskkit::missing_display(common::system_env(), "TL2_RUN_S"); !none.empty()) {
        std::fprintf(stderr, "%s\n", none.c_str());
        return 1;
    }
    // A pipe or device where a file belongs is refused by every reader and told here once.
    common::set_refusal_reporter(
        [log = settings.EVENTS_LOG](const std::string& line) { common::append_event(log, line); });

    if (!settings.SMOKE_S &&
        !tarsel2::_single_instance(named_mutex::system_acquirer(registry.DATA_DIR), registry, std::cout))
        return 0;
    // A run killed during an atomic replace leaves its temporary behind; this start clears them.
    if (!settings.SMOKE_S) {
        if (const std::size_t n = tarsel2::remove_own_temporaries(registry.DATA_DIR, common::system_clock().now()))
            std::fprintf(stderr, "tarsel2: removed %zu stale temporary files\n", n);
    }

    // A ledger file the desk cannot use ends the start with one line; a held one is waited for,
    // a damaged one told by the writer once the window is up.
    if (const std::string refused = tarsel2::ledger_refusal(tarsel2_db::DB_PATH()); !refused.empty()) {
        std::fprintf(stderr, "cannot start: %s\n", refused.c_str());
        return 1;
    }

    // The toolkit gets the program name only: it interprets no option of ours.
    int qt_argc = 1;
    char name[] = "tarsel2";
    char* qt_argv[] = {name, nullptr};
    std::optional<deskkit::DisplayStartGuard> display_guard(std::in_place, "TL2_RUN_S");
    QApplication app(qt_argc, qt_argv);
    display_guard.reset();
    QApplication::setStyle("Fusion");
    app.setStyleSheet(deskkit::TOOLTIP_CSS);

    tarsel2_panels::register_suite();
    tarsel2::DeskConfig config;
    config.settings = settings;
    config.db_path = tarsel2_db::DB_PATH();
    auto win = std::make_unique<tarsel2::FlowDesk>(std::move(config));
    win->setAttribute(Qt::WA_AlwaysShowToolTips, true);

    if (settings.SMOKE_S) {
        win->show();
        const tarsel2::SmokeProbe probe = tarsel2::window_probe(*win, settings, run_start);
        const int verdict = tarsel2::_smoke(app, probe, *settings.SMOKE_S, std::cout);
        win->worker->stop();
        win->worker->wait(2000);
        return deskkit::finish_desk(std::move(win), verdict, worker_running);
    }

    win->show();
    // SIGTERM or SIGINT ends the desk as its close button does: the final checkpoint is written.
    deskkit::close_on_terminate(*win);
    win->worker->core()._ev("FLOW DESK up");
    run_wiring(*win, run_s);
    app.exec();
    return deskkit::finish_desk(std::move(win), 0, worker_running);
}

}  // namespace

int main(int argc, char** argv) { deskkit::end_process(tarsel_instruments::run_guarded(run, argc, argv)); }

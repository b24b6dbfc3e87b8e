/*
 * Handles a start without a usable display in two stages. missing_display looks only at
 * environment variables and returns the line to show. DisplayStartGuard covers what that cannot
 * tell, a named display that fails to open, by routing Qt's messages through start_handler while
 * it lives. The handler is a plain function, so the guard passes it its settings through the
 * file's globals.
 */
#include "deskkit/display.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "common/errors.h"

namespace deskkit {

namespace {

std::string how_to(const char* run_var) {
    return std::string("start it on a desktop (DISPLAY), or timed without one: QT_QPA_PLATFORM=offscreen ") +
           run_var + "=<seconds>";
}

bool set_nonempty(const std::optional<std::string>& v) { return v && !v->empty(); }

const char* g_run_var = "GEX_RUN_S";
const char* g_program = nullptr;
QtMessageHandler g_previous = nullptr;

void start_handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (type == QtFatalMsg) {
        common::tell_stderr(g_program, "cannot start: no display the window can open on: " + how_to(g_run_var));
        // _Exit does not flush stdio buffers, so pending output would be lost without this.
        std::fflush(nullptr);
        // Nothing of the desk runs yet: no thread, no open ledger.
        std::_Exit(1);
    }
    // The platform's own lines about the display are the one line above, or nothing.
    if (ctx.category && std::strncmp(ctx.category, "qt.qpa", 6) == 0) return;
    if (g_previous) g_previous(type, ctx, msg);
}

}  // namespace

std::string missing_display(const common::Env& env, const char* run_var) {
#if defined(_WIN32) || defined(__APPLE__)
    (void)env;
    (void)run_var;
    return {};
#else
    const std::string platform = env.get_or("QT_QPA_PLATFORM", "");
    // A prefix test, so names such as "wayland-egl" count too.
    const bool x11 = platform.rfind("xcb", 0) == 0;
    const bool wayland = platform.rfind("wayland", 0) == 0;
    // Any other named platform (offscreen, minimal, vnc, eglfs) needs no display variable.
    if (!platform.empty() && !x11 && !wayland) return {};
    const bool has_x = set_nonempty(env.get("DISPLAY"));
    const bool has_wayland = set_nonempty(env.get("WAYLAND_DISPLAY"));
    // A named platform needs its own variable: "xcb" with only WAYLAND_DISPLAY set still gets the
    // message, while an unnamed platform accepts either.
    if ((x11 && has_x) || (wayland && has_wayland) || (platform.empty() && (has_x || has_wayland))) return {};
    return std::string("cannot start: no display (") + (wayland ? "WAYLAND_DISPLAY" : "DISPLAY") +
           " is not set): " + how_to(run_var);
#endif
}

DisplayStartGuard::DisplayStartGuard(const char* run_var, const char* program) {
    g_run_var = run_var;
    g_program = program;
    // Installed last, so the handler finds both settings in place from its first message.
    g_previous = qInstallMessageHandler(start_handler);
}

DisplayStartGuard::~DisplayStartGuard() { qInstallMessageHandler(g_previous); }

}  // namespace deskkit

/*
 * Runs the desk's event loop for a set time, then reads the desk through a probe of callbacks and
 * turns the answers into printed lines and one verdict. window_probe binds most callbacks to the
 * live window, so a value is read when check asks for it, not when the probe is built, and the
 * window must outlive the probe's use.
 */
#include "apps/tarsel2/smoke.h"

#include <QLabel>
#include <QTimer>

#include <climits>
#include <system_error>
#include <variant>

#include "desk2/window/flow_desk.h"

namespace tarsel2 {

int check(const SmokeProbe& p, std::ostream& out) {
    bool pass = true;
    const auto a = [&](const char* name, const std::function<bool()>& cond) {
        bool ok = false;
        try {
            ok = cond();
        } catch (...) {
            ok = false;
        }
        out << (ok ? "PASS " : "FAIL ") << name << std::endl;
        // The condition has already run by now, so an earlier failure does not skip a later check.
        pass = pass && ok;
    };
    a("window+panels built", [&] { return p.panels_built(); });
    a("worker fast loop ticked", [&] { return p.ticks() > 10; });
    a("heartbeat written", [&] { return p.heartbeat_written(); });
    a("strip rendered live", [&] { return p.strip_text().find("book") != std::string::npos; });
    a("mock kept out of ledger", [&] { return p.ledger_rows() == 0; });
    a("guide overlay built", [&] { return p.guide_built(); });
    a("ledger table exists", [&] { return p.ledger_table(); });
    return pass ? 0 : 1;
}

bool written_since(const std::filesystem::path& path, std::filesystem::file_time_type since) {
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(path, ec);
    if (ec) return false;
    // A file's stamp comes from the kernel's coarse clock, which can lag the clock `since` was read
    // from across a second's edge: a second's slack, still far from any earlier run's heartbeat.
    const auto floor = std::chrono::floor<std::chrono::seconds>(since) - std::chrono::seconds(1);
    // With since at 12:00:05.7 the floor is 12:00:04: a stamp of 12:00:04.2 counts, one of
    // 12:00:03.9 does not.
    return t >= floor;
}

SmokeProbe window_probe(FlowDesk& win, const Settings& settings, std::filesystem::file_time_type run_start) {
    SmokeProbe p;
    FlowDesk* w = &win;
    const auto widget = [w](const char* key) -> QWidget* {
        const auto it = w->t2.widgets.find(key);
        return it == w->t2.widgets.end() ? nullptr : it->second;
    };
    p.panels_built = [w] { return !w->t2.widgets.empty() && w->t2.widgets.count("strip") == 1; };
    p.ticks = [w] { return w->worker->ticks(); };
    p.heartbeat_written = [path = settings.STATUS_JSON, run_start] { return written_since(path, run_start); };
    p.strip_text = [widget] {
        auto* strip = qobject_cast<QLabel*>(widget("strip"));
        // A missing strip and a widget that is no QLabel both end here as null; check turns the
        // throw into a FAIL line.
        if (!strip) throw std::runtime_error("no strip");
        return strip->text().toStdString();
    };
    p.ledger_rows = [w] { return w->worker->ledger_rows(); };
    p.guide_built = [widget] { return widget("guide") != nullptr; };
    p.ledger_table = [w] {
        const auto rows = tarsel_sqlite::open_read_only(w->db->path())->query("SELECT COUNT(*) FROM flow_desk_log");
        // COUNT(*) gives one integer row even for an empty table, so a ledger without rows passes.
        return !rows.empty() && !rows.front().empty() && std::holds_alternative<std::int64_t>(rows.front().front());
    };
    return p;
}

int smoke_delay_ms(int seconds) {
    if (seconds < 0) return 0;
    if (seconds > INT_MAX / 1000) return 8000;
    return seconds * 1000;
}

int _smoke(QApplication& app, const SmokeProbe& probe, int seconds, std::ostream& out) {
    int verdict = 1;
    // Even a delay of 0 fires only once app.exec() runs, so quit() meets a running loop; called
    // before exec() it would have no effect.
    QTimer::singleShot(smoke_delay_ms(seconds), &app, [&] {
        try {
            verdict = check(probe, out);
        } catch (...) {
            // check guards the conditions itself; this catches what is thrown around them, such as
            // by a stream set to throw.
            verdict = 1;
        }
        app.quit();
    });
    app.exec();
    return verdict;
}

}  // namespace tarsel2

#pragma once
// Desk 2's window built by install on a plain main window, offscreen, without a worker: the
// panel state, the window's own record and a fake clock for the strip.
#include <QApplication>
#include <QMainWindow>

#include <memory>
#include <ostream>

#include "desk2_panels/suite.h"
#include "testing/fake_clock.h"

// A failed size check reads as a size.
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << " x " << s.height(); }
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.width() << " x " << r.height() << " at " << r.x() << ", " << r.y();
}

namespace tarsel2_panels_testing {

inline QApplication& app() {
    if (!QApplication::instance()) {
        // Offscreen unless a display platform is asked for (xcb under Xvfb: a floating dock's own frame).
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
        static int argc = 1;
        static char name[] = "tarsel2_panels_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return *static_cast<QApplication*>(QApplication::instance());
}

struct WindowRig {
    explicit WindowRig(const tarsel_instruments::Registry* market = nullptr, QSize size = {1500, 950}) {
        app();
        win = std::make_unique<QMainWindow>();
        t2.rec = &rec;
        t2.clock = &clock;
        t2.registry = market;
        tarsel2_panels::install(*win, t2);
        win->resize(size);
        win->show();
        settle();
    }
    ~WindowRig() {
        // The widgets go before the state they point back to.
        win.reset();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        if (t2.plots.glw) t2.plots.glw->replot_now();
    }

    testing_support::FakeClock clock{1'700'000'000.0};
    tarsel2::T2Record rec;
    tarsel2_panels::FlowPanelState t2;
    std::unique_ptr<QMainWindow> win;
};

}  // namespace tarsel2_panels_testing

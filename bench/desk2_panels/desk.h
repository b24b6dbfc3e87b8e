#pragma once
// Desk 2's window as install builds it, at its opening size, without a worker.
#include <QMainWindow>

#include "desk2_panels/suite.h"
#include "testing/fake_clock.h"

namespace desk2_bench {

struct Desk {
    Desk() {
        t2.rec = &rec;
        t2.clock = &clock;
        tarsel2_panels::install(win, t2);
        win.resize(1500, 950);
    }
    testing_support::FakeClock clock;
    tarsel2::T2Record rec;
    tarsel2_panels::FlowPanelState t2;
    QMainWindow win;
};

}  // namespace desk2_bench

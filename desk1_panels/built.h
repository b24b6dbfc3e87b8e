#pragma once
// What the installation's steps hand each other before the panel state is attached.
#include "desk1_panels/suite.h"

class QDockWidget;
class QVBoxLayout;
class QWidget;

namespace tarsel_panels {

struct Suite::Built {
    PanelState st;                  // assigned to the window's tl in one step
    QWidget* w = nullptr;           // the dealer-flow column
    QVBoxLayout* lay = nullptr;
    QDockWidget* dock = nullptr;    // DEALER FLOW
    Built() = default;
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;
    ~Built();  // a column that never reached its dock goes with the failed installation
};

}  // namespace tarsel_panels

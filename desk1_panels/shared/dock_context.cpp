#include "desk1_panels/shared/dock_context.h"

#include "desk1_panels/shared/panels.h"

namespace tarsel_panels {

void _log(const Frame& frame, const std::string& msg) {
    if (!frame.slots._ev) return;
    // A failing writer must not cost the alert its other outputs.
    try {
        frame.slots._ev(msg);
    } catch (...) {
    }
}

}  // namespace tarsel_panels

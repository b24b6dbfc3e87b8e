#pragma once
// Desk 2's panel state, the record that joins the docks: the handles of every widget and plot
// item the window build made, held in one small record per part of the window, the follow flag,
// the merged latest values and, after the first trust update, the trust statistics. Each dock's
// renderer is handed only its own part of it, as its dock's header names. Handles are
// non-owning: Qt's parent tree and the plot grid own what they point to.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "desk2/flow/records.h"
#include "desk2/window/flow_suite.h"
#include "desk2_panels/barrier/barrier.h"
#include "desk2_panels/follow/follow.h"
#include "desk2_panels/forecast/forecast.h"
#include "desk2_panels/frame/frame.h"
#include "desk2_panels/guide/guide.h"
#include "desk2_panels/lastn/lastn.h"
#include "desk2_panels/merged/desk_state.h"
#include "desk2_panels/micro/micro.h"
#include "desk2_panels/plots/plots.h"
#include "desk2_panels/trust/trust.h"
#include "registry/tarsel_instruments.h"

namespace tarsel2_panels {

struct FlowPanelState {
    QMainWindow* win = nullptr;
    // The window's own record (the follow flag and the widgets by name), kept in step.
    tarsel2::T2Record* rec = nullptr;
    bool follow = true;
    FrameHandles frame;
    PlotHandles plots;
    MicroRows micro;
    BarrierRows barrier;
    LastNRows lastn;
    TrustRows trust;
    ForecastRows forecast;
    GuideHandles guide;
    FlowDeskState state;
    std::optional<std::shared_ptr<const tarsel2::TrustStats>> trust_stats;
    // The strip's clock and the market the window shows (nullptr: the process's registry).
    const common::Clock* clock = &common::system_clock();
    const tarsel_instruments::Registry* registry = nullptr;
    const tarsel_instruments::Registry& market() const {
        return registry ? *registry : tarsel_instruments::registry();
    }
};

}  // namespace tarsel2_panels

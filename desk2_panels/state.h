#pragma once
// Desk 2's panel state: the handles of every widget and plot item the window build made, held
// in one small record per part of the window, the follow flag, the merged latest values and,
// after the first trust update, the trust statistics. Handles are non-owning: Qt's parent tree
// and the plot grid own what they point to.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "desk2/flow/records.h"
#include "desk2/window/flow_suite.h"
#include "desk2_panels/barrier/barrier.h"
#include "desk2_panels/forecast/forecast.h"
#include "desk2_panels/frame/frame.h"
#include "desk2_panels/guide/guide.h"
#include "desk2_panels/lastn/lastn.h"
#include "desk2_panels/micro/micro.h"
#include "desk2_panels/plots/plots.h"
#include "desk2_panels/trust/trust.h"
#include "registry/tarsel_instruments.h"

namespace tarsel2_panels {

// The merged latest values the header and the read show; an empty member is null. Entries are
// written by the strip update and the data renderers, never removed.
struct FlowDeskState {
    std::optional<bool> connected;
    std::optional<double> px;
    std::optional<double> book_age;
    std::optional<int> book_n;
    std::optional<double> vpin_pctl;
    std::optional<std::vector<input_audit::IntegrityChip>> integ;
    std::optional<double> tide_cum;
    std::optional<std::int64_t> tide_n;
    std::optional<double> ofi_z;
    std::optional<double> vrp2;
    std::optional<std::string> firming;
    std::optional<bool> svb_flip;
    std::optional<due_flows::EodCall> eod;
    std::optional<std::string> lv_src;
    std::optional<std::string> regime;
    std::optional<std::string> bar_line;
    // The ledger's trouble in words ("" when it writes) and the rows waiting for it.
    std::string ledger;
    std::size_t ledger_queued = 0;
    std::string ledger_reason;
    // The worker's stages that keep failing, by key.
    std::vector<std::string> failing;
    // The stage still running at twice its period, by key.
    std::vector<std::string> slow;
    // The meters' tone latches: the burst flag and the VPIN heat of the previous update.
    std::string _burst_prev;
    bool _vpin_hot = false;
};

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

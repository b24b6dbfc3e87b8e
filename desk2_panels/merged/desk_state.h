#pragma once
// The merged latest values of desk 2's header and read, written by the strip update and the data
// renderers and read by the read line; below the docks, so each renderer can be handed it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desk2/flow/records.h"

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

}  // namespace tarsel2_panels

#pragma once
// Desk 2's heartbeat and the trust ledger as desk 1 samples them once a second. Both files are
// read only; a missing or malformed file leaves its part out.
#include <filesystem>
#include <memory>
#include <optional>

#include "common/json.h"
#include "registry/data_files.h"

namespace gex_glowmap {

inline constexpr double T2_FRESH_S = 90.0;
inline constexpr double T2_STATS_PERIOD_S = 300.0;
inline constexpr const char* T2_STATUS_FILE = data_files::TARSEL2_STATUS_JSON;
inline constexpr const char* T2_STATS_FILE = data_files::FLOW_DESK_STATS_JSON;

// One sample, never changed once made. The documents are kept as parsed, unvalidated.
struct FlowDeskSignals {
    std::shared_ptr<const common::JsonDocument> stats;  // null: the empty mapping
    std::shared_ptr<const common::JsonDocument> sig;    // the heartbeat's signals; null: absent
};


// A new sample from the files in dir at wall-clock time now (against the files' times); stats_t
// is the monotonic time mono of the last reload attempt.
std::shared_ptr<const FlowDeskSignals> sample_t2(const std::filesystem::path& dir, double now, double mono,
                                                 const std::shared_ptr<const FlowDeskSignals>& prev,
                                                 std::optional<double>& stats_t);

}  // namespace gex_glowmap

#pragma once
// The scenario refresh's stage table and the files that the refresh and the magnet stage share
// in the data directory: the magnet's forward log and the stage-error file. Internal to the
// panel suite; tests and benchmarks run the refresh over a table of their own.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desk1_panels/shared/panels.h"

namespace tarsel_panels {

inline constexpr double SCEN_GATE_S = 5.0;          // unforced refreshes at most this often
inline constexpr double STAGE_ERR_EVERY_S = 300.0;  // one error entry per stage (or magnet) per this
inline constexpr double MAGNET_LOG_EVERY_S = 60.0;  // one forward-log row per this
inline constexpr std::uintmax_t MAGNET_ERR_MAX_BYTES = 2000000;  // above it the file moves to ".old"
inline constexpr const char* MAGNET_LOG_HEADER = "ts,px,magnet,conf,why,bias,conv,vrp,em_scalp,x_lean,regime,band";

// The values one refresh reads once and hands to every stage; missing window records are empty
// ones, and px is present and non-zero.
struct ScenarioRun {
    const DockContext& cx;
    const ScenarioRecords& tl;
    double now;
    const GammaLevels& L;
    const LiveAnalytics& lv;
    const SessionRefs& refs;
    double px;
};

struct ScenarioStage {
    std::string name;
    std::function<void(const ScenarioRun&)> run;
};

// The five stages in run order: "read", "scen_map", "blocks", "flow", "magnet".
std::vector<ScenarioStage> scenario_stages();
// One refresh over the given table (the gate, the records, the price test, each stage guarded).
void run_scenario(const DockContext& cx, const ScenarioRecords& tl, bool force, const std::vector<ScenarioStage>& stages);

namespace magnet_io {

// "<error kind>: <message>" of a caught error (no trailing line feed).
std::string error_text(const std::exception_ptr& e);
// Appends the text in one write, in text mode (the platform's line end), creating the file;
// false when it could not.
bool append_text(const std::filesystem::path& path, const std::string& text) noexcept;

// The stage-error entry of a failed stage, at most one per STAGE_ERR_EVERY_S per stage (the key
// moves before the write; a failed write, or no directory, drops the entry).
void record_stage_failure(ScenarioState& scenario, const std::optional<std::filesystem::path>& dir,
                          const std::string& stage, double now, const std::string& report) noexcept;
// The magnet stage's own entry, at most one per STAGE_ERR_EVERY_S; an oversized file is moved
// to "magnet_err.txt.old" first.
void magnet_error_step(MagnetState& magnet, const std::filesystem::path& dir, double now,
                       const std::string& report) noexcept;
// One forward-log row when MAGNET_LOG_EVERY_S has passed since the last attempt; lv may be null.
void forward_log_step(MagnetState& magnet, const std::filesystem::path& dir, double now, double px,
                      const MagnetResult& pick, double band, const LiveAnalytics* lv) noexcept;
// The row's twelve fields joined by commas, without its line end.
std::string forward_log_row(double now, double px, const MagnetResult& pick, double band, const LiveAnalytics* lv);

}  // namespace magnet_io

}  // namespace tarsel_panels

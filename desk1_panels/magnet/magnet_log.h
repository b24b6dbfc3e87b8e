#pragma once
// The files that the magnet stage and the scenario refresh share in the data directory: the
// magnet's forward log and the stage-error file.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "desk1_panels/magnet/magnet.h"

namespace tarsel_panels {

inline constexpr double STAGE_ERR_EVERY_S = 300.0;  // one error entry per stage (or magnet) per this
inline constexpr double MAGNET_LOG_EVERY_S = 60.0;  // one forward-log row per this
inline constexpr std::uintmax_t MAGNET_ERR_MAX_BYTES = 2000000;  // above it the file moves to ".old"
inline constexpr const char* MAGNET_LOG_HEADER = "ts,px,magnet,conf,why,bias,conv,vrp,em_scalp,x_lean,regime,band";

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

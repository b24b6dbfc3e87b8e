#pragma once
// What the scenario dock's rows share: where their files are and how they read JSON values
// that other programs write.
#include <cmath>
#include <filesystem>
#include <string>

#include "common/json.h"
#include "desk1_panels/shared/panels.h"
#include "registry/data_files.h"

namespace tarsel_panels {

// The data directory of the suite installed into the window, else the window's own.
inline std::filesystem::path dock_dir(const DockContext& cx) {
    if (const Frame* frame = cx.suite_frame()) return frame->DIR;
    return cx.seams.data_dir;
}

inline std::filesystem::path stats_json(const DockContext& cx) {
    if (const Frame* frame = cx.suite_frame()) return frame->STATS_JSON;
    return cx.seams.data_dir / data_files::LEVEL_STATS_JSON;
}

// null, false, 0, "", [] and {}: a value that stands for nothing.
inline bool json_falsy(const common::JsonValue& v) { return !common::json_truthy(v); }

// A count written as a whole number, a fraction dropped toward zero; throws on anything else.
inline std::string json_count_text(const common::JsonValue& v, const char* what) {
    if (v.IsInt64()) return std::to_string(v.GetInt64());
    if (v.IsUint64()) return std::to_string(v.GetUint64());
    if (v.IsNumber()) {
        const double d = std::trunc(v.GetDouble());
        if (std::isfinite(d) && std::abs(d) < 9.0e18) return std::to_string(static_cast<long long>(d));
    }
    throw common::JsonError(std::string(what) + " is not a count");
}

}  // namespace tarsel_panels

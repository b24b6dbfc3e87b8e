#pragma once
// Look-ups into the trust ledger's statistics, and the one rule for when a cell's grade counts:
// a skill is there, at least 30 episodes were scored and the cell is past COLLECTING.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desk2/flow/records.h"

namespace tarsel2_panels {

struct TrustCell {
    std::optional<double> skill_pp;
    std::int64_t n = 0;
    std::vector<std::string> flags;
    bool flagged(std::string_view f) const;
};

// The cell of that name; an empty cell when the statistics have none (or it is null) or the cell
// is unusable (a cell, skill, count or flag list of the wrong type, a skill or count not finite).
TrustCell trust_cell(const tarsel2::TrustStats& stats, std::string_view name);

// Throws common::JsonError naming the key when a cell is unusable: not an object, a count, skill
// or percentage that is not a finite number, flags that are not a list of texts.
void check_cell(const common::JsonValue& cell);

inline constexpr std::int64_t GRADE_MIN_N = 30;

// Whether the cell's skill is a grade to act on.
bool graded(const TrustCell& c);

}  // namespace tarsel2_panels

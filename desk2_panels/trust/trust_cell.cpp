#include "desk2_panels/trust/trust_cell.h"

#include <algorithm>
#include <cmath>

namespace tarsel2_panels {

bool TrustCell::flagged(std::string_view f) const { return std::find(flags.begin(), flags.end(), f) != flags.end(); }

TrustCell trust_cell(const tarsel2::TrustStats& stats, std::string_view name) {
    TrustCell c;
    const common::JsonValue* v = stats.doc.IsObject() ? common::member(stats.doc, name) : nullptr;
    if (!v || v->IsNull()) return c;
    if (!v->IsObject()) throw common::JsonError("trust cell " + std::string(name) + " is not an object");
    c.skill_pp = common::opt_number(*v, "skill_pp");
    if (const auto n = common::opt_number(*v, "n")) c.n = static_cast<std::int64_t>(std::floor(*n));
    if (const common::JsonValue* f = common::member(*v, "flags"); f && !f->IsNull()) {
        if (!f->IsArray()) throw common::JsonError("trust cell flags is not a list");
        for (const auto& x : f->GetArray())
            if (x.IsString()) c.flags.emplace_back(x.GetString(), x.GetStringLength());
    }
    return c;
}

bool graded(const TrustCell& c) { return c.skill_pp.has_value() && c.n >= GRADE_MIN_N && !c.flagged("COLLECTING"); }

}  // namespace tarsel2_panels

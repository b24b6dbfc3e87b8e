/*
 * Turns one named entry of the statistics' JSON into a TrustCell. trust_cell finds the member,
 * read_cell has check_cell validate it before converting anything, and a JsonError thrown on the
 * way ends as an empty cell. graded then turns that empty cell down, since it carries no skill.
 */
#include "desk2_panels/trust/trust_cell.h"

#include <algorithm>
#include <cmath>

#include "common/format.h"

namespace tarsel2_panels {

bool TrustCell::flagged(std::string_view f) const { return std::find(flags.begin(), flags.end(), f) != flags.end(); }

namespace {

// The view points into the JSON value's own storage, so it must not outlive the document.
std::string_view text_of(const common::JsonValue& v) { return {v.GetString(), v.GetStringLength()}; }

[[noreturn]] void unusable(std::string_view key, const char* why) {
    throw common::JsonError("key '" + std::string(key) + "': " + why);
}

// A percentage: a number, or number text as the file may give it, must be finite.
void check_pct(const common::JsonValue& cell, const char* key) {
    const common::JsonValue* v = common::member(cell, key);
    std::optional<double> x;
    if (v && v->IsNumber()) x = v->GetDouble();
    if (v && v->IsString()) {
        std::string_view t = common::trim(text_of(*v));
        if (t.starts_with('+')) t.remove_prefix(1);  // as the row's number reading takes it
        x = common::read_decimal(t);
    }
    // A missing, null or otherwise typed value leaves x empty and passes; only a value that was
    // read and is not finite throws.
    if (x && !std::isfinite(*x)) unusable(key, "not finite");
}

}  // namespace

void check_cell(const common::JsonValue& cell) {
    if (!cell.IsObject()) throw common::JsonError("not an object");
    if (const common::JsonValue* n = common::member(cell, "n"); n && !n->IsNull()) {
        if (!n->IsNumber()) unusable("n", "expected a number");
        if (!std::isfinite(n->GetDouble())) unusable("n", "not finite");
        // Beyond any count the scorer makes, and beyond what converts to a whole number.
        if (!(std::fabs(n->GetDouble()) < 1e15)) unusable("n", "out of range");
    }
    const std::optional<double> skill = common::opt_number(cell, "skill_pp");
    if (skill && !std::isfinite(*skill)) unusable("skill_pp", "not finite");
    check_pct(cell, "hit_pct");
    check_pct(cell, "ctrl_pct");
    if (const common::JsonValue* f = common::member(cell, "flags"); f && !f->IsNull()) {
        if (!f->IsArray()) unusable("flags", "expected a list of texts");
        for (const auto& x : f->GetArray())
            if (!x.IsString()) unusable("flags", "expected a list of texts");
    }
}

namespace {

TrustCell read_cell(const common::JsonValue& v) {
    // Has to come first: the cast of n and the GetArray and GetString calls below rely on the
    // types and ranges checked here.
    check_cell(v);
    TrustCell c;
    c.skill_pp = common::opt_number(v, "skill_pp");
    // Rounds down, so 29.9 becomes 29 and stays under GRADE_MIN_N; the 1e15 bound in check_cell
    // keeps the cast within int64.
    if (const auto n = common::opt_number(v, "n")) c.n = static_cast<std::int64_t>(std::floor(*n));
    if (const common::JsonValue* f = common::member(v, "flags"); f && !f->IsNull())
        for (const auto& x : f->GetArray()) c.flags.emplace_back(text_of(x));
    return c;
}

}  // namespace

TrustCell trust_cell(const tarsel2::TrustStats& stats, std::string_view name) {
    const common::JsonValue* v = stats.doc.IsObject() ? common::member(stats.doc, name) : nullptr;
    if (!v || v->IsNull()) return {};
    try {
        return read_cell(*v);
    } catch (const common::JsonError&) {
        return {};  // unusable: as if the scorer had not graded it
    }
}

// An n of 30 passes and 29 does not; a COLLECTING flag holds the grade back however large n is.
bool graded(const TrustCell& c) { return c.skill_pp.has_value() && c.n >= GRADE_MIN_N && !c.flagged("COLLECTING"); }

}  // namespace tarsel2_panels

/*
 * Turns a list of cells into JSON text and parses it back into the record the trust renderer
 * takes. Tests that need wrong types or stray members skip the cell list and hand their own JSON
 * to the text overload of trust_stats.
 */
#pragma once
// The trust ledger as the outside scorer writes it, for tests: cells in the order given, each
// member written only when set, and the document parsed as the worker parses the file.
#include <optional>
#include <string>
#include <vector>

#include "common/json.h"
#include "desk2/flow/records.h"

namespace tarsel2_panels_testing {

// Tests fill this by position, so the field order matters: {"ofi", 30, -0.1, {}, {}, {}} sets n
// and skill_pp and leaves both percentages out.
struct FixtureCell {
    std::string key;
    std::optional<double> n;
    std::optional<double> skill_pp;
    std::optional<double> hit_pct;
    std::optional<double> ctrl_pct;
    std::vector<std::string> flags;
};

inline std::string trust_json(const std::vector<FixtureCell>& cells, std::optional<std::string> generated = {}) {
    common::JsonDocument doc;
    doc.SetObject();
    // Every value built below takes its memory from this one allocator, which lets cells be moved
    // into doc.
    auto& a = doc.GetAllocator();
    if (generated) common::set_member(doc, "generated", common::json_string(*generated, a), a);
    for (const FixtureCell& c : cells) {
        common::JsonValue v(rapidjson::kObjectType);
        const auto num = [&](const char* k, const std::optional<double>& x) {
            // Tests whether a value is present, not its size, so a skill of 0.0 is still written.
            if (x) common::set_member(v, k, common::JsonValue(*x), a);
        };
        num("n", c.n);
        num("skill_pp", c.skill_pp);
        num("hit_pct", c.hit_pct);
        num("ctrl_pct", c.ctrl_pct);
        if (!c.flags.empty()) {
            common::JsonValue f(rapidjson::kArrayType);
            for (const std::string& s : c.flags) f.PushBack(common::json_string(s, a), a);
            common::set_member(v, "flags", std::move(f), a);
        }
        common::set_member(doc, c.key, std::move(v), a);
    }
    return common::to_json(doc);
}

inline tarsel2::TrustStats trust_stats(const std::string& json) {
    tarsel2::TrustStats s;
    s.doc = common::parse_json(json);
    return s;
}

inline tarsel2::TrustStats trust_stats(const std::vector<FixtureCell>& cells, std::optional<std::string> generated = {}) {
    return trust_stats(trust_json(cells, std::move(generated)));
}

}  // namespace tarsel2_panels_testing

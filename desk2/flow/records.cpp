/*
 * Turns the flow worker's records into RapidJSON values for the strip and the engine checkpoint,
 * with an absent number written as null. Both trees are built in the allocator the caller passes,
 * so a result must not outlive it. Keys appear in the order of the AddMember calls.
 */
#include "desk2/flow/records.h"

namespace tarsel2 {

common::JsonValue json_num(const std::optional<double>& v) {
    common::JsonValue out;
    // A default-constructed JsonValue is already null, so an absent v needs no branch.
    if (v) out.SetDouble(*v);
    return out;
}

// Writes eight keys; the ledger fields, failing and slow stay out of the JSON.
common::JsonValue to_json(const StripPayload& s, common::JsonAllocator& a) {
    common::JsonValue o(rapidjson::kObjectType);
    o.AddMember("connected", common::JsonValue(s.connected), a);
    o.AddMember("px", json_num(s.px), a);
    o.AddMember("book_age", json_num(s.book_age), a);
    o.AddMember("book_n", common::JsonValue(s.book_n), a);
    o.AddMember("vpin_pctl", json_num(s.vpin_pctl), a);
    common::JsonValue chips(rapidjson::kArrayType);
    for (const auto& c : s.integ) {
        common::JsonValue chip(rapidjson::kObjectType);
        chip.AddMember("key", common::json_string(c.key, a), a);
        chip.AddMember("level", common::json_string(c.level, a), a);
        chip.AddMember("text", common::json_string(c.text, a), a);
        chip.AddMember("tip", common::json_string(c.tip, a), a);
        chips.PushBack(chip, a);
    }
    // AddMember moves chips and leaves it null, so the array has to be complete by now.
    o.AddMember("integ", chips, a);
    o.AddMember("tide_cum", common::JsonValue(s.tide_cum), a);
    o.AddMember("tide_n", common::JsonValue(static_cast<std::int64_t>(s.tide_n)), a);
    return o;
}

common::JsonValue EngineCheckpoint::to_json(common::JsonAllocator& a) const {
    common::JsonValue o(rapidjson::kObjectType);
    o.AddMember("t", common::JsonValue(t), a);
    o.AddMember("ofi", ofi.to_json(a), a);
    o.AddMember("hawkes", hawkes.to_json(a), a);
    o.AddMember("resil", resil.to_json(a), a);
    common::JsonValue px(rapidjson::kArrayType);
    // Writes px_hist as it stands; the PX_KEEP limit has to hold before this call.
    for (const auto& s : px_hist) {
        common::JsonValue pair(rapidjson::kArrayType);
        pair.PushBack(s.t, a);
        pair.PushBack(s.px, a);
        px.PushBack(pair, a);
    }
    o.AddMember("px_hist", px, a);
    return o;
}

std::optional<std::string> counted_regime(const std::optional<std::string>& regime) {
    if (!regime || regime->empty()) return std::nullopt;
    return regime;
}

}  // namespace tarsel2

// Reading members by type and building values.
#include "common/json.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace common {

namespace {

// Both the missing-key and the wrong-type errors of the readers below end here, so the message
// names the key, as in "key 'port': missing". Being [[noreturn]], it lets as_int end on a call to
// it without a return value.
[[noreturn]] void fail(std::string_view key, std::string_view what) {
    throw JsonError("key '" + std::string(key) + "': " + std::string(what));
}

// Fails only when the key is absent, or when obj is not an object, since member gives nullptr for
// both. A null value passes and is then refused by the caller's own type test.
const JsonValue& require(const JsonValue& obj, std::string_view key) {
    const JsonValue* v = member(obj, key);
    if (v == nullptr) fail(key, "missing");
    return *v;
}

// Folds an absent key and an explicit null into nullptr, so the opt_ readers answer nullopt for
// both. A value of the wrong type is still handed back, and those readers throw on it.
const JsonValue* optional_member(const JsonValue& obj, std::string_view key) {
    const JsonValue* v = member(obj, key);
    if (v == nullptr || v->IsNull()) return nullptr;
    return v;
}

// Integers that fit in 64 signed bits are taken as they are. A larger unsigned one is neither
// Int64 nor double in RapidJSON, so it falls through to the error.
std::int64_t as_int(const JsonValue& v, std::string_view key) {
    if (v.IsInt64()) return v.GetInt64();
    if (v.IsDouble()) {
        const double d = v.GetDouble();
        // A whole double counts as an integer: 3.0 gives 3, while 3.5 is refused. The bound lies
        // just under 2^63 (about 9.223e18), because casting a double outside the target's range is
        // undefined.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    }
    fail(key, "expected an integer");
}

}  // namespace

// The pointer refers into obj itself, so it holds only while obj's members are neither moved nor
// freed. Nullptr also stands for an obj that is not an object.
const JsonValue* member(const JsonValue& obj, std::string_view key) {
    if (!obj.IsObject()) return nullptr;
    // A key given twice reads as its last value, the way common JSON readers settle it.
    const JsonValue* found = nullptr;
    // There is no early exit on a match, since a later duplicate has to win: {"a":1,"a":2} gives
    // 2.
    for (const auto& m : obj.GetObject())
        if (std::string_view(m.name.GetString(), m.name.GetStringLength()) == key) found = &m.value;
    return found;
}

// Accepts integers as well as doubles; an integer beyond 2^53 may be rounded by the conversion.
double get_number(const JsonValue& obj, std::string_view key) {
    const JsonValue& v = require(obj, key);
    if (!v.IsNumber()) fail(key, "expected a number");
    return v.GetDouble();
}

std::optional<double> opt_number(const JsonValue& obj, std::string_view key) {
    const JsonValue* v = optional_member(obj, key);
    if (v == nullptr) return std::nullopt;
    if (!v->IsNumber()) fail(key, "expected a number");
    return v->GetDouble();
}

std::int64_t get_int(const JsonValue& obj, std::string_view key) { return as_int(require(obj, key), key); }

std::optional<std::int64_t> opt_int(const JsonValue& obj, std::string_view key) {
    const JsonValue* v = optional_member(obj, key);
    if (v == nullptr) return std::nullopt;
    return as_int(*v, key);
}

// Built from pointer and length, so a NUL character inside the text does not cut it short.
std::string get_string(const JsonValue& obj, std::string_view key) {
    const JsonValue& v = require(obj, key);
    if (!v.IsString()) fail(key, "expected a string");
    return std::string(v.GetString(), v.GetStringLength());
}

std::optional<std::string> opt_string(const JsonValue& obj, std::string_view key) {
    const JsonValue* v = optional_member(obj, key);
    if (v == nullptr) return std::nullopt;
    if (!v->IsString()) fail(key, "expected a string");
    return std::string(v->GetString(), v->GetStringLength());
}

bool get_bool(const JsonValue& obj, std::string_view key) {
    const JsonValue& v = require(obj, key);
    if (!v.IsBool()) fail(key, "expected true or false");
    return v.GetBool();
}

std::optional<bool> opt_bool(const JsonValue& obj, std::string_view key) {
    const JsonValue* v = optional_member(obj, key);
    if (v == nullptr) return std::nullopt;
    if (!v->IsBool()) fail(key, "expected true or false");
    return v->GetBool();
}

// Returns a reference into obj, not a copy, so obj must outlive its use. get_array works the same
// way.
const JsonValue& get_object(const JsonValue& obj, std::string_view key) {
    const JsonValue& v = require(obj, key);
    if (!v.IsObject()) fail(key, "expected an object");
    return v;
}

const JsonValue& get_array(const JsonValue& obj, std::string_view key) {
    const JsonValue& v = require(obj, key);
    if (!v.IsArray()) fail(key, "expected an array");
    return v;
}

// The characters are copied into a's memory: s may go away afterwards, but the allocator must
// outlive the value.
JsonValue json_string(std::string_view s, JsonAllocator& a) {
    return JsonValue(s.data(), static_cast<rapidjson::SizeType>(s.size()), a);
}

// Whatever obj held is dropped if it was not an object. The value is moved in, not copied, so
// memory it owns must come from a or from an allocator that lives as long.
void set_member(JsonValue& obj, std::string_view key, JsonValue value, JsonAllocator& a) {
    if (!obj.IsObject()) obj.SetObject();
    JsonValue* last = nullptr;
    // By index: clang reads RapidJSON's iterator comparison as ambiguous under C++20's reversed
    // operators, and a range-for compares iterators.
    const auto first = obj.MemberBegin();
    // Picks the last of any duplicates, the same one member reads, so a read after this call sees
    // the new value.
    for (rapidjson::SizeType i = 0; i < obj.MemberCount(); ++i) {
        auto& m = first[static_cast<std::ptrdiff_t>(i)];
        if (std::string_view(m.name.GetString(), m.name.GetStringLength()) == key) last = &m.value;
    }
    // Overwriting in place keeps the member's name and position; only a new key goes to the end.
    if (last != nullptr) {
        *last = std::move(value);
        return;
    }
    obj.AddMember(json_string(key, a), std::move(value), a);
}

// Uses its own work list in place of recursion, so nesting depth costs heap and not call stack.
// For {"a":[1,2]} the first pair makes the slot "a", the next makes two null slots, and the last
// two fill them.
void copy_json(JsonValue& dst, const JsonValue& src, JsonAllocator& a) {
    // Each container's slots are all made before any is filled, so the pointers held stay valid.
    std::vector<std::pair<const JsonValue*, JsonValue*>> todo{{&src, &dst}};
    while (!todo.empty()) {
        // The pair is copied out before pop_back, which destroys the entry. Taking the newest
        // first does no harm, as each pair names its own target slot.
        const auto [from, to] = todo.back();
        todo.pop_back();
        if (from->IsArray()) {
            to->SetArray();
            to->Reserve(from->Size(), a);
            for (rapidjson::SizeType i = 0; i < from->Size(); ++i) to->PushBack(JsonValue(), a);
            for (rapidjson::SizeType i = 0; i < from->Size(); ++i) todo.emplace_back(&(*from)[i], &(*to)[i]);
        } else if (from->IsObject()) {
            to->SetObject();
            for (const auto& m : from->GetObject())
                to->AddMember(JsonValue(m.name.GetString(), m.name.GetStringLength(), a), JsonValue(), a);
            // Taken only after the last AddMember, which may move the member storage. Members were
            // added in source order with duplicates kept, so index i means the same member on both
            // sides.
            const auto first_from = from->MemberBegin();
            const auto first_to = to->MemberBegin();
            for (rapidjson::SizeType i = 0; i < from->MemberCount(); ++i) {
                const auto k = static_cast<std::ptrdiff_t>(i);
                todo.emplace_back(&first_from[k].value, &first_to[k].value);
            }
        } else if (from->IsString()) {
            to->SetString(from->GetString(), from->GetStringLength(), a);
        } else {
            to->CopyFrom(*from, a);  // a scalar: no recursion
        }
    }
}

// Emptiness and zero are false, everything else is true: "" and [] are false, but "0" and [0] are
// true. NaN is true as well, since it compares unequal to 0.0.
bool json_truthy(const JsonValue& v) {
    if (v.IsNull()) return false;
    if (v.IsBool()) return v.GetBool();
    if (v.IsNumber()) return v.GetDouble() != 0.0;
    if (v.IsString()) return v.GetStringLength() > 0;
    if (v.IsArray()) return !v.Empty();
    if (v.IsObject()) return v.MemberCount() > 0;
    return true;
}

}  // namespace common

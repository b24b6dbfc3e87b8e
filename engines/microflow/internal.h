#pragma once
// Conversions and JSON pieces the engines share.
#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/json.h"

namespace microflow::detail {

// A value outside input that is not finite cannot stand in a sum, a mean or a map key.
inline double finite(double v, const char* what) {
    if (!std::isfinite(v)) throw std::invalid_argument(std::string("not a finite number: ") + what);
    return v;
}

// `now`, or the clock when it is absent or 0.
inline double now_or(std::optional<double> now, const common::Clock& clock) {
    if (!now || *now == 0.0) return clock.now();
    return finite(*now, "now");
}

// Present and not null, else nullptr.
inline const common::JsonValue* field(const common::JsonValue& obj, std::string_view key) {
    const common::JsonValue* v = common::member(obj, key);
    return (v == nullptr || v->IsNull()) ? nullptr : v;
}

// A finite number, else JsonError naming the key.
double json_finite(const common::JsonValue& v, std::string_view key);
// A finite number or numeric text (blanks around it allowed); nullopt for anything else.
std::optional<double> number_or_text(const common::JsonValue& v);
// The stamp `t` of a saved record: missing, null or 0 give 0.0; a non-number throws.
double json_stamp(const common::JsonValue& d);
// True when d is none, null or an empty object; JsonError when it is neither that nor an object.
bool json_none(const common::JsonValue* d);

inline common::JsonValue num(double v) { return common::JsonValue(v); }
inline common::JsonValue opt_num(const std::optional<double>& v) {
    return v ? common::JsonValue(*v) : common::JsonValue(rapidjson::kNullType);
}
inline void add(common::JsonValue& obj, const char* key, common::JsonValue v,
                common::JsonAllocator& a) {
    obj.AddMember(common::JsonValue(key, a), v, a);
}

}  // namespace microflow::detail

#pragma once
// Conversions and JSON pieces the engines share.
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <vector>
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

// The flow rows by open time, a later row replacing an earlier one with the same time. Sorted
// once (the rows come oldest first), so a join costs a binary search per bar.
class FlowIndex {
public:
    explicit FlowIndex(const std::vector<std::pair<double, double>>& fs) : rows_(fs) {
        auto by_t = [](const auto& x, const auto& y) { return x.first < y.first; };
        if (!std::is_sorted(rows_.begin(), rows_.end(), by_t))
            std::stable_sort(rows_.begin(), rows_.end(), by_t);
        std::size_t out = 0;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (out > 0 && rows_[out - 1].first == rows_[i].first) rows_[out - 1] = rows_[i];
            else rows_[out++] = rows_[i];
        }
        rows_.resize(out);
    }
    const double* find(double t) const {
        auto it = std::lower_bound(rows_.begin(), rows_.end(), t,
                                   [](const auto& r, double v) { return r.first < v; });
        return (it != rows_.end() && it->first == t) ? &it->second : nullptr;
    }

private:
    std::vector<std::pair<double, double>> rows_;
};

inline common::JsonValue num(double v) { return common::JsonValue(v); }
inline common::JsonValue opt_num(const std::optional<double>& v) {
    return v ? common::JsonValue(*v) : common::JsonValue(rapidjson::kNullType);
}
inline void add(common::JsonValue& obj, const char* key, common::JsonValue v,
                common::JsonAllocator& a) {
    obj.AddMember(common::JsonValue(key, a), v, a);
}

// One (key, member) entry of a record's JSON form; a table of them writes its keys in order.
template <class S>
struct Field {
    const char* key;
    std::function<common::JsonValue(const S&, common::JsonAllocator&)> value;
};
template <class S>
Field<S> field(const char* key, std::optional<double> S::*m) {
    return {key, [m](const S& s, common::JsonAllocator&) { return opt_num(s.*m); }};
}
template <class S>
Field<S> field(const char* key, double S::*m) {
    return {key, [m](const S& s, common::JsonAllocator&) { return num(s.*m); }};
}
template <class S>
Field<S> field(const char* key, int S::*m) {
    return {key, [m](const S& s, common::JsonAllocator&) { return common::JsonValue(s.*m); }};
}
template <class S>
Field<S> field(const char* key, std::string S::*m) {
    return {key, [m](const S& s, common::JsonAllocator& a) { return common::json_string(s.*m, a); }};
}
template <class S>
void add_fields(common::JsonValue& obj, const S& s, const std::vector<Field<S>>& table, common::JsonAllocator& a) {
    for (const auto& f : table) add(obj, f.key, f.value(s, a), a);
}

}  // namespace microflow::detail

#pragma once
// Small builders shared by the engine tests.
#include <string>
#include <vector>

#include "common/eastern.h"
#include "common/format.h"
#include "common/json.h"
#include "engines/microflow/microflow.h"

namespace microflow_test {

using microflow::BookSide;
using microflow::PrintTuple;
using microflow::TimedBar;

// A round, non-zero base time: 0 would mean "read the clock".
inline constexpr double T = 1'000'000.0;

inline double utc(int y, int m, int d, int hh = 0, int mm = 0, double ss = 0.0) {
    return static_cast<double>(common::days_from_civil({y, m, d})) * 86400.0 + hh * 3600.0 +
           mm * 60.0 + ss;
}

inline BookSide side(std::initializer_list<std::pair<double, double>> levels) {
    BookSide s;
    for (auto [p, q] : levels) s.push_back({p, q});
    return s;
}

// Writes a record and parses it back, as a file round trip does.
template <class R>
common::JsonDocument round_trip(const R& record) {
    common::JsonDocument doc;
    common::JsonValue v = record.to_json(doc.GetAllocator());
    return common::parse_json(common::to_json(v));
}

template <class R>
std::string json_text(const R& record) {
    common::JsonDocument doc;
    common::JsonValue v = record.to_json(doc.GetAllocator());
    return common::to_json(v);
}

inline std::vector<std::string> keys(const common::JsonValue& obj) {
    std::vector<std::string> out;
    for (const auto& m : obj.GetObject()) out.emplace_back(m.name.GetString());
    return out;
}

template <class R>
std::vector<std::string> keys_of(const R& record) {
    return keys(round_trip(record));
}

}  // namespace microflow_test

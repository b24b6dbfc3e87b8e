#pragma once
// Helpers shared by the simulator's sources.
#include <exception>
#include <optional>
#include <string>

#include "common/errors.h"
#include "common/format.h"
#include "sim/tarsel_sim.h"

namespace tarsel_sim {

using common::describe;

// A decimal in its shortest round-trip form ("12.0"); an absent value as the empty text.
inline std::string num_text(double v) { return common::shortest_repr(v); }
inline std::string opt_text(const std::optional<double>& v) { return v ? common::shortest_repr(*v) : std::string(); }
// A value as a file cell or a log piece: none empty, numbers in their shortest form.
std::string value_text(const Value& v);

}  // namespace tarsel_sim

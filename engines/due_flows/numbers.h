#pragma once
// Reading a decimal number from outside text, the one rule the assets file and the cache share.
#include <optional>
#include <string_view>

namespace due_flows::detail {

// One decimal number (sign, digits, optional fraction and exponent) with blanks around it;
// nullopt for anything else ("abc", "inf", "nan", "", "1e", "0x10").
std::optional<double> decimal_number(std::string_view text);

}  // namespace due_flows::detail

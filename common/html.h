#pragma once
#include <string>
#include <string_view>

namespace common {

// Escapes &, <, >, " and ' so an outside text can sit inside rich text or an attribute.
std::string html_escape(std::string_view text);

}  // namespace common

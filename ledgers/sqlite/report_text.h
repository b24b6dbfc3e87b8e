#pragma once
// Text helpers the two --summary reports share. Widths count code points.
#include <cstddef>
#include <string>
#include <string_view>

#include "ledgers/sqlite/tarsel_sqlite.h"

namespace tarsel_sqlite {

// Left-aligned in a field of width characters (a longer text is kept whole).
std::string ljust(std::string_view text, std::size_t width);
// Right-aligned in a field of width characters.
std::string rjust(std::string_view text, std::size_t width);
// Characters 12 to 19 of a stored stamp (its clock time HH:MM:SS); "" when absent or short.
std::string clock_part(const Value& stamp);

}  // namespace tarsel_sqlite

/*
 * Turns stored SQLite values into numbers and fixed-width report text. Padding counts code points,
 * not bytes, so a multi-byte character takes one column.
 */
#include <cmath>
#include <string>

#include "common/format.h"
#include "ledgers/sqlite/report_text.h"
#include "ledgers/sqlite/tarsel_sqlite.h"

namespace tarsel_sqlite {

// Text, null, NaN and both infinities give nullopt, so a caller that gets a number can do
// arithmetic with it.
std::optional<double> as_real(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* d = std::get_if<double>(&v)) {
        if (std::isfinite(*d)) return *d;
    }
    return std::nullopt;
}

std::string repr(const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return "None";
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return common::shortest_repr(*d);
    return std::get<std::string>(v);
}

// Text already at or over width comes back whole: columns shift rather than lose characters.
std::string ljust(std::string_view text, std::size_t width) {
    std::string out(text);
    const std::size_t n = common::code_point_count(text);
    if (n < width) out.append(width - n, ' ');
    return out;
}

std::string rjust(std::string_view text, std::size_t width) {
    const std::size_t n = common::code_point_count(text);
    std::string out;
    if (n < width) out.assign(width - n, ' ');
    out.append(text);
    return out;
}

std::string clock_part(const Value& stamp) {
    const auto* s = std::get_if<std::string>(&stamp);
    // In "2025-01-02T09:30:00" the date and T fill positions 0 to 10, so 11 starts "09:30:00". The
    // length test also keeps substr from throwing on short text.
    if (s == nullptr || s->size() <= 11) return "";
    return s->substr(11, 8);
}

}  // namespace tarsel_sqlite

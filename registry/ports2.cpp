/*
 * Splits a comma-separated port list into pieces, reading each as a signed whole number where it
 * can.
 */
#include "registry/ports2.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace tarsel_instruments {

namespace {

bool is_port_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::optional<std::int64_t> parse_port_piece(std::string_view s) {
    while (!s.empty() && is_port_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_port_blank(s.back())) s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // This runs after one sign is removed, so "+", "--5" and "- 5" all give no number.
    if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::int64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // On overflow from_chars leaves v at 0, which would pass for a real value. The largest value
    // can also be negated without overflowing.
    if (ec == std::errc::result_out_of_range) v = std::numeric_limits<std::int64_t>::max();
    (void)end;
    return negative ? -v : v;
}

}  // namespace

std::vector<PortPiece> port_pieces(std::string_view list) {
    std::vector<PortPiece> out;
    std::string_view rest(list);
    for (;;) {
        const auto comma = rest.find(',');
        const std::string_view piece = rest.substr(0, comma);
        // The text is stored untrimmed, and a piece of blanks counts as non-empty: "8780, ,x"
        // gives three pieces, the last two without a number.
        if (!piece.empty()) out.push_back({std::string(piece), parse_port_piece(piece)});
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return out;
}

std::string ports2_text(const common::Env& env) { return env.get("GEX_PORTS2").value_or(DEFAULT_PORTS2); }

}  // namespace tarsel_instruments

/*
 * Turns doubles into text and back to rounded doubles, and tidies short texts. format_spec parses
 * a spec into a FixedFormat for format_fixed, which prints with snprintf and passes the result
 * through group_thousands when commas are wanted; the shown_ variants then drop the sign of a zero
 * with unsigned_zero. The UTF-8 functions share sequence_length, so counting and cutting step
 * through a text in the same units.
 */
#include "common/format.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace common {

// Groups only the digit run after an optional sign; what follows, such as ".50", is copied
// unchanged.
std::string group_thousands(std::string_view s) {
    std::size_t start = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    std::size_t end = start;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    const std::size_t digits = end - start;
    if (digits <= 3) return std::string(s);
    std::string out(s.substr(0, start));
    for (std::size_t i = 0; i < digits; ++i) {
        // A comma goes in when the digits left, this one included, are a multiple of three:
        // "1234567" gets one at i = 1 (6 left) and at i = 4 (3 left), giving "1,234,567".
        if (i > 0 && (digits - i) % 3 == 0) out += ',';
        out += s[start + i];
    }
    out += s.substr(end);
    return out;
}

std::string format_fixed(double v, const FixedFormat& f) {
    if (std::isnan(v)) return f.plus ? "+nan" : "nan";
    if (std::isinf(v)) return v > 0 ? (f.plus ? "+inf" : "inf") : "-inf";
    // With 60 decimals the longest text is a sign, 309 integer digits, a point and 60 digits: 371
    // characters, which fits buf.
    const int dec = f.decimals < 0 ? 0 : (f.decimals > 60 ? 60 : f.decimals);
    // glibc and the MSVC runtime both round the exact binary value, ties to even.
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", dec, v);
    std::string s(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (f.grouping) s = group_thousands(s);
    // The test reads the printed text, not v: a small negative that rounds to "-0" keeps its minus
    // and gets no plus.
    if (f.plus && s[0] != '-') s.insert(s.begin(), '+');
    return s;
}

std::string format_spec(double v, std::string_view spec) {
    std::string_view s = spec;
    if (!s.empty() && s.front() == '%') s.remove_prefix(1);
    FixedFormat f;
    if (!s.empty() && s.front() == '+') { f.plus = true; s.remove_prefix(1); }
    if (!s.empty() && s.front() == ',') { f.grouping = true; s.remove_prefix(1); }
    // Marks are taken in the order '%', '+', ',', so ",+.2f" still starts with '+' here and is
    // refused. The length test demands at least one digit: ".f" fails.
    if (s.size() < 3 || s.front() != '.' || s.back() != 'f')
        throw std::invalid_argument("unsupported format spec: " + std::string(spec));
    const std::string_view digits = s.substr(1, s.size() - 2);
    int dec = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') throw std::invalid_argument("unsupported format spec: " + std::string(spec));
        dec = dec * 10 + (c - '0');
    }
    f.decimals = dec;
    return format_fixed(v, f);
}

std::string format_exp_signed(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "+inf" : "-inf";
    // fmt, not the C runtime: some runtimes print three exponent digits.
    return fmt::format("{:+.2e}", v);
}

std::string shortest_repr(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    std::string s = fmt::format("{}", v);
    // fmt prints 3.0 as "3", which needs the ".0"; a text with a point or an exponent already
    // reads as a double.
    if (s.find_first_of(".en") == std::string::npos) s += ".0";
    return s;
}

double round_to(double x, int n) {
    if (!std::isfinite(x)) return x;
    if (n >= 0) {
        if (n > 300) return x;
        char buf[512];
        // The text is cut at 511 characters only when the integer part has 210 digits or more;
        // doubles that large have no fraction, so just zeros are lost.
        std::snprintf(buf, sizeof buf, "%.*f", n, x);
        return std::strtod(buf, nullptr);
    }
    // Negative places: scale down, round half to even (the default FP mode), scale back.
    const double p = std::pow(10.0, -n);
    // With n = -2, p is 100: 250 becomes 2.5, rounds to 2 and returns 200, while 350 returns 400.
    return std::nearbyint(x / p) * p;
}

namespace {

// Length of the UTF-8 sequence starting at i: a lead byte and the continuation bytes it
// announces that are really there; a stray continuation byte stands alone.
std::size_t sequence_length(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t want = c >= 0xF0 && c < 0xF8 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC0 && c < 0xE0 ? 2 : 1;
    // Starting at 1 makes the callers' loops advance on malformed bytes too.
    std::size_t len = 1;
    while (len < want && i + len < s.size() && (static_cast<unsigned char>(s[i + len]) & 0xC0) == 0x80) ++len;
    return len;
}

}  // namespace

std::string_view trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::size_t code_point_count(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); i += sequence_length(utf8, i)) ++n;
    return n;
}

std::string truncate_code_points(std::string_view utf8, std::size_t n) {
    std::size_t i = 0;
    // Steps by whole sequences, so the cut never splits a character; an n past the end keeps the
    // whole text.
    for (std::size_t count = 0; i < utf8.size() && count < n; ++count) i += sequence_length(utf8, i);
    return std::string(utf8.substr(0, i));
}

std::string unsigned_zero(std::string text) {
    if (text.size() < 2 || (text.front() != '-' && text.front() != '+')) return text;
    bool digit = false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '1' && c <= '9') return text;
        if (c == '0') digit = true;
        else if (c != '.' && c != ',') return text;  // "inf", "nan", an exponent: not a plain zero
    }
    // "-0.00" becomes "0.00", while "-0.01" has already returned at its '1'. A sign followed by no
    // digit stays.
    if (digit) text.erase(0, 1);
    return text;
}

std::string shown_fixed(double v, const FixedFormat& f) { return unsigned_zero(format_fixed(v, f)); }

std::string shown_spec(double v, std::string_view spec) { return unsigned_zero(format_spec(v, spec)); }

}  // namespace common

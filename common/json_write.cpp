// Writing values in the suite's layout.
#include "common/json.h"

#include <fmt/format.h>

#include <cmath>
#include <cstddef>
#include <string>

#include "common/format.h"

namespace common {

namespace {

void put_utf8_escaped(std::string& out, std::string_view s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{:04x}", c);
                    else out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        // Decode one UTF-8 sequence; a malformed one becomes U+FFFD.
        unsigned cp = 0xFFFD;
        std::size_t len = 1;
        // The bounds test comes first, so a sequence cut off by the end of s is never read past
        // it.
        auto cont = [&](std::size_t k) {
            return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        };
        if ((c & 0xE0) == 0xC0 && cont(1)) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c & 0xF0) == 0xE0 && cont(1) && cont(2)) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            len = 3;
        } else if ((c & 0xF8) == 0xF0 && cont(1) && cont(2) && cont(3)) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
            len = 4;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (cp >> 10), 0xDC00 + (cp & 0x3FF));
        } else {
            out += fmt::format("\\u{:04x}", cp);
        }
        i += len;
    }
    out += '"';
}

// Integers are tried first to print every digit, since a double rounds beyond 2^53. The unsigned
// test then catches those above the signed range.
void put_number(std::string& out, const JsonValue& v) {
    if (v.IsInt64()) { out += fmt::format("{}", v.GetInt64()); return; }
    if (v.IsUint64()) { out += fmt::format("{}", v.GetUint64()); return; }
    const double d = v.GetDouble();
    // Standard JSON has no such values; these are the three spellings that ExactHandler in
    // json_parse.cpp recognises, so they can be read back.
    if (std::isnan(d)) out += "NaN";
    else if (std::isinf(d)) out += d > 0 ? "Infinity" : "-Infinity";
    else out += shortest_repr(d);
}

// Call it only with indent >= 0: a negative product would turn into a huge count. An indent of 0
// breaks lines without leading spaces.
void newline(std::string& out, int indent, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent * depth), ' ');
}

// A negative indent selects the one-line layout. [1, 2] is written that way with indent -1, while
// indent 2 puts each element on its own line behind two spaces. Each nesting level is one further
// call with depth + 1.
void put(std::string& out, const JsonValue& v, int indent, int depth) {
    switch (v.GetType()) {
        case rapidjson::kNullType: out += "null"; return;
        case rapidjson::kFalseType: out += "false"; return;
        case rapidjson::kTrueType: out += "true"; return;
        case rapidjson::kStringType:
            put_utf8_escaped(out, std::string_view(v.GetString(), v.GetStringLength()));
            return;
        case rapidjson::kNumberType: put_number(out, v); return;
        case rapidjson::kArrayType: {
            // Returning early keeps an empty array as [] in the indented layout too, with no line
            // break between the brackets.
            if (v.Empty()) { out += "[]"; return; }
            out += '[';
            bool first = true;
            for (const auto& e : v.GetArray()) {
                // The space after the comma is left out when a line break follows, so no line ends
                // in a blank.
                if (!first) out += indent < 0 ? ", " : ",";
                first = false;
                if (indent >= 0) newline(out, indent, depth + 1);
                put(out, e, indent, depth + 1);
            }
            if (indent >= 0) newline(out, indent, depth);
            out += ']';
            return;
        }
        case rapidjson::kObjectType: {
            if (v.MemberCount() == 0) { out += "{}"; return; }
            out += '{';
            bool first = true;
            // Members come out in stored order, duplicates included; nothing is sorted.
            for (const auto& m : v.GetObject()) {
                if (!first) out += indent < 0 ? ", " : ",";
                first = false;
                if (indent >= 0) newline(out, indent, depth + 1);
                put_utf8_escaped(out, std::string_view(m.name.GetString(), m.name.GetStringLength()));
                out += ": ";
                put(out, m.value, indent, depth + 1);
            }
            // Uses depth and not depth + 1, so the closing brace lines up with the line that
            // opened the object.
            if (indent >= 0) newline(out, indent, depth);
            out += '}';
            return;
        }
    }
}

}  // namespace

// No line break is added after the value; a caller writing lines has to add its own.
std::string to_json(const JsonValue& v, int indent) {
    std::string out;
    put(out, v, indent, 0);
    return out;
}

}  // namespace common

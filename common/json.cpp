/*
 * Parses JSON text into RapidJSON documents, reads members with type checks and writes values back
 * as pure ASCII. The typed getters look a key up through member, by way of require when it must be
 * there or optional_member when it may be absent or null, and report a mismatch through fail, so
 * the JsonError names the key. Writing starts in to_json, and put then walks the value
 * recursively, appending to one string. The file functions wrap these two directions, adding the
 * path to a parse error and passing finished text to atomic_write.
 */
#include "common/json.h"

#include <fmt/format.h>
#include <rapidjson/error/en.h>

#include <cmath>
#include <cstddef>
#include <fstream>
#include <sstream>

#include "common/atomic_file.h"
#include "common/format.h"

namespace common {

namespace {

// Never returns, which lets as_int end in a call to it and lets the getters use a value right
// after the check.
[[noreturn]] void fail(std::string_view key, std::string_view what) {
    throw JsonError("key '" + std::string(key) + "': " + std::string(what));
}

// An explicit null counts as present here, so get_number on it fails with "expected a number", not
// "missing".
const JsonValue& require(const JsonValue& obj, std::string_view key) {
    const JsonValue* v = member(obj, key);
    if (v == nullptr) fail(key, "missing");
    return *v;
}

const JsonValue* optional_member(const JsonValue& obj, std::string_view key) {
    const JsonValue* v = member(obj, key);
    if (v == nullptr || v->IsNull()) return nullptr;
    return v;
}

std::int64_t as_int(const JsonValue& v, std::string_view key) {
    if (v.IsInt64()) return v.GetInt64();
    if (v.IsDouble()) {
        const double d = v.GetDouble();
        // A double with a whole value is taken as an integer: 3.0 gives 3, 3.5 fails. The bound
        // lies just under 2^63 (about 9.22e18), so the cast cannot overflow.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    }
    // An unsigned value above the int64 range ends here too: RapidJSON holds it as neither an
    // int64 nor a double.
    fail(key, "expected an integer");
}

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
        // Checks that byte i + k exists before looking at it; the branches below index s only
        // after this has held for each byte they use.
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

void put_number(std::string& out, const JsonValue& v) {
    // Integers are tried before GetDouble so they print exactly; as doubles they would gain ".0"
    // and could lose digits above 2^53.
    if (v.IsInt64()) { out += fmt::format("{}", v.GetInt64()); return; }
    if (v.IsUint64()) { out += fmt::format("{}", v.GetUint64()); return; }
    const double d = v.GetDouble();
    // shortest_repr spells these in lower case, which parse_json does not accept; the spellings
    // here read back.
    if (std::isnan(d)) out += "NaN";
    else if (std::isinf(d)) out += d > 0 ? "Infinity" : "-Infinity";
    else out += shortest_repr(d);
}

// Call only with indent >= 0, as put does: a negative product would turn into a huge count in the
// cast.
void newline(std::string& out, int indent, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent * depth), ' ');
}

// depth is the level of v itself: its items are indented one level deeper and its closing bracket
// at depth. With indent 2, [1] at depth 0 becomes "[", a line with two blanks and "1", then "]" on
// its own line.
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
            // Returning early keeps an empty array on one line even when indenting.
            if (v.Empty()) { out += "[]"; return; }
            out += '[';
            bool first = true;
            for (const auto& e : v.GetArray()) {
                // When indenting, the line break follows the comma, so a blank here would be left
                // at the end of the line.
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
            for (const auto& m : v.GetObject()) {
                if (!first) out += indent < 0 ? ", " : ",";
                first = false;
                if (indent >= 0) newline(out, indent, depth + 1);
                put_utf8_escaped(out, std::string_view(m.name.GetString(), m.name.GetStringLength()));
                out += ": ";
                put(out, m.value, indent, depth + 1);
            }
            if (indent >= 0) newline(out, indent, depth);
            out += '}';
            return;
        }
    }
}

}  // namespace

// The length goes in with the pointer, so text needs no terminating NUL. The document keeps its
// own copies of strings, so text may go away afterwards.
JsonDocument parse_json(std::string_view text) {
    JsonDocument doc;
    // Iterative: a deeply nested outside document must not exhaust the stack.
    doc.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag>(
        text.data(), text.size());
    // RapidJSON records a syntax error in the document instead of throwing, so this test must come
    // before the document is used.
    if (doc.HasParseError()) {
        throw JsonError(fmt::format("invalid JSON at offset {}: {}", doc.GetErrorOffset(),
                                    rapidjson::GetParseError_En(doc.GetParseError())));
    }
    return doc;
}

const JsonValue* member(const JsonValue& obj, std::string_view key) {
    if (!obj.IsObject()) return nullptr;
    // A key given twice reads as its last value, the way common JSON readers settle it.
    const JsonValue* found = nullptr;
    // No early exit, since a later duplicate must win: {"a":1,"a":2} yields the 2. The pointer
    // leads into obj, and adding members to obj can invalidate it.
    for (const auto& m : obj.GetObject())
        if (std::string_view(m.name.GetString(), m.name.GetStringLength()) == key) found = &m.value;
    return found;
}

double get_number(const JsonValue& obj, std::string_view key) {
    const JsonValue& v = require(obj, key);
    if (!v.IsNumber()) fail(key, "expected a number");
    // Integers pass IsNumber too and are converted, so 5 reads as 5.0; beyond 2^53 the conversion
    // may round.
    return v.GetDouble();
}

std::optional<double> opt_number(const JsonValue& obj, std::string_view key) {
    const JsonValue* v = optional_member(obj, key);
    if (v == nullptr) return std::nullopt;
    if (!v->IsNumber()) fail(key, "expected a number");
    return v->GetDouble();
}

std::int64_t get_int(const JsonValue& obj, std::string_view key) { return as_int(require(obj, key), key); }

std::optional<std::int64_t> opt_int(const JsonValue& obj, std::string_view key) {
    const JsonValue* v = optional_member(obj, key);
    if (v == nullptr) return std::nullopt;
    return as_int(*v, key);
}

std::string get_string(const JsonValue& obj, std::string_view key) {
    const JsonValue& v = require(obj, key);
    if (!v.IsString()) fail(key, "expected a string");
    return std::string(v.GetString(), v.GetStringLength());
}

std::optional<std::string> opt_string(const JsonValue& obj, std::string_view key) {
    const JsonValue* v = optional_member(obj, key);
    if (v == nullptr) return std::nullopt;
    if (!v->IsString()) fail(key, "expected a string");
    return std::string(v->GetString(), v->GetStringLength());
}

bool get_bool(const JsonValue& obj, std::string_view key) {
    const JsonValue& v = require(obj, key);
    if (!v.IsBool()) fail(key, "expected true or false");
    return v.GetBool();
}

std::optional<bool> opt_bool(const JsonValue& obj, std::string_view key) {
    const JsonValue* v = optional_member(obj, key);
    if (v == nullptr) return std::nullopt;
    if (!v->IsBool()) fail(key, "expected true or false");
    return v->GetBool();
}

// Returns a reference into obj, not a copy, so it lasts only as long as the document and must not
// be kept across changes to it.
const JsonValue& get_object(const JsonValue& obj, std::string_view key) {
    const JsonValue& v = require(obj, key);
    if (!v.IsObject()) fail(key, "expected an object");
    return v;
}

const JsonValue& get_array(const JsonValue& obj, std::string_view key) {
    const JsonValue& v = require(obj, key);
    if (!v.IsArray()) fail(key, "expected an array");
    return v;
}

JsonValue json_string(std::string_view s, JsonAllocator& a) {
    return JsonValue(s.data(), static_cast<rapidjson::SizeType>(s.size()), a);
}

// The value is moved in, so any memory it owns must come from an allocator that lives as long as
// obj, normally the same a.
void set_member(JsonValue& obj, std::string_view key, JsonValue value, JsonAllocator& a) {
    // Anything other than an object is discarded and becomes an empty object first.
    if (!obj.IsObject()) obj.SetObject();
    JsonValue* last = nullptr;
    // By index: clang reads RapidJSON's iterator comparison as ambiguous under C++20's reversed
    // operators, and a range-for compares iterators.
    const auto first = obj.MemberBegin();
    for (rapidjson::SizeType i = 0; i < obj.MemberCount(); ++i) {
        auto& m = first[static_cast<std::ptrdiff_t>(i)];
        if (std::string_view(m.name.GetString(), m.name.GetStringLength()) == key) last = &m.value;
    }
    // Overwrites the last duplicate because that is the one member returns: setting a to 9 in
    // {"a":1,"b":2,"a":3} gives {"a":1,"b":2,"a":9}, and a lookup then finds 9.
    if (last != nullptr) {
        *last = std::move(value);
        return;
    }
    // The key is copied into the allocator, so the caller's key may be a temporary.
    obj.AddMember(json_string(key, a), std::move(value), a);
}

std::string to_json(const JsonValue& v, int indent) {
    std::string out;
    put(out, v, indent, 0);
    return out;
}

JsonDocument read_json_file(const std::filesystem::path& path) {
    // Binary mode avoids newline translation, so the offset in a parse error matches the bytes of
    // the file.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    try {
        return parse_json(ss.str());
    } catch (const JsonError& e) {
        // Still a JsonError, which derives from std::runtime_error: a caller that treats bad text
        // apart from an unreadable file must catch JsonError first.
        throw JsonError(path.string() + ": " + e.what());
    }
}

void write_json_file(const std::filesystem::path& path, const JsonValue& v, int indent) {
    atomic_write(path, to_json(v, indent));
}

}  // namespace common

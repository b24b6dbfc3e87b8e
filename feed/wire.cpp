#include "feed/wire.h"

#include <fmt/format.h>
#include <rapidjson/error/en.h>

#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "common/format.h"

namespace bridge_feed::wire {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

[[noreturn]] void bad(std::string_view key, std::string_view what) {
    throw FieldError(fmt::format("field '{}': {}", key, what));
}

std::optional<double> parse_decimal_text(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
        if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    }
    double x = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x, std::chars_format::general);
    if (end != s.data() + s.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // A value beyond the double range reads as infinite or zero, as the stream's parser does.
        const bool big = s.find_first_of("eE") == std::string_view::npos ||
                         s[s.find_first_of("eE") + 1] != '-';
        x = big ? HUGE_VAL : 0.0;
    } else if (ec != std::errc()) {
        return std::nullopt;
    }
    return negative ? -x : x;
}

// True when the value nests arrays or objects more than `limit` levels deep; walks without
// recursion.
bool nesting_exceeds(const common::JsonValue& root, std::size_t limit) {
    std::vector<std::pair<const common::JsonValue*, std::size_t>> todo{{&root, 1}};
    while (!todo.empty()) {
        const auto [v, depth] = todo.back();
        todo.pop_back();
        if (v->IsArray()) {
            if (depth > limit) return true;
            for (const auto& e : v->GetArray()) {
                if (e.IsArray() || e.IsObject()) todo.emplace_back(&e, depth + 1);
            }
        } else if (v->IsObject()) {
            if (depth > limit) return true;
            for (const auto& m : v->GetObject()) {
                if (m.value.IsArray() || m.value.IsObject()) todo.emplace_back(&m.value, depth + 1);
            }
        }
    }
    return false;
}

}  // namespace

common::JsonDocument parse_line(std::string_view line) {
    common::JsonDocument doc;
    // Iterative, so that a line of nothing but brackets cannot exhaust the reader's stack.
    doc.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag |
              rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(line.data(), line.size());
    if (doc.HasParseError()) {
        throw common::JsonError(fmt::format("invalid JSON at offset {}: {}", doc.GetErrorOffset(),
                                            rapidjson::GetParseError_En(doc.GetParseError())));
    }
    // Copying, comparing and writing a value recurse, so a deep one is refused here.
    if (nesting_exceeds(doc, MAX_JSON_DEPTH)) {
        throw common::JsonError(fmt::format("JSON nested deeper than {} levels", MAX_JSON_DEPTH));
    }
    return doc;
}

bool is_blank(std::string_view line) {
    for (char c : line) {
        if (!is_space(c)) return false;
    }
    return true;
}

bool truthy(const common::JsonValue* v) {
    if (v == nullptr) return false;
    switch (v->GetType()) {
        case rapidjson::kNullType:
        case rapidjson::kFalseType: return false;
        case rapidjson::kTrueType: return true;
        case rapidjson::kNumberType: return v->GetDouble() != 0.0;
        case rapidjson::kStringType: return v->GetStringLength() != 0;
        case rapidjson::kArrayType: return !v->Empty();
        case rapidjson::kObjectType: return v->MemberCount() != 0;
    }
    return false;
}

std::optional<double> as_number(const common::JsonValue& v) {
    if (v.IsNumber()) return v.GetDouble();
    if (v.IsString()) return parse_decimal_text(std::string_view(v.GetString(), v.GetStringLength()));
    return std::nullopt;
}

double num_or_zero(const common::JsonValue* v, std::string_view key) {
    if (v == nullptr || v->IsNull() || v->IsFalse()) return 0.0;
    if (v->IsString() && v->GetStringLength() == 0) return 0.0;
    if (auto x = as_number(*v)) return *x;
    bad(key, "not a number");
}

double num_required(const common::JsonValue* v, std::string_view key) {
    if (v == nullptr) bad(key, "missing");
    if (auto x = as_number(*v)) return *x;
    bad(key, "not a number");
}

double finite(double x, std::string_view key) {
    if (!std::isfinite(x)) bad(key, "not finite");
    return x;
}

std::string text_form(const common::JsonValue* v) {
    if (v == nullptr || v->IsNull()) return "None";
    if (v->IsString()) return std::string(v->GetString(), v->GetStringLength());
    if (v->IsBool()) return v->GetBool() ? "True" : "False";
    if (v->IsInt64()) return fmt::format("{}", v->GetInt64());
    if (v->IsUint64()) return fmt::format("{}", v->GetUint64());
    if (v->IsNumber()) {
        const double d = v->GetDouble();
        if (std::isnan(d)) return "nan";
        if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
        return common::shortest_repr(d);
    }
    return common::to_json(*v);
}

}  // namespace bridge_feed::wire

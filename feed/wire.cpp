/*
 * Turns one line of the stream into a JSON value and that value's members into numbers and text.
 * The member readers mostly take a pointer, with null standing for an absent member, so a lookup
 * result can be passed straight in. num_or_zero and num_required share the conversion in as_number
 * and differ in which empty values they let through. Their result may still be NaN or infinite, so
 * a caller that stores it applies finite, bounded or print_size afterwards. Refusals are thrown
 * with the field's name in the message.
 */
#include "feed/wire.h"

#include <fmt/format.h>

#include <cmath>

#include "common/format.h"

namespace bridge_feed::wire {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\n'; }

// Being noreturn lets num_or_zero and num_required end in this call without a return value.
[[noreturn]] void bad(std::string_view key, std::string_view what) {
    throw FieldError(fmt::format("field '{}': {}", key, what));
}

std::optional<double> parse_decimal_text(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    // Text of blanks alone is no number, so num_or_zero throws for " " although it reads "" as 0.
    if (s.empty()) return std::nullopt;
    bool negative = false;
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
        // One sign is taken off here, so a second one is refused before read_decimal sees it: "+4"
        // gives 4, "+-4" gives nothing.
        if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    }
    const auto x = common::read_decimal(s);
    if (!x) return std::nullopt;
    return negative ? -*x : *x;
}

}  // namespace

common::JsonDocument parse_line(std::string_view line) {
    // Copying, comparing and writing a value recurse, so a deep one is refused while parsing.
    return common::parse_json(line, common::JsonParseOptions{.check_utf8 = true, .max_depth = MAX_JSON_DEPTH});
}

common::JsonLineParser& line_parser() {
    thread_local common::JsonLineParser parser(common::JsonParseOptions{.check_utf8 = true, .max_depth = MAX_JSON_DEPTH});
    return parser;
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
        // NaN compares unequal to zero and so counts as true.
        case rapidjson::kNumberType: return v->GetDouble() != 0.0;
        // Only the length matters: the texts "0" and "false" are true.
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

// Null, false and "" get no special treatment here; as_number yields nothing for them and they are
// refused.
double num_required(const common::JsonValue* v, std::string_view key) {
    if (v == nullptr) bad(key, "missing");
    if (auto x = as_number(*v)) return *x;
    bad(key, "not a number");
}

double finite(double x, std::string_view key) {
    if (!std::isfinite(x)) bad(key, "not finite");
    return x;
}

double bounded(double x, double bound, std::string_view key) {
    // within is false for NaN too, so isfinite merely picks the wording of the message.
    if (!within(x, bound)) bad(key, std::isfinite(x) ? "beyond its plausible magnitude" : "not finite");
    return x;
}

double print_size(double x, std::string_view key) {
    // Written as a negation so that NaN is refused along with negative sizes.
    if (!(x >= 0.0)) bad(key, "not a size");
    return bounded(x, MAX_SIZE, key);
}

std::string text_form(const common::JsonValue* v) {
    if (v == nullptr || v->IsNull()) return "None";
    if (v->IsString()) return std::string(v->GetString(), v->GetStringLength());
    if (v->IsBool()) return v->GetBool() ? "True" : "False";
    // Integers are printed before the general number case, so 20250117 stays exact and gains no
    // decimal point or exponent.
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

std::string key_text(const common::JsonValue* v, std::string_view key, std::size_t max_bytes) {
    const auto too_long = [&] {
        return TextTooLong(fmt::format("field '{}': longer than {} bytes", key, max_bytes));
    };
    // A long text is refused before it is copied. The second check catches other values, such as
    // an array, whose length is known only once they are written out.
    if (v != nullptr && v->IsString() && v->GetStringLength() > max_bytes) throw too_long();
    std::string s = text_form(v);
    if (s.size() > max_bytes) throw too_long();
    return s;
}

}  // namespace bridge_feed::wire

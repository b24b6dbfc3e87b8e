// Parsing: the exact number path, the depth bound, documents and the reusable line parser.
#include "common/json.h"

#include <fmt/format.h>
#include <locale.h>
#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace common {

void json_check_failed(const char* what) { throw JsonError(std::string("JSON library check failed: ") + what); }

std::optional<double> read_decimal(std::string_view text) {
    double x = 0.0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, x, std::chars_format::general);
    if (end != last || text.empty()) return std::nullopt;
    if (ec == std::errc()) return x;
    if (ec != std::errc::result_out_of_range) return std::nullopt;
    // Beyond the range (rare): strtod in the C locale says whether it is an overflow or an underflow.
    const std::string copy(text);
#ifdef _WIN32
    static const _locale_t c_locale = _create_locale(LC_ALL, "C");
    return _strtod_l(copy.c_str(), nullptr, c_locale);
#else
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(copy.c_str(), nullptr, c_locale);
#endif
}

namespace {

// One scan of a JSON number text for the common short forms. An integer of at most 19 digits
// is exact; a decimal of at most 15 significant digits and 22 places is one correctly rounded
// division of two exact doubles (Clinger's fast path), as strtod gives. Anything else: nullopt.
struct ShortNumber {
    bool integral = false;
    bool negative = false;
    std::uint64_t digits = 0;  // the integer's magnitude, when integral
    double value = 0.0;        // when not integral
};

std::optional<ShortNumber> short_number(std::string_view t) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    ShortNumber out;
    std::size_t i = 0;
    if (i < t.size() && t[i] == '-') {
        out.negative = true;
        ++i;
    }
    std::uint64_t m = 0;
    int significant = 0;
    const std::size_t int_start = i;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        if (m != 0 || t[i] != '0') ++significant;
        if (significant > 19) return std::nullopt;
        m = m * 10 + static_cast<unsigned>(t[i] - '0');
    }
    if (i == int_start) return std::nullopt;
    if (i == t.size()) {
        out.integral = true;
        out.digits = m;
        return out;
    }
    if (t[i] != '.' || significant > 15) return std::nullopt;
    int scale = 0;
    for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        if (m != 0 || t[i] != '0') ++significant;
        m = m * 10 + static_cast<unsigned>(t[i] - '0');
        --scale;
        if (significant > 15 || scale < -22) return std::nullopt;
    }
    if (i != t.size() || scale == 0) return std::nullopt;  // an exponent follows: the full path
    out.value = static_cast<double>(m) / kPow10[-scale];
    return out;
}

// Builds the document (or a JsonLineParser's value) from the reader's events; numbers arrive as
// their text.
template <class Sink>
class ExactHandler {
public:
    ExactHandler(Sink& doc, std::size_t max_depth) : doc_(doc), max_depth_(max_depth) {}

    bool Null() { return doc_.Null(); }
    bool Bool(bool b) { return doc_.Bool(b); }
    bool Int(int i) { return doc_.Int(i); }
    bool Uint(unsigned i) { return doc_.Uint(i); }
    bool Int64(std::int64_t i) { return doc_.Int64(i); }
    bool Uint64(std::uint64_t i) { return doc_.Uint64(i); }
    bool Double(double d) { return doc_.Double(d); }
    // The text is parsed in a scratch buffer, so every string is copied into the document.
    bool String(const char* s, rapidjson::SizeType n, bool) { return doc_.String(s, n, true); }
    bool Key(const char* s, rapidjson::SizeType n, bool) { return doc_.Key(s, n, true); }
    bool StartObject() { return enter() && doc_.StartObject(); }
    bool EndObject(rapidjson::SizeType n) {
        --depth_;
        return doc_.EndObject(n);
    }
    bool StartArray() { return enter() && doc_.StartArray(); }
    bool EndArray(rapidjson::SizeType n) {
        --depth_;
        return doc_.EndArray(n);
    }

    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        const std::string_view t(s, n);
        const char lead = t.size() > 1 && t[0] == '-' ? t[1] : (t.empty() ? '\0' : t[0]);
        if (lead == 'N' || lead == 'I') {
            if (t == "NaN") return doc_.Double(std::numeric_limits<double>::quiet_NaN());
            if (t == "Infinity") return doc_.Double(HUGE_VAL);
            if (t == "-Infinity") return doc_.Double(-HUGE_VAL);
            return refuse("not a number");
        }
        if (const auto num = short_number(t)) {
            if (!num->integral) return doc_.Double(num->negative ? -num->value : num->value);
            if (!num->negative) return doc_.Uint64(num->digits);
            if (num->digits != 0 && num->digits <= std::uint64_t{1} << 63) {
                return doc_.Int64(static_cast<std::int64_t>(0 - num->digits));
            }
            // "-0" is the double -0.0, as strtod reads it; longer integers go the full path.
            if (num->digits == 0) return doc_.Double(-0.0);
        }
        const auto d = read_decimal(t);
        if (!d) return refuse("not a number");
        return doc_.Double(*d);
    }

    const char* refusal() const { return refusal_; }

private:
    bool enter() {
        if (max_depth_ != 0 && ++depth_ > max_depth_) return refuse("nested too deeply");
        return true;
    }
    bool refuse(const char* why) {
        refusal_ = why;
        return false;
    }

    Sink& doc_;
    std::size_t max_depth_;
    std::size_t depth_ = 0;
    const char* refusal_ = nullptr;
};

constexpr unsigned kBaseFlags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseNumbersAsStringsFlag |
                                rapidjson::kParseIterativeFlag | rapidjson::kParseInsituFlag;

template <unsigned Flags>
void parse_into(JsonDocument& doc, std::string_view text, std::size_t max_depth) {
    // Parsed in place in a scratch copy, so number texts are handed over without being copied;
    // the end of the text (or a NUL byte in it) ends the input, as for a memory stream.
    thread_local std::string scratch;
    scratch.assign(text);
    rapidjson::ParseResult result;
    const char* refusal = nullptr;
    auto generate = [&](JsonDocument& d) {
        ExactHandler<JsonDocument> h(d, max_depth);
        rapidjson::InsituStringStream is(scratch.data());
        rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>> reader;
        result = reader.Parse<Flags>(is, h);
        refusal = h.refusal();
        return !result.IsError();
    };
    doc.Populate(generate);
    if (scratch.capacity() > (std::size_t{1} << 16)) std::string().swap(scratch);  // no lasting megabyte per thread
    if (result.IsError()) {
        throw JsonError(fmt::format("invalid JSON at offset {}: {}", result.Offset(),
                                    refusal != nullptr ? refusal : rapidjson::GetParseError_En(result.Code())));
    }
}

}  // namespace

// ---- Events ----

namespace {

// ExactHandler's sink for parse_json_events.
class EventSink {
public:
    explicit EventSink(JsonEvents& e) : e_(e) {}
    bool Null() { return e_.null(); }
    bool Bool(bool b) { return e_.boolean(b); }
    bool Int(int i) { return e_.integer(i); }
    bool Uint(unsigned i) { return e_.integer(i); }
    bool Int64(std::int64_t i) { return e_.integer(i); }
    bool Uint64(std::uint64_t i) {
        if (i <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return e_.integer(static_cast<std::int64_t>(i));
        return e_.number(static_cast<double>(i));
    }
    bool Double(double d) { return e_.number(d); }
    bool String(const char* s, rapidjson::SizeType n, bool) { return e_.string(std::string_view(s, n)); }
    bool Key(const char* s, rapidjson::SizeType n, bool) { return e_.key(std::string_view(s, n)); }
    bool StartObject() { return e_.start_object(); }
    bool EndObject(rapidjson::SizeType) { return e_.end_object(); }
    bool StartArray() { return e_.start_array(); }
    bool EndArray(rapidjson::SizeType) { return e_.end_array(); }

private:
    JsonEvents& e_;
};

}  // namespace

void parse_json_events(std::string_view text, JsonEvents& events, const JsonParseOptions& options) {
    // Read from the text itself (no copy of it): strings and numbers pass through the reader's
    // own small buffer.
    constexpr unsigned flags = rapidjson::kParseNanAndInfFlag | rapidjson::kParseNumbersAsStringsFlag |
                               rapidjson::kParseIterativeFlag;
    EventSink sink(events);
    ExactHandler<EventSink> h(sink, options.max_depth);
    rapidjson::MemoryStream is(text.data(), text.size());
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>> reader;
    const rapidjson::ParseResult result = options.check_utf8
                                              ? reader.Parse<flags | rapidjson::kParseValidateEncodingFlag>(is, h)
                                              : reader.Parse<flags>(is, h);
    if (result.IsError()) {
        throw JsonError(fmt::format("invalid JSON at offset {}: {}", result.Offset(),
                                    h.refusal() != nullptr ? h.refusal() : rapidjson::GetParseError_En(result.Code())));
    }
}

// ---- JsonLineParser ----

namespace {

// The value stack of a JsonLineParser: SAX events to values in the parser's pool, the stack's
// storage kept between texts.
class ValueBuilder {
public:
    ValueBuilder(JsonAllocator& a, std::vector<JsonValue>& stack) : a_(a), stack_(stack) {}
    bool Null() { return push(JsonValue()); }
    bool Bool(bool b) { return push(JsonValue(b)); }
    bool Int(int i) { return push(JsonValue(i)); }
    bool Uint(unsigned i) { return push(JsonValue(i)); }
    bool Int64(std::int64_t i) { return push(JsonValue(i)); }
    bool Uint64(std::uint64_t i) { return push(JsonValue(i)); }
    bool Double(double d) { return push(JsonValue(d)); }
    // Strings are copied into the pool: a copy of a value made elsewhere with its own allocator
    // would keep a reference to a text held in place (RapidJSON copies those as references).
    bool String(const char* s, rapidjson::SizeType n, bool) { return push(JsonValue(s, n, a_)); }
    bool Key(const char* s, rapidjson::SizeType n, bool) { return push(JsonValue(s, n, a_)); }
    bool StartObject() { return true; }
    bool EndObject(rapidjson::SizeType n) {
        JsonValue obj(rapidjson::kObjectType);
        const std::size_t first = stack_.size() - 2 * static_cast<std::size_t>(n);
        for (std::size_t i = first; i < stack_.size(); i += 2) obj.AddMember(stack_[i], stack_[i + 1], a_);
        stack_.resize(first);
        return push(std::move(obj));
    }
    bool StartArray() { return true; }
    bool EndArray(rapidjson::SizeType n) {
        JsonValue arr(rapidjson::kArrayType);
        arr.Reserve(n, a_);
        const std::size_t first = stack_.size() - static_cast<std::size_t>(n);
        for (std::size_t i = first; i < stack_.size(); ++i) arr.PushBack(stack_[i], a_);
        stack_.resize(first);
        return push(std::move(arr));
    }

private:
    bool push(JsonValue v) {
        stack_.push_back(std::move(v));
        return true;
    }
    JsonAllocator& a_;
    std::vector<JsonValue>& stack_;
};

constexpr std::size_t kLinePoolBytes = 16 * 1024;

}  // namespace

struct JsonLineParser::Impl {
    JsonParseOptions options;
    // A first block of the pool that is never freed: ordinary texts fit in it.
    alignas(std::max_align_t) char block[kLinePoolBytes];
    JsonAllocator pool{block, sizeof(block)};
    JsonValue root;
    std::vector<JsonValue> stack;
    std::string scratch;
    rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>> reader;
};

JsonLineParser::JsonLineParser(JsonParseOptions options) : impl_(new Impl) { impl_->options = options; }

JsonLineParser::~JsonLineParser() {
    impl_->root.SetNull();
    impl_->stack.clear();
    delete impl_;
}

const JsonValue& JsonLineParser::parse(std::string_view text) {
    Impl& m = *impl_;
    m.root.SetNull();
    m.stack.clear();
    m.pool.Clear();  // the values above used the pool: they are gone first
    // No lasting megabyte after one long text.
    if (m.scratch.capacity() > (std::size_t{1} << 16) && text.size() <= (std::size_t{1} << 16))
        std::string().swap(m.scratch);
    m.scratch.assign(text);
    ValueBuilder builder(m.pool, m.stack);
    ExactHandler<ValueBuilder> h(builder, m.options.max_depth);
    rapidjson::InsituStringStream is(m.scratch.data());
    const rapidjson::ParseResult result =
        m.options.check_utf8 ? m.reader.Parse<kBaseFlags | rapidjson::kParseValidateEncodingFlag>(is, h)
                             : m.reader.Parse<kBaseFlags>(is, h);
    if (result.IsError()) {
        m.stack.clear();
        m.pool.Clear();
        throw JsonError(fmt::format("invalid JSON at offset {}: {}", result.Offset(),
                                    h.refusal() != nullptr ? h.refusal() : rapidjson::GetParseError_En(result.Code())));
    }
    m.root = std::move(m.stack.back());
    m.stack.clear();
    return m.root;
}

JsonDocument parse_json(std::string_view text, const JsonParseOptions& options) {
    JsonDocument doc;
    // Iterative: a deeply nested outside document must not exhaust the stack.
    if (options.check_utf8) parse_into<kBaseFlags | rapidjson::kParseValidateEncodingFlag>(doc, text, options.max_depth);
    else parse_into<kBaseFlags>(doc, text, options.max_depth);
    return doc;
}

}  // namespace common

#pragma once
// JSON at the boundaries (files, the bridge stream, heartbeats), on RapidJSON.
// Parsing accepts the NaN, Infinity and -Infinity literals; member order is kept. Numbers are
// converted exactly (as strtod would), and a failed library check throws JsonError, never aborts.
#ifdef RAPIDJSON_RAPIDJSON_H_
#error "include common/json.h before any RapidJSON header"
#endif

namespace common {
[[noreturn]] void json_check_failed(const char* what);
}  // namespace common
#define RAPIDJSON_ASSERT(x) ((x) ? static_cast<void>(0) : ::common::json_check_failed(#x))

#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace common {

using JsonValue = rapidjson::Value;
using JsonDocument = rapidjson::Document;
using JsonAllocator = rapidjson::Document::AllocatorType;

class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Far deeper than any document the suite or its peers write; a deeper one is refused as bad text,
// so no reader or copy of an outside document nests without bound.
inline constexpr std::size_t JSON_MAX_DEPTH = 64;

struct JsonParseOptions {
    bool check_utf8 = false;                 // refuse text that is not valid UTF-8
    std::size_t max_depth = JSON_MAX_DEPTH;  // deepest nesting of arrays and objects (the root is 1); 0: no bound
};

// Parses one JSON text. Each number is read from its own text by a correctly rounded conversion;
// NaN, Infinity and -Infinity are accepted exactly so written and any other text starting like
// them is an error. A number beyond the double range may be refused as an error (RapidJSON's
// scanner stops at most such texts) or read as +-infinity, never as another finite value.
// Throws JsonError naming the offset.
JsonDocument parse_json(std::string_view text, const JsonParseOptions& options = {});

// The parse of one JSON text as events, in text order, with no value built: for a document too
// large to hold whole. Numbers as parse_json reads them: an integer that fits in 64 bits signed
// comes as integer, any other number as number. A handler returning false ends the parse, which
// then throws the JsonError it would for bad text; a handler may throw too.
class JsonEvents {
public:
    virtual ~JsonEvents() = default;
    virtual bool null() = 0;
    virtual bool boolean(bool b) = 0;
    virtual bool integer(std::int64_t i) = 0;
    virtual bool number(double d) = 0;
    virtual bool string(std::string_view s) = 0;
    virtual bool key(std::string_view s) = 0;
    virtual bool start_object() = 0;
    virtual bool end_object() = 0;
    virtual bool start_array() = 0;
    virtual bool end_array() = 0;
};
void parse_json_events(std::string_view text, JsonEvents& events, const JsonParseOptions& options = {});

// parse_json for a stream of texts: the value, its memory and the parser's stacks are kept and
// reused, so a text of ordinary size allocates nothing. The value a parse returns lives until the
// next parse. One object per thread.
class JsonLineParser {
public:
    explicit JsonLineParser(JsonParseOptions options = {});
    JsonLineParser(const JsonLineParser&) = delete;
    JsonLineParser& operator=(const JsonLineParser&) = delete;
    ~JsonLineParser();
    // Throws JsonError as parse_json does.
    const JsonValue& parse(std::string_view text);

private:
    struct Impl;
    Impl* impl_;
};

// A decimal number text ("-12.5e3"; "inf" and "nan" too) as strtod reads it in the C locale:
// correctly rounded, beyond the double range +-infinity or +-0. nullopt unless all of the text is one number.
std::optional<double> read_decimal(std::string_view text);

// The member `key` of an object, or nullptr when obj is not an object or lacks the key.
const JsonValue* member(const JsonValue& obj, std::string_view key);

// Typed getters. get_*: throws JsonError naming the key when absent or of the wrong type.
// opt_*: nullopt when absent or null; throws JsonError when present with the wrong type.
double get_number(const JsonValue& obj, std::string_view key);
std::optional<double> opt_number(const JsonValue& obj, std::string_view key);
std::int64_t get_int(const JsonValue& obj, std::string_view key);
std::optional<std::int64_t> opt_int(const JsonValue& obj, std::string_view key);
std::string get_string(const JsonValue& obj, std::string_view key);
std::optional<std::string> opt_string(const JsonValue& obj, std::string_view key);
bool get_bool(const JsonValue& obj, std::string_view key);
std::optional<bool> opt_bool(const JsonValue& obj, std::string_view key);
const JsonValue& get_object(const JsonValue& obj, std::string_view key);
const JsonValue& get_array(const JsonValue& obj, std::string_view key);

// The truth a plain test gives a value: null, false, 0, "", [] and {} are false, all else true.
bool json_truthy(const JsonValue& v);

// Building values: the document's allocator owns copies of keys and strings.
JsonValue json_string(std::string_view s, JsonAllocator& a);
// A deep copy of src into dst, strings owned by `a`, without recursion (RapidJSON's CopyFrom
// recurses once per level).
void copy_json(JsonValue& dst, const JsonValue& src, JsonAllocator& a);
// Sets (replaces or appends, keeping order) member `key` of object obj.
void set_member(JsonValue& obj, std::string_view key, JsonValue value, JsonAllocator& a);

// Writes a value. indent < 0: one line with ", " between items and ": " after keys;
// indent >= 0: one item per line indented by that many blanks per level, "," and ": ".
// Non-ASCII text is written as \uXXXX escapes; non-finite numbers as NaN, Infinity, -Infinity;
// doubles in their shortest round-trip form (whole numbers keep ".0").
std::string to_json(const JsonValue& v, int indent = -1);

// A file over its size cap: refused before it is read.
class FileTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Far above any file the desk's jobs write; a larger one is damaged and never parsed whole.
inline constexpr std::uintmax_t JSON_FILE_CAP = 16u << 20;

// Reads and parses a JSON file under JSON_FILE_CAP. Throws JsonError (bad text), FileTooLarge,
// common::FileMissing (no file) or std::runtime_error (unreadable, not a regular file).
JsonDocument read_json_file(const std::filesystem::path& path);

// The whole text of a file, read only while it holds at most max_bytes: else FileTooLarge as
// below. Opened without blocking and read only when it is a regular file (common::open_for_read,
// whose errors it throws).
std::string read_file_text(const std::filesystem::path& path, std::uintmax_t max_bytes);
// read_json_file for files other programs write: a file larger than max_bytes throws
// FileTooLarge naming the file, its size and the cap, without reading it.
JsonDocument read_json_file(const std::filesystem::path& path, std::uintmax_t max_bytes);
// Sets a program's own file aside as "<name>.unreadable" (the next save starts afresh, the old
// one is kept for a look) and gives `tell` one line saying so and why. Never throws.
void keep_unreadable_aside(const std::filesystem::path& path, std::string_view why,
                           const std::function<void(const std::string&)>& tell);
// read_json_file for a program's own state: a file over max_bytes is set aside as above and
// FileTooLarge is thrown, so the next start does not meet it again.
JsonDocument read_own_json_file(const std::filesystem::path& path, std::uintmax_t max_bytes,
                                const std::function<void(const std::string&)>& tell);
// Writes to_json(v, indent) through an atomic replace of the file.
void write_json_file(const std::filesystem::path& path, const JsonValue& v, int indent = -1);

}  // namespace common

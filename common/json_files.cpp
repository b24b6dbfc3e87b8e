// JSON files: capped reads and atomic writes.
#include "common/json.h"

#include <fstream>
#include <sstream>
#include <string>

#include "common/atomic_file.h"

namespace common {

namespace {

std::string mb_text(std::uintmax_t b) { return std::to_string((b + (1u << 20) - 1) >> 20) + " MB"; }

[[noreturn]] void too_large(const std::filesystem::path& path, std::uintmax_t size, std::uintmax_t cap) {
    throw FileTooLarge(path.filename().string() + " is " + mb_text(size) + ", over its " + mb_text(cap) +
                       " cap: not read");
}

JsonDocument parse_file_text(const std::filesystem::path& path, const std::string& text) {
    try {
        return parse_json(text);
    } catch (const JsonError& e) {
        throw JsonError(path.string() + ": " + e.what());
    }
}

}  // namespace

JsonDocument read_json_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return parse_file_text(path, ss.str());
}

std::string read_file_text(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > max_bytes) too_large(path, size, max_bytes);
    // Read in pieces: a file that grew past its cap after its size was taken is refused too.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::string text;
    char buf[1 << 16];
    while (in) {
        in.read(buf, static_cast<std::streamsize>(sizeof buf));
        text.append(buf, static_cast<std::size_t>(in.gcount()));
        if (text.size() > max_bytes) too_large(path, text.size(), max_bytes);
    }
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return text;
}

JsonDocument read_json_file(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    return parse_file_text(path, read_file_text(path, max_bytes));
}

void write_json_file(const std::filesystem::path& path, const JsonValue& v, int indent) {
    atomic_write(path, to_json(v, indent));
}

}  // namespace common

// JSON files: capped reads and atomic writes.
#include "common/json.h"

#include <cstdio>
#include <string>

#include "common/atomic_file.h"
#include "common/file_open.h"
#include "common/format.h"

namespace common {

namespace {

// Rounds up, so one byte over 16 MB reads as "17 MB" and the message does not show a size equal to
// the cap.
std::string mb_text(std::uintmax_t b) { return std::to_string((b + (1u << 20) - 1) >> 20) + " MB"; }

[[noreturn]] void too_large(const std::filesystem::path& path, std::uintmax_t size, std::uintmax_t cap) {
    throw FileTooLarge(path.filename().string() + " is " + mb_text(size) + ", over its " + mb_text(cap) +
                       " cap: not read");
}

JsonDocument parse_file_text(const std::filesystem::path& path, const std::string& text) {
    try {
        return parse_json(text);
    } catch (const JsonError& e) {
        // Keeps the JsonError type, so callers can still tell bad text from a failed read.
        throw JsonError(path.string() + ": " + e.what());
    }
}

}  // namespace

JsonDocument read_json_file(const std::filesystem::path& path) { return read_json_file(path, JSON_FILE_CAP); }

std::string read_file_text(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    const ReadFile f = open_for_read(path);
    if (f.size > max_bytes) too_large(path, f.size, max_bytes);
    // Read in pieces and counted as read: a file that grew past its cap after it was opened is
    // refused too, before more than a piece over the cap is held.
    std::string text;
    // Comes after the size check, so it never reserves more than max_bytes.
    text.reserve(static_cast<std::size_t>(f.size));
    char buf[1 << 16];
    for (;;) {
        const std::size_t got = std::fread(buf, 1, sizeof buf, f.file.get());
        text.append(buf, got);
        if (text.size() > max_bytes) too_large(path, text.size(), max_bytes);
        // A short count means the end of the file or an error; ferror below tells them apart. A
        // file of exactly 65536 bytes takes a second read that returns 0.
        if (got < sizeof buf) break;
    }
    if (std::ferror(f.file.get())) throw std::runtime_error("cannot read " + path.string());
    return text;
}

JsonDocument read_json_file(const std::filesystem::path& path, std::uintmax_t max_bytes) {
    return parse_file_text(path, read_file_text(path, max_bytes));
}

void keep_unreadable_aside(const std::filesystem::path& path, std::string_view why,
                           const std::function<void(const std::string&)>& tell) {
    std::string line;
    try {
        const auto moved = move_aside(path, ".unreadable");
        line = "KEPT unreadable " + path.filename().string() + " as " + moved.filename().string() + ": " +
               truncate_code_points(why, 200);
    } catch (const std::exception& e) {
        // The move failed, so the file may still be under its own name; the line gives both the
        // original reason and that of the failed move.
        line = "UNREADABLE " + path.filename().string() + " (" + truncate_code_points(why, 200) +
               "), not moved: " + e.what();
    }
    // An empty tell is skipped and a throw from it is swallowed: read_own_json_file calls this
    // inside a catch block, and its FileTooLarge must still reach the caller.
    try {
        if (tell) tell(line);
    } catch (...) {
    }
}

JsonDocument read_own_json_file(const std::filesystem::path& path, std::uintmax_t max_bytes,
                                const std::function<void(const std::string&)>& tell) {
    try {
        // Only an oversized file is set aside; bad text or a missing file throws straight through
        // and nothing is moved.
        return read_json_file(path, max_bytes);
    } catch (const FileTooLarge& e) {
        keep_unreadable_aside(path, e.what(), tell);
        // Rethrows the original exception after the move, so the caller still learns that nothing
        // was loaded.
        throw;
    }
}

void write_json_file(const std::filesystem::path& path, const JsonValue& v, int indent) {
    // The whole text is built before atomic_write is called, so a throw while building it leaves
    // the existing file alone.
    atomic_write(path, to_json(v, indent));
}

}  // namespace common

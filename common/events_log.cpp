/*
 * Formats an event as one line and appends it under a mutex kept per file path. The file is opened
 * and closed on each call, so no handle is held between events, and any exception on the way ends
 * as a false return.
 */
#include "common/events_log.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

#include "common/file_open.h"

namespace common {

namespace {

std::mutex& lock_for(const std::filesystem::path& file) {
    static std::mutex registry_lock;
    static std::map<std::filesystem::path::string_type, std::unique_ptr<std::mutex>> locks;
    std::error_code ec;
    // Different spellings of one path, such as "logs/../a.log" and "a.log", must reach the same
    // mutex.
    auto key = std::filesystem::absolute(file, ec).lexically_normal().native();
    if (ec) key = file.native();
    std::lock_guard<std::mutex> g(registry_lock);
    auto& slot = locks[key];
    if (!slot) slot = std::make_unique<std::mutex>();
    // The reference outlives the registry lock because entries are never erased and each mutex has
    // its own heap allocation.
    return *slot;
}

}  // namespace

std::string events_line(double epoch, std::string_view message) {
    std::string out = local_stamp(epoch);
    out += ' ';
    for (char c : message) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

bool append_event(const std::filesystem::path& file, std::string_view message, const Clock& clock) {
    try {
        std::string line = events_line(clock.now(), message);
        line += '\n';  // text mode: the platform's own line end
        bool not_regular = false;
        {
            std::lock_guard<std::mutex> g(lock_for(file));
            if (std::FILE* f = open_file(file, OpenMode::append_text, &not_regular)) {
                const bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
                // fclose flushes the buffered line, so a full disk may show only here. It comes
                // first in the condition so that the file is closed even after a short write.
                return std::fclose(f) == 0 && ok;
            }
        }
        // Told outside the file's lock: the reporter may write to this very log.
        if (not_regular) report_not_regular(file, Refused::write);
        return false;
    } catch (...) {
        return false;
    }
}

}  // namespace common

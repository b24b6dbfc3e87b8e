#pragma once
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "common/clock.h"

namespace common {

// Writes content to a uniquely named temporary file beside path (exclusive create), then
// renames it over path. On any failure the temporary is removed, the old file is left as it
// was, and std::runtime_error is thrown; a refused rename throws std::system_error carrying its
// error code.
void atomic_write(const std::filesystem::path& path, std::string_view content);
// The same for content too large to hold at once: fill writes it into the open temporary and
// returns false (or throws) when it could not.
void atomic_write_by(const std::filesystem::path& path, const std::function<bool(std::FILE*)>& fill);

// Replaces a file whole or throws (atomic_write's contract).
using FileWriter = std::function<void(const std::filesystem::path&, std::string_view)>;

// atomic_write, tried once more after retry_s when the replacement is refused for permission (a
// reader holding the target open refuses it on Windows). Other failures, and a second refusal,
// throw as atomic_write does. writer: atomic_write when empty.
void atomic_write_retry(const std::filesystem::path& path, std::string_view content, const Clock& clock,
                        double retry_s = 0.1, const FileWriter& writer = {});

// Moves path aside to "<path><suffix>", or "<path><suffix>.1", ".2", ... when that name is
// taken, so nothing stored is overwritten. Returns the new name. Throws std::runtime_error.
std::filesystem::path move_aside(const std::filesystem::path& path, std::string_view suffix);

// True for "<name>.tmp" and for atomic_write's "<name>.<hex>.<hex>.tmp" temporaries of name.
bool is_temporary_of(std::string_view file, std::string_view name);

// Removes, in dir, the temporaries of the given file names whose modification time is at least
// min_age_s before now (so a write under way in another process is left alone). Returns how
// many were removed; a temporary that cannot be removed is left.
std::size_t remove_stale_temporaries(const std::filesystem::path& dir, std::span<const std::string_view> names,
                                     double now, double min_age_s = 60.0);

// A repeated write of one file told once when it starts failing: failed() is true for the first
// failure after a success (or the start), so the caller writes one line; succeeded() re-arms it.
// Any thread.
class WriteFailureOnce {
public:
    bool failed() { return !failing_.exchange(true); }
    void succeeded() { failing_ = false; }

    // Runs write: true when it returns. A throw is swallowed, and the first since a success is
    // told through tell (when set) as write_failure_text of path; a throwing tell is swallowed too.
    bool attempt(const std::filesystem::path& path, const std::function<void()>& write,
                 const std::function<void(const std::string&)>& tell);

private:
    std::atomic<bool> failing_{false};
};

// The line telling it: "<file> not written: <what>", naming a directory that holds the file's name.
std::string write_failure_text(const std::filesystem::path& path, const std::exception_ptr& e);

}  // namespace common

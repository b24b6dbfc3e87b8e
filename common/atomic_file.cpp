/*
 * Replaces whole files by filling a temporary in the same directory and renaming it over the
 * target, and clears out temporaries left by writers that never finished. The names come from
 * unique_tag, and remove_stale_temporaries finds them again through is_temporary_of, so the name
 * format must change in both places together. The remaining functions build on this: one more try
 * after a refused replacement, moving a file aside, and reporting a failing write once.
 */
#include "common/atomic_file.h"

#include <fmt/format.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <system_error>

#include "common/file_open.h"

namespace common {

namespace {

// The seed is drawn once per process and the counter separates calls within it, from any thread.
// The mask keeps 40 bits, at most ten hex digits, so successive tags look like "1a2b3c.0" and
// "1a2b3c.1".
std::string unique_tag() {
    static std::atomic<unsigned long long> counter{0};
    static const unsigned long long seed = [] {
        std::random_device rd;
        return (static_cast<unsigned long long>(rd()) << 32) ^ rd() ^
               static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    return fmt::format("{:x}.{:x}", seed & 0xffffffffffULL, counter.fetch_add(1));
}

bool hex_run(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

void atomic_write(const std::filesystem::path& path, std::string_view content) {
    atomic_write_by(path, [content](std::FILE* f) {
        return std::fwrite(content.data(), 1, content.size(), f) == content.size();
    });
}

void atomic_write_by(const std::filesystem::path& path, const std::function<bool(std::FILE*)>& fill) {
    namespace fs = std::filesystem;
    // A bare file name has no parent path. The temporary has to sit beside the target because a
    // rename does not work across file systems.
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    fs::path tmp;
    std::FILE* f = nullptr;
    // Each attempt takes a fresh tag, so a name already in use costs one try. Any other failure to
    // open is retried as well and throws after the sixteenth.
    for (int attempt = 0; attempt < 16 && f == nullptr; ++attempt) {
        // Appended to the path itself: a narrow string would lose a name outside the code page.
        fs::path name = path.filename();
        name += "." + unique_tag() + ".tmp";
        tmp = dir / name;
        // Exclusive create, so two writers never share a temporary.
        f = open_file(tmp, OpenMode::create_new);
    }
    if (f == nullptr) throw std::runtime_error("cannot create a temporary file beside " + path.string());
    bool wrote = false;
    try {
        wrote = fill(f);
    } catch (...) {
        // A throw from fill counts as a failed write, so the file is still closed and the
        // temporary removed; the caller gets the general error below, not fill's own.
        wrote = false;
    }
    const bool flushed = std::fflush(f) == 0;
    // The close runs even after a failed flush, and its result counts too, since buffered data may
    // fail to reach the disk only at this point.
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (!(wrote && flushed && closed)) {
        fs::remove(tmp, ec);
        throw std::runtime_error("cannot write " + path.string());
    }
    fs::rename(tmp, path, ec);
    if (ec) {
        // A separate code keeps the cleanup from overwriting the rename's error, which is thrown
        // next.
        std::error_code ignored;
        fs::remove(tmp, ignored);
        // A system_error, so callers can tell a refused replacement (a reader holding the target
        // open on Windows) from other failures.
        throw std::system_error(ec, "cannot replace " + path.string());
    }
}

std::filesystem::path move_aside(const std::filesystem::path& path, std::string_view suffix) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path base = path;
    base += std::string(suffix);
    fs::path target = base;
    // With suffix ".bak", and both ".bak" and ".bak.1" taken, the loop stops at ".bak.2".
    for (int i = 1; fs::exists(target, ec); ++i) {
        target = base;
        target += "." + std::to_string(i);
    }
    fs::rename(path, target, ec);
    if (ec) throw std::runtime_error("cannot move " + path.string() + " aside: " + ec.message());
    return target;
}

void atomic_write_retry(const std::filesystem::path& path, std::string_view content, const Clock& clock,
                        double retry_s, const FileWriter& writer) {
    const FileWriter& write = writer ? writer : FileWriter(atomic_write);
    try {
        write(path, content);
    } catch (const std::system_error& e) {
        // Only a system_error gets here, so atomic_write's plain runtime_error for a failed write
        // passes straight through without a second try.
        if (e.code() != std::errc::permission_denied && e.code() != std::errc::operation_not_permitted) throw;
        clock.sleep(retry_s);
        write(path, content);
    }
}

// For name "a.csv", the file "a.csv.1f.0.tmp" leaves "1f.0" once the name, ".tmp" and the leading
// dot are gone, and both halves are hex. "a.csv.old.tmp" has no second dot and is refused, as is a
// name with a third dot, because hex_run accepts digits only.
bool is_temporary_of(std::string_view file, std::string_view name) {
    if (file.size() < name.size() + 4 || file.substr(0, name.size()) != name) return false;
    std::string_view rest = file.substr(name.size());
    if (!rest.ends_with(".tmp")) return false;
    rest.remove_suffix(4);
    if (rest.empty()) return true;  // "<name>.tmp"
    if (rest.front() != '.') return false;
    rest.remove_prefix(1);
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos) return false;
    return hex_run(rest.substr(0, dot)) && hex_run(rest.substr(dot + 1));
}

std::string write_failure_text(const std::filesystem::path& path, const std::exception_ptr& e) {
    std::string what = "unknown error";
    try {
        // Rethrowing is how the message is reached. A null pointer or an exception not derived
        // from std::exception leaves "unknown error".
        if (e) std::rethrow_exception(e);
    } catch (const std::exception& x) {
        what = x.what();
    } catch (...) {
    }
    std::error_code ec;
    const char* dir = std::filesystem::is_directory(path, ec) ? " (a directory holds its name)" : "";
    return path.filename().string() + " not written" + dir + ": " + what;
}

bool WriteFailureOnce::attempt(const std::filesystem::path& path, const std::function<void()>& write,
                               const std::function<void(const std::string&)>& tell) {
    try {
        write();
    } catch (...) {
        // tell is tested first, so a failure with nobody to tell does not use up the single
        // report.
        if (tell && failed()) {
            try {
                tell(write_failure_text(path, std::current_exception()));
            } catch (...) {
            }
        }
        return false;
    }
    succeeded();
    return true;
}

std::size_t remove_stale_temporaries(const std::filesystem::path& dir, std::span<const std::string_view> names,
                                     double now, double min_age_s) {
    std::size_t removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    // The error_code forms do not throw for a missing or unreadable directory; the scan just ends
    // with the count so far.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code fe;
        if (!it->is_regular_file(fe)) continue;
        const std::string file = it->path().filename().string();
        bool ours = false;
        for (std::string_view n : names) ours = ours || is_temporary_of(file, n);
        if (!ours) continue;
        double mt = 0.0;
        try {
            mt = file_mtime(it->path());
        } catch (const std::exception&) {
            // The file may have been renamed or removed by its writer since it was listed.
            continue;
        }
        // With the default of 60, a file aged 59 seconds stays and one aged 60 goes. A
        // modification time in the future gives a negative age, so that file stays.
        if (now - mt < min_age_s) continue;
        if (std::filesystem::remove(it->path(), fe)) ++removed;
    }
    return removed;
}

}  // namespace common

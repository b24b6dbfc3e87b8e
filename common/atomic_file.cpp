#include "common/atomic_file.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <system_error>

#include "common/file_open.h"

namespace common {

namespace {

std::string unique_tag() {
    static std::atomic<unsigned long long> counter{0};
    static const unsigned long long seed = [] {
        std::random_device rd;
        return (static_cast<unsigned long long>(rd()) << 32) ^ rd() ^
               static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    return fmt::format("{:x}.{:x}", seed & 0xffffffffffULL, counter.fetch_add(1));
}

}  // namespace

void atomic_write(const std::filesystem::path& path, std::string_view content) {
    namespace fs = std::filesystem;
    const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
    fs::path tmp;
    std::FILE* f = nullptr;
    for (int attempt = 0; attempt < 16 && f == nullptr; ++attempt) {
        // Appended to the path itself: a narrow string would lose a name outside the code page.
        fs::path name = path.filename();
        name += "." + unique_tag() + ".tmp";
        tmp = dir / name;
        // Exclusive create, so two writers never share a temporary.
        f = open_file(tmp, OpenMode::create_new);
    }
    if (f == nullptr) throw std::runtime_error("cannot create a temporary file beside " + path.string());
    const bool wrote = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    const bool flushed = std::fflush(f) == 0;
    const bool closed = std::fclose(f) == 0;
    std::error_code ec;
    if (!(wrote && flushed && closed)) {
        fs::remove(tmp, ec);
        throw std::runtime_error("cannot write " + path.string());
    }
    fs::rename(tmp, path, ec);
    if (ec) {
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
        if (e.code() != std::errc::permission_denied && e.code() != std::errc::operation_not_permitted) throw;
        clock.sleep(retry_s);
        write(path, content);
    }
}

}  // namespace common

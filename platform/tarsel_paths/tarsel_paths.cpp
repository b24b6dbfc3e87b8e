/*
 * Picks the base data directory from environment variables, creates it if needed, and finds the
 * folder of the running program. candidate only chooses a path; resolve_data_dir does the disk
 * work and turns failures into PathsError.
 */
#include "platform/tarsel_paths/tarsel_paths.h"

#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tarsel_paths {

namespace {

std::filesystem::path candidate(const common::Env& env) {
    namespace fs = std::filesystem;
    // A variable set to the empty string counts as unset. This path is used as given, while the
    // fallbacks below get a tarsel folder of their own.
    if (auto v = env.get("TARSEL_DATA_DIR"); v && !v->empty()) return fs::path(*v);
#ifdef _WIN32
    if (auto v = env.get("LOCALAPPDATA"); v && !v->empty()) return fs::path(*v) / "tarsel";
#else
    if (auto v = env.get("XDG_DATA_HOME"); v && !v->empty()) return fs::path(*v) / "tarsel";
    if (auto v = env.get("HOME"); v && !v->empty()) return fs::path(*v) / ".local" / "share" / "tarsel";
#endif
    throw PathsError("no data directory: set TARSEL_DATA_DIR");
}

// The running program's file; empty when the system cannot name it.
std::filesystem::path program_file() {
#ifdef _WIN32
    // The buffer grows until the name fits: long paths exceed MAX_PATH.
    std::wstring buf(MAX_PATH, L'\0');
    while (buf.size() <= 32768) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means the name was cut off, so the buffer doubles:
        // 260, 520 and so on up to 16640. The next size, 33280, ends the loop.
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(buf);
        }
        buf.resize(buf.size() * 2);
    }
    return {};
#else
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
#endif
}

}  // namespace

std::filesystem::path resolve_data_dir(const common::Env& env) {
    namespace fs = std::filesystem;
    const fs::path dir = candidate(env);
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return dir;
    // Reached only for something that is not a directory, so anything existing here, such as a
    // regular file, is an error.
    if (fs::exists(dir, ec)) throw PathsError("data directory " + dir.string() + " is not a directory");
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir))
        throw PathsError("cannot create data directory " + dir.string() + (ec ? ": " + ec.message() : ""));
    return dir;
}

const std::filesystem::path& DATA_DIR() {
    // If resolving throws, the static stays uninitialised and the next call tries again; after a
    // success, later changes of the environment have no effect.
    static const std::filesystem::path dir = resolve_data_dir(common::system_env());
    return dir;
}

std::filesystem::path program_dir() {
    const auto exe = program_file();
    if (exe.has_parent_path()) return exe.parent_path();
    std::error_code ec;
    const auto cwd = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path(".") : cwd;
}

}  // namespace tarsel_paths

#include "platform/tarsel_paths/tarsel_paths.h"

#include <system_error>

namespace tarsel_paths {

namespace {

std::filesystem::path candidate(const common::Env& env) {
    namespace fs = std::filesystem;
    if (auto v = env.get("TARSEL_DATA_DIR"); v && !v->empty()) return fs::path(*v);
#ifdef _WIN32
    if (auto v = env.get("LOCALAPPDATA"); v && !v->empty()) return fs::path(*v) / "tarsel";
#else
    if (auto v = env.get("XDG_DATA_HOME"); v && !v->empty()) return fs::path(*v) / "tarsel";
    if (auto v = env.get("HOME"); v && !v->empty()) return fs::path(*v) / ".local" / "share" / "tarsel";
#endif
    throw PathsError("no data directory: set TARSEL_DATA_DIR");
}

}  // namespace

std::filesystem::path resolve_data_dir(const common::Env& env) {
    namespace fs = std::filesystem;
    const fs::path dir = candidate(env);
    std::error_code ec;
    if (fs::is_directory(dir, ec)) return dir;
    if (fs::exists(dir, ec)) throw PathsError("data directory " + dir.string() + " is not a directory");
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir))
        throw PathsError("cannot create data directory " + dir.string() + (ec ? ": " + ec.message() : ""));
    return dir;
}

const std::filesystem::path& DATA_DIR() {
    static const std::filesystem::path dir = resolve_data_dir(common::system_env());
    return dir;
}

}  // namespace tarsel_paths

#include "common/bounded_files.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>
#ifndef _WIN32
#include <sys/types.h>
#endif

#include "common/file_open.h"

namespace common {

namespace {

bool hex_run(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

std::string read_tail(const std::filesystem::path& path, std::size_t max_bytes) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) throw std::runtime_error("cannot read " + path.string());
#ifdef _WIN32
    std::unique_ptr<std::FILE, Closer> f(_wfopen(path.c_str(), L"rb"));
#else
    std::unique_ptr<std::FILE, Closer> f(std::fopen(path.c_str(), "rb"));
#endif
    if (!f) throw std::runtime_error("cannot read " + path.string());
    const bool cut = size > max_bytes;
    const std::uintmax_t start = cut ? size - max_bytes : 0;
    if (start > 0) {
        // One byte earlier: a tail that starts right after a line feed keeps its first line.
#ifdef _WIN32
        const int sought = _fseeki64(f.get(), static_cast<long long>(start - 1), SEEK_SET);
#else
        const int sought = fseeko(f.get(), static_cast<off_t>(start - 1), SEEK_SET);
#endif
        if (sought != 0)
            throw std::runtime_error("cannot read " + path.string());
    }
    std::string text(static_cast<std::size_t>(size - start) + (start > 0 ? 1 : 0), '\0');
    text.resize(std::fread(text.data(), 1, text.size(), f.get()));
    if (std::ferror(f.get())) throw std::runtime_error("cannot read " + path.string());
    if (start > 0) {
        const auto lf = text.find('\n');
        text.erase(0, lf == std::string::npos ? text.size() : lf + 1);
    }
    return text;
}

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

std::size_t remove_stale_temporaries(const std::filesystem::path& dir, std::span<const std::string_view> names,
                                     double now, double min_age_s) {
    std::size_t removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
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
            continue;
        }
        if (now - mt < min_age_s) continue;
        if (std::filesystem::remove(it->path(), fe)) ++removed;
    }
    return removed;
}

}  // namespace common

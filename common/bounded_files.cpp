#include "common/bounded_files.h"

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

}  // namespace common

/*
 * Reads the end of a file within a byte limit and drops a cut first line.
 */
#include "common/bounded_files.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>
#ifndef _WIN32
#include <sys/types.h>
#endif

#include "common/file_open.h"

namespace common {

std::string read_tail(const std::filesystem::path& path, std::size_t max_bytes) {
    const ReadFile rf = open_for_read(path);
    const std::uintmax_t size = rf.size;
    std::FILE* f = rf.file.get();
    const bool cut = size > max_bytes;
    const std::uintmax_t start = cut ? size - max_bytes : 0;
    // Example: for "ab\ncd\nefg\n", 10 bytes with a limit of 4, start is 6 and reading begins at
    // 5. The text "\nefg\n" then loses only its line feed, leaving "efg\n".
    if (start > 0) {
        // One byte earlier: a tail that starts right after a line feed keeps its first line.
#ifdef _WIN32
        const int sought = _fseeki64(f, static_cast<long long>(start - 1), SEEK_SET);
#else
        const int sought = fseeko(f, static_cast<off_t>(start - 1), SEEK_SET);
#endif
        if (sought != 0)
            throw std::runtime_error("cannot read " + path.string());
    }
    std::string text(static_cast<std::size_t>(size - start) + (start > 0 ? 1 : 0), '\0');
    // Shrinks to what was read, in case the file became shorter after its size was taken.
    text.resize(std::fread(text.data(), 1, text.size(), f));
    if (std::ferror(f)) throw std::runtime_error("cannot read " + path.string());
    if (start > 0) {
        const auto lf = text.find('\n');
        // With no line feed in the tail, one line fills it all and the result is empty.
        text.erase(0, lf == std::string::npos ? text.size() : lf + 1);
    }
    return text;
}

}  // namespace common

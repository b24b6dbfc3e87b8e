#include "common/file_open.h"

#include <chrono>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#endif

namespace common {

std::FILE* open_file(const std::filesystem::path& path, OpenMode mode) {
#ifdef _WIN32
    // Through a descriptor: the exclusive create is _O_EXCL, which every C runtime knows, while
    // fopen's "x" is missing from older ones.
    int flags = _O_WRONLY | _O_CREAT | _O_NOINHERIT;
    const char* stream_mode = "ab";
    switch (mode) {
    case OpenMode::create_new: flags |= _O_EXCL | _O_BINARY; stream_mode = "wb"; break;
    case OpenMode::append: flags |= _O_APPEND | _O_BINARY; break;
    case OpenMode::append_text: flags |= _O_APPEND | _O_TEXT; stream_mode = "a"; break;
    }
    int fd = -1;
    if (_wsopen_s(&fd, path.c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) return nullptr;
    std::FILE* f = _fdopen(fd, stream_mode);
    if (f == nullptr) _close(fd);
    return f;
#else
    const char* stream_mode = "ab";
    switch (mode) {
    case OpenMode::create_new: stream_mode = "wbx"; break;  // "x": exclusive create
    case OpenMode::append: break;
    case OpenMode::append_text: stream_mode = "a"; break;
    }
    return std::fopen(path.c_str(), stream_mode);
#endif
}

double file_mtime(const std::filesystem::path& path) {
    const auto ft = std::filesystem::last_write_time(path);
    const auto sys = std::chrono::file_clock::to_sys(ft);
    return std::chrono::duration<double>(sys.time_since_epoch()).count();
}

}  // namespace common

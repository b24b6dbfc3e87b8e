#pragma once
// Opening a file by its std::filesystem::path in the platform's native form, so a name that is
// not in the narrow code page (Windows) still reaches the operating system intact.
#include <cstdio>
#include <filesystem>

namespace common {

enum class OpenMode {
    create_new,   // binary write; fails when the file exists (exclusive create)
    append,       // binary append; created when missing
    append_text,  // text append (the platform's own line end); created when missing
};

// The open stream, or nullptr when the file cannot be opened that way.
std::FILE* open_file(const std::filesystem::path& path, OpenMode mode);

// The file's modification time in epoch seconds (the file system's own value). Throws
// std::filesystem::filesystem_error when it cannot be read.
double file_mtime(const std::filesystem::path& path);

}  // namespace common

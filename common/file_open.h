#pragma once
// Opening a file by its std::filesystem::path in the platform's native form, so a name that is
// not in the narrow code page (Windows) still reaches the operating system intact.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>

namespace common {

enum class OpenMode {
    create_new,   // binary write; fails when the file exists (exclusive create)
    append,       // binary append; created when missing
    append_text,  // text append (the platform's own line end); created when missing
    overwrite,    // binary write from the start, the file's old bytes cut away; created when missing
};

// The open stream, or nullptr when the file cannot be opened that way. The open never waits (a
// named pipe nobody reads would hold it for good) and keeps only a regular file; anything else is
// refused, and told through the reporter once per path unless not_regular is given, which then
// says whether that was the cause.
std::FILE* open_file(const std::filesystem::path& path, OpenMode mode, bool* not_regular = nullptr);

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// No file at the path: the caller's "missing" case, apart from a file that is there but unusable.
class FileMissing : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file opened for binary reading, and its size when it was opened.
struct ReadFile {
    FilePtr file;
    std::uintmax_t size = 0;
};

// Opens a file for reading without waiting on it (a named pipe nobody writes would hold a plain
// open for good) and keeps it only when it is a regular file. Throws FileMissing when nothing is
// there, std::runtime_error "<path> is not a regular file" for a pipe, device, socket or folder,
// and std::runtime_error "cannot read <path>" otherwise.
ReadFile open_for_read(const std::filesystem::path& path);

// Where a refused file is told: the program's events log. Each path is told once per process, as
// "unreadable (<path> is not a regular file)" ("not written (...)" for a file written to); where
// the reporter's own file is the one refused, the line goes to stderr, after program and ": "
// when program is given. Safe to call from any thread.
void set_refusal_reporter(std::function<void(const std::string&)> report, std::string program = {});
enum class Refused { read, write };
// Tells the reporter about a path that is there but is not a regular file (once per path).
void report_not_regular(const std::filesystem::path& path, Refused what = Refused::read);

// A binary input stream over open_for_read's file, for readers that go through a file in pieces.
// It never throws: a file it cannot open leaves it failed (as an unopened std::ifstream), with the
// reason in error().
class ReadStream : public std::istream {
public:
    explicit ReadStream(const std::filesystem::path& path);
    ReadStream(const ReadStream&) = delete;
    ReadStream& operator=(const ReadStream&) = delete;
    const std::string& error() const { return error_; }  // empty once open
    bool missing() const { return missing_; }
    std::uintmax_t size() const { return size_; }  // at the open

private:
    class Buf : public std::streambuf {
    public:
        FilePtr file;

    protected:
        int_type underflow() override;
        pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
        pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

    private:
        char buf_[1 << 16];
    };
    Buf buf_;
    std::string error_;
    bool missing_ = false;
    std::uintmax_t size_ = 0;
};

// The file's modification time in epoch seconds (the file system's own value). Throws
// std::filesystem::filesystem_error when it cannot be read.
double file_mtime(const std::filesystem::path& path);

}  // namespace common

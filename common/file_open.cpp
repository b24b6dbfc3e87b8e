/*
 * Opens files for writing or reading without blocking and keeps only regular ones. Both open
 * functions take a descriptor, check the type on that descriptor, and only then wrap it in a FILE,
 * which owns it from there on; until then each failure path closes it by hand. Refused paths go to
 * report_not_regular(), which passes them to the installed reporter. ReadStream puts an istream on
 * top of open_for_read() and turns its exceptions into stream state.
 */
#include "common/file_open.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

#include "common/errors.h"

namespace common {

namespace {

using Reporter = std::function<void(const std::string&)>;

// The callback and the program name are published as one immutable object, so a thread never sees
// one without its partner.
struct Teller {
    Reporter report;
    std::string program;
};

std::atomic<std::shared_ptr<const Teller>>& reporter() {
    static std::atomic<std::shared_ptr<const Teller>> r;
    return r;
}

}  // namespace

void set_refusal_reporter(Reporter report, std::string program) {
    // An empty function stores null, which turns reporting off. Paths already told stay told when
    // a new reporter is installed.
    reporter().store(report ? std::make_shared<const Teller>(Teller{std::move(report), std::move(program)}) : nullptr);
}

namespace {

// Set while the reporter runs on this thread: a refusal met inside it is the reporter's own file.
thread_local int reporting = 0;
// Tells the outer report_not_regular() call on this thread that the reporter met a refused file
// itself.
thread_local bool reporter_refused = false;

}  // namespace

void report_not_regular(const std::filesystem::path& path, Refused what) {
    // Without this return, a reporter that writes to a refused file would call itself again
    // through open_file().
    if (reporting > 0) {
        reporter_refused = true;
        return;
    }
    // The local shared_ptr keeps the reporter alive for this call even if another thread replaces
    // it. With no reporter the path is not marked as told, so it can still be reported later.
    const auto report = reporter().load();
    if (!report) return;
    static std::mutex lock;
    static std::set<std::string> told;  // one entry per refused path: a handful at most
    {
        std::lock_guard guard(lock);
        // The path is marked before the reporter runs, and the lock is released by then, so a slow
        // reporter does not hold up other threads.
        if (!told.insert(path.string()).second) return;
    }
    const std::string line =
        std::string(what == Refused::read ? "unreadable (" : "not written (") + path.string() + " is not a regular file)";
    ++reporting;
    reporter_refused = false;
    try {
        report->report(line);
    } catch (...) {
    }
    --reporting;
    // Where the events log itself is the refused file, the line has nowhere else to go.
    if (reporter_refused)
        tell_stderr(report->program.c_str(), line);
    reporter_refused = false;
}

std::FILE* open_file(const std::filesystem::path& path, OpenMode mode, bool* not_regular) {
    // Separates "there, but not a regular file" from other failures. Both return nullptr, but only
    // the first is reported or sets not_regular.
    bool refused = false;
    std::FILE* f = nullptr;
#ifdef _WIN32
    // Through a descriptor: the exclusive create is _O_EXCL, which every C runtime knows, while
    // fopen's "x" is missing from older ones.
    int flags = _O_WRONLY | _O_CREAT | _O_NOINHERIT;
    const char* stream_mode = "ab";
    switch (mode) {
    case OpenMode::create_new: flags |= _O_EXCL | _O_BINARY; stream_mode = "wb"; break;
    case OpenMode::append: flags |= _O_APPEND | _O_BINARY; break;
    case OpenMode::append_text: flags |= _O_APPEND | _O_TEXT; stream_mode = "a"; break;
    case OpenMode::overwrite: flags |= _O_TRUNC | _O_BINARY; stream_mode = "wb"; break;
    }
    int fd = -1;
    if (_wsopen_s(&fd, path.c_str(), flags, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) {
        std::error_code ec;
        // A folder fails at the open itself, so its type has to be asked by path here.
        refused = std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec);
    } else {
        struct _stat64 st {};
        if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
            refused = true;
            _close(fd);
        } else {
            f = _fdopen(fd, stream_mode);
            if (f == nullptr) _close(fd);
        }
    }
#else
    // Non-blocking for the open only: a pipe nobody reads would hold a plain open for good; it
    // opens at once (or fails with ENXIO) and is then refused by its type.
    int flags = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    const char* stream_mode = "ab";
    switch (mode) {
    case OpenMode::create_new: flags |= O_EXCL; stream_mode = "wb"; break;
    case OpenMode::append: flags |= O_APPEND; break;
    case OpenMode::append_text: flags |= O_APPEND; stream_mode = "a"; break;
    case OpenMode::overwrite: stream_mode = "wb"; break;  // cut once the file is known to be regular
    }
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        // ENXIO is a pipe without a reader and EISDIR a folder: both exist, so they count as
        // refused and not as a plain failure.
        refused = errno == ENXIO || errno == EISDIR;
    } else {
        struct stat st {};
        // The flags are read back so that only O_NONBLOCK is cleared below and the others, such as
        // O_APPEND, stay.
        const int fl = ::fcntl(fd, F_GETFL);
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            refused = true;
            ::close(fd);
        } else if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0 ||
                   (mode == OpenMode::overwrite && ::ftruncate(fd, 0) != 0)) {
            ::close(fd);
        } else {
            f = ::fdopen(fd, stream_mode);
            if (f == nullptr) ::close(fd);
        }
    }
#endif
    if (not_regular != nullptr) *not_regular = refused;
    else if (refused) report_not_regular(path, Refused::write);
    return f;
}

ReadFile open_for_read(const std::filesystem::path& path) {
    const auto missing = [&] { return FileMissing("no file " + path.string()); };
    const auto cannot = [&] { return std::runtime_error("cannot read " + path.string()); };
    // Reports as it builds the exception, so each throw of it also reaches the reporter.
    const auto not_regular = [&] {
        report_not_regular(path);
        return std::runtime_error(path.string() + " is not a regular file");
    };
#ifdef _WIN32
    int fd = -1;
    const errno_t err = _wsopen_s(&fd, path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0);
    if (err != 0) {
        std::error_code ec;
        if (err == ENOENT) throw missing();
        if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) throw not_regular();
        throw cannot();
    }
    struct _stat64 st {};
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        _close(fd);
        throw not_regular();
    }
    std::FILE* f = _fdopen(fd, "rb");
    if (f == nullptr) {
        _close(fd);
        throw cannot();
    }
#else
    // Non-blocking for the open only: a pipe opens at once and is then refused by its type.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // ENOTDIR means that a parent in the path is not a folder, so nothing can exist at the
        // path; the caller sees it as missing.
        if (errno == ENOENT || errno == ENOTDIR) throw missing();
        if (errno == ENXIO || errno == EISDIR) throw not_regular();
        throw cannot();
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        throw cannot();
    }
    // Opening a folder read-only succeeds on POSIX systems, so it is usually caught here and not
    // by the EISDIR test above.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw not_regular();
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        ::close(fd);
        throw cannot();
    }
    std::FILE* f = ::fdopen(fd, "rb");
    if (f == nullptr) {
        ::close(fd);
        throw cannot();
    }
#endif
    ReadFile out;
    out.file.reset(f);
    out.size = static_cast<std::uintmax_t>(st.st_size);
    return out;
}

// The base starts with a null buffer because buf_ is not yet constructed at that point; a stream
// without a buffer is already in the bad state.
ReadStream::ReadStream(const std::filesystem::path& path) : std::istream(nullptr) {
    try {
        ReadFile f = open_for_read(path);
        size_ = f.size;
        buf_.file = std::move(f.file);
        // rdbuf() also clears the stream's state, which is what makes the stream usable. It runs
        // last, once the file is in place.
        rdbuf(&buf_);
    } catch (const FileMissing& e) {
        // FileMissing derives from std::runtime_error, so its handler must stand before the
        // general one or missing() would stay false.
        missing_ = true;
        error_ = e.what();
        setstate(std::ios::failbit);
    } catch (const std::exception& e) {
        error_ = e.what();
        setstate(std::ios::failbit);
    }
}

ReadStream::Buf::int_type ReadStream::Buf::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    const std::size_t got = std::fread(buf_, 1, sizeof buf_, file.get());
    // fread returns 0 at the end and on a read error alike, so a reader sees both as the end of
    // the file.
    if (got == 0) return traits_type::eof();
    setg(buf_, buf_, buf_ + got);
    return traits_type::to_int_type(*gptr());
}

ReadStream::Buf::pos_type ReadStream::Buf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                   std::ios_base::openmode which) {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    int whence = SEEK_SET;
    if (dir == std::ios_base::cur) {
        whence = SEEK_CUR;
        // The FILE stands at the end of the buffered block, ahead of the reader. With 65536 bytes
        // buffered and 100 consumed, a relative seek of 0 becomes -65436 and lands on 100, which
        // is also how tellg() gets its answer.
        off -= egptr() - gptr();  // what is buffered is not read yet
    } else if (dir == std::ios_base::end) {
        whence = SEEK_END;
    }
#ifdef _WIN32
    if (_fseeki64(file.get(), static_cast<long long>(off), whence) != 0) return pos_type(off_type(-1));
    const long long at = _ftelli64(file.get());
#else
    if (::fseeko(file.get(), static_cast<off_t>(off), whence) != 0) return pos_type(off_type(-1));
    const off_t at = ::ftello(file.get());
#endif
    // Emptying the get area makes the next read call underflow() at the new position; old bytes
    // would otherwise be served first.
    setg(buf_, buf_, buf_);
    if (at < 0) return pos_type(off_type(-1));
    return pos_type(static_cast<off_type>(at));
}

ReadStream::Buf::pos_type ReadStream::Buf::seekpos(pos_type pos, std::ios_base::openmode which) {
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

double file_mtime(const std::filesystem::path& path) {
    const auto ft = std::filesystem::last_write_time(path);
    // The file clock's epoch differs between platforms, so the time is converted to the system
    // clock before it is counted from 1970.
    const auto sys = std::chrono::file_clock::to_sys(ft);
    return std::chrono::duration<double>(sys.time_since_epoch()).count();
}

}  // namespace common

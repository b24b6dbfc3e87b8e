#include "platform/named_mutex/named_mutex.h"

#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace named_mutex {

namespace {

// Names this process already holds. The kernel would refuse a second claim of the same lock
// anyway, but not on every file system (an NFS flock is a byte-range lock, which one process
// never conflicts with), so the process remembers its own.
struct Held {
    std::mutex mu;
    std::set<std::string> names;
};

Held& held() {
    static Held* h = new Held;  // never destroyed: a guard may be asked while statics go away
    return *h;
}

std::string_view strip_namespace(std::string_view name) {
    for (std::string_view prefix : {std::string_view("Local\\"), std::string_view("Global\\")})
        if (name.substr(0, prefix.size()) == prefix) return name.substr(prefix.size());
    return name;
}

bool plain_name(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '-';
        if (!ok) return false;
    }
    return true;
}

#ifdef _WIN32
Acquire claim(std::string_view name, const std::filesystem::path&) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                                      nullptr, 0);
    if (n <= 0) return Acquire::Failed;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), wide.data(), n);
    // The handle is dropped unclosed: the claim lasts until the process ends.
    const HANDLE h = CreateMutexW(nullptr, FALSE, wide.c_str());
    const DWORD err = GetLastError();
    if (h == nullptr) return Acquire::Failed;
    return err == ERROR_ALREADY_EXISTS ? Acquire::AlreadyExists : Acquire::Acquired;
}
#else
Acquire claim(std::string_view name, const std::filesystem::path& lock_dir) {
    const std::string file = lock_file_name(name);
    if (file.empty()) return Acquire::Failed;
    const std::filesystem::path path = lock_dir / file;
    // Close-on-exec, so a program the desk starts never inherits (and keeps alive) the claim.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Acquire::Failed;
    int rc = 0;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) return Acquire::Acquired;  // fd stays open: the lock lives with it
    const int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? Acquire::AlreadyExists : Acquire::Failed;
}
#endif

}  // namespace

std::string lock_file_name(std::string_view name) {
    const std::string_view stem = strip_namespace(name);
    if (!plain_name(stem)) return {};
    return std::string(stem) + ".lock";
}

Acquire acquire(std::string_view name, const std::filesystem::path& lock_dir) {
    try {
        Held& h = held();
        std::lock_guard<std::mutex> g(h.mu);
        std::string key(name);
#ifndef _WIN32
        std::error_code ec;
        key = (std::filesystem::absolute(lock_dir, ec) / std::string(strip_namespace(name))).string();
#endif
        if (h.names.count(key) != 0) return Acquire::AlreadyExists;
        const Acquire got = claim(name, lock_dir);
        if (got == Acquire::Acquired) h.names.insert(std::move(key));
        return got;
    } catch (...) {
        return Acquire::Failed;
    }
}

Acquirer system_acquirer(std::filesystem::path lock_dir) {
    return [dir = std::move(lock_dir)](std::string_view name) { return acquire(name, dir); };
}

}  // namespace named_mutex

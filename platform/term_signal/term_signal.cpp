/*
 * Turns termination signals into bytes in a pipe: on_signal writes the signal's number, and take
 * drains the read end in the event loop, where ordinary code may run.
 */
#include "platform/term_signal/term_signal.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace term_signal {

#ifndef _WIN32

namespace {

int g_fds[2] = {-1, -1};

// Only what is safe in a signal handler: one write, errno kept.
extern "C" void on_signal(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_fds[1], &b, 1);
    errno = saved;
}

bool nonblocking(int fd) {
    // Non-blocking matters at both ends: a full pipe cannot hang the handler, and take's read
    // returns once the pipe is empty.
    const int fl = ::fcntl(fd, F_GETFL);
    return fl >= 0 && ::fcntl(fd, F_SETFL, fl | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

int open_once() {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    if (!nonblocking(fds[0]) || !nonblocking(fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    // The descriptors must be in place before the handlers are installed, as a signal may arrive
    // at once.
    g_fds[0] = fds[0];
    g_fds[1] = fds[1];
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    // The terminal that started the desk closed: the desk still closes as it does on SIGTERM.
    ::sigaction(SIGHUP, &sa, nullptr);
    return g_fds[0];
}

}  // namespace

int watch() {
    // Opened once, so a failure is kept too and later calls also give -1.
    static const int fd = open_once();
    return fd;
}

int take(int fd) {
    unsigned char buf[64];
    int last = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            // Only the newest byte counts: SIGTERM (15) and then SIGINT (2) pending gives 2.
            last = buf[n - 1];
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return last;
    }
}

#else

int watch() { return -1; }
int take(int) { return 0; }

#endif

}  // namespace term_signal

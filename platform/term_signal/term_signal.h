#pragma once
// The system's request to end the process (SIGTERM, SIGINT, SIGHUP) as a byte on a descriptor an event
// loop watches, so a desk ends through its own close path and not mid-write.
namespace term_signal {

// Catches SIGTERM, SIGINT and SIGHUP from the first call on; each one makes the returned descriptor
// readable. The same descriptor on every call; -1 where the system has no such signals (Windows)
// or the pipe cannot be made.
int watch();

// Reads what is pending on the descriptor once it is readable: the last signal's number, 0 none.
int take(int fd);

}  // namespace term_signal

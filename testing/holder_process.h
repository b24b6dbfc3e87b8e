#pragma once
// A real process that takes something (a lock, a name) and holds it until the test lets it go:
// the child runs `take`, sends back the one character it answers, then waits for its pipe to
// close before it ends. POSIX only.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

namespace testing_support {

class HolderProcess {
public:
    template <class Take>
    explicit HolderProcess(Take&& take) {
        int ready[2], done[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(done) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(done[1]);
            const char answer = std::forward<Take>(take)();
            (void)!::write(ready[1], &answer, 1);
            char c;
            (void)!::read(done[0], &c, 1);  // holds what it took until the parent is done
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(done[0]);
        if (pid_ > 0 && ::read(ready[0], &answer_, 1) != 1) answer_ = 0;
        ::close(ready[0]);
        done_ = done[1];
    }
    ~HolderProcess() { release(); }
    HolderProcess(const HolderProcess&) = delete;
    HolderProcess& operator=(const HolderProcess&) = delete;

    // What the child answered once it had taken its part; 0 when it never started or answered.
    char answer() const { return answer_; }

    // Lets the child end and waits for it: whatever it held is free once this returns.
    void release() {
        if (done_ >= 0) ::close(done_);
        done_ = -1;
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int done_ = -1;
    char answer_ = 0;
};

}  // namespace testing_support

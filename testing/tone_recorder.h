#pragma once
// Records the alert tones played while it lives, in place of the platform's sink; the sink it
// replaced comes back when it goes. Sequences arrive on their tone threads, so readers wait.
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/alert_tone/alert_tone.h"

namespace testing_support {

class ToneRecorder {
public:
    ToneRecorder();
    ~ToneRecorder();
    ToneRecorder(const ToneRecorder&) = delete;
    ToneRecorder& operator=(const ToneRecorder&) = delete;

    // The sequences finished so far, in the order they finished.
    std::vector<alert_tone::Sequence> played() const;
    // Waits (real time) until at least n sequences have started, or finished; false on timeout.
    bool wait_started(std::size_t n, double timeout_s = 5.0) const;
    bool wait_played(std::size_t n, double timeout_s = 5.0) const;
    // While held, a sequence stays in its sink call (as a real tone does) until release().
    void hold();
    void release();
    // The next n sequences throw from the sink instead of finishing.
    void fail_next(int n);

private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<alert_tone::Sink> previous_;
};

}  // namespace testing_support

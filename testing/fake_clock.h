#pragma once
#include <atomic>

#include "common/clock.h"

namespace testing_support {

// A clock that moves only when told; sleep() advances it instead of waiting.
class FakeClock final : public common::Clock {
public:
    explicit FakeClock(double start = 1'700'000'000.0) : now_(start), mono_(1000.0) {}
    double now() const override { return now_.load(); }
    double monotonic() const override { return mono_.load(); }
    void sleep(double seconds) const override { advance(seconds); }
    // Several threads may sleep at once: each one's time is added, none lost.
    void advance(double seconds) const {
        now_.fetch_add(seconds);
        mono_.fetch_add(seconds);
    }
    void set(double epoch) { now_.store(epoch); }

private:
    mutable std::atomic<double> now_;
    mutable std::atomic<double> mono_;
};

}  // namespace testing_support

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
    void sleep(double seconds) const override { const_cast<FakeClock*>(this)->advance(seconds); }
    void advance(double seconds) {
        now_.store(now_.load() + seconds);
        mono_.store(mono_.load() + seconds);
    }
    void set(double epoch) { now_.store(epoch); }

private:
    std::atomic<double> now_;
    std::atomic<double> mono_;
};

}  // namespace testing_support

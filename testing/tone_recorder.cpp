/*
 * Stands in for the alert sink and lets a test watch, hold or fail tones from its own thread. A
 * tone thread in play() counts itself as started, waits out a hold, then throws or joins the
 * finished list. One mutex guards all of that state, and one condition variable serves both the
 * held tones and the waiting readers.
 */
#include "testing/tone_recorder.h"

#include <chrono>
#include <stdexcept>

namespace testing_support {

struct ToneRecorder::Sink final : alert_tone::Sink {
    mutable std::mutex mu;
    mutable std::condition_variable cv;
    std::vector<alert_tone::Sequence> done;
    std::size_t started = 0;
    bool held = false;
    int fails = 0;

    void play(const alert_tone::Sequence& tones) override {
        std::unique_lock<std::mutex> lk(mu);
        ++started;
        cv.notify_all();
        cv.wait(lk, [&] { return !held; });
        // Checked after the hold, so fail_next() also reaches a tone already held. A failed tone
        // counts as started, not as played.
        if (fails > 0) {
            --fails;
            throw std::runtime_error("tone refused");
        }
        done.push_back(tones);
        cv.notify_all();
    }

    template <class Pred>
    bool wait(double timeout_s, Pred pred) const {
        std::unique_lock<std::mutex> lk(mu);
        return cv.wait_for(lk, std::chrono::duration<double>(timeout_s), pred);
    }
};

ToneRecorder::ToneRecorder() : sink_(std::make_shared<Sink>()) { previous_ = alert_tone::set_sink(sink_); }

ToneRecorder::~ToneRecorder() {
    // Frees a tone still held in play(), which nothing could release later.
    release();
    alert_tone::set_sink(previous_);
}

std::vector<alert_tone::Sequence> ToneRecorder::played() const {
    std::lock_guard<std::mutex> g(sink_->mu);
    return sink_->done;
}

bool ToneRecorder::wait_started(std::size_t n, double timeout_s) const {
    return sink_->wait(timeout_s, [&] { return sink_->started >= n; });
}

bool ToneRecorder::wait_played(std::size_t n, double timeout_s) const {
    return sink_->wait(timeout_s, [&] { return sink_->done.size() >= n; });
}

void ToneRecorder::hold() {
    std::lock_guard<std::mutex> g(sink_->mu);
    sink_->held = true;
}

void ToneRecorder::release() {
    std::lock_guard<std::mutex> g(sink_->mu);
    sink_->held = false;
    sink_->cv.notify_all();
}

void ToneRecorder::fail_next(int n) {
    std::lock_guard<std::mutex> g(sink_->mu);
    sink_->fails = n;
}

}  // namespace testing_support

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "desk2_panels/guard/safe.h"
#include "desk2_panels/look/sound.h"
#include "testing/tone_recorder.h"

namespace tp = tarsel2_panels;
using alert_tone::Sequence;

namespace {

struct NotAnException {};

// An updater that changes what it was given, then fails on a malformed payload.
int render(std::vector<std::string>& labels, const std::string& payload) {
    labels.push_back("first row of " + payload);
    if (payload == "bad") throw std::out_of_range("missing key 'px'");
    if (payload == "odd") throw NotAnException{};
    if (payload == "int") throw 7;
    labels.push_back("second row");
    return static_cast<int>(labels.size());
}

}  // namespace

TEST(SlotGuard, HandsTheResultBackAndSwallowsEveryFailureSilently) {
    const auto guarded = tp::_safe(render);
    std::vector<std::string> labels;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(guarded(labels, "ok"), std::optional<int>(2));
    for (const char* bad : {"bad", "odd", "int"}) EXPECT_EQ(guarded(labels, bad), std::nullopt) << bad;
    // The next well-formed payload renders normally.
    EXPECT_EQ(guarded(labels, "ok"), std::optional<int>(7));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Nothing is rolled back: the rows a failed update wrote stay.
    EXPECT_EQ(labels[2], "first row of bad");

    int calls = 0;
    const auto guarded_void = tp::_safe([&calls](bool fail) {
        ++calls;
        if (fail) throw std::runtime_error("boom");
    });
    guarded_void(true);
    guarded_void(false);
    EXPECT_EQ(calls, 2);
}

TEST(AlertTones, EachKindPlaysItsSequence) {
    testing_support::ToneRecorder rec;
    for (const char* kind : {"vpin", "burst", "", "wall"}) tp::_beep(kind, true);
    ASSERT_TRUE(rec.wait_played(4));
    std::vector<Sequence> got = rec.played();
    std::vector<Sequence> want = {{{620, 140}, {620, 140}},
                                  {{1250, 90}, {1550, 120}},
                                  {{800, 100}},
                                  {{800, 100}}};
    // Each sequence has its own thread, so they finish in any order.
    auto by_tones = [](const Sequence& a, const Sequence& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](auto& x, auto& y) {
            return std::pair(x.hz, x.ms) < std::pair(y.hz, y.ms);
        });
    };
    std::sort(got.begin(), got.end(), by_tones);
    std::sort(want.begin(), want.end(), by_tones);
    EXPECT_EQ(got, want);
}

TEST(AlertTones, SilentWhileTheSoundIsOff) {
    testing_support::ToneRecorder rec;
    for (const char* kind : {"vpin", "burst", "other"}) tp::_beep(kind, false);
    EXPECT_FALSE(rec.wait_started(1, 0.3));
    // A platform with no tone call (no sink) is silent too, and nothing reaches the caller.
    const auto before = alert_tone::set_sink(nullptr);
    EXPECT_NO_THROW(tp::_beep("vpin", true));
    alert_tone::set_sink(before);
}

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "desk2_panels/micro/sound.h"
#include "testing/tone_recorder.h"

namespace tp = tarsel2_panels;
using alert_tone::Sequence;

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

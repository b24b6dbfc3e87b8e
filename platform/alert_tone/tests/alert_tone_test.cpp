#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/alert_tone/alert_tone.h"
#include "testing/tone_recorder.h"

using alert_tone::Sequence;
using alert_tone::Tone;
using testing_support::ToneRecorder;

TEST(AlertTone, SilentWithoutASink) {
    const auto before = alert_tone::set_sink(nullptr);
    EXPECT_FALSE(alert_tone::play({{800, 100}}));
    alert_tone::set_sink(before);
#ifndef _WIN32
    EXPECT_EQ(alert_tone::platform_sink(), nullptr);  // no tone call here: the alerts stay silent
#endif
}

TEST(AlertTone, PlaysOnItsOwnThreadWithoutWaiting) {
    ToneRecorder rec;
    rec.hold();  // every sequence stays "sounding" until released
    const Sequence aplus = {{1400, 110}, {1400, 110}, {1800, 220}};
    const Sequence wall = {{740, 130}};
    EXPECT_TRUE(alert_tone::play(aplus));
    EXPECT_TRUE(alert_tone::play(wall));
    // Both are in their sink calls at once, and the caller is already back.
    ASSERT_TRUE(rec.wait_started(2));
    EXPECT_TRUE(rec.played().empty());
    rec.release();
    ASSERT_TRUE(rec.wait_played(2));
    auto got = rec.played();
    ASSERT_EQ(got.size(), 2u);
    if (got[0] != aplus) std::swap(got[0], got[1]);  // two threads finish in either order
    EXPECT_EQ(got[0], aplus);
    EXPECT_EQ(got[1], wall);
}

TEST(AlertTone, AFailingSequenceEndsOnlyItsThread) {
    ToneRecorder rec;
    rec.fail_next(1);
    EXPECT_TRUE(alert_tone::play({{950, 90}, {700, 110}}));
    ASSERT_TRUE(rec.wait_started(1));
    EXPECT_TRUE(alert_tone::play({{600, 160}}));
    ASSERT_TRUE(rec.wait_played(1));
    EXPECT_EQ(rec.played(), (std::vector<Sequence>{{{600, 160}}}));
    EXPECT_FALSE(alert_tone::play({}));  // nothing to sound: no thread
}

TEST(AlertTone, RecorderPutsBackTheSinkItReplaced) {
    ToneRecorder outer;
    {
        ToneRecorder inner;
        EXPECT_TRUE(alert_tone::play({{520, 180}}));
        ASSERT_TRUE(inner.wait_played(1));
    }
    EXPECT_TRUE(alert_tone::play({{520, 180}, {520, 180}}));
    ASSERT_TRUE(outer.wait_played(1));
    EXPECT_EQ(outer.played().front().size(), 2u);
}

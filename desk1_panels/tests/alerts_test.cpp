/*
 * Checks the alert helpers one at a time: cooldown, chart flag, alert row, log line and tone. The
 * cooldown test needs only a bare state record and times passed in by hand, while the flag and row
 * tests build a full window through AlertRig, because those helpers reach the chart and the tape
 * list through the window's dock context. The log and tone tests use frames built directly,
 * without a window. Tones play on their own thread, so that test waits on a recorder instead of
 * reading results at once.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QListWidget>

#include <stdexcept>

#include "desk1_panels/tests/alert_rig.h"
#include "testing/tone_recorder.h"

using namespace alert_testing;
using alert_tone::Sequence;
using testing_support::ToneRecorder;

TEST(AlertPrimitives, CooldownFiresAtExactlyItsSecondsAndKeysStayApart) {
    PanelState tl;
    EXPECT_TRUE(_cool(tl.alerts, "sweep_1", 240, 1000.0));
    EXPECT_EQ(tl.alerts.cool.at("sweep_1"), 1000.0);
    // At 1239.9 only 239.9 of the 240 seconds have passed, so the call is refused; at 1240.0
    // exactly 240 have passed and it fires, so the bound is inclusive.
    EXPECT_FALSE(_cool(tl.alerts, "sweep_1", 240, 1239.9));
    EXPECT_EQ(tl.alerts.cool.at("sweep_1"), 1000.0);  // a refusal stamps nothing
    EXPECT_TRUE(_cool(tl.alerts, "sweep_-1", 240, 1100.0));
    EXPECT_TRUE(_cool(tl.alerts, "sweep_1", 240, 1240.0));
    EXPECT_EQ(tl.alerts.cool.at("sweep_1"), 1240.0);
}

TEST(AlertPrimitives, FlagsMarkTheNewestBarAndKeepTheSixtyNewest) {
    AlertRig rig;
    _flag(dock_context(*rig.win), &rig.tl().alerts, "div", 21000.0);  // before the first candles: nothing
    // An array with no rows is a separate case from the null candles above, and neither has a
    // newest bar to mark.
    rig.bars(0);
    _flag(dock_context(*rig.win), &rig.tl().alerts, "div", 21000.0);
    EXPECT_TRUE(rig.tl().alerts.spots.empty());
    rig.bars(5);
    _flag(dock_context(*rig.win), &rig.tl().alerts, "div", std::nullopt);
    EXPECT_TRUE(rig.tl().alerts.spots.empty());

    _flag(dock_context(*rig.win), &rig.tl().alerts, "div", 21010.0);
    _flag(dock_context(*rig.win), &rig.tl().alerts, "no such kind", 21020.0);
    const auto& spots = rig.tl().alerts.flags->spots();
    ASSERT_EQ(spots.size(), 2u);
    // The rig puts bar i at 60 * (i + 1), so the newest of five bars lies at 300.
    EXPECT_EQ(spots[0].x, 300.0);
    EXPECT_EQ(spots[0].y, 21010.0);
    EXPECT_EQ(spots[0].symbol, plotkit::Symbol::Star);
    EXPECT_EQ(spots[0].size, 13);
    EXPECT_EQ(spots[0].brush.color(), QColor("#ffb43d"));
    EXPECT_EQ(spots[0].pen.color(), QColor("#07070c"));
    EXPECT_EQ(spots[0].pen.widthF(), 1.0);
    // An unknown kind is still drawn, as a plain white circle.
    EXPECT_EQ(spots[1].symbol, plotkit::Symbol::Circle);
    EXPECT_EQ(spots[1].size, 9);
    EXPECT_EQ(spots[1].brush.color(), QColor("#ffffff"));

    // Two flags plus 59 make 61, one over the limit, so 21010 drops out and 21020 becomes the
    // oldest.
    for (int i = 0; i < 59; ++i) _flag(dock_context(*rig.win), &rig.tl().alerts, "em", 22000.0 + i);
    ASSERT_EQ(rig.tl().alerts.flags->spots().size(), 60u);
    EXPECT_EQ(rig.tl().alerts.flags->spots().front().y, 21020.0);  // the 61st flag dropped the first
    EXPECT_EQ(rig.tl().alerts.flags->spots().back().y, 22058.0);
}

TEST(AlertPrimitives, AlertRowsGoOnTopInBoldYellowWithTheLocalTime) {
    AlertRig rig(common::MapEnv{}, pt(2026, 3, 10, 6, 31, 7));
    rig.win->tape.log->addItem("tape row");
    _alert_ui(dock_context(*rig.win), "SWEEP BUY 120+ lots @ 21,000.00");
    QListWidgetItem* top = rig.win->tape.log->item(0);
    EXPECT_EQ(top->text().toStdString(), "06:31:07  \xE2\x9A\xA0 SWEEP BUY 120+ lots @ 21,000.00");
    EXPECT_TRUE(top->font().bold());
    EXPECT_EQ(top->foreground().color(), QColor("#ffe14d"));
    EXPECT_EQ(rig.win->tape.log->item(1)->text(), "tape row");

    rig.win->tape.log = nullptr;  // a missing list changes nothing and raises nothing
    EXPECT_NO_THROW(_alert_ui(dock_context(*rig.win), "x"));
}

TEST(AlertPrimitives, LogLinesGoThroughTheWriterAndItsFailuresStayLocal) {
    Frame f = make_frame(common::MapEnv{}, "NQ", "/d");
    EXPECT_NO_THROW(_log(f, "before installation"));
    f.slots._ev = [](const std::string&) { throw std::runtime_error("disk full"); };
    EXPECT_NO_THROW(_log(f, "x"));
}

TEST(AlertPrimitives, TonesPerKindAndSilenceWhenSoundIsOff) {
    EXPECT_EQ(tone_of("aplus"), (Sequence{{1400, 110}, {1400, 110}, {1800, 220}}));
    EXPECT_EQ(tone_of("absorb"), (Sequence{{1050, 80}, {1050, 80}}));
    EXPECT_EQ(tone_of("vanna"), (Sequence{{900, 100}, {1200, 100}, {1600, 200}}));
    EXPECT_EQ(tone_of("sweep"), (Sequence{{1250, 90}, {1550, 120}}));
    EXPECT_EQ(tone_of("nothing like it"), (Sequence{{800, 100}}));

    ToneRecorder rec;
    const Frame off = make_frame(common::MapEnv{{"TL_SOUND", "0"}}, "NQ", "/d");
    _beep(off, "aplus");
    const Frame on = make_frame(common::MapEnv{}, "NQ", "/d");
    _beep(on, "wall");
    // Waiting for the audible tone first gives a thread wrongly started by the earlier muted call
    // time to show up as a second start.
    ASSERT_TRUE(rec.wait_played(1));
    EXPECT_FALSE(rec.wait_started(2, 0.1));  // the muted alert started no tone thread
    EXPECT_EQ(rec.played(), (std::vector<Sequence>{{{740, 130}}}));
}

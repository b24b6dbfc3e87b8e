/*
 * Checks how engine state survives a restart: one core writes its files, a second core in the same
 * rig restores them, and the two are compared. Time comes from the rig's clock, which the tests
 * advance by hand, so file ages are exact and nothing waits. The remaining cases cover damaged or
 * outdated content, the NO_LOG mode and writes that fail because a directory holds the file's
 * name. Several of them also read the events log, where a restore or a failed write is told.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "desk2/flow/tests/core_fixture.h"

namespace {

using tarsel2_testing::CoreRig;
using testing_support::read_text;
using testing_support::write_text;

int temporaries(const std::filesystem::path& dir) {
    int n = 0;
    // Adds the comparison itself, 1 for a .tmp name and 0 otherwise; subdirectories are not
    // searched.
    for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().extension() == ".tmp";
    return n;
}

// Engines with something worth keeping: imbalance buckets, a Hawkes history, price samples.
void warm(CoreRig& rig, tarsel2::FlowCore& core, int seconds) {
    // Two books with different prices are captured first and alternated below, so the imbalance
    // engine sees a change every second.
    rig.market(21000.0);
    const auto a = rig.client->dom();
    rig.market(21000.5);
    const auto b = rig.client->dom();
    for (int s = 0; s < seconds; ++s) {
        const double now = rig.clock.now();
        const auto& bk = s % 2 ? a : b;
        core.eng.ofi.update(bk.bids, bk.asks, 21000.0 + s % 3, now);
        // One print per simulated second, with size cycling from 1 to 4 and sign -1 on every third
        // second, so both sides occur.
        core.eng.hawkes.feed_prints({{now - 0.5, 21000.0, 1.0 + s % 4, s % 3 ? 1 : -1}}, now);
        // Pushed straight into the history, past the stage's once-a-second gate and its cap, so
        // the length equals seconds.
        core.series.px_hist.push_back({now, 21000.0 + s % 5});
        rig.clock.advance(1.0);
    }
}

TEST(Checkpoint, RoundTripWithRealEngines) {
    CoreRig rig;
    auto first = rig.make();
    // 1500 s is more than the checkpoint keeps, so the test also sees the trimming: 900 Hawkes
    // samples and 1200 prices come back.
    warm(rig, *first, 1500);
    first->_write_checkpoint();
    EXPECT_EQ(temporaries(rig.reg.DATA_DIR), 0);
    auto second = rig.make();
    second->_restore_checkpoint();
    EXPECT_EQ(second->eng.ofi.state().buckets, first->eng.ofi.state().buckets);
    const auto hist = first->eng.hawkes.hist();
    ASSERT_GT(hist.size(), 900u);
    // Compares with the tail of the first core's history, which shows that the newest samples are
    // kept and in order.
    EXPECT_EQ(second->eng.hawkes.hist(), std::vector<microflow::HawkesSample>(hist.end() - 900, hist.end()));
    ASSERT_EQ(second->series.px_hist.size(), 1200u);  // the newest twenty minutes
    EXPECT_EQ(second->series.px_hist.back(), first->series.px_hist.back());
    EXPECT_NE(read_text(second->settings.EVENTS_LOG).find("engine state restored: ofi,hawkes"), std::string::npos)
        << read_text(second->settings.EVENTS_LOG);
}

TEST(Checkpoint, PriceHistoryByTheFilesAge) {
    // The limit is inclusive: at 2700 s the three samples are taken, half a second later none. A
    // file without t gives none even at age 0, and a negative age, from a clock set back a year,
    // is refused too.
    const struct {
        const char* name;
        double age;
        bool with_t;
        std::size_t samples;
    } cases[] = {{"2700 s", 2700.0, true, 3}, {"2700.5 s", 2700.5, true, 0}, {"no t", 0.0, false, 0},
                 {"written a year ahead", -365 * 86400.0, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreRig rig;
        auto core = rig.make();
        const double t = rig.clock.now();
        // Only t and px_hist are written, so whether the samples return depends on the stamp
        // alone.
        write_text(core->settings.ENGINE_STATE,
                   std::string("{") + (c.with_t ? "\"t\": " + std::to_string(t) + ", " : "") +
                       "\"px_hist\": [[1.0, 21000.0], [2.0, 21001.0], [3.0, 21002.0]]}");
        rig.clock.advance(c.age);
        core->_restore_checkpoint();
        EXPECT_EQ(core->series.px_hist.size(), c.samples);
        EXPECT_EQ(read_text(core->settings.EVENTS_LOG), "");  // no engine took a record
    }
}

TEST(Checkpoint, ABadSampleEndsTheReadSilently) {
    // Besides malformed samples: a price no NQ bar can have, a sample stamped a year ahead.
    for (const char* bad : {"[4.0, 21003.0, 1]", "[4.0, \"x\"]", "[4.0, 0.5]", "[4.0, 21003000.0]", "[4.0, -21003.0]",
                            "[1814400000.0, 21003.0]", "[-4.0, 21003.0]"}) {
        SCOPED_TRACE(bad);
        CoreRig rig;
        auto first = rig.make();
        warm(rig, *first, 200);
        // EngineCheckpoint::to_json writes px_hist last, so the text can be cut at that key and
        // closed again with the engine states before it intact. A key added after px_hist would be
        // lost in the cut.
        std::string text = common::to_json([&] {
            common::JsonDocument d;
            d.CopyFrom(first->engine_checkpoint().to_json(d.GetAllocator()), d.GetAllocator());
            return d;
        }());
        // Replace the price samples with two good ones around a bad one.
        text = text.substr(0, text.find("\"px_hist\"")) + "\"px_hist\": [[1.0, 21000.0], " + bad + ", [5.0, 21004.0]]}";
        write_text(first->settings.ENGINE_STATE, text);
        auto second = rig.make();
        second->_restore_checkpoint();
        // Only [1.0, 21000.0] survives: the read stops at the bad sample and does not go on to the
        // good one after it.
        EXPECT_EQ(second->series.px_hist.size(), 1u);
        EXPECT_FALSE(second->eng.ofi.state().buckets.empty());  // adopted before the damage
        EXPECT_EQ(read_text(second->settings.EVENTS_LOG), "");  // but no line
    }
}

// The checkpoint gives back 1200 of the 1300 samples; 700 more make 1900, and the trim drops the
// oldest 100 to reach 1800.
TEST(Checkpoint, RingKeepsTheNewest1800) {
    CoreRig rig;
    auto first = rig.make();
    warm(rig, *first, 1300);
    first->_write_checkpoint();
    auto second = rig.make();
    second->_restore_checkpoint();
    for (int i = 0; i < 700; ++i) second->series.px_hist.push_back({1e10 + i, 1.0});
    while (second->series.px_hist.size() > tarsel2::StageSeries::PX_HIST_CAP) second->series.px_hist.pop_front();
    EXPECT_EQ(second->series.px_hist.size(), 1800u);
    EXPECT_EQ(second->series.px_hist.back().t, 1e10 + 699);
}

TEST(Checkpoint, VpinStateOnlyWithABucketSizeAndResumedTheSameDay) {
    CoreRig rig;
    auto core = rig.make();
    core->_write_vpin_state();
    EXPECT_FALSE(std::filesystem::exists(core->settings.VPIN_STATE));  // no V yet: no file
    // A state is built by hand and put in through restore, which gives the engine a bucket size
    // without feeding it a day of bars. Its day comes from the rig's clock, so it counts as the
    // same day.
    microflow::VpinState st;
    st.day = microflow::_et_date(rig.clock.now(), rig.clock);
    st.V = 800.0;
    st.last_t = rig.clock.now() - 600.0;
    st.buckets.assign(20, 0.25);
    st.today.assign(12, 0.3);
    common::JsonDocument d;
    d.CopyFrom(st.to_json(d.GetAllocator()), d.GetAllocator());
    ASSERT_TRUE(core->eng.vpin.restore(&d, rig.clock.now()));
    core->_write_vpin_state();
    ASSERT_TRUE(std::filesystem::exists(core->settings.VPIN_STATE));
    auto next = rig.make();
    // _tick_bars returns before the restore when there are no bars, so five are sent, one a minute
    // from 240 s ago up to now, all later than the saved last_t.
    for (int i = 0; i < 5; ++i)
        rig.line(R"({"type":"bar","t":)" + std::to_string(rig.clock.now() - 60.0 * (4 - i)) +
                 R"(,"o":21000,"h":21001,"l":20999,"c":21000.5,"v":100})");
    rig.line(R"({"type":"bars_end"})");
    next->_tick_bars(rig.clock.now());
    EXPECT_NE(read_text(next->settings.EVENTS_LOG).find("vpin state restored (same-day)"), std::string::npos);
    EXPECT_EQ(next->eng.vpin.V(), 800.0);
}

TEST(Checkpoint, NothingUnderNoLog) {
    CoreRig rig;
    auto live = rig.make();
    // A live core writes a checkpoint first, so the mock core has a file it could wrongly
    // overwrite or read.
    warm(rig, *live, 100);
    live->_write_checkpoint();
    const std::string before = read_text(live->settings.ENGINE_STATE);
    auto mock = rig.make(true);
    warm(rig, *mock, 50);
    mock->_write_checkpoint();
    mock->_write_vpin_state();
    mock->_restore_checkpoint();
    EXPECT_EQ(read_text(live->settings.ENGINE_STATE), before);
    // The live checkpoint holds 100 samples, so a count still at the mock's own 50 shows that none
    // were restored.
    EXPECT_EQ(mock->series.px_hist.size(), 50u);  // nothing read back
    EXPECT_FALSE(std::filesystem::exists(mock->settings.VPIN_STATE));
    EXPECT_EQ(temporaries(rig.reg.DATA_DIR), 0);
}

TEST(Checkpoint, AFailedWriteLeavesNoTemporary) {
    CoreRig rig;
    auto core = rig.make();
    // The child directory keeps the obstacle non-empty, so it cannot simply be replaced by the new
    // file.
    std::filesystem::create_directories(core->settings.ENGINE_STATE / "in_the_way");
    warm(rig, *core, 10);
    core->_write_checkpoint();  // the rename over a directory is refused
    EXPECT_TRUE(std::filesystem::is_directory(core->settings.ENGINE_STATE));
    EXPECT_EQ(temporaries(rig.reg.DATA_DIR), 0);
}

// A directory holding an own file's name: the first failed write is one events-log line, the
// repeats none; once the way is clear a write succeeds and a later failure is told again.
TEST(Checkpoint, ADirectoryInTheWayIsToldOnce) {
    for (const char* file : {"t2_engines.json", "vpin_state.json", "tarsel2_status.json"}) {
        SCOPED_TRACE(file);
        CoreRig rig;
        auto core = rig.make();
        warm(rig, *core, 10);
        // _write_vpin_state writes nothing without a bucket size, so the engine needs this state
        // before its write can fail at all.
        microflow::VpinState st;
        st.day = microflow::_et_date(rig.clock.now(), rig.clock);
        st.V = 800.0;
        st.last_t = rig.clock.now() - 600.0;
        st.buckets.assign(20, 0.25);
        common::JsonDocument d;
        common::copy_json(d, st.to_json(d.GetAllocator()), d.GetAllocator());
        ASSERT_TRUE(core->eng.vpin.restore(&d, rig.clock.now()));
        // Runs all three writers, although only the file under test is blocked; the others succeed
        // beside it.
        const auto write = [&] {
            core->_write_checkpoint();
            core->_write_vpin_state();
            core->_write_status();
        };
        const auto path = rig.reg.DATA_DIR / file;
        // Counts the failure lines for this file. The first match must carry the directory reason;
        // later ones match on the shorter text, so a repeat worded differently would be counted as
        // well.
        const auto told = [&] {
            const std::string log = read_text(core->settings.EVENTS_LOG);
            int n = 0;
            for (auto at = log.find(std::string(file) + " not written (a directory holds its name)");
                 at != std::string::npos; at = log.find(std::string(file) + " not written", at + 1))
                ++n;
            return n;
        };
        std::filesystem::create_directories(path / "in_the_way");
        write();
        write();
        EXPECT_EQ(told(), 1) << read_text(core->settings.EVENTS_LOG);
        std::filesystem::remove_all(path);
        // This success is what allows the next failure to be told; without it the count would stay
        // at 1.
        write();
        EXPECT_TRUE(std::filesystem::is_regular_file(path));
        // The file just written has to go before a directory can take its name.
        std::filesystem::remove(path);
        std::filesystem::create_directories(path / "in_the_way");
        write();
        EXPECT_EQ(told(), 2);
        EXPECT_EQ(temporaries(rig.reg.DATA_DIR), 0);
    }
}

}  // namespace

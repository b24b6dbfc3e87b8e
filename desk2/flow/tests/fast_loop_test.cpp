/*
 * Drives the core's fast pass, step by step on the fake clock and then for real through run and
 * stop. A pass keeps its timing in a FastTimers owned by the caller, does the book and print work
 * and returns the milliseconds to wait; the stepping tests move the clock themselves. The last two
 * tests start run on a thread of its own and wait in real time, with a ten-second limit.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <stdexcept>

#include "desk2/flow/tests/core_fixture.h"

namespace {

using tarsel2::FastTimers;
using tarsel2::FlowCore;
using tarsel2_testing::CoreRig;

class BrokenBook : public FlowCore {
public:
    using FlowCore::FlowCore;

protected:
    bridge_feed::BookLadder read_book() override { throw std::runtime_error("dom down"); }
};

TEST(FastLoop, RestsFirstThenEveryTwoAndAHalfSeconds) {
    CoreRig rig;
    auto core = rig.make();
    FastTimers t;
    std::vector<int> sleeps;
    double elapsed = 0.0;
    // 2.6 lies past the second rest: the pass at 2.5 s returns 200, which takes elapsed to 2.7 and
    // ends the loop with that rest as the last entry.
    while (elapsed < 2.6) {
        const int ms = core->fast_pass(t);
        sleeps.push_back(ms);
        rig.clock.advance(ms / 1000.0);
        elapsed += ms / 1000.0;
    }
    ASSERT_GE(sleeps.size(), 3u);
    EXPECT_EQ(sleeps.front(), 200);
    // 0.2 s of rest, then 50 ms passes until 2.5 s after the rest began: 46 of them.
    for (std::size_t i = 1; i + 1 < sleeps.size(); ++i) EXPECT_EQ(sleeps[i], 50) << i;
    EXPECT_EQ(sleeps.back(), 200);
    // 47 or 48 ordinary passes: the 50 ms steps add up to 2.5 s only within rounding.
    EXPECT_GE(sleeps.size(), 48u);
    EXPECT_LE(sleeps.size(), 49u);
    EXPECT_EQ(core->counts.ticks.load(), static_cast<std::int64_t>(sleeps.size()));
}

TEST(FastLoop, PrintFeedEveryQuarterSecondFirstPassAlways) {
    CoreRig rig;
    auto core = rig.make();
    FastTimers t;
    core->fast_pass(t);
    ASSERT_TRUE(t.last_sweep);  // the first pass feeds prints, book or not
    // last_sweep holds the clock time of the last print feed: unchanged at 0.249 s, moved once
    // 0.25 s have gone by.
    const double first = *t.last_sweep;
    rig.clock.advance(0.249);
    core->fast_pass(t);
    EXPECT_EQ(*t.last_sweep, first);
    rig.clock.advance(0.001);
    core->fast_pass(t);
    EXPECT_DOUBLE_EQ(*t.last_sweep, first + 0.25);
}

TEST(FastLoop, BookEnginesNeedBothSidesPrintsGoRegardless) {
    CoreRig rig;
    auto core = rig.make();
    // Bids with no asks do not count as a book: the book engines get nothing, but the pass still
    // adds to ticks.
    rig.line(R"({"type":"dom","snap":true,"bids":[[20999.75,5],[20999.5,5],[20999.25,5],[20999,5]],"asks":[]})");
    rig.line(R"({"type":"quote","price":21000.0,"vol":2})");
    FastTimers t;
    core->fast_pass(t);
    EXPECT_TRUE(core->eng.micro.snapshot().empty());
    EXPECT_EQ(core->eng.resil.ring_size(), 0u);
    EXPECT_TRUE(t.last_sweep);
    EXPECT_EQ(core->counts.ticks.load(), 1);

    rig.market(21000.0);
    rig.clock.advance(1.0);
    core->fast_pass(t);
    EXPECT_FALSE(core->eng.micro.snapshot().empty());
    EXPECT_EQ(core->eng.resil.ring_size(), 1u);
    EXPECT_EQ(core->counts.ticks.load(), 2);
}

TEST(FastLoop, AFailingBookReadIsNotCountedButPaced) {
    CoreRig rig;
    auto core = rig.make<BrokenBook>();
    FastTimers t;
    // fast_pass catches the throw itself and still returns the usual rest and wait, so a feed that
    // stays down does not make the loop spin.
    EXPECT_EQ(core->fast_pass(t), 200);
    EXPECT_EQ(core->fast_pass(t), 50);
    EXPECT_EQ(core->counts.ticks.load(), 0);
    EXPECT_FALSE(t.last_sweep);  // the failure came before the print step
}

TEST(FastLoop, RunAndStopEndBothLoops) {
    CoreRig rig;
    auto core = rig.make();
    rig.market(21000.0);
    std::thread th([&] { core->run(); });
    auto strips = [&] {
        // The worker's sink adds strips meanwhile, so the size is read under the recorder's lock;
        // after join no lock is needed.
        std::lock_guard<std::mutex> g(rig.rec.mu);
        return rig.rec.strips.size();
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((core->counts.ticks.load() < 5 || strips() == 0) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    core->stop();
    th.join();
    EXPECT_FALSE(core->running());
    EXPECT_NE(core->eng.fixed, nullptr);
    EXPECT_FALSE(rig.rec.strips.empty()) << testing_support::read_text(core->settings.EVENTS_LOG);
}

TEST(FastLoop, APortListTheClientCannotReadEndsNoThread) {
    CoreRig rig;
    rig.env.set("GEX_PORTS2", "abc,9211");
    bridge_feed::Settings nq;
    nq.chain2 = true;
    // The environment must hold the list before the client is built, and the core must be made
    // after the swap: its seams keep the client's address, and the old client dies here.
    rig.client = bridge_feed_testing::offline_client(&rig.clock, &rig.env, rig.dir.path(), nq);
    auto core = rig.make();
    rig.market(21000.0);
    std::thread th([&] { core->run(); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (core->counts.ticks.load() < 5 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    core->stop();
    th.join();
    EXPECT_GE(core->counts.ticks.load(), 5);
    EXPECT_NE(testing_support::read_text(core->settings.EVENTS_LOG).find("GEX_PORTS2: 'abc'"), std::string::npos);
}

}  // namespace

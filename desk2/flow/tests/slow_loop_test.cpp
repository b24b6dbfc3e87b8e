#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "desk2/flow/tests/core_fixture.h"
#include "testing/eventually.h"

namespace {

using tarsel2::FlowCore;
using tarsel2_testing::CoreRig;
using testing_support::read_text;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Every stage replaced by a recorder of (key, now).
struct Scripted {
    std::vector<std::pair<std::string, double>> calls;
    void install(FlowCore& core) {
        for (const auto& st : core.stages()) {
            const std::string key = st.key;
            core.set_stage(key, [this, key](double now) { calls.emplace_back(key, now); });
        }
    }
};

// Runs a core's worker thread and ends it on every way out of the test, a failed ASSERT
// included (a thread still joinable at the end of its scope would end the whole binary): the
// held stage is let go, the core stopped, the worker joined, and a let-go slow thread awaited.
class RunningCore {
public:
    RunningCore(FlowCore& core, std::atomic<bool>& release)
        : core_(core), release_(release), th_([&core] { core.run(); }) {}
    RunningCore(const RunningCore&) = delete;
    RunningCore& operator=(const RunningCore&) = delete;
    ~RunningCore() {
        release_ = true;
        stop();
        (void)testing_support::eventually([this] { return !core_.slow_running(); }, 30.0, 0.01);
    }
    void stop() {
        core_.stop();
        if (th_.joinable()) th_.join();
    }

private:
    FlowCore& core_;
    std::atomic<bool>& release_;
    std::thread th_;
};

TEST(SlowLoop, FirstPassRunsEveryStageInOrder) {
    CoreRig rig;
    auto core = rig.make();
    Scripted s;
    s.install(*core);
    std::vector<std::optional<double>> last;
    core->slow_pass(last);
    ASSERT_EQ(s.calls.size(), 6u);
    const std::vector<std::string> keys{"1", "5", "15", "20", "60", "300"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(s.calls[i].first, keys[i]);
        if (i) {
            EXPECT_GE(s.calls[i].second, s.calls[i - 1].second);
        }
    }
    EXPECT_EQ(s.calls[0].second, rig.clock.now());  // the stage time is wall time
}

TEST(SlowLoop, DueAtExactlyThePeriod) {
    CoreRig rig;
    auto core = rig.make();
    Scripted s;
    s.install(*core);
    std::vector<std::optional<double>> last;
    core->slow_pass(last);
    s.calls.clear();
    rig.clock.advance(4.999);
    core->slow_pass(last);
    ASSERT_EQ(s.calls.size(), 1u);  // "1" only
    rig.clock.advance(0.001);
    s.calls.clear();
    core->slow_pass(last);
    // "1" last ran 0.001 s ago; "5" is due at exactly 5.0 s.
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0].first, "5");
    // A moved wall clock changes nothing: due tests run on monotonic time.
    rig.clock.set(rig.clock.now() - 3600.0);
    rig.clock.advance(1.0);
    s.calls.clear();
    core->slow_pass(last);
    ASSERT_EQ(s.calls.size(), 1u);
    EXPECT_EQ(s.calls[0].first, "1");
}

TEST(SlowLoop, FailingStagesLogOncePerFiveMinutesEach) {
    CoreRig rig;
    auto core = rig.make();
    Scripted s;
    s.install(*core);
    core->set_stage("1", [](double) { throw std::runtime_error("x"); });
    core->set_stage("5", [](double) { throw std::invalid_argument("bad\nline"); });
    std::vector<std::optional<double>> last;
    core->slow_pass(last);
    auto lines = lines_of(read_text(core->settings.EVENTS_LOG));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(20), "tick[1] error: runtime_error('x')");
    // The line break of the message is escaped, so it cannot forge a second line.
    EXPECT_EQ(lines[1].substr(20), "tick[5] error: invalid_argument('bad\\nline')");
    EXPECT_EQ(s.calls.size(), 4u);  // the other stages still ran

    for (int i = 0; i < 299; ++i) {
        rig.clock.advance(1.0);
        core->slow_pass(last);
    }
    rig.clock.advance(1.0);  // exactly 300 s after the first line: still quiet
    core->slow_pass(last);
    EXPECT_EQ(lines_of(read_text(core->settings.EVENTS_LOG)).size(), 2u);
    for (int i = 0; i < 5; ++i) {  // "5" fails next at 305 s
        rig.clock.advance(1.0);
        core->slow_pass(last);
    }
    lines = lines_of(read_text(core->settings.EVENTS_LOG));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2].substr(20, 8), "tick[1] ");
    EXPECT_EQ(lines[3].substr(20, 8), "tick[5] ");
}

TEST(SlowLoop, ClearedRunFlagFinishesThePassThenEnds) {
    CoreRig rig;
    auto core = rig.make();
    Scripted s;
    s.install(*core);
    core->set_stage("5", [&](double now) {
        s.calls.emplace_back("5", now);
        core->run_flag = false;
    });
    const double t0 = rig.clock.monotonic();
    core->_slow_loop();
    ASSERT_EQ(s.calls.size(), 6u);  // the rest of the pass ran
    EXPECT_DOUBLE_EQ(rig.clock.monotonic() - t0, 0.25);  // one sleep, no second pass
}

TEST(SlowLoop, StopWaitsForTheSlowThreadAndLetsAHungOneGo) {
    CoreRig rig;
    auto core = rig.make(true);
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    core->set_stage("1", [&](double) {
        entered = true;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    RunningCore running(*core, release);
    ASSERT_TRUE(testing_support::eventually([&] { return entered.load(); }, 10.0, 0.01));
    const auto t0 = std::chrono::steady_clock::now();
    running.stop();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 3.0);
    EXPECT_TRUE(core->slow_running()) << "let go, still in its stage";
    release = true;  // the let-go thread finishes its pass and sees the cleared flag
    EXPECT_TRUE(testing_support::eventually([&] { return !core->slow_running(); }, 10.0, 0.01));
}

// A stage still running at twice its period is named on the strip, which the fast loop sends
// every second while the slow thread is held (the book fresh, the fast loop going on), and clears
// once the stage ends. Each strip is judged by when it came: one that came less than twice the
// period after the run began cannot name the stage yet, however late a loaded machine sends it.
TEST(SlowLoop, AStageThatDoesNotFinishShowsOnTheStripUntilItEnds) {
    CoreRig rig;
    std::vector<std::chrono::steady_clock::time_point> came;  // guarded by rig.rec.mu
    tarsel2::Sink sink = rig.rec.sink();
    sink.stripReady = [&, keep = sink.stripReady](std::shared_ptr<const tarsel2::StripPayload> p) {
        {
            std::lock_guard<std::mutex> g(rig.rec.mu);
            came.push_back(std::chrono::steady_clock::now());
        }
        keep(std::move(p));
    };
    auto core = std::make_unique<tarsel2::FlowCore>(rig.settings(true), rig.db,
                                                    rig.seams_on(*rig.client, common::system_clock()), sink);
    const auto one_s = core->stages().front().fn;
    std::atomic<bool> release{false};
    core->set_stage("1", [&](double now) {
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        one_s(now);
    });
    const auto strips = [&] {
        std::lock_guard<std::mutex> g(rig.rec.mu);
        return rig.rec.strips;
    };
    const auto t0 = std::chrono::steady_clock::now();
    RunningCore running(*core, release);
    ASSERT_TRUE(testing_support::eventually([&] { return !strips().empty() && !strips().back()->slow.empty(); },
                                            10.0, 0.02));
    const double shown = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_GE(shown, 1.9) << "not before twice the period";
    {
        // Strips and their times are kept in one order; one may be on its way between the two.
        std::lock_guard<std::mutex> g(rig.rec.mu);
        for (std::size_t i = 0; i < std::min(came.size(), rig.rec.strips.size()); ++i) {
            if (std::chrono::duration<double>(came[i] - t0).count() < tarsel2::FlowCore::slow_after(1.0)) {
                EXPECT_TRUE(rig.rec.strips[i]->slow.empty()) << "strip " << i << ": not yet slow";
            }
        }
    }
    const auto held = strips().back();
    EXPECT_EQ(held->slow, std::vector<std::string>{"1"});
    EXPECT_FALSE(held->connected);
    const auto ticks = core->counts.ticks.load();
    const auto sent = strips().size();
    EXPECT_TRUE(testing_support::eventually([&] { return core->counts.ticks.load() > ticks; }, 10.0, 0.02))
        << "the fast loop goes on";
    EXPECT_TRUE(testing_support::eventually([&] { return strips().size() > sent; }, 10.0, 0.02))
        << "sent again while it lasts";

    release = true;
    ASSERT_TRUE(testing_support::eventually([&] { return strips().back()->slow.empty(); }, 10.0, 0.02));
}

// A long stage that holds the slow thread leaves the strip fresh every second long before it
// counts as slow (the status stage only at 30 s, not at twice its 20 s).
TEST(SlowLoop, AHeldSlowThreadLeavesTheStripFreshEverySecond) {
    CoreRig rig;
    auto core = std::make_unique<tarsel2::FlowCore>(rig.settings(true), rig.db,
                                                    rig.seams_on(*rig.client, common::system_clock()), rig.rec.sink());
    std::atomic<bool> release{false};
    std::atomic<bool> entered{false};
    core->set_stage("20", [&](double) {
        entered = true;
        while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    const auto strips = [&] {
        std::lock_guard<std::mutex> g(rig.rec.mu);
        return rig.rec.strips;
    };
    {
        RunningCore running(*core, release);
        ASSERT_TRUE(testing_support::eventually([&] { return entered.load(); }, 10.0, 0.01));
        const auto before = strips().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(3300));
        const auto now = strips();
        EXPECT_GE(now.size(), before + 2) << "a strip each second while the stage holds the thread";
        EXPECT_TRUE(now.back()->slow.empty());
    }

    const struct {
        double period, after;
    } cases[] = {{1.0, 2.0}, {5.0, 10.0}, {15.0, 30.0}, {20.0, 30.0}, {60.0, 30.0}, {300.0, 30.0}};
    for (const auto& c : cases) EXPECT_EQ(tarsel2::FlowCore::slow_after(c.period), c.after) << c.period;
}

}  // namespace

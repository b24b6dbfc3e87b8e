/*
 * Tests the worker's signal delivery and shutdown, first on a rig with substituted seams and then
 * against a simulated bridge. Receivers live on the test thread, so queued signals arrive only
 * while pump() runs the event loop there. The lambdas can therefore fill plain vectors and
 * counters without locks.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <thread>

#include "desk2/flow/tests/core_fixture.h"
#include "desk2/worker/flow_worker.h"
#include "tools/bridge_sim/testing/live_bridge.h"

namespace {

using tarsel2::FlowWorker;
using tarsel2_testing::CoreRig;

// QCoreApplication keeps references to argc and argv, so both are static. An application that
// already exists is reused, as Qt allows only one per process.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "tarsel2_worker_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)a;
    return *QCoreApplication::instance();
}

// Runs the event loop of this thread for a while.
void pump(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        // Handles events for at most about 20 ms a turn, so the deadline is checked often; the
        // sleep below keeps an idle loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(FlowWorker, SignalsReachTheReceiverQueuedInOrder) {
    app();
    CoreRig rig;
    // Declared after the rig, so the worker is destroyed first and the database it refers to
    // outlives it.
    FlowWorker w(rig.settings(), rig.db, rig.seams());
    std::vector<std::string> got;
    QObject receiver;
    QObject::connect(&w, &FlowWorker::metersReady, &receiver, [&](auto) { got.push_back("meters"); });
    QObject::connect(&w, &FlowWorker::seriesReady, &receiver, [&](auto) { got.push_back("series"); });
    QObject::connect(&w, &FlowWorker::stripReady, &receiver, [&](auto d) {
        EXPECT_EQ(QThread::currentThread(), receiver.thread());
        got.push_back("strip:" + std::to_string(d->book_n));
    });
    // The worker is never started; a plain thread stands for the slow loop. It isn't the
    // receiver's thread, so the automatic connections queue their calls.
    std::thread slow([&] { w.core()._emit_fast(rig.clock.now()); });
    slow.join();
    EXPECT_TRUE(got.empty());  // nothing runs on the emitting thread
    pump(0.1);
    EXPECT_EQ(got, (std::vector<std::string>{"meters", "series", "strip:0"}));
}

TEST(FlowWorker, StopEndsTheThread) {
    app();
    CoreRig rig;
    FlowWorker w(rig.settings(true), rig.db, rig.seams());
    w.start();
    while (w.ticks() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w.stop();
    EXPECT_TRUE(w.wait(3000));
    EXPECT_EQ(w.ledger_rows(), 0);
}

// A stage busy past stop's 2 s wait: stop lets the slow thread go, which is seen running until its
// pass ends.
TEST(FlowWorker, ASlowThreadLetGoIsSeenUntilItEnds) {
    app();
    CoreRig rig;
    FlowWorker w(rig.settings(true), rig.db, rig.seams());
    std::atomic<bool> entered{false};
    // Empties every stage, so the stage replaced next is the only one that takes time.
    for (const auto& st : w.core().stages()) w.core().set_stage(st.key, [](double) {});
    // The stage sleeps 2600 ms and stop() gives up after 2000 ms, which leaves a little under 600
    // ms in which slow_running() must still be true.
    w.core().set_stage("1", [&](double) {
        entered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    });
    EXPECT_FALSE(w.core().slow_running());
    w.start();
    while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    w.stop();
    EXPECT_TRUE(w.wait(3000));
    EXPECT_TRUE(w.core().slow_running());
    // The 5 s limit turns a thread that never ends into a failed check instead of a hang. Waiting
    // also keeps entered alive while the stage may use it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (w.core().slow_running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(w.core().slow_running());
}

// The worker on bridge_sim's NQ market with the real clock.
TEST(FlowWorker, LiveBridgeSimMarket) {
    app();
    CoreRig rig;
    bridge_sim_testing::LiveBridge live(bridge_sim_testing::nq_config(120));
    FlowWorker w(rig.settings(), rig.db, rig.seams_on(*live.client, common::system_clock()));
    std::vector<std::shared_ptr<const tarsel2::StripPayload>> strips;
    std::vector<std::shared_ptr<const tarsel2::MetersPayload>> meters;
    int series = 0;
    int trust = 0;
    QObject receiver;
    QObject::connect(&w, &FlowWorker::stripReady, &receiver, [&](auto d) { strips.push_back(d); });
    QObject::connect(&w, &FlowWorker::metersReady, &receiver, [&](auto d) { meters.push_back(d); });
    QObject::connect(&w, &FlowWorker::seriesReady, &receiver, [&](auto) { ++series; });
    QObject::connect(&w, &FlowWorker::trustReady, &receiver, [&](auto) { ++trust; });
    w.start();
    // The first second is left out of the rate, so start-up doesn't lower it. More than 40 ticks
    // over the next 4 s means more than 10 a second.
    pump(1.0);
    const auto t0 = w.ticks();
    pump(4.0);
    const auto grown = w.ticks() - t0;
    w.stop();
    ASSERT_TRUE(w.wait(3000));
    EXPECT_GT(grown, 40) << "over 10 passes a second";
    // About 5 s are pumped in all, so four records allow for a slow start at roughly one a second.
    EXPECT_GE(strips.size(), 4u);
    EXPECT_GE(meters.size(), 4u);
    EXPECT_GE(series, 4);
    // Exactly one trust record is expected for the whole run, while the other three kinds keep
    // coming.
    EXPECT_EQ(trust, 1);
    // An ASSERT ends the test here, because back() on an empty vector is undefined; the check on
    // px protects its dereference in the same way.
    ASSERT_FALSE(strips.empty());
    const auto& last = *strips.back();
    EXPECT_TRUE(last.connected);
    ASSERT_TRUE(last.px);
    EXPECT_GT(*last.px, 1000.0);
    EXPECT_GT(last.book_n, 10);
    EXPECT_GT(meters.back()->book_n, 10);
    EXPECT_TRUE(meters.back()->spread);  // the micro-price engine saw the simulator's book
}

}  // namespace

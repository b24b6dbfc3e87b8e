// The Qt worker on real threads: queued delivery to the GUI thread, the hook on a reader thread,
// and the GUI thread's direct readers while both loops run.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>

#include "desk1/tests/worker_fixture.h"
#include "desk1/worker/worker.h"

namespace {

using worker_testing::opt_lines;
using worker_testing::Rig;

// Creates the application on first use and leaves it alive for the rest of the process, so the
// tests share one. The thread that calls this first becomes the GUI thread for the delivery
// checks.
QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "worker_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = new QCoreApplication(argc, argv);
    return *a;
}

// Delivers queued events, then tests the condition, until it holds or the time is up. The
// condition runs many times, so one with side effects has to tolerate repetition.
bool pump_until(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Echoes the given change as the risk tone, so an input of -0.4 gives -0.4 and a missing one gives
// 0.0. No outside data is needed for macro() to become non-null.
struct Tone : macro_mood::Mood {
    macro_mood::Tone tone(std::optional<double> nq_chg) override {
        macro_mood::Tone t;
        t.risk_tone = nq_chg.value_or(0.0);
        return t;
    }
};

// A rig on the real clock whose bridge client is fed by the test.
struct ThreadRig : Rig {
    // settings() is static because the base class needs its result before this object's own part
    // exists.
    ThreadRig() : Rig(settings()) {
        seams.clock = &common::system_clock();
        seams.macro = [] { return std::shared_ptr<macro_mood::Mood>(std::make_shared<Tone>()); };
        client = std::make_unique<bridge_feed::Client>(bridge_feed::Settings{}, [this] {
            bridge_feed::Seams bs;
            bs.env = &env;
            // Drops each task the client wants to run, so no client thread starts and data arrives
            // only through feed().
            bs.spawn = [](bridge_feed::ThreadTask) {};
            bs.probe_dir = dir.path();
            return bs;
        }());
    }
    static gex_glowmap::Settings settings() {
        auto s = base_settings("quantower");
        // In "active" mode alone does live_chain_work go on to the band decision that can set
        // dx_used(); in other modes the flag stays false after the reset.
        s.GEX_CHAIN_MODE = "active";
        return s;
    }
};

TEST(WorkerThread, QuoteOnAReaderThreadReachesTheGuiThreadQueued) {
    app();
    ThreadRig rig;
    gex_glowmap::Worker w(rig.config, rig.seams);
    // The worker is never started here, so run() does not install the hook. For the same reason
    // the destructor will not clear it, and the test does so itself at the end.
    ASSERT_TRUE(w.core().install_hook());
    QObject receiver;
    std::vector<std::pair<double, double>> got;
    bool on_gui = true;
    QObject::connect(&w, &gex_glowmap::Worker::priceLive, &receiver, [&](double px, double t) {
        // Accumulates with "and", so a single delivery on the wrong thread keeps the flag false.
        on_gui = on_gui && QThread::currentThread() == QCoreApplication::instance()->thread();
        got.emplace_back(px, t);
    });
    std::thread reader([&] { rig.feed(R"({"type":"quote","price":5001.25})"); });
    // Joining first means the emission has already happened when the list is checked; an empty
    // list then proves queuing, not a slow reader.
    reader.join();
    EXPECT_TRUE(got.empty());  // queued: nothing before the GUI thread's event loop runs
    ASSERT_TRUE(pump_until([&] { return !got.empty(); }, 5.0));
    EXPECT_EQ(got[0].first, 5001.25);
    EXPECT_TRUE(on_gui);
    w.core().uninstall_hook();
}

TEST(WorkerThread, BothLoopsRunBesideGuiReadersAndStopCleanly) {
    app();
    ThreadRig rig;
    rig.feed(R"({"type":"quote","price":5000.0})");
    // One level per side, which is what the size check in the domReady lambda expects.
    rig.feed(R"({"type":"dom","bids":[[4999.75,3]],"asks":[[5000.25,4]]})");
    // The rig uses the real clock, so the expiry is computed as ten days from now (864000 s) and
    // cut to its first ten characters; a fixed date would eventually lie in the past.
    const std::string exp = common::local_stamp(common::system_clock().now() + 10 * 86400.0).substr(0, 10);
    rig.feed(opt_lines(5000.0, 12, 0.005, 0.2, [](int, bool) { return 500.0; }, true, exp));
    std::atomic<int> gamma{0}, ticks{0}, doms{0}, refs{0}, lives{0};
    {
        gex_glowmap::Worker w(rig.config, rig.seams);
        QObject receiver;
        QObject::connect(&w, &gex_glowmap::Worker::gammaReady, &receiver, [&](const gex_glowmap::GammaFrame& f) {
            EXPECT_EQ(f.grid.size(), 480u);
            ++gamma;
        });
        QObject::connect(&w, &gex_glowmap::Worker::priceTick, &receiver, [&](double, double) { ++ticks; });
        QObject::connect(&w, &gex_glowmap::Worker::priceLive, &receiver, [&](double, double) { ++lives; });
        QObject::connect(&w, &gex_glowmap::Worker::domReady, &receiver,
                         [&](const bridge_feed::BookSide& b, const bridge_feed::BookSide&) {
                             EXPECT_EQ(b.size(), 1u);
                             ++doms;
                         });
        QObject::connect(&w, &gex_glowmap::Worker::refsReady, &receiver, [&](const gex_glowmap::SessionRefs&) { ++refs; });
        w.start();
        // A reader thread applies quotes while the GUI thread reads the two shared members.
        std::atomic<bool> feeding{true};
        // Prices cycle through eight values, 5000.0 to 5001.75 in steps of 0.25: i = 7 gives
        // 5001.75 and i = 8 is back at 5000.0. A quote comes about every 2 ms, faster than the 8
        // ms limit on priceLive.
        std::thread reader([&] {
            for (int i = 0; feeding; ++i) {
                rig.feed(fmt::format(R"({{"type":"quote","price":{}}})", 5000.0 + 0.25 * (i % 8)));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        bool saw_macro = false, saw_used = false;
        EXPECT_TRUE(pump_until([&] {
            // These calls are the concurrent GUI reads under test. Both results are latched,
            // because chain_stage clears dx_used() at the start of a pass and sets it again later,
            // so one sample may fall in between.
            saw_macro = saw_macro || w.macro() != nullptr;
            saw_used = saw_used || w.dx_used();
            return gamma > 0 && ticks > 2 && doms > 2 && refs > 0 && lives > 2 && saw_macro;
        }, 20.0)) << gamma << " " << ticks << " " << doms << " " << refs << " " << lives << " " << saw_macro;
        EXPECT_TRUE(saw_used);
        // The feeder has to end before the scope does, since destroying a joinable std::thread
        // terminates the process. The checks above are EXPECT, not ASSERT, so this is reached even
        // when they fail.
        feeding = false;
        reader.join();
        w.stop();
        EXPECT_TRUE(w.wait(3000));
    }  // the destructor waits for the slow loop and clears the hook
    // run() installed the hook because the source is "quantower", so an empty callback shows that
    // the destructor removed it.
    EXPECT_FALSE(rig.client->PRICE_CB);
}

}  // namespace

// The worker end to end on bridge_sim: NQ with the bridge chain (customer mode), offscreen,
// delivering all seven signals to the GUI thread.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/env.h"
#include "desk1/settings.h"
#include "desk1/worker/worker.h"
#include "registry/tarsel_instruments.h"
#include "testing/temp_dir.h"
#include "tools/bridge_sim/bridge_sim.h"

namespace {

// Runs the calling thread's event loop in slices of up to 20 ms, because queued signals reach
// their lambdas only while events are processed. The condition is evaluated on that same thread,
// so it can read what the lambdas wrote without a lock. It is checked once more after the
// deadline, so a result from the last slice still counts.
bool pump_until(const std::function<bool()>& done, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST(WorkerEndToEnd, BridgeSimDeliversEverySignal) {
    // QCoreApplication keeps references to argc and argv for its whole life, so they are static. A
    // process may hold one application object, hence the instance check.
    static int argc = 1;
    static char name[] = "worker_e2e";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);

    bridge_sim::ServerConfig sc;
    sc.sim.market = "NQ";
    // Port 0 lets the system pick a free port; server.port() gives the client the real one after
    // start().
    sc.port = 0;
    bridge_sim::Server server(sc);
    server.start();

    testing_support::TempDir dir;
    common::MapEnv env{{"TARSEL_CUSTOMER", "1"}, {"GEX_SOURCE", "quantower"}, {"GEX_CHAIN", "shadow"}};
    const tarsel_instruments::Registry ti = tarsel_instruments::load(env, dir.path());
    // With proxy_chain false, chain_stage reads the chain from the bridge client and never calls
    // fetch_chain, which the seams below do not set.
    ASSERT_FALSE(ti.I.proxy_chain);

    std::mutex mu;
    std::vector<std::thread> threads;
    bridge_feed::Settings bs;
    bs.PORT = server.port();
    bridge_feed::Seams seams;
    seams.env = &env;
    seams.probe_dir = dir.path();
    // Caps every pause the client asks for: a request for 5 s sleeps 0.3 s, one for 0.1 s stays
    // 0.1 s.
    seams.wait = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(std::min(s, 0.3))); };
    // Keeps the client's threads in a list the test owns, so they can be joined after the client
    // and server have stopped.
    seams.spawn = [&](bridge_feed::ThreadTask task) {
        std::lock_guard<std::mutex> g(mu);
        threads.emplace_back(std::move(task.run));
    };
    bridge_feed::Client client(bs, std::move(seams));
    client.start();
    ASSERT_TRUE(pump_until([&] { return client.bars_t().size() > 120; }, 30.0));

    gex_glowmap::WorkerConfig cfg;
    cfg.settings = gex_glowmap::make_settings(env, ti, dir.path());
    cfg.CODE = ti.CODE;
    cfg.proxy_chain = ti.I.proxy_chain;
    cfg.ET = common::TimeZone::new_york();
    std::atomic<bool> failed_once{false};
    gex_glowmap::Worker* worker = nullptr;
    gex_glowmap::WorkerSeams ws;
    // The slow loop's first call finds the client "not ready", so one status text is certain.
    ws.bridge = [&]() -> bridge_feed::Client& {
        // The fast loop runs on the Worker's own QThread, while the slow loop's std::thread has a
        // different QThread object, so the comparison singles out the slow loop. The atomic
        // exchange lets the throw happen once; later calls get the client.
        if (QThread::currentThread() != worker && !failed_once.exchange(true))
            throw std::runtime_error("bridge client not ready");
        return client;
    };
    ws.ev = [](std::string_view) {};
    ws.data_dir = ti.DATA_DIR;
    ws.macro = []() -> std::shared_ptr<macro_mood::Mood> { throw macro_mood::MacroError("none"); };

    std::optional<gex_glowmap::GammaFrame> frame;
    std::optional<gex_glowmap::BarArray> bars;
    bool refs = false;
    int ticks = 0, lives = 0, doms = 0;
    std::vector<QString> statuses;
    {
        gex_glowmap::Worker w(cfg, ws);
        worker = &w;
        // The receiver lives on this thread, so the emissions are queued and the captured locals
        // are touched here alone. Declared after the worker, it is destroyed first, and nothing is
        // delivered to it while the worker shuts down.
        QObject rx;
        QObject::connect(&w, &gex_glowmap::Worker::gammaReady, &rx, [&](const gex_glowmap::GammaFrame& f) { frame = f; });
        QObject::connect(&w, &gex_glowmap::Worker::candlesReady, &rx, [&](const gex_glowmap::BarArray& b) { bars = b; });
        QObject::connect(&w, &gex_glowmap::Worker::refsReady, &rx, [&](const gex_glowmap::SessionRefs&) { refs = true; });
        QObject::connect(&w, &gex_glowmap::Worker::priceTick, &rx, [&](double, double) { ++ticks; });
        QObject::connect(&w, &gex_glowmap::Worker::priceLive, &rx, [&](double, double) { ++lives; });
        QObject::connect(&w, &gex_glowmap::Worker::domReady, &rx,
                         [&](const bridge_feed::BookSide&, const bridge_feed::BookSide&) { ++doms; });
        QObject::connect(&w, &gex_glowmap::Worker::status, &rx, [&](const QString& s) { statuses.push_back(s); });
        w.start();
        const bool all = pump_until([&] { return frame && bars && refs && ticks && lives && doms && !statuses.empty(); }, 60.0);
        w.stop();
        // Covers run(), the fast loop; the slow loop is waited for in the destructor at the end of
        // this scope.
        EXPECT_TRUE(w.wait(3000));
        EXPECT_TRUE(all) << "gamma " << frame.has_value() << " candles " << bars.has_value() << " refs " << refs
                         << " ticks " << ticks << " live " << lives << " dom " << doms << " status " << statuses.size();
    }
    // The worker is gone by now, so neither loop can still call the client. Joining comes last
    // because the client's threads need the stop before they can end.
    client.stop();
    server.stop();
    {
        std::lock_guard<std::mutex> g(mu);
        for (auto& t : threads) t.join();
    }

    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->grid.size(), 480u);
    const auto& L = frame->levels;
    // A missing level fails, and a present one must lie within 20% of the spot: at nq_spot 20000,
    // from 16000 to 24000.
    const auto near = [&](std::optional<double> v) { return v && std::abs(*v / L.nq_spot - 1.0) <= 0.2; };
    EXPECT_TRUE(near(L.call_wall));
    EXPECT_TRUE(near(L.put_wall));
    EXPECT_TRUE(near(L.hvl));
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->cols, 7);
    // The one-time throw hit the gamma step, and the frame checked above needed the bridge
    // afterwards, so this also shows that a failed step does not end the slow loop.
    EXPECT_EQ(statuses.at(0), "gamma fetch failed: bridge client not ready");
}

}  // namespace

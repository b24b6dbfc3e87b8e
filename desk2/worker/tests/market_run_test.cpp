// The worker over a minute of bridge_sim's NQ market and a few seconds of the mock feed, each in a
// data directory of its own, with the real clock. Over a minute long, so left out of the listed
// cases: ctest runs each as an entry of its own (label live); by hand,
// --gtest_also_run_disabled_tests --gtest_filter='FlowWorkerRun.*'
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <chrono>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "common/file_open.h"
#include "desk2/flow/tests/core_fixture.h"
#include "desk2/worker/flow_worker.h"
#include "tools/bridge_sim/testing/live_bridge.h"

namespace {

using tarsel2::FlowWorker;
using tarsel2_testing::CoreRig;

// QCoreApplication keeps references to argc and argv, so both are static. The instance check lets
// both tests share one application in the same process, and it is left alive until exit.
void app() {
    static int argc = 1;
    static char name[] = "tarsel2_worker_run";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// A signal emitted on another thread reaches the receiver as a queued call, so it is delivered
// only while this thread processes events. A plain sleep would leave every count at zero.
void pump(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// What a run's receiver saw.
struct Seen {
    // Reading a name that never arrived inserts it with 0, so the checks on a missing signal fail
    // instead of throwing.
    std::map<std::string, int> counts;
    std::vector<std::shared_ptr<const tarsel2::VolSnapshot>> vols;
    std::vector<std::shared_ptr<const tarsel2::BoardSnapshot>> boards;
    std::vector<std::shared_ptr<const tarsel2::StripPayload>> strips;
    // The context object of each connection: it lives on the test's thread, so the handlers run
    // there and the containers above need no lock.
    QObject receiver;

    // Call before start, or signals of the first pass are lost. The Seen is declared outside the
    // worker's scope, so it outlives the worker it watches.
    void watch(FlowWorker& w) {
        // Builds a handler that ignores its payload; the auto parameter lets one lambda fit
        // signals of different argument types.
        const auto count = [this](const char* n) { return [this, n](auto) { ++counts[n]; }; };
        QObject::connect(&w, &FlowWorker::seriesReady, &receiver, count("series"));
        QObject::connect(&w, &FlowWorker::metersReady, &receiver, count("meters"));
        QObject::connect(&w, &FlowWorker::forecastReady, &receiver, count("forecast"));
        QObject::connect(&w, &FlowWorker::playbookReady, &receiver, count("playbook"));
        QObject::connect(&w, &FlowWorker::trustReady, &receiver, count("trust"));
        QObject::connect(&w, &FlowWorker::touchMarks, &receiver, count("marks"));
        QObject::connect(&w, &FlowWorker::volReady, &receiver, [this](auto v) {
            ++counts["vol"];
            vols.push_back(v);
        });
        QObject::connect(&w, &FlowWorker::barrierReady, &receiver, [this](auto b) {
            ++counts["barrier"];
            boards.push_back(b);
        });
        QObject::connect(&w, &FlowWorker::stripReady, &receiver, [this](auto s) {
            ++counts["strip"];
            strips.push_back(s);
        });
    }
};

// The table name is joined into the text because SQL can't bind an identifier. A result of -1
// means no row came back, which an empty table's 0 can't be mistaken for.
int count_rows(tarsel2_db::T2DB& db, const char* table) {
    SQLite::Statement q(db.conn.database(), std::string("SELECT COUNT(*) FROM ") + table);
    return q.executeStep() ? q.getColumn(0).getInt() : -1;
}

// A trend-follower cache written just now: the proxy reads it and never downloads.
void fresh_daily_cache(const CoreRig& rig) {
    std::string text = "close\n";
    // 300 closes rising by 20 each, from 15000 to 20980.
    for (int i = 0; i < 300; ++i) text += std::to_string(15000.0 + 20.0 * i) + "\n";
    testing_support::write_text(rig.reg.DATA_DIR / "nq_daily_cache.csv", text);
}

TEST(FlowWorkerRun, DISABLED_AMinuteOnTheSimulatedMarketThenARestart) {
    app();
    CoreRig rig;
    fresh_daily_cache(rig);
    bridge_sim_testing::LiveBridge live(bridge_sim_testing::nq_config(120));
    int downloads = 0;
    auto seams = rig.seams_on(*live.client, common::system_clock());
    // Stands in for the download and counts its calls, so the zero checked below shows that the
    // cache file was enough.
    seams.cta_history = [&](std::string_view) {
        ++downloads;
        return std::vector<double>{};
    };
    Seen seen;
    {
        FlowWorker w(rig.settings(), rig.db, seams);
        seen.watch(w);
        w.start();
        // Five seconds past the minute, so that the second board has time to arrive before the
        // stop.
        pump(65.0);
        w.stop();
        ASSERT_TRUE(w.wait(3000));
        // The thread has ended, but its last signals may still be queued for this one; they are
        // delivered here, before anything is counted.
        pump(0.2);
    }
    for (const auto& [name, n] : seen.counts) std::cout << name << ": " << n << "\n";
    // The marks count is printed when there is one, but is not required here.
    for (const char* n : {"series", "meters", "vol", "forecast", "barrier", "playbook", "trust", "strip"})
        EXPECT_GT(seen.counts[n], 0) << n;
    EXPECT_EQ(downloads, 0);

    std::vector<double> atm;
    for (const auto& v : seen.vols)
        if (v->atm_iv) atm.push_back(*v->atm_iv);
    EXPECT_FALSE(atm.empty());
    // The first pass comes before the chain, so its levels are STALE; a minute later they are OWN.
    ASSERT_EQ(seen.boards.size(), 2u);
    EXPECT_EQ(seen.boards.back()->src, touch_odds::LevelSource::OWN);
    EXPECT_TRUE(seen.boards.back()->board);
    // An assert, not an expect: front, back and the middle index below need a strip to read.
    ASSERT_GE(seen.strips.size(), 30u);
    std::set<std::int64_t> tide_n;
    for (const auto& s : seen.strips) tide_n.insert(s->tide_n);
    std::cout << "strips " << seen.strips.size() << ", tide_n " << seen.strips.front()->tide_n << " .. "
              << seen.strips.back()->tide_n << " (" << tide_n.size() << " values)\n";
    // Compared with the middle strip, not the first, so the count must still be growing in the
    // second half: of 60 strips, index 59 against index 30.
    EXPECT_GT(seen.strips.back()->tide_n, seen.strips[seen.strips.size() / 2]->tide_n);

    // One row: the first pass has no price yet. The imbalance engine's twelfth bucket closes
    // just after it, so its columns are still empty.
    SQLite::Statement q(rig.db.conn.database(), "SELECT * FROM flow_desk_log ORDER BY id DESC LIMIT 1");
    ASSERT_TRUE(q.executeStep());
    std::map<std::string, bool> filled;
    // Maps each column to whether it holds a value. A name the table lacks reads as false further
    // down, so a renamed column fails the check too.
    for (int i = 0; i < q.getColumnCount(); ++i) filled[q.getColumnName(i)] = !q.getColumn(i).isNull();
    std::cout << "rows " << count_rows(rig.db, "flow_desk_log") << "; filled:";
    for (const auto& [c, f] : filled)
        if (f) std::cout << " " << c;
    std::cout << "\n";
    EXPECT_EQ(q.getColumn("lv_src").getString(), "OWN");
    EXPECT_EQ(count_rows(rig.db, "flow_desk_log"), 1);
    for (const char* c : {"px", "micro_prem", "spread", "book_imb", "kyle_lambda", "vpin_bucket", "atm_iv", "atm_blend",
                          "bar_above_type", "bar_below_type", "regime", "book_n", "feed_age", "cta_z", "volctl_lo"})
        EXPECT_TRUE(filled[c]) << c;

    // The heartbeat as desk 1 takes it: file and epoch under 90 s old, a signals object.
    const auto hb_path = rig.reg.DATA_DIR / "tarsel2_status.json";
    // Read once, so the file's age and the epoch's are measured against the same moment.
    const double now = common::system_clock().now();
    EXPECT_LT(now - common::file_mtime(hb_path), 90.0);
    const auto hb = common::read_json_file(hb_path);
    const auto& sig = common::get_object(hb, "signals");
    EXPECT_LT(now - common::get_number(sig, "epoch"), 90.0);
    std::cout << "heartbeat: " << testing_support::read_text(hb_path) << "\n";

    // The checkpoint left at stop comes back in a second worker.
    ASSERT_TRUE(std::filesystem::exists(rig.reg.DATA_DIR / "t2_engines.json"));
    {
        // Same data directory, database and seams as the first worker, so the checkpoint is there
        // when it starts.
        FlowWorker again(rig.settings(), rig.db, seams);
        again.start();
        pump(1.0);
        again.stop();
        ASSERT_TRUE(again.wait(3000));
    }
    const std::string events = testing_support::read_text(rig.reg.DATA_DIR / "tarsel2_events.log");
    std::cout << "events:\n" << events;
    EXPECT_NE(events.find("engine state restored: ofi,hawkes,resil"), std::string::npos);
}

TEST(FlowWorkerRun, DISABLED_TheMockFeedLeavesNoTrace) {
    app();
    CoreRig rig;
    fresh_daily_cache(rig);
    // Set before the bridge settings and the worker's are read from the rig; the two asserts on
    // MOCK and NO_LOG confirm that it took effect.
    rig.env.set("QW_MOCK", "1");
    std::mutex mu;
    std::vector<std::thread> threads;
    bridge_feed::Seams cs;
    cs.env = &rig.env;
    cs.probe_dir = rig.dir.path();
    // Keeps each of the client's threads so the test can join it. The lambda holds mu and threads
    // by reference, so both are declared before the client.
    cs.spawn = [&](bridge_feed::ThreadTask task) {
        std::lock_guard<std::mutex> g(mu);
        threads.emplace_back(std::move(task.run));
    };
    bridge_feed::Settings bs = bridge_feed::settings_from(rig.env, rig.reg.PORT, false);
    ASSERT_TRUE(bs.MOCK);
    auto client = std::make_unique<bridge_feed::Client>(bs, std::move(cs));
    Seen seen;
    {
        FlowWorker w(rig.settings(), rig.db, rig.seams_on(*client, common::system_clock()));
        ASSERT_TRUE(w.core().settings.NO_LOG);
        seen.watch(w);
        w.start();
        pump(8.0);
        w.stop();
        ASSERT_TRUE(w.wait(3000));
    }
    // The worker uses the client, so it is gone by now. The stop comes before the joins, which
    // wait for each task to return.
    client->stop();
    for (auto& t : threads) t.join();
    for (const auto& [name, n] : seen.counts) std::cout << name << ": " << n << "\n";
    EXPECT_GT(seen.counts["strip"], 3);
    EXPECT_GT(seen.counts["barrier"], 0);  // the minute stage ran
    EXPECT_EQ(count_rows(rig.db, "flow_desk_log"), 0);
    EXPECT_EQ(count_rows(rig.db, "flow_events"), 0);
    for (const char* f : {"t2_engines.json", "vpin_state.json", "tarsel2_status.json"})
        EXPECT_FALSE(std::filesystem::exists(rig.reg.DATA_DIR / f)) << f;
    // The heartbeat is still written, under another name, so the absences above don't come from a
    // worker that did nothing.
    EXPECT_TRUE(std::filesystem::exists(rig.reg.DATA_DIR / "tarsel2_status.nolog.json"));
    for (const auto& e : std::filesystem::directory_iterator(rig.reg.DATA_DIR)) std::cout << e.path().filename() << "\n";
}

}  // namespace

// The engine on a client reading bridge_sim over loopback: a delta map keyed from the client's
// own chain rows lets the live option prints count.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/env.h"
#include "engines/tide_flow/tide_flow.h"
#include "testing/temp_dir.h"
#include "tools/bridge_sim/bridge_sim.h"

namespace {

bool eventually(const std::function<bool()>& pred, double timeout_s) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pred();
}

struct Live {
    Live() : server(config()) {
        server.start();
        bridge_feed::Settings s;
        s.PORT = server.port();
        bridge_feed::Seams seams;
        seams.env = &env;
        seams.probe_dir = dir.path();
        seams.wait = [](double secs) { std::this_thread::sleep_for(std::chrono::duration<double>(std::min(secs, 0.3))); };
        seams.spawn = [this](bridge_feed::ThreadTask task) {
            std::lock_guard<std::mutex> g(mu);
            threads.emplace_back(std::move(task.run));
        };
        client = std::make_unique<bridge_feed::Client>(s, std::move(seams));
        client->start();
    }
    ~Live() {
        client->stop();
        server.stop();
        std::lock_guard<std::mutex> g(mu);
        for (auto& t : threads) t.join();
    }
    static bridge_sim::ServerConfig config() {
        bridge_sim::ServerConfig c;
        c.sim.market = "NQ";
        c.sim.history_minutes = 10;
        return c;
    }

    bridge_sim::Server server;
    testing_support::TempDir dir;
    common::MapEnv env;
    std::mutex mu;
    std::vector<std::thread> threads;
    std::unique_ptr<bridge_feed::Client> client;
};

TEST(TideFlowLive, CountsTheSimulatorsOptionPrints) {
    Live live;
    bridge_feed::Client& c = *live.client;
    ASSERT_TRUE(eventually([&] { return c.chain_state().rows.size() > 100; }, 30.0));
    bridge_feed::DeltaMap deltas;
    for (const auto& row : c.chain_state().rows) deltas[{row.exp, row.strike, row.cp}] = row.cp == "P" ? -0.5 : 0.5;
    c.set_delta_map(deltas);

    tide_flow::TideFlow tide(c);
    ASSERT_TRUE(eventually([&] {
        tide.update();
        return tide.n > 0;
    }, 30.0));
    EXPECT_GT(tide._last_t, 0.0);
    EXPECT_FALSE(tide.by_strike.empty());
    EXPECT_FALSE(tide.series.empty());
}

}  // namespace

#pragma once
// For end-to-end tests: bridge_sim serving on loopback and a real bridge client reading it, its
// reader threads joined when the pair goes. Header-only; link bridge_sim_core and bridge_feed.
#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/env.h"
#include "feed/bridge_feed.h"
#include "testing/temp_dir.h"
#include "tools/bridge_sim/bridge_sim.h"

namespace bridge_sim_testing {

// An NQ simulation with `history_minutes` of bar history and the given faults.
inline bridge_sim::ServerConfig nq_config(int history_minutes, std::vector<bridge_sim::Fault> faults = {}) {
    bridge_sim::ServerConfig c;
    c.sim.market = "NQ";
    c.sim.history_minutes = history_minutes;
    c.faults = std::move(faults);
    return c;
}

class LiveBridge {
public:
    // clock: the client's clock (default the system clock). secondary: the client also reads the
    // server's first secondary port (the config must have one), else the secondary ports stay off.
    explicit LiveBridge(bridge_sim::ServerConfig config, const common::Clock* clock = nullptr, bool secondary = false)
        : server(std::move(config)) {
        server.start();
        bridge_feed::Settings s;
        s.PORT = server.port();
        s.chain2 = secondary;
        if (secondary) {
            secondary_port = server.ports2().at(0);
            env.set("GEX_PORTS2", std::to_string(secondary_port));
        }
        bridge_feed::Seams seams;
        if (clock) seams.clock = clock;
        seams.env = &env;
        seams.probe_dir = dir.path();
        // Reconnects are quick, so a test never waits long for the client to come back.
        seams.wait = [](double secs) { std::this_thread::sleep_for(std::chrono::duration<double>(std::min(secs, 0.3))); };
        seams.spawn = [this](bridge_feed::ThreadTask task) {
            std::lock_guard<std::mutex> g(mu_);
            threads_.emplace_back(std::move(task.run));
        };
        client = std::make_unique<bridge_feed::Client>(s, std::move(seams));
        client->start();
    }
    ~LiveBridge() {
        client->stop();
        server.stop();  // the readers wake on the closed connections and see the stop
        std::lock_guard<std::mutex> g(mu_);
        for (auto& t : threads_) t.join();
    }
    LiveBridge(const LiveBridge&) = delete;
    LiveBridge& operator=(const LiveBridge&) = delete;

    bridge_sim::Server server;
    testing_support::TempDir dir;
    common::MapEnv env;
    std::unique_ptr<bridge_feed::Client> client;
    int secondary_port = 0;

private:
    std::mutex mu_;
    std::vector<std::thread> threads_;
};

}  // namespace bridge_sim_testing

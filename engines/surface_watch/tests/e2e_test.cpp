// The surface readers on the simulated bridge's live NQ chain, through the real client.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/env.h"
#include "engines/surface_watch/surface_watch.h"
#include "testing/fake_clock.h"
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

struct LiveNq {
    LiveNq() : server(config()) {
        server.start();
        bridge_feed::Settings s;
        s.PORT = server.port();
        s.chain2 = false;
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
    ~LiveNq() {
        client->stop();
        server.stop();
        std::lock_guard<std::mutex> g(mu);
        for (auto& t : threads) t.join();
    }
    static bridge_sim::ServerConfig config() {
        bridge_sim::ServerConfig c;
        c.sim.market = "NQ";
        c.sim.history_minutes = 30;
        return c;
    }
    bridge_sim::Server server;
    testing_support::TempDir dir;
    common::MapEnv env;
    std::mutex mu;
    std::vector<std::thread> threads;
    std::unique_ptr<bridge_feed::Client> client;
};

TEST(SurfaceOnTheSimulatedBridge, GridAtmBlendLevelsAndTheOpeningSnapshot) {
    LiveNq live;
    bridge_feed::Client& c = *live.client;
    ASSERT_TRUE(eventually([&] {
        const auto s = c.chain_state();
        return s.spot && s.rows.size() > 1000;
    }, 60.0));
    const auto snap = c.chain_state();

    const auto res = surface_watch::iv_grid(snap.rows, snap.spot);
    ASSERT_TRUE(res.meta);
    EXPECT_GE(static_cast<double>(res.grid.size()), 0.9 * static_cast<double>(snap.rows.size()));
    const auto atm = surface_watch::atm_iv_from_grid(res.grid, snap.spot, &res.meta->spread);
    ASSERT_TRUE(atm);
    EXPECT_GE(*atm, surface_watch::IV_SANE.first);
    EXPECT_LE(*atm, surface_watch::IV_SANE.second);
    EXPECT_TRUE(surface_watch::atm_blend(snap.rows, snap.spot));
    const auto own = surface_watch::own_levels(snap.rows, snap.spot);
    ASSERT_TRUE(own.levels) << own.error.value_or("");
    EXPECT_TRUE(own.levels->regime == "POSITIVE" || own.levels->regime == "NEGATIVE");
    EXPECT_TRUE(own.levels->call_wall || own.levels->put_wall);

    // 09:35 New York on the latest weekday: the snapshot goes to a temp ledger and comes back.
    const auto& et = surface_watch::et_clock();
    auto day = et.now().date;
    while (common::weekday_of(day) >= 5) day = common::add_days(day, -1);
    const auto zone = et.zone() ? *et.zone() : common::TimeZone::fixed(-4 * 3600, "UTC-4");
    testing_support::FakeClock clock(zone.epoch_of(day, 9, 35, 0));
    testing_support::TempDir dir;
    tarsel2_db::T2DB db(dir / "tarsel2_lab.db");
    const surface_watch::EtClock at_open(clock, et.zone());
    const auto grid = surface_watch::iv_grid(snap.rows, snap.spot, at_open).grid;
    surface_watch::FixedStrike fs(db, at_open);
    fs.maybe_snap(grid);
    ASSERT_EQ(fs.open_grid().size(), grid.size());
    surface_watch::FixedStrike fresh(db, at_open);
    const auto read = fresh.compute(grid, snap.spot, snap.spot);
    EXPECT_EQ(fresh.open_grid(), grid);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->d_sigma_med, 0.0);
}

}  // namespace

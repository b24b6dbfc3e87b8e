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
#include "testing/eventually.h"
#include "tools/bridge_sim/testing/live_bridge.h"

namespace {

// Each test that builds one gets its own simulated bridge and connected client, both tied to this
// object's lifetime.
struct LiveNq : bridge_sim_testing::LiveBridge {
    LiveNq() : LiveBridge(bridge_sim_testing::nq_config(30)) {}
};

TEST(SurfaceOnTheSimulatedBridge, GridAtmBlendLevelsAndTheOpeningSnapshot) {
    LiveNq live;
    bridge_feed::Client& c = *live.client;
    // The chain fills while the client runs, so the test waits for a spot and more than 1000 rows,
    // then takes one snapshot that all the readers below share.
    ASSERT_TRUE(testing_support::eventually([&] {
        const auto s = c.chain_state();
        return s.spot && s.rows.size() > 1000;
    }, 60.0, 0.05));
    const auto snap = c.chain_state();

    const auto res = surface_watch::iv_grid(snap.rows, snap.spot);
    ASSERT_TRUE(res.meta);
    // Up to a tenth of the rows may be absent, because iv_grid leaves out rows it cannot read a
    // volatility from and merges rows with the same key.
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
    // Weekdays count from Monday as 0, so 5 and 6 are the weekend. Without the step back to
    // Friday, a weekend run would store nothing, since maybe_snap ignores those days.
    auto day = et.now().date;
    while (common::weekday_of(day) >= 5) day = common::add_days(day, -1);
    const auto zone = et.zone() ? *et.zone() : common::TimeZone::fixed(-4 * 3600, "UTC-4");
    testing_support::FakeClock clock(zone.epoch_of(day, 9, 35, 0));
    testing_support::TempDir dir;
    tarsel2_db::T2DB db(dir / "tarsel2_lab.db");
    const surface_watch::EtClock at_open(clock, et.zone());
    // Rebuilt under the fake clock, because iv_grid counts the days to expiry from the clock it is
    // given.
    const auto grid = surface_watch::iv_grid(snap.rows, snap.spot, at_open).grid;
    surface_watch::FixedStrike fs(db, at_open);
    fs.maybe_snap(grid);
    ASSERT_EQ(fs.open_grid().size(), grid.size());
    // The second object starts with nothing in memory, so its grid can only come from the
    // database.
    surface_watch::FixedStrike fresh(db, at_open);
    const auto read = fresh.compute(grid, snap.spot, snap.spot);
    EXPECT_EQ(fresh.open_grid(), grid);
    ASSERT_TRUE(read);
    // Live and opening values are the same doubles, so every change is exactly zero and the
    // comparison needs no tolerance.
    EXPECT_EQ(read->d_sigma_med, 0.0);
}

}  // namespace

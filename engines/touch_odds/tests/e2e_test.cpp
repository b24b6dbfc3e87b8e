// The level source and the board over a real scorecard run, with the own levels of the simulated
// bridge's live chain as the fallback.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "common/env.h"
#include "engines/reject_stats/reject_stats.h"
#include "engines/surface_watch/surface_watch.h"
#include "engines/touch_odds/touch_odds.h"
#include "ledgers/gex_store/gex_store.h"
#include "registry/tarsel_instruments.h"
#include "testing/eventually.h"
#include "testing/fake_clock.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "tools/bridge_sim/testing/live_bridge.h"

namespace {

using testing_support::FakeClock;
using touch_odds::LevelSource;

struct LiveNq : bridge_sim_testing::LiveBridge {
    LiveNq() : LiveBridge(bridge_sim_testing::nq_config(30)) {}
};

// The log's last refresh is stamped exactly here, so the clocks set later to NOW + 30 and NOW +
// 600 make that row 30 and 600 seconds old.
constexpr double NOW = 1780329600.0 + 10 * 86400.0;

// Desk 1's gamma log: 150 refreshes a minute apart up to NOW, price swinging through the walls
// and the flip, the regime alternating.
void fill_log(const std::filesystem::path& db) {
    FakeClock clock;
    // The store holds a pointer to the clock, which is therefore declared first and set before
    // each row is written.
    gex_store::GexStore store(db, {100, &clock});
    for (int i = 0; i < 150; ++i) {
        clock.set(NOW - 60.0 * (149 - i));
        // Price stays within 117 points of 21000, in quarter points, so it crosses the walls at 90
        // points either side as well as the flip.
        const double px = 21000.0 + std::round((110.0 * std::sin(i / 11.0) + 7.0 * std::sin(1.7 * i)) * 4.0) / 4.0;
        gex_store::LevelsRow lv;
        lv.regime = i % 4 < 2 ? "POSITIVE" : "NEGATIVE";
        lv.total = 1e9;
        lv.call_wall = 21090.0;
        lv.put_wall = 20910.0;
        lv.flip = i % 40 < 20 ? 21005.0 : 20995.0;
        // At least 283 points above the highest price the log can hold, so this level is never
        // touched and the scorecard has no outcomes for it.
        lv.hvl = 21400.0;
        store.log_gex(px, lv);
    }
}

TEST(LevelSourceEndToEnd, DeskOneOwnAndStaleWithTheScorecardsOdds) {
    // Stamps are read back as local time, so the zone is fixed before the log is written.
    testing_support::pin_local_zone("America/New_York");
    testing_support::TempDir dir;
    const auto rs = reject_stats::settings_from(
        tarsel_instruments::load(common::MapEnv{{"TARSEL_INSTRUMENT", "NQ"}}, dir.path()));
    const auto s = touch_odds::settings_from(dir.path());
    fill_log(s.GEX_STORE);
    std::ostringstream out, err;
    // The scorecard has to run after the log is filled and before the board asks for odds, since
    // it writes the file the odds cache reads.
    ASSERT_EQ(reject_stats::run(rs, FakeClock(NOW), out, err), 0) << err.str();
    ASSERT_TRUE(std::filesystem::exists(s.STATS_JSON));

    LiveNq live;
    bridge_feed::Client& c = *live.client;
    // The chain arrives asynchronously; the fallback needs a spot and a well-filled chain, so
    // nothing goes on until both are there.
    ASSERT_TRUE(testing_support::eventually([&] {
        const auto snap = c.chain_state();
        return snap.spot && snap.rows.size() > 1000;
    }, 60.0));
    int own_calls = 0;
    // Counts its calls to show that a fresh row from desk 1 leaves the fallback unasked.
    const touch_odds::OwnFallback own = [&] {
        ++own_calls;
        const auto snap = c.chain_state();
        auto r = surface_watch::own_levels(snap.rows, snap.spot);
        return std::pair<std::optional<touch_odds::BarrierLevels>, std::optional<std::string>>{r.levels, r.error};
    };

    // Fresh: desk 1's row, and the board of its levels with the scorecard's odds.
    const FakeClock fresh(NOW + 30.0);
    const auto [lv, src] = touch_odds::read_levels(own, s, fresh);
    EXPECT_EQ(src, LevelSource::TARSEL);
    EXPECT_EQ(own_calls, 0);
    ASSERT_TRUE(lv && lv->price);
    touch_odds::OddsCache cache(s, fresh);
    touch_odds::BarrierBoard board(rs, cache, fresh);
    board.update(*lv->price, lv);
    const auto view = board.board(*lv->price, lv, lv->regime);
    ASSERT_TRUE(view);
    // The last logged price is 21097.75, which puts both walls and the flip below and the hvl
    // above. Neither side exceeds its three rows, so no level is cut.
    EXPECT_EQ(view->above.size() + view->below.size(), 4u);
    // Repeats the board's own choice of nearest row, including that a tie goes to the row above.
    const bool above_nearer = !view->above.empty() &&
                              (view->below.empty() ||
                               std::fabs(view->above.front().dist) <= std::fabs(view->below.front().dist));
    const auto& nearest = above_nearer ? view->above.front() : view->below.front();
    ASSERT_TRUE(nearest.odds) << nearest.key;
    EXPECT_NE(view->line.find(nearest.key + " "), std::string::npos) << view->line;

    // Stale: the own recompute from the live chain, else desk 1's old row.
    const FakeClock later(NOW + 600.0);
    const auto [own_lv, own_src] = touch_odds::read_levels(own, s, later);
    EXPECT_EQ(own_src, LevelSource::OWN);
    EXPECT_EQ(own_calls, 1);
    ASSERT_TRUE(own_lv);
    EXPECT_TRUE(own_lv->regime == "POSITIVE" || own_lv->regime == "NEGATIVE");
    EXPECT_TRUE(own_lv->call_wall || own_lv->put_wall);
    EXPECT_TRUE(own_lv->spot);
    // Own levels carry a spot and no logged price, so the board below is given the spot.
    EXPECT_FALSE(own_lv->price);
    const auto own_view = board.board(own_lv->spot, own_lv, own_lv->regime);
    ASSERT_TRUE(own_view);
    EXPECT_FALSE(own_view->above.empty() && own_view->below.empty());

    // With an empty fallback the old row is handed out after all, marked STALE and carrying its
    // age.
    const auto [stale_lv, stale_src] = touch_odds::read_levels({}, s, later);
    EXPECT_EQ(stale_src, LevelSource::STALE);
    ASSERT_TRUE(stale_lv && stale_lv->stale_s);
    EXPECT_DOUBLE_EQ(*stale_lv->stale_s, 600.0);
}

}  // namespace

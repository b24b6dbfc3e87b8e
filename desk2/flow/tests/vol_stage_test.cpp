/*
 * Runs the five-second volatility stage on a rig whose clock stands inside the opening window.
 * Each tick reads the chain, fills the handoff, pushes deltas and sends one record, which the rig
 * collects. The tests compare that record with the handoff, the client's delta map and the rows
 * stored in the ledger.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "desk2/flow/tests/core_fixture.h"

namespace {

using tarsel2_testing::CoreRig;

// 2023-11-14 09:45 New York: a weekday inside the opening-snapshot window.
constexpr double OPENING = 1699973100.0;

void chain(CoreRig& rig, bool with_spot = true) { rig.chain(with_spot); }

// The sink's lambda holds this rig's address, so the rig must stay where it was built. The
// fixed-strike engine is set by hand, because the stage skips the opening snapshot without one.
struct VolRig : CoreRig {
    // Declared before the core, so it is destroyed after it and outlives the sink that fills it.
    std::vector<std::shared_ptr<const tarsel2::VolSnapshot>> vols;
    std::unique_ptr<tarsel2::FlowCore> core;
    explicit VolRig(bool no_log = false) {
        clock.set(OPENING);
        auto s = rec.sink();
        s.volReady = [this](std::shared_ptr<const tarsel2::VolSnapshot> v) { vols.push_back(std::move(v)); };
        core = std::make_unique<tarsel2::FlowCore>(settings(no_log), db, seams(), s);
        core->eng.fixed = std::make_unique<surface_watch::FixedStrike>(db, surface_watch::EtClock(clock, common::TimeZone::new_york()));
    }
    int open_iv_rows() {
        SQLite::Statement q(db.conn.database(), "SELECT COUNT(*) FROM open_iv");
        // A query without a row gives -1, which can't be mistaken for an empty table.
        return q.executeStep() ? q.getColumn(0).getInt() : -1;
    }
};

TEST(VolStage, BeforeAnyQuoteTheRecordIsEmptyButSent) {
    VolRig r;
    r.core->_tick_5s(r.clock.now());
    ASSERT_EQ(r.vols.size(), 1u);
    const auto& v = *r.vols[0];
    EXPECT_FALSE(v.fixed);
    EXPECT_TRUE(v.heat.empty());
    EXPECT_FALSE(v.atm_iv || v.vrp2 || v.atm_blend);
    EXPECT_TRUE(r.client->delta_map()->empty());
}

TEST(VolStage, ChainGivesTheGridDeltasAndFrontVolatility) {
    VolRig r;
    chain(r);
    r.core->handoff.atm_blend = 0.21;  // the previous minute's blend is copied, never replaced
    r.core->_tick_5s(r.clock.now());
    ASSERT_EQ(r.vols.size(), 1u);
    const auto& v = *r.vols[0];
    ASSERT_TRUE(v.atm_iv);
    EXPECT_GT(*v.atm_iv, 0.05);
    EXPECT_EQ(r.core->handoff.atm, v.atm_iv);
    EXPECT_EQ(v.atm_blend, 0.21);
    EXPECT_FALSE(v.vrp2);  // no HAR forecast without a session history
    EXPECT_FALSE(r.core->handoff.grid.empty());
    // Equal sizes mean that every volatility in the grid produced a delta under a key of its own.
    EXPECT_EQ(r.client->delta_map()->size(), r.core->handoff.grid.size());
    EXPECT_GT(r.open_iv_rows(), 0);  // the opening snapshot, inside its window
    EXPECT_EQ(r.core->handoff.vol_snap.atm_iv, v.atm_iv);
}

// The first tick has rows but no spot, the second has both. A record goes out either way, hence
// two at the end.
TEST(VolStage, NoSpotNoGridAndNoOpeningSnapshotUnderNoLog) {
    VolRig r(true);
    chain(r, false);
    r.core->_tick_5s(r.clock.now());
    EXPECT_TRUE(r.core->handoff.grid.empty());
    EXPECT_TRUE(r.client->delta_map()->empty());
    chain(r);
    r.core->_tick_5s(r.clock.now());
    EXPECT_FALSE(r.core->handoff.grid.empty());
    EXPECT_EQ(r.open_iv_rows(), 0);
    EXPECT_EQ(r.vols.size(), 2u);
}

}  // namespace

#include <gtest/gtest.h>

#include <cmath>

#include "desk2/flow/tests/core_fixture.h"

namespace {

using tarsel2_testing::CoreRig;

// 2023-11-14 09:45 New York: a weekday inside the opening-snapshot window.
constexpr double OPENING = 1699973100.0;

// A chain of 21 strikes a side around 21000 on an expiry 30 days out, with its spot.
void chain(CoreRig& rig, bool with_spot = true) {
    const auto today = surface_watch::et_now(surface_watch::EtClock(rig.clock, common::TimeZone::new_york())).date;
    const std::string exp = common::iso_date(common::civil_from_days(common::days_from_civil(today) + 30));
    for (int i = -10; i <= 10; ++i) {
        const double k = 21000.0 + 50.0 * i;
        for (const char* cp : {"C", "P"}) {
            const double intrinsic = std::max(0.0, (cp[0] == 'C' ? 1 : -1) * (21000.0 - k));
            const double mid = intrinsic + 380.0 * std::exp(-0.5 * (i / 6.0) * (i / 6.0));
            rig.line(R"({"type":"opt","exp":")" + exp + R"(","k":)" + std::to_string(k) + R"(,"cp":")" + cp +
                     R"(","bid":)" + std::to_string(mid - 1.0) + R"(,"ask":)" + std::to_string(mid + 1.0) +
                     R"(,"oi":100)" + (with_spot ? R"(,"u":21000})" : "}"));
        }
    }
}

struct VolRig : CoreRig {
    std::vector<std::shared_ptr<const tarsel2::VolSnapshot>> vols;
    std::unique_ptr<tarsel2::FlowCore> core;
    explicit VolRig(bool no_log = false) {
        clock.set(OPENING);
        auto s = rec.sink();
        s.volReady = [this](std::shared_ptr<const tarsel2::VolSnapshot> v) { vols.push_back(std::move(v)); };
        core = std::make_unique<tarsel2::FlowCore>(settings(no_log), db, seams(), s);
        core->fixed = std::make_unique<surface_watch::FixedStrike>(db, surface_watch::EtClock(clock, common::TimeZone::new_york()));
    }
    int open_iv_rows() {
        SQLite::Statement q(db.conn.database(), "SELECT COUNT(*) FROM open_iv");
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
    r.core->_atm_blend = 0.21;  // the previous minute's blend is copied, never replaced
    r.core->_tick_5s(r.clock.now());
    ASSERT_EQ(r.vols.size(), 1u);
    const auto& v = *r.vols[0];
    ASSERT_TRUE(v.atm_iv);
    EXPECT_GT(*v.atm_iv, 0.05);
    EXPECT_EQ(r.core->_atm, v.atm_iv);
    EXPECT_EQ(v.atm_blend, 0.21);
    EXPECT_FALSE(v.vrp2);  // no HAR forecast without a session history
    EXPECT_FALSE(r.core->_grid.empty());
    EXPECT_EQ(r.client->delta_map()->size(), r.core->_grid.size());
    EXPECT_GT(r.open_iv_rows(), 0);  // the opening snapshot, inside its window
    EXPECT_EQ(r.core->_vol_snap.atm_iv, v.atm_iv);
}

TEST(VolStage, NoSpotNoGridAndNoOpeningSnapshotUnderNoLog) {
    VolRig r(true);
    chain(r, false);
    r.core->_tick_5s(r.clock.now());
    EXPECT_TRUE(r.core->_grid.empty());
    EXPECT_TRUE(r.client->delta_map()->empty());
    chain(r);
    r.core->_tick_5s(r.clock.now());
    EXPECT_FALSE(r.core->_grid.empty());
    EXPECT_EQ(r.open_iv_rows(), 0);
    EXPECT_EQ(r.vols.size(), 2u);
}

}  // namespace

// The magnet fusion on a window: a recorded gamma frame through the ladder build, a recorded
// live record, scorecard, report card, playbook and book, through the suite's hook.
#include <gtest/gtest.h>

#include <QLabel>

#include <memory>

#include "common/env.h"
#include "desk1/window/glowmap.h"
#include "common/json_cache.h"
#include "desk1_panels/suite.h"
#include "desk1_panels/tests/desk_rig.h"
#include "desk1_panels/tests/magnet_frame.h"
#include "testing/fake_clock.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

using namespace tarsel_panels;
using gex_glowmap::GlowmapSeams;
using gex_glowmap::LiquidityPool;

namespace {

// The window with this suite as its own panel suite, so the hook and the settings are the suite's.
struct Desk : panels_testing::DeskRig {
    testing_support::LocalZone zone{"America/Los_Angeles"};
    bridge_feed::BookLadder book;

    // 2026-06-03 07:12 Pacific, 10:12 Eastern
    Desk() : DeskRig("magnet_e2e", 1780495920.0, {{"TL_MAG_HVL", "1"}}) {
        gex_glowmap::GlowmapSeams s = seams();
        s.analytics_bridge.dom = [this] { return book; };
        open(s);
    }
    ~Desk() { win.reset(); }  // the window goes while the zone is still pinned
};

}  // namespace

TEST(MagnetFusion, RecordedFrameEndToEnd) {
    Desk d;
    ASSERT_TRUE(tl_of(*d.win));
    PanelState& tl = *tl_of(*d.win);
    const double px = 21003.5;

    // The gamma frame: 21005 bins into 21000; 21320 lies beyond the 300-point band.
    GammaLevels L;
    L.strikes = {{20750, -4.0e8, 0}, {20800, -9.0e8, 0}, {20850, -3.0e8, 0}, {20900, 2.0e8, 0}, {20950, 6.5e8, 0},
                 {21000, 1.1e9, 0},  {21005, 2.0e8, 0},  {21050, 8.0e8, 0},  {21100, 1.6e9, 0}, {21150, 4.0e8, 0},
                 {21200, 9.0e8, 0},  {21250, -2.0e8, 0}, {21320, 3.0e9, 0}};
    L.vanna_strikes = std::vector<gex_glowmap::StrikeValue>{{20900, 3e6}, {20980, -8e6}, {21000, -2e6}, {21100, 6e6}, {21200, -1.2e7}};
    L.hvl = 21100.0;
    L.call_wall = 21100.0;
    L.put_wall = 20800.0;
    L.flip = 20880.0;
    L.vol_cw = std::optional<double>(21150.0);
    L.vol_pw = std::optional<double>(20900.0);
    L.atm_iv = 0.19;
    build_ladder(d.win->gamma.ladder_data, L, px);

    LiveAnalytics lv = magnet_testing::recorded_live(L, -0.021);
    lv.nq_beta = 1.3;
    lv.tide_net = 90.0;
    lv.smt = std::int64_t{-1};
    lv.book.pools_below = std::vector<LiquidityPool>{{20941.0, 620.0}, {20870.0, 300.0}};

    tl.strip.em_day = 118.0;
    tl.strip.em_anchor = 20985.0;
    tl.flow.stats = std::make_shared<const common::JsonDocument>(common::parse_json(
        R"({"call_wall": {"n": 37, "reject_pct": 64.3}, "put_wall": {"n": 29, "reject_pct": 51.0},)"
        R"( "hvl": {"n": 0, "reject_pct": 70}, "flip": {"n": 12, "reject_pct": 41.7}, "since": "2026-05-01"})"));
    testing_support::write_text(d.dir / "magnet_stats.json",
                                R"({"all": {"n": 140}, "by_tag": {"pool": {"n": 42, "skill_pp": 6.0}, "wall": {"n": 15, "skill_pp": -4},)"
                                R"( "HVL": {"n": 8, "skill_pp": 30}, "VWAP": {"n": 30, "skill_pp": 15}}})");
    testing_support::write_text(d.dir / "playbook.json", R"({"9": {"n": 20, "eff": 0.1}, "10": {"n": 11, "eff": 0.62}})");
    for (int i = 0; i < 30; ++i) d.book.asks.push_back({21004.0 + 4 * i, i < 7 ? 3.0 : 12.0});
    for (int i = 0; i < 30; ++i) d.book.bids.push_back({21003.0 - 4 * i, 4 <= i && i <= 10 ? 30.0 : 8.0});

    tl.magnet._mag_prev_g = 6.0e9;
    tl.magnet._mag_pick = 20941.0;
    tl.magnet._mag_lastpx = 20990.0;
    ASSERT_TRUE(tl.alerts.vanna_lbl);
    ASSERT_FALSE(tl.alerts.vanna_lbl->isVisible());

    // Worked through the formulas by hand: 20 candidates, 15 scored after the day range and the
    // reach; the HVL leads the VWAP, the overnight high and the shelves; the old pick at the
    // pool below is far behind, and the cross-market lean points the same way.
    const auto r = _compute_magnet(dock_context(*d.win), magnet_records(tl), L, &lv, px);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->target, 21100.0);
    EXPECT_NEAR(r->conf, 48.60551212077774, 1e-9);
    EXPECT_EQ(r->why, "HVL+cross");
    EXPECT_NEAR(r->extras.band, 15.29, 1e-12);
    EXPECT_EQ(r->extras.regime, "P");
    ASSERT_TRUE(r->extras.vrp);
    EXPECT_DOUBLE_EQ(*r->extras.vrp, 0.16 / 0.19);

    EXPECT_EQ(tl.magnet._mag_prev_g, 7.05e9);
    EXPECT_EQ(tl.magnet._mag_pick, 21100.0);
    EXPECT_EQ(tl.magnet._mag_lastpx, px);
    ASSERT_TRUE(tl.magnet._mstats);
    EXPECT_EQ(common::get_number(*tl.magnet._mstats, "_mt"), common::file_mtime(d.dir / "magnet_stats.json"));
    ASSERT_TRUE(tl.magnet._pbk);

    // The setting is read per call: without it the HVL and the shelves leave the list.
    d.env.set("TL_MAG_HVL", "0");
    const auto r2 = _compute_magnet(dock_context(*d.win), magnet_records(tl), L, &lv, px);
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->why.find("HVL"), std::string::npos);
    EXPECT_NE(r2->target, 21100.0);

    // Without gamma the call changes nothing.
    d.win->gamma.ladder_data.GEX.reset();
    const auto keep = tl.magnet._mag_prev_g;
    EXPECT_FALSE(_compute_magnet(dock_context(*d.win), magnet_records(tl), L, &lv, px));
    EXPECT_EQ(tl.magnet._mag_prev_g, keep);
}

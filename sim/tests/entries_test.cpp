// The entry rules: sizing, the A+ signal, the magnet, the wall-fade arming and sweeps.
#include <cmath>

#include "sim/tests/rig.h"

namespace sim_testing {
namespace {

// SetUp restores before a test edits the state, so later step calls don't restore over those
// edits. Most tests then call _signals directly, which keeps a case apart from the driver's other
// stages.
struct Entries : ::testing::Test {
    Rig r;
    void SetUp() override { r.step(20000.0, T0 - 10); }  // restore and first day roll
    // Drops the position without booking it, so no commission or statistics carry over between
    // cases. It clears the general entry cool-down, but not the magnet or sweep cool-down or the
    // wall arming; a test resets those itself where it needs to.
    void flat() {
        r.S().pos.reset();
        r.S().cool_until = 0.0;
    }
    // Both distances are absolute and start from the slipped entry, so one expected number serves
    // longs and shorts. They dereference the position, so one must be open.
    double stop_pts() const { return std::fabs(r.sim->state().pos->entry - r.sim->state().pos->stop); }
    double tgt_pts() const { return std::fabs(r.sim->state().pos->target - r.sim->state().pos->entry); }
};

TEST_F(Entries, SizingFromTheScalpMoveAndVolatilityRatio) {
    struct Case {
        std::optional<double> em_scalp, rv, atm_iv;
        double stop, tgt;
    };
    // em 40 (fallback), 50 (factor capped at 2.5), 10 (ratio below 1 leaves it).
    const Case cases[] = {{std::nullopt, std::nullopt, std::nullopt, 20.0, 36.0},
                          {20.0, 0.31, 0.1, 25.0, 45.0},
                          {10.0, 0.08, 0.1, 8.0, 12.0}};
    // Stop and target come out at 0.5 and 0.9 of the scaled move: 40 gives 20 and 36, and 20 times
    // the capped 2.5 gives 25 and 45. A move of 10 would give 5 and 9, so the last row lands on
    // the minimums of 8 and 12.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop);
        flat();
        r.in.lv.em_scalp = c.em_scalp;
        r.in.lv.rv = c.rv;
        r.in.levels.atm_iv = c.atm_iv;
        r.signal(20000.0, T0, +1);
        r.sim->_signals(r.in, T0, 20000.0);
        ASSERT_TRUE(r.S().pos);
        EXPECT_EQ(r.S().pos->entry, 20000.5);
        EXPECT_NEAR(stop_pts(), c.stop, 1e-9);
        EXPECT_NEAR(tgt_pts(), c.tgt, 1e-9);
    }
    // The last case is still open here, and 0.08 over 0.1 gives 0.8. The ratio is recorded even
    // though it was too low to widen the move.
    EXPECT_EQ(r.S().pos->vrp, 0.8);
    EXPECT_EQ(r.S().pos->tags, "rej cw + vwap|absorb|62%EM");
}

TEST_F(Entries, AplusAgeAndDistance) {
    struct Case {
        double age, dist;
        bool taken;
    };
    // The age limit excludes its bound and the distance limit includes it: 30.0 s is refused, 15.0
    // points is taken.
    const Case cases[] = {{29.9, 0.0, true}, {30.0, 0.0, false}, {0.0, 15.0, true}, {0.0, 15.01, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.age << " s, " << c.dist << " pts");
        flat();
        r.signal(20000.0 + c.dist, T0 - c.age);
        r.sim->_signals(r.in, T0, 20000.0);
        EXPECT_EQ(r.S().pos.has_value(), c.taken);
        // A refused signal that stayed would be tried again on a later pass, when price might have
        // come back within 15 points.
        EXPECT_FALSE(r.aplus);  // consumed either way
    }
}

TEST_F(Entries, HaltedOrLockedDayLeavesTheSignalWaiting) {
    // A blocked day stops the pass before the signal is consumed, unlike an age or distance
    // refusal. The waiting signal still ages: the pass at T0 + 2 takes it because 2 s is under the
    // 30 s limit.
    r.S().halted = true;
    r.signal(20000.0, T0);
    r.step(20000.0, T0);
    EXPECT_FALSE(r.S().pos);
    EXPECT_TRUE(r.aplus);
    r.S().halted = false;
    r.S().locked = true;
    r.step(20000.0, T0 + 1);
    EXPECT_TRUE(r.aplus);
    r.S().locked = false;
    r.step(20000.0, T0 + 2);
    EXPECT_TRUE(r.S().pos);
}

TEST_F(Entries, MagnetRules) {
    struct Case {
        const char* name;
        // target_d is signed, in points from the price of 20000.
        double age, target_d, conf, band, em_scalp;
        const char* why;
        double t_frac;  // the pick's whole second: even rides, odd fades
        // Null marks a refused pick; dir, stop and tgt are then not looked at.
        const char* setup;
        int dir;
        double stop, tgt;
    };
    // A ride trades toward the target and a fade away from it, at the same distances: 30 points up
    // gives a long or a short, both with an 11 point stop and a 27 point target. The blackout and
    // band rows use confidence 80, so the confidence limit can't be what refuses them.
    const Case cases[] = {
        {"ride", 0, 30, 50, 6, 20, "GEX", 0, "magnet_ride", 1, 11.0, 27.0},
        {"fade on an odd second", 0, 30, 50, 6, 20, "GEX", 1, "magnet_fade", -1, 11.0, 27.0},
        {"20 s old", 20, 30, 50, 6, 20, "GEX", 0, nullptr, 0, 0, 0},
        {"confidence 35.0", 0, -30, 35.0, 6, 20, "GEX", 0, "magnet_ride", -1, 11.0, 27.0},
        {"confidence 34.9", 0, 30, 34.9, 6, 20, "GEX", 0, nullptr, 0, 0, 0},
        {"calendar blackout", 0, 30, 80, 6, 20, "GEX+ECON", 0, nullptr, 0, 0, 0},
        {"inside its band", 0, 25, 80, 30, 20, "GEX", 0, nullptr, 0, 0, 0},
        {"no band, 16 away", 0, 16, 80, 0, 40, "GEX", 0, "magnet_ride", 1, 10.0, 16.0},
        {"reward below risk", 0, 20, 80, 14, 40, "GEX", 0, nullptr, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        flat();
        // flat() leaves this set, and a taken case would block the rows after it for 600 s.
        r.S().mag_cool.reset();
        r.in.lv.em_scalp = c.em_scalp;
        r.in.panel.magnet_now = MagnetPick{T0 - c.age + c.t_frac, 20000.0 + c.target_d, c.conf, c.why, c.band};
        // The clock moves with the pick, so an odd second changes the parity but not the age. T0
        // is a full hour and therefore even.
        const double now = T0 + c.t_frac;
        r.sim->_signals(r.in, now, 20000.0);
        if (c.setup == nullptr) {
            EXPECT_FALSE(r.S().pos);
            // A refused pick must not start the cool-down, or it would shut out a good one that
            // follows.
            EXPECT_FALSE(r.S().mag_cool);
            continue;
        }
        ASSERT_TRUE(r.S().pos);
        EXPECT_EQ(r.S().pos->setup, c.setup);
        EXPECT_EQ(r.S().pos->dir, c.dir);
        EXPECT_NEAR(stop_pts(), c.stop, 1e-9);
        EXPECT_NEAR(tgt_pts(), c.tgt, 1e-9);
        EXPECT_EQ(r.S().mag_cool, now + 600.0);
    }
    // The magnet cool-down holds for 600 s.
    flat();
    r.S().mag_cool = T0 + 600.0;
    r.in.lv.em_scalp = 20.0;
    r.in.panel.magnet_now = MagnetPick{T0 + 599, 20030.0, 50, "GEX", 6};
    // The pick is half a second old, so its age is not what refuses it.
    r.sim->_signals(r.in, T0 + 599.5, 20000.0);
    EXPECT_FALSE(r.S().pos);
    // The cool-down excludes its end: an entry at exactly T0 + 600 is allowed.
    r.in.panel.magnet_now->t = T0 + 600;
    r.sim->_signals(r.in, T0 + 600, 20000.0);
    ASSERT_TRUE(r.S().pos);
    EXPECT_EQ(r.S().pos->tags, "GEX|50%");
}

struct WallFade : Entries {
    void SetUp() override {
        Entries::SetUp();
        r.in.levels.regime = "POSITIVE";
        r.in.levels.call_wall = 20000.0;
        r.in.panel.em_anchor = 19900.0;
        r.in.panel.em_day = 100.0;  // em_used 0.7 and more near the wall
        r.in.lv.em_scalp = 20.0;
        r.in.lv.of_buyfrac = 0.5;
    }
    // Time stands still at T0; what changes between calls is the price and whatever the test
    // edits, and the arming must carry over from one call to the next.
    void at(double px) { r.sim->_signals(r.in, T0, px); }
};

TEST_F(WallFade, FirstTouchAfterAnApproachFades) {
    at(19970.0);  // 30 below: armed
    EXPECT_FALSE(r.S().pos);
    // The arming holds the wall's price and not a mere flag, which lets a later pass notice that
    // the wall has moved.
    EXPECT_EQ(r.S().armed["call_wall"], 20000.0);
    at(19996.0);  // 4 below: the touch
    ASSERT_TRUE(r.S().pos);
    EXPECT_EQ(r.S().pos->setup, "wall_fade");
    EXPECT_EQ(r.S().pos->dir, -1);
    // The short fills half a point lower. Its 12 point stop then sits at 20007.5, which is 7.5
    // points beyond the wall.
    EXPECT_EQ(r.S().pos->entry, 19995.5);
    EXPECT_NEAR(stop_pts(), 8.0 + 4.0, 1e-9);
    EXPECT_EQ(r.S().pos->tags, "call_wall");
    EXPECT_FALSE(r.S().armed["call_wall"]);

    // Not again until price has been more than 22 points away.
    flat();
    at(19996.0);
    at(19979.0);  // 21 away
    at(19996.0);
    EXPECT_FALSE(r.S().pos);
    at(19977.0);  // 23 away
    at(19996.0);
    EXPECT_TRUE(r.S().pos);
}

TEST_F(WallFade, FlowAgainstTheFadeAnchorSideAndStretch) {
    r.in.lv.of_buyfrac = 0.65;
    at(19970.0);
    at(19996.0);
    EXPECT_FALSE(r.S().pos);
    EXPECT_EQ(r.S().armed["call_wall"], 20000.0);  // still armed for a later touch
    r.in.lv.of_buyfrac = 0.64;
    r.in.panel.em_anchor = 20001.0;  // the call wall below the anchor
    // At 19996 price is 5 points from this anchor, 0.5 of an em_day of 10. That is well above the
    // 0.19 refused further down, which leaves the anchor's side as the thing tested.
    r.in.panel.em_day = 10.0;
    at(19996.0);
    EXPECT_FALSE(r.S().pos);
    r.in.panel.em_anchor = 19900.0;
    r.in.panel.em_day = 500.0;  // em_used 0.19
    at(19996.0);
    EXPECT_FALSE(r.S().pos);
    r.in.panel.em_day = 100.0;
    at(19996.0);
    // None of the refusals spent the arming, so this touch trades without a new approach.
    EXPECT_TRUE(r.S().pos);
}

TEST_F(WallFade, MovingWallLosesItsArming) {
    at(19970.0);
    r.in.levels.call_wall = 20006.0;
    at(19996.0);  // 10 from the wall that moved 6
    // At 10 points from the new wall, price neither touches it nor is more than 22 away, so the
    // old arming goes and no new one starts. The later touch, 3 points from the wall, then finds
    // nothing armed.
    EXPECT_FALSE(r.S().armed["call_wall"]);
    at(20003.0);
    EXPECT_FALSE(r.S().pos);
}

TEST_F(WallFade, TwoWallsAtOnePriceTradeOnceAndDisarmBoth) {
    r.in.levels.near_cw = 20000.0;
    at(19970.0);
    at(19996.0);
    ASSERT_TRUE(r.S().pos);
    EXPECT_EQ(r.S().pos->tags, "call_wall");
    EXPECT_FALSE(r.S().armed["call_wall"]);
    EXPECT_FALSE(r.S().armed["near_cw"]);
    flat();
    // Had near_cw stayed armed, this pass would open a second fade at the same price.
    at(19996.0);
    EXPECT_FALSE(r.S().pos);
}

TEST_F(Entries, SweepFollowInNegativeGamma) {
    struct Case {
        std::optional<std::string> regime;
        double sweep;
        std::optional<double> dir;
        double conv;
        bool taken;
    };
    // The bias must point the same way as the sweep, so 0 is refused just like the opposite sign.
    // Conviction includes its bound: 0.15 passes and 0.14 does not. An absent regime does not
    // count as negative.
    const Case cases[] = {{"NEGATIVE", 1, 1.0, 0.15, true},  {"NEGATIVE", 1, 1.0, 0.14, false},
                          {"NEGATIVE", 1, 0.0, 0.5, false},  {"NEGATIVE", 1, -1.0, 0.5, false},
                          {"NEGATIVE", -1, -1.0, 0.5, true}, {"POSITIVE", 1, 1.0, 0.5, false},
                          {std::nullopt, 1, 1.0, 0.5, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.regime.value_or("none") << " " << c.sweep << " " << c.conv);
        flat();
        // All rows run at T0, so the 300 s cool-down from the first row would otherwise block the
        // taken row with the opposite sweep.
        r.S().sweep_cool = 0.0;
        r.in.levels.regime = c.regime;
        r.in.lv.sweep = c.sweep;
        r.in.lv.mkt_bias_dir = c.dir;
        r.in.lv.mkt_bias_conv = c.conv;
        r.sim->_signals(r.in, T0, 20000.0);
        EXPECT_EQ(r.S().pos.has_value(), c.taken);
        if (c.taken) {
            EXPECT_EQ(r.S().pos->dir, static_cast<int>(c.sweep));
            EXPECT_NEAR(stop_pts(), 24.0, 1e-9);
            EXPECT_NEAR(tgt_pts(), 48.0, 1e-9);
            EXPECT_EQ(r.S().sweep_cool, T0 + 300.0);
            EXPECT_EQ(r.S().pos->tags, c.sweep > 0 ? "sweep+|bias 15%" : "sweep-|bias 50%");
        }
    }
    // The sweep cool-down.
    flat();
    r.in.lv.sweep = 1;
    r.in.lv.mkt_bias_dir = 1.0;
    r.sim->_signals(r.in, T0 + 299, 20000.0);
    EXPECT_FALSE(r.S().pos);
}

}  // namespace
}  // namespace sim_testing

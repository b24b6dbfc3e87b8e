// Opening, management and booking: the worked numbers, the ledger row and the log lines.
#include <cmath>

#include "common/format.h"
#include "sim/tests/rig.h"

namespace sim_testing {
namespace {

SimPosition long_pos(double entry, double stop, double target, int dir = 1) {
    SimPosition p;
    p.setup = "aplus";
    p.dir = dir;
    p.dir_s = dir == 1 ? "long" : "short";
    p.entry = entry;
    p.stop = stop;
    p.target = target;
    p.t0 = T0;
    p.contracts = 5;
    p.regime = "";
    p.tags = "";
    return p;
}

TEST(SimOpen, WorkedPrices) {
    struct Case {
        const char* code;
        int side;
        double px, stop_pts, tgt_pts;
        double entry, stop, target;
        const char* line;
    };
    const Case cases[] = {
        {"NQ", -1, 150.0, 20.0, 36.0, 149.5, 169.5, 113.5, "OPEN aplus short @ 149.50 stop 169.5 tgt 113.5 (why)"},
        {"NQ", 1, 450.25, 10.0, 18.0, 450.75, 440.75, 468.75, "OPEN aplus long @ 450.75 stop 440.75 tgt 468.75 (why)"},
        {"NQ", 1, 450.25, 18.85, 18.0, 450.75, 431.9, 468.75, "OPEN aplus long @ 450.75 stop 431.9 tgt 468.75 (why)"},
        {"GC", 1, 350.1, 8.0, 10.0, 350.3, 342.3, 360.3, "OPEN aplus long @ 350.30 stop 342.3 tgt 360.3 (why)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Rig r({}, c.code);
        r.sim->_open(T0, "aplus", c.side, c.px, c.stop_pts, c.tgt_pts, EntryCtx{}, "why");
        const SimPosition& p = *r.S().pos;
        EXPECT_EQ(p.entry, c.entry);
        EXPECT_EQ(p.stop, c.stop);
        EXPECT_EQ(p.target, c.target);
        EXPECT_EQ(p.contracts, 5);
        EXPECT_EQ(p.regime, "");
        EXPECT_FALSE(p.vrp);
        EXPECT_EQ(r.log_lines().back(), c.line);
        EXPECT_NE(read_text(r.dir / "tarsel_sim_state.json").find("\"setup\": \"aplus\""), std::string::npos);
    }
}

TEST(SimManage, RatchetShadowStopsAndTargets) {
    struct Case {
        const char* name;
        int dir;
        double entry, stop, target;
        std::vector<double> prices;
        const char* reason;  // nullptr: still open
        double exit;
    };
    const Case cases[] = {
        {"short of the ratchet", 1, 100, 90, 120, {111.75}, nullptr, 0},
        {"ratchet then back to entry", 1, 100, 90, 120, {112.0, 100.0}, "be_stop", 99.0},
        {"ratchet, shadow and target in one tick", 1, 100, 90, 120, {121.0}, "target", 120.0},
        {"stop touch", 1, 100, 90, 120, {90.0}, "stop", 89.0},
        {"stop gap", 1, 100, 90, 120, {85.0}, "stop", 85.0},
        {"short stop touch", -1, 100, 110, 80, {110.0}, "stop", 111.0},
        {"target gap", 1, 108, 90, 120, {126.0}, "target", 120.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.S().pos = long_pos(c.entry, c.stop, c.target, c.dir);
        for (double px : c.prices) r.sim->_manage(T0 + 60, px);
        if (c.reason == nullptr) {
            ASSERT_TRUE(r.S().pos);
            EXPECT_FALSE(r.S().pos->be);
            EXPECT_EQ(r.S().pos->mfe, 11.75);
            continue;
        }
        ASSERT_FALSE(r.S().pos);
        ASSERT_EQ(r.trade_rows().size(), 1u);
        const std::string row = r.trade_rows()[0];
        EXPECT_NE(row.find(std::string(",") + c.reason + ","), std::string::npos) << row;
        EXPECT_NE(row.find("," + common::shortest_repr(c.exit) + "," + c.reason), std::string::npos) << row;
        EXPECT_EQ(r.S().cool_until, T0 + 60 + (std::string(c.reason) == "stop" ? 420.0 : 180.0));
    }
}

TEST(SimManage, RatchetLogAndBreakEvenLoss) {
    Rig r;
    r.S().pos = long_pos(100, 90, 120);
    r.sim->_manage(T0 + 1, 112.0);
    ASSERT_TRUE(r.S().pos->be);
    EXPECT_EQ(r.S().pos->stop, 100.0);
    EXPECT_EQ(r.S().pos->pull_tgt, 115.6);
    EXPECT_FALSE(r.S().pos->pull_hit);
    EXPECT_EQ(r.log_lines().back(), "BE ratchet: stop -> entry 100.0 (pull-in shadow tgt 115.6)");
    r.sim->_manage(T0 + 2, 100.0);
    EXPECT_NEAR(r.S().bal, 50000.0 - 17.6, 1e-9);
    EXPECT_EQ(r.S().stats.at("aplus").wins, 0.0);
    const auto row = r.trade_rows()[0];
    EXPECT_NE(row.find(",be_stop,5,-1.0,-17.6,49982.4,"), std::string::npos) << row;
    EXPECT_EQ(row.substr(row.size() - 7), ",-1.0,0") << row;  // pull_pts = pts, not hit
    EXPECT_EQ(r.count_lines("PULLSHADOW aplus hit=0 cf -1.00pts vs real -1.00pts"), 1);
}

TEST(SimManage, LiveDailyLossCheck) {
    for (const auto& [prog, halts] : std::vector<std::pair<double, bool>>{{-15.0, true}, {-14.75, false}}) {
        SCOPED_TRACE(prog);
        Rig r;
        r.S().day_pnl = -450.0;
        r.S().pos = long_pos(100, 50, 200);
        r.sim->_manage(T0 + 1, 100 + prog);
        EXPECT_EQ(!r.S().pos, halts);
        EXPECT_EQ(r.S().halted, halts);
        if (halts) {
            EXPECT_NE(r.trade_rows()[0].find(",85.0,daily_halt,"), std::string::npos);
            EXPECT_EQ(r.count_lines("EVALHALT day -607.60 — daily-loss limit, no more entries today"), 1);
        }
    }
    // Rules off, or already halted: no live check.
    Rig off(common::MapEnv{{"TL_EVAL_RULES", "0"}});
    off.S().day_pnl = -450.0;
    off.S().pos = long_pos(100, 50, 200);
    off.sim->_manage(T0 + 1, 80.0);
    EXPECT_TRUE(off.S().pos);
    Rig halted;
    halted.S().day_pnl = -450.0;
    halted.S().halted = true;
    halted.S().pos = long_pos(100, 50, 200);
    halted.sim->_manage(T0 + 1, 80.0);
    EXPECT_TRUE(halted.S().pos);
}

TEST(SimClose, GoldenLedgerRowAndLogOrder) {
    Rig r;
    r.step(99.5, T0 - 5);  // the ledger gets its header
    r.sim->_open(T0, "aplus", 1, 99.5, 10.0, 20.0, EntryCtx{"POSITIVE", 0.61, 1.23, 0.4, 0.55}, "rej, \"cw\"");
    r.sim->_manage(T0 + 300, 112.0);
    r.sim->_manage(T0 + 600, 126.0);
    EXPECT_EQ(r.trades().substr(0, r.trades().find("\r\n")),
              "time,setup,dir,entry,exit,reason,contracts,pts,pnl,balance,hold_min,regime,em_used,vrp,bias,bf,tags,"
              "mfe,mae,capture,pull_pts,pull_hit");
    ASSERT_EQ(r.trade_rows().size(), 1u);
    EXPECT_EQ(r.trade_rows()[0],
              "2026-03-10T07:00:00,aplus,long,100.0,120.0,target,5,20.0,192.4,50192.4,10.0,POSITIVE,0.61,1.23,0.4,0.55,"
              "\"rej, \"\"cw\"\"\",26.0,0.0,0.77,15.6,1");
    const auto lines = r.log_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "PULLSHADOW aplus hit=1 cf +15.60pts vs real +20.00pts");
    EXPECT_EQ(lines.back(), "CLOSE aplus target @ 120.00 pnl +192.40 bal 50192.40");
    EXPECT_EQ(r.S().stats.at("aplus").trades, 1.0);
    EXPECT_EQ(r.S().stats.at("aplus").wins, 1.0);
    EXPECT_NEAR(r.S().day_pnl, 192.4, 1e-9);
}

TEST(SimClose, TargetExitWorkedNumbersAndCaptureCells) {
    struct Case {
        double entry, mfe, xp;
        const char* capture;
    };
    // 12 points on 5 contracts: 120.0 - 7.6; never in profit; a stop after 10 up; target at the best.
    const Case cases[] = {{108, 12, 120, ",12.0,0.0,1.0,,"}, {100, 0, 89, ",0.0,0.0,,,"}, {100, 10, 89, ",10.0,0.0,-1.1,,"}};
    for (const auto& c : cases) {
        Rig r;
        auto p = long_pos(c.entry, 90, 120);
        p.mfe = c.mfe;
        r.S().pos = p;
        r.sim->_close(T0 + 10, c.xp, "target");
        EXPECT_NE(r.trade_rows()[0].find(c.capture), std::string::npos) << r.trade_rows()[0];
    }
    Rig r;
    r.S().pos = long_pos(108, 90, 120);
    r.sim->_close(T0 + 10, 120, "target");
    EXPECT_NEAR(r.S().bal, 50112.4, 1e-9);
    EXPECT_EQ(r.S().cool_until, T0 + 190);
}

TEST(SimClose, RestoredPositionWithoutContextBooksEmptyCells) {
    Rig r;
    SimPosition p = long_pos(100, 90, 120);
    p.regime.reset();
    p.tags.reset();
    p.mfe.reset();
    p.mae.reset();
    p.contracts.reset();  // the setting's count
    r.S().pos = p;
    r.sim->_close(T0 + 60, 101, "target");
    EXPECT_NE(r.trade_rows()[0].find(",target,5,1.0,2.4,50002.4,1.0,,,,,,,0.0,0.0,,,"), std::string::npos)
        << r.trade_rows()[0];
}

}  // namespace
}  // namespace sim_testing

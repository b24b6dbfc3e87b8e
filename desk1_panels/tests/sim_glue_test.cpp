// The simulator's glue: the step record from the window and the SIM label, over scripted passes.
#include <QLabel>

#include "desk1/analytics/live_analytics.h"
#include "desk1_panels/sim/sim_glue.h"
#include "desk1_panels/tests/rig.h"
#include "registry/tarsel_instruments.h"

namespace panels_testing {
namespace {

using gex_glowmap::LiveAnalytics;

// Checks the translation from window, panel records and analytics into the simulator's step input,
// first with nothing installed and then with known values.
TEST(SimGlue, StepRecordFromTheWindow) {
    Rig rig;
    // A null analytics pointer and empty records are valid input: the fields come out empty
    // instead of the call failing.
    auto in = sim_input(dock_context(*rig.win), SimRecords{}, nullptr);  // no panel state yet
    EXPECT_FALSE(in.has_tl);
    EXPECT_FALSE(in.levels.regime);  // no levels record yet
    EXPECT_FALSE(in.lv.em_scalp);

    rig.install();
    auto L = std::make_shared<gex_glowmap::GammaLevels>();
    L->regime = "POSITIVE";
    L->call_wall = 20100.0;
    L->near_pw = 19950.0;
    L->atm_iv = 0.2;
    rig.win->gamma.levels = L;
    LiveAnalytics lv;
    lv.em_scalp = 22.0;
    // The analytics hold this as an integer and the step input as a floating value, so the checks
    // below expect -1.0.
    lv.sweep = std::int64_t{-1};
    lv.mkt_bias_dir = std::int64_t{-1};
    lv.book.depth_topn = 1500.0;
    // A field set to empty must arrive as no value, not as zero minutes.
    lv.mins_to_close.set_empty();
    rig.tl().strip.em_anchor = 20000.0;
    rig.tl().strip.em_day = 80.0;
    rig.tl().magnet.magnet_now = tarsel_sim::MagnetPick{1.0, 20050.0, 50.0, "GEX", 8.0};
    in = sim_input(dock_context(*rig.win), sim_records(rig.tl()), &lv);
    EXPECT_TRUE(in.has_tl);
    EXPECT_EQ(in.levels.regime, "POSITIVE");
    EXPECT_EQ(in.levels.call_wall, 20100.0);
    EXPECT_FALSE(in.levels.put_wall);
    EXPECT_EQ(in.levels.near_pw, 19950.0);
    EXPECT_EQ(in.levels.atm_iv, 0.2);
    EXPECT_EQ(in.lv.em_scalp, 22.0);
    EXPECT_EQ(in.lv.sweep, -1.0);
    EXPECT_EQ(in.lv.mkt_bias_dir, -1.0);
    EXPECT_EQ(in.lv.depth_topn, 1500.0);
    EXPECT_FALSE(in.lv.mins_to_close);
    EXPECT_EQ(in.panel.em_day, 80.0);
    // The address is compared, not the contents: the step works on the panel's own signal, which
    // is how it can clear it once taken.
    EXPECT_EQ(in.panel.aplus_sig, &rig.tl().sim.aplus_sig);
    ASSERT_TRUE(in.panel.magnet_now);
    EXPECT_EQ(in.panel.magnet_now->target, 20050.0);
    EXPECT_TRUE(in.logs_rows);
    // A desk that does not write the lab database appends no shadow rows either.
    rig.win->ledger.waiting = true;
    EXPECT_FALSE(sim_input(dock_context(*rig.win), sim_records(rig.tl()), &lv).logs_rows);
    rig.win->ledger.waiting = false;

    const Hooks h = default_hooks();
    EXPECT_TRUE(h.sim_step);
    EXPECT_TRUE(h.sim_stats);
}

TEST(SimGlue, AplusSignalOpensAndALaterPassBooksTheTrade) {
    Rig rig;
    rig.install();
    auto sim = tarsel_sim::make_simulator(common::MapEnv{}, *tarsel_instruments::find_instrument("NQ"), rig.dir.path(),
                                          rig.clock);
    Hooks h = default_hooks();
    // The simulator is captured by reference and must outlive the hook. Replacing the default hook
    // lets the test look into the state of the simulator it made.
    h.sim_step = [&sim](const DockContext& cx, PanelState& tl, double px, const std::shared_ptr<const LiveAnalytics>& lv,
                        double now) { sim_step_with(*sim, cx, sim_records(tl), px, lv, now); };
    auto lv = std::make_shared<LiveAnalytics>();
    lv->em_scalp = 20.0;
    const double t = rig.clock.now();

    rig.tl().sim.aplus_sig = tarsel_sim::AplusSignal{t, +1, 20000.0, "rej pw", "absorb", 0.5};
    h.sim_step(dock_context(*rig.win), rig.tl(), 20000.0, lv, t);
    // The signal is used up by the pass that opens the trade, so a later pass cannot open it a
    // second time.
    EXPECT_FALSE(rig.tl().sim.aplus_sig);
    ASSERT_TRUE(sim->state().pos);
    // The fill is 20,000.50, half a point above the signal price, and the target lies 18 points
    // above that fill: 20018.5.
    EXPECT_EQ(sim->state().pos->target, 20018.5);
    EXPECT_NE(rig.tl().sim.sim_lbl->text().toStdString().find("LONG</b> aplus @ 20,000.50"), std::string::npos);

    // 20010 is short of the target, so the position has to survive this pass.
    h.sim_step(dock_context(*rig.win), rig.tl(), 20010.0, lv, t + 0.25);
    EXPECT_TRUE(sim->state().pos);
    // The price jumps past the target to 20025, yet the ledger row below books the exit at
    // 20018.5, for 18.0 points.
    h.sim_step(dock_context(*rig.win), rig.tl(), 20025.0, lv, t + 30);
    EXPECT_FALSE(sim->state().pos);
    const std::string ledger = testing_support::read_text(rig.dir / "tarsel_sim_trades.csv");
    EXPECT_NE(ledger.find("\r\n"), std::string::npos);
    // The balance of 50172.4 already includes the 172.4 of this trade. The signal's two reason
    // texts are joined with bars in the note field.
    EXPECT_NE(ledger.find(",aplus,long,20000.5,20018.5,target,5,18.0,172.4,50172.4,0.5,,,,,,rej pw|absorb|50%EM,"),
              std::string::npos)
        << ledger;
    const std::string label = rig.tl().sim.sim_lbl->text().toStdString();
    EXPECT_NE(label.find(" · 1 trades · 100%"), std::string::npos) << label;
    // The label rounds to whole units, 172.4 to +172, while the state file keeps the decimal.
    EXPECT_NE(label.find("aplus:+172(1)"), std::string::npos) << label;
    EXPECT_NE(testing_support::read_text(rig.dir / "tarsel_sim_state.json").find("\"stats\": {\"aplus\": [1, 1, 172.4"),
              std::string::npos);
}

}  // namespace
}  // namespace panels_testing

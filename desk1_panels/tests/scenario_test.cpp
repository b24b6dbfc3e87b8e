/*
 * Drives the scenario refresh through `run_scenario`, first with a recording stage table and
 * finally with the rig's own stages. The tests set the rig's clock and price, run the refresh,
 * then read back which stages were called, the time kept in `scen_t` and the text of
 * `magnet_err.txt`. Two separate time limits are pinned: one between unforced runs and one between
 * error entries for the same stage. The recorder's call list grows until a test clears it, so the
 * run helpers empty it before each run.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "desk1_panels/tests/magnet_rig.h"

using namespace magnet_testing;
namespace fs = std::filesystem;

namespace {

// A stage table that records each call and fails the stages named in `failing`.
struct Stages {
    std::vector<std::string> calls;
    std::set<std::string> failing;
    std::string message = "no data";
    const GammaLevels* L = nullptr;
    const LiveAnalytics* lv = nullptr;
    const gex_glowmap::SessionRefs* refs = nullptr;
    double px = 0.0;

    // The callbacks hold `this`, so the Stages object must stay in place for as long as its table
    // is used. Each one owns a copy of its stage name.
    std::vector<ScenarioStage> table() {
        std::vector<ScenarioStage> t;
        for (const char* name : {"read", "scen_map", "blocks", "flow", "magnet"})
            t.push_back({name, [this, n = std::string(name)](const ScenarioRun& r) {
                             // Recorded before the throw below, so a failing stage still shows up
                             // in `calls`.
                             calls.push_back(n);
                             L = &r.L;
                             lv = &r.lv;
                             refs = &r.refs;
                             px = r.px;
                             if (failing.count(n)) throw std::runtime_error(message);
                         }});
        return t;
    }
};

}  // namespace

TEST(ScenarioRefresh, GateAndPrice) {
    MagnetRig r;
    Stages s;
    const auto tbl = s.table();
    PanelState& tl = r.tl();
    // Returns whether any stage ran, which is how the tests tell an admitted run with a price from
    // a refused one.
    const auto run = [&](double t, bool force) {
        r.clock.set(t);
        s.calls.clear();
        run_scenario(dock_context(*r.win), scenario_records(r.tl()), force, tbl);
        return !s.calls.empty();
    };

    // No bars yet: the run counts for the gate but no stage runs.
    EXPECT_FALSE(run(T0, false));
    EXPECT_EQ(tl.scenario.scen_t, T0);
    EXPECT_FALSE(run(T0 + 2, false));
    // A refused run must leave the stamp alone. Had T0 + 2 moved it, the run at T0 + 5 would be
    // only 3 s old and refused.
    EXPECT_EQ(tl.scenario.scen_t, T0);

    r.price(21440.0);
    EXPECT_TRUE(run(T0 + 5.0, false)) << "exactly 5.0 s after the last admitted run";
    EXPECT_EQ(s.calls, (std::vector<std::string>{"read", "scen_map", "blocks", "flow", "magnet"}));
    EXPECT_FALSE(run(T0 + 9.9, false));
    EXPECT_EQ(tl.scenario.scen_t, T0 + 5.0);
    EXPECT_TRUE(run(T0 + 11, true)) << "forced";
    EXPECT_EQ(tl.scenario.scen_t, T0 + 11);
    // Only 4 s after the forced run at T0 + 11. Measured from the unforced run at T0 + 5 it would
    // be 10 s and would pass.
    EXPECT_FALSE(run(T0 + 15, false)) << "a forced run puts the next one off too";
    EXPECT_TRUE(run(T0 + 16, false));

    r.price(0.0);
    EXPECT_FALSE(run(T0 + 30, true)) << "a zero price runs no stage";
    EXPECT_EQ(tl.scenario.scen_t, T0 + 30);
}

TEST(ScenarioRefresh, StagesGetEmptyRecordsWhereTheWindowHasNone) {
    MagnetRig r;
    Stages s;
    r.price(21440.0);
    // With levels, analytics and references all gone, the stages must still get valid, empty
    // records rather than a skipped run.
    r.win->gamma.levels.reset();
    r.win->analytics._last_lv.reset();
    r.win->analytics.refs.reset();
    run_scenario(dock_context(*r.win), scenario_records(r.tl()), true, s.table());
    // Asserted, not expected: the pointers below are null unless the stages ran.
    ASSERT_EQ(s.calls.size(), 5u);
    ASSERT_NE(s.L, nullptr);
    EXPECT_TRUE(s.L->strikes.empty());
    EXPECT_EQ(*s.lv, LiveAnalytics{});
    EXPECT_TRUE(s.refs->empty());
    EXPECT_EQ(s.px, 21440.0);

    auto refs = std::make_shared<gex_glowmap::SessionRefs>();
    refs->pdh = 21500.0;
    r.win->analytics.refs = refs;
    run_scenario(dock_context(*r.win), scenario_records(r.tl()), true, s.table());
    // Compares addresses: the stage sees the window's own references, not a copy.
    EXPECT_EQ(s.refs, refs.get());
}

TEST(ScenarioRefresh, FailingStagesAreIsolatedAndRecordedAtMostEveryFiveMinutes) {
    MagnetRig r;
    Stages s;
    const auto tbl = s.table();
    r.price(21440.0);
    s.failing = {"blocks"};
    // Forced on each call, so the 5 s gate plays no part and only the error limit is measured.
    const auto run = [&](double t) {
        r.clock.set(t);
        s.calls.clear();
        run_scenario(dock_context(*r.win), scenario_records(r.tl()), true, tbl);
    };
    run(T0);
    EXPECT_EQ(s.calls, (std::vector<std::string>{"read", "scen_map", "blocks", "flow", "magnet"}));
    const std::string first = "00:00:00 STAGE blocks FAILED\nstd::runtime_error: no data\n\n";
    EXPECT_EQ(r.file("magnet_err.txt"), first);
    EXPECT_EQ(r.tl().scenario._stage_err_.at("blocks"), T0);
    // The limit is strict: an entry exactly 300.0 s after the last is still held back, and 300.5 s
    // lets the next through, stamped 00:05:00 with the fraction dropped.
    for (double t : {T0 + 5, T0 + 300.0}) run(t);
    EXPECT_EQ(r.file("magnet_err.txt"), first) << "nothing up to and at 300.0 s";
    EXPECT_EQ(s.calls.back(), "magnet");
    run(T0 + 300.5);
    EXPECT_EQ(r.file("magnet_err.txt"), first + "00:05:00 STAGE blocks FAILED\nstd::runtime_error: no data\n\n");

    // Two stages in one run: each its own entry, in stage order, the message in UTF-8.
    s.failing = {"magnet", "read"};
    s.message = "präzis ✓";
    // Starts the file afresh so the comparison covers this run alone. 1000 s after T0 is 00:16:40.
    fs::remove(r.dir / "magnet_err.txt");
    run(T0 + 1000);
    EXPECT_EQ(r.file("magnet_err.txt"),
              "00:16:40 STAGE read FAILED\nstd::runtime_error: präzis ✓\n\n"
              "00:16:40 STAGE magnet FAILED\nstd::runtime_error: präzis ✓\n\n");
}

TEST(ScenarioRefresh, UnwritableErrorFileIsDroppedQuietly) {
    MagnetRig r;
    Stages s;
    r.price(21440.0);
    s.failing = {"scen_map"};
    testing_support::write_text(r.dir / "plain", "a file, not a directory");
    // A regular file stands where the directory should be, so `magnet_err.txt` cannot be created
    // beneath it.
    r.frame.DIR = r.dir / "plain";
    EXPECT_NO_THROW(run_scenario(dock_context(*r.win), scenario_records(r.tl()), true, s.table()));
    EXPECT_EQ(s.calls, (std::vector<std::string>{"read", "scen_map", "blocks", "flow", "magnet"}));
    EXPECT_EQ(r.tl().scenario._stage_err_.at("scen_map"), T0);
    // The limit holds from the lost entry too.
    r.frame.DIR = r.dir.path();
    // 100 s is inside the 300 s limit. If only entries that reached the disk counted, this run
    // would write the file now that the directory is good again.
    r.clock.advance(100);
    run_scenario(dock_context(*r.win), scenario_records(r.tl()), true, s.table());
    EXPECT_FALSE(fs::exists(r.dir / "magnet_err.txt"));
}

// The refresh behind the gamma hook runs the real stage table: the scripted pick reaches the chart.
TEST(ScenarioRefresh, GammaFrameDrawsTheMagnet) {
    MagnetRig r;
    r.price(21440.0);
    r.next = pick(21480.4);
    // The hook takes no force flag or stage table here; the fusion call, the visible line and
    // `scen_t` together show that it went through the refresh.
    r.suite->on_gamma(*r.win, r.win->panel_view());
    EXPECT_EQ(r.fusion_calls, 1);
    EXPECT_TRUE(r.tl().magnet.magnet_ln->visible());
    EXPECT_TRUE(r.tl().magnet.magnet_now);
    EXPECT_EQ(r.tl().scenario.scen_t, T0);

    r.clock.advance(1);
    run_scenario(dock_context(*r.win), scenario_records(r.tl()), false, r.stages());
    EXPECT_EQ(r.fusion_calls, 1) << "within 5 s of the forced run";
    r.fusion_error = "fusion down";
    run_scenario(dock_context(*r.win), scenario_records(r.tl()), true, r.stages());
    // A failed fusion also takes down the line drawn from the earlier pick, so no outdated magnet
    // stays on the chart.
    EXPECT_FALSE(r.tl().magnet.magnet_ln->visible());
    EXPECT_EQ(r.file("magnet_err.txt"), "00:00:01 magnet: std::runtime_error: fusion down\n\n")
        << "the magnet stage records its own failure and returns normally";
}

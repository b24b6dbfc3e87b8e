/*
 * Runs the flow stages against a simulated bridge and checks what they publish, log and write. The
 * test first waits for a live chain and price, then calls the stages by hand, with fast passes
 * between the one-second ticks so the engines have data. Records arrive through the rig's recorder
 * and two sinks replaced here; the ledger row and the heartbeat are read back from the database
 * and the status file.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "desk2/flow/tests/core_fixture.h"
#include "tools/bridge_sim/testing/live_bridge.h"

namespace {

using tarsel2_testing::CoreRig;

// Every stage once on bridge_sim's NQ market (desk 1 absent), driven from the test's thread in
// the slow loop's order, with the fast loop's feeds in between.
TEST(BridgeSimFlow, StagesOnTheSimulatedMarket) {
    CoreRig rig;
    bridge_sim_testing::LiveBridge live(bridge_sim_testing::nq_config(120));
    auto core = std::make_unique<tarsel2::FlowCore>(rig.settings(), rig.db,
                                                    rig.seams_on(*live.client, common::system_clock()), rig.rec.sink());
    std::vector<std::shared_ptr<const tarsel2::VolSnapshot>> vols;
    std::vector<std::shared_ptr<const tarsel2::BoardSnapshot>> boards;
    // Replaces the sinks given at construction for these two records, so each emission can be
    // counted here.
    core->sink.volReady = [&](auto v) { vols.push_back(v); };
    core->sink.barrierReady = [&](auto b) { boards.push_back(b); };
    // The feed fills in real time, so the wait is bounded at 15 s on the steady clock; the
    // assertion after the loop tells a filled chain from a timeout.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while ((live.client->chain_state().rows.size() < 40 || !live.client->live_price()) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(live.client->chain_state().rows.size(), 40u);

    tarsel2::FastTimers t;
    // Repeats fast_pass about every 50 ms for the given seconds; t is shared by all calls, so the
    // fast loop's timers carry over between them.
    const auto fast = [&](double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            core->fast_pass(t);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    const double now = common::system_clock().now();
    core->_tick_bars(now);
    core->_tick_5s(now);
    // One _tick_5s call must give exactly one volatility record; the ASSERT also guards the
    // vols[0] access below.
    ASSERT_EQ(vols.size(), 1u);
    EXPECT_TRUE(vols[0]->atm_iv);
    EXPECT_FALSE(live.client->delta_map()->empty());
    for (int i = 0; i < 4; ++i) {
        fast(1.0);
        core->_tick_1s(common::system_clock().now());
    }
    core->_tick_60s(common::system_clock().now());
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_EQ(boards[0]->src, touch_odds::LevelSource::OWN);
    ASSERT_TRUE(boards[0]->levels);
    EXPECT_TRUE(boards[0]->levels->gamma_intensity);
    EXPECT_TRUE(boards[0]->board);
    // The single _tick_60s call must have added exactly one ledger row, which the query then
    // reads.
    EXPECT_EQ(core->counts.ledger_rows.load(), 1);
    SQLite::Statement q(rig.db.conn.database(), "SELECT px, lv_src, micro_prem, book_n, atm_blend FROM flow_desk_log");
    ASSERT_TRUE(q.executeStep());
    EXPECT_GT(q.getColumn(0).getDouble(), 1000.0);
    EXPECT_EQ(q.getColumn(1).getString(), "OWN");
    EXPECT_FALSE(q.getColumn(2).isNull());
    EXPECT_GT(q.getColumn(3).getDouble(), 10.0);
    EXPECT_FALSE(q.getColumn(4).isNull());
    // Pushed deltas sign the simulator's option prints.
    for (int i = 0; i < 3 && rig.rec.strips.back()->tide_n == 0; ++i) {
        // Up to three extra rounds, ended as soon as a print counts, because the arrival of option
        // prints depends on real time.
        fast(1.0);
        core->_tick_1s(common::system_clock().now());
    }
    EXPECT_GT(rig.rec.strips.back()->tide_n, 0);
    core->_write_status();
    const auto hb = common::read_json_file(core->settings.STATUS_JSON);
    EXPECT_EQ(common::get_string(hb, "lv_src"), "OWN");
    EXPECT_NE(common::member(common::get_object(hb, "signals"), "barrier_next"), nullptr);
}

}  // namespace

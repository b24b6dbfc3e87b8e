// The engine on a client reading bridge_sim over loopback: a delta map keyed from the client's
// own chain rows lets the live option prints count.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/env.h"
#include "engines/tide_flow/tide_flow.h"
#include "testing/temp_dir.h"
#include "testing/eventually.h"
#include "tools/bridge_sim/testing/live_bridge.h"

namespace {

struct Live : bridge_sim_testing::LiveBridge {
    Live() : LiveBridge(bridge_sim_testing::nq_config(10)) {}
};

TEST(TideFlowLive, CountsTheSimulatorsOptionPrints) {
    Live live;
    bridge_feed::Client& c = *live.client;
    ASSERT_TRUE(testing_support::eventually([&] { return c.chain_state().rows.size() > 100; }, 30.0, 0.05));
    bridge_feed::DeltaMap deltas;
    for (const auto& row : c.chain_state().rows) deltas[{row.exp, row.strike, row.cp}] = row.cp == "P" ? -0.5 : 0.5;
    c.set_delta_map(deltas);

    tide_flow::TideFlow tide(c);
    ASSERT_TRUE(testing_support::eventually([&] {
        tide.update();
        return tide.n > 0;
    }, 30.0, 0.05));
    EXPECT_GT(tide._last_t, 0.0);
    EXPECT_FALSE(tide.by_strike.empty());
    EXPECT_FALSE(tide.series.empty());
}

}  // namespace

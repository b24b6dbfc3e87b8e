// The scorer on a client reading bridge_sim over loopback: when the simulator goes silent the
// FEED chip turns from ok to bad and its transition line goes through the log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/env.h"
#include "engines/input_audit/input_audit.h"
#include "testing/temp_dir.h"
#include "testing/eventually.h"
#include "tools/bridge_sim/testing/live_bridge.h"

namespace {

// The system clock moved on by a settable amount, so a silence can last "long" at once.
class AheadClock final : public common::Clock {
public:
    double now() const override { return common::system_clock().now() + ahead_.load(); }
    double monotonic() const override { return common::system_clock().monotonic() + ahead_.load(); }
    void sleep(double seconds) const override { common::system_clock().sleep(seconds); }
    void jump(double seconds) { ahead_.fetch_add(seconds); }

private:
    std::atomic<double> ahead_{0.0};
};

// The clock is built before the bridge pair, which hands it to the client.
struct ClockFirst {
    AheadClock clock;
};

struct Live : ClockFirst, bridge_sim_testing::LiveBridge {
    explicit Live(double silent_after_s)
        : LiveBridge(bridge_sim_testing::nq_config(10, {{bridge_sim::FaultKind::silent, silent_after_s}}), &clock) {}
};

const input_audit::IntegrityChip& feed_chip(const input_audit::Collected& c) {
    for (const auto& chip : c.chips) {
        if (chip.key == "feed") return chip;
    }
    throw std::runtime_error("no feed chip");
}

TEST(InputAuditLive, ASilentBridgeTurnsTheFeedChipBad) {
    Live live(4.0);
    bridge_feed::Client& c = *live.client;
    std::vector<std::string> logged;
    input_audit::InputAudit audit([&](const std::string& line) { logged.push_back(line); },
                                  input_audit::bridge_of(c), live.clock);

    ASSERT_TRUE(testing_support::eventually([&] { return c.book_depth() > 0 && c.cross_state().size() >= 3; }, 30.0, 0.05));
    const auto book = c.dom();
    const auto first = audit.collect(book.bids, book.asks);
    EXPECT_EQ(feed_chip(first).level, "ok");
    EXPECT_EQ(first.chips.front().text, "BOOK 3000");
    EXPECT_TRUE(logged.empty());

    // The stream stops; twenty seconds of silence pass at once.
    ASSERT_TRUE(testing_support::eventually([&] { const auto a = c.feed_age(); return a && *a > 1.0; }, 30.0, 0.05));
    live.clock.jump(20.0);
    const auto silent = audit.collect(book.bids, book.asks);
    EXPECT_EQ(feed_chip(silent).text, "FEED down");
    EXPECT_EQ(silent.chips.front().text, "BOOK stale");
    EXPECT_EQ(logged, silent.trans);
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged[0], "INTEG book ok->bad (BOOK stale)");
    EXPECT_EQ(logged[1], "INTEG feed ok->bad (FEED down)");
    EXPECT_TRUE(c.connected());
}

}  // namespace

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
#include "tools/bridge_sim/bridge_sim.h"

namespace {

bool eventually(const std::function<bool()>& pred, double timeout_s) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return pred();
}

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

struct Live {
    explicit Live(double silent_after_s) : server(config(silent_after_s)) {
        server.start();
        bridge_feed::Settings s;
        s.PORT = server.port();
        bridge_feed::Seams seams;
        seams.clock = &clock;
        seams.env = &env;
        seams.probe_dir = dir.path();
        seams.wait = [](double secs) { std::this_thread::sleep_for(std::chrono::duration<double>(std::min(secs, 0.3))); };
        seams.spawn = [this](bridge_feed::ThreadTask task) {
            std::lock_guard<std::mutex> g(mu);
            threads.emplace_back(std::move(task.run));
        };
        client = std::make_unique<bridge_feed::Client>(s, std::move(seams));
        client->start();
    }
    ~Live() {
        client->stop();
        server.stop();
        std::lock_guard<std::mutex> g(mu);
        for (auto& t : threads) t.join();
    }
    static bridge_sim::ServerConfig config(double silent_after_s) {
        bridge_sim::ServerConfig c;
        c.sim.market = "NQ";
        c.sim.history_minutes = 10;
        c.faults = {{bridge_sim::FaultKind::silent, silent_after_s}};
        return c;
    }

    AheadClock clock;
    bridge_sim::Server server;
    testing_support::TempDir dir;
    common::MapEnv env;
    std::mutex mu;
    std::vector<std::thread> threads;
    std::unique_ptr<bridge_feed::Client> client;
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

    ASSERT_TRUE(eventually([&] { return c.book_depth() > 0 && c.cross_state().size() >= 3; }, 30.0));
    const auto book = c.dom();
    const auto first = audit.collect(book.bids, book.asks);
    EXPECT_EQ(feed_chip(first).level, "ok");
    EXPECT_EQ(first.chips.front().text, "BOOK 3000");
    EXPECT_TRUE(logged.empty());

    // The stream stops; twenty seconds of silence pass at once.
    ASSERT_TRUE(eventually([&] { const auto a = c.feed_age(); return a && *a > 1.0; }, 30.0));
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

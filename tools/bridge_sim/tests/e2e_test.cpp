// The bridge client against bridge_sim on loopback ports: the whole live market arrives, and
// the client rides out the faults the simulator injects.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <tuple>
#include <cmath>
#include <mutex>
#include <thread>

#include "common/clock.h"
#include "common/eastern.h"
#include "common/env.h"
#include "feed/bridge_feed.h"
#include "testing/eventually.h"
#include "testing/temp_dir.h"
#include "tools/bridge_sim/bridge_sim.h"
#include "tools/bridge_sim/pricer.h"

namespace bridge_sim {
namespace {

// The live client's state is polled at a slower pace than the unit tests' default.
bool eventually(const std::function<bool()>& pred, double timeout_s) {
    return testing_support::eventually(pred, timeout_s, 0.02);
}

// A simulator and a client whose reader threads run for real; the reconnect pauses are cut
// short so a test sees several reconnects.
struct Live {
    explicit Live(ServerConfig cfg) : server(std::move(cfg)) {
        server.start();
        std::string ports;
        for (const int p : server.ports2()) ports += (ports.empty() ? "" : ",") + std::to_string(p);
        env.set("GEX_PORTS2", ports);
        bridge_feed::Settings s;
        s.PORT = server.port();
        s.chain2 = !ports.empty();
        bridge_feed::Seams seams;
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
        server.stop();  // the readers wake up on the closed connections and see the stop
        std::lock_guard<std::mutex> g(mu);
        for (auto& t : threads) t.join();
    }

    Server server;
    testing_support::TempDir dir;
    common::MapEnv env;
    std::mutex mu;
    std::vector<std::thread> threads;
    std::unique_ptr<bridge_feed::Client> client;
};

ServerConfig nq(int history = 120) {
    ServerConfig c;
    c.sim.market = "NQ";
    c.sim.history_minutes = history;
    c.port = 0;
    return c;
}

std::int64_t local_today() {
    const std::string s = common::local_stamp(common::system_clock().now());
    return common::days_from_civil({std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)), std::stoi(s.substr(8, 2))});
}

// Every quote with a bid solves back to a sensible volatility, as the desks solve it.
void expect_sensible_vols(const bridge_feed::ChainSnapshot& snap) {
    ASSERT_TRUE(snap.spot);
    const std::int64_t today = local_today();
    int solved = 0;
    for (const auto& r : snap.rows) {
        if (r.bid <= 0) continue;
        const auto [y, m, d] = std::tuple{std::stoi(r.exp.substr(0, 4)), std::stoi(r.exp.substr(5, 2)),
                                          std::stoi(r.exp.substr(8, 2))};
        const int dte = static_cast<int>(common::days_from_civil({y, m, d}) - today);
        const double iv = implied_vol(0.5 * (r.bid + r.ask), *snap.spot, r.strike, year_fraction(dte), r.cp == "C");
        // Quotes made a moment before the newest spot may miss it by a tick or two of premium.
        if (!std::isfinite(iv)) continue;
        EXPECT_GT(iv, 0.03) << r.exp << " " << r.strike << r.cp;
        EXPECT_LT(iv, 1.5) << r.exp << " " << r.strike << r.cp;
        ++solved;
    }
    EXPECT_GT(solved, static_cast<int>(snap.rows.size()) / 2);
}

TEST(EndToEnd, TheClientShowsTheWholeMarket) {
    ServerConfig cfg = nq();
    cfg.ports2 = {{0, true}, {0, false}};  // the ES chart's stream and an option-only port
    Live live(cfg);
    bridge_feed::Client& c = *live.client;
    ASSERT_TRUE(eventually([&] { return c.live_price() && c.book_depth() > 0 && !c.bars_t().empty(); }, 30.0));
    EXPECT_TRUE(c.connected());
    const double px = *c.live_price();
    EXPECT_NEAR(px, 30550.0, 1500.0);

    const auto book = c.dom();
    EXPECT_EQ(book.bids.size(), 1000u);  // the readout's depth; the stored book holds 1,500 a side
    EXPECT_EQ(book.asks.size(), 1000u);
    EXPECT_EQ(c.book_depth(), 3000);
    EXPECT_LT(book.bids.front().price, book.asks.front().price);

    const auto bars = c.bars_t();
    ASSERT_EQ(bars.size(), 121u);
    EXPECT_NEAR(bars.back().t, std::floor(c.now() / 60.0) * 60.0, 60.0);  // the forming minute

    // Levels rest across snapshots, so their ages grow past the snapshot interval.
    ASSERT_TRUE(eventually([&] {
        const auto ages = c.book_level_ages();
        double oldest = 0;
        for (const auto& [p, a] : ages.bids) oldest = std::max(oldest, a);
        return ages.asks.size() >= 1000 && oldest >= 3.0;
    }, 30.0));

    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> g(c._lock);
        const auto& s = c._state;
        return s._tape.size() >= 3 && s.cross.size() == 7 && s.es_px && !s.opt_tape.empty() &&
               !s._opt_tape2.empty();
    }, 30.0));
    for (const auto& p : c.recent_prints(60.0)) EXPECT_TRUE(p.side == 1 || p.side == -1);

    const auto chain = c.chain_state();
    EXPECT_GT(chain.rows.size(), 1500u);
    ASSERT_TRUE(chain.spot);
    EXPECT_NEAR(*chain.spot, px, 50.0);
    expect_sensible_vols(chain);
    for (const int port : live.server.ports2()) {
        SCOPED_TRACE(port);
        const auto es = c.chain2_state(port);
        EXPECT_GT(es.rows.size(), 1500u);
        ASSERT_TRUE(es.spot);
        EXPECT_NEAR(*es.spot, 6900.0, 400.0);
        expect_sensible_vols(es);
    }
}

TEST(EndToEnd, TheClientRidesOutInjectedFaults) {
    for (const char* fault : {"truncate:1.2", "reset:1.2"}) {
        SCOPED_TRACE(fault);
        ServerConfig cfg = nq(30);
        cfg.faults = {parse_fault(fault), parse_fault("broken:0.3")};
        Live live(cfg);
        bridge_feed::Client& c = *live.client;
        // Several connections come and go; the client keeps up, drops the broken lines alone
        // and never applies the unterminated last line (price 1.25).
        std::this_thread::sleep_for(std::chrono::milliseconds(4500));
        ASSERT_TRUE(eventually([&] {
            const auto age = c.feed_age();
            return c.connected() && age && *age < 1.0;
        }, 30.0));
        EXPECT_NE(c.live_price(), 1.25);
        EXPECT_EQ(c.book_depth(), 3000);
        EXPECT_EQ(c.bars_t().size(), 31u);
        std::lock_guard<std::mutex> g(c._lock);
        for (const auto& p : c._state._tape) EXPECT_NE(p.price, 1.25);
    }
}

TEST(EndToEnd, ASilentBridgeAgesTheFeedWhileStayingConnected) {
    ServerConfig cfg = nq(10);
    cfg.faults = {parse_fault("silent:1.0")};
    Live live(cfg);
    bridge_feed::Client& c = *live.client;
    ASSERT_TRUE(eventually([&] { return c.live_price().has_value(); }, 30.0));
    // Lines already on their way may land late on a busy machine, so wait for the ages to grow.
    ASSERT_TRUE(eventually([&] {
        const auto feed = c.feed_age(), book = c.book_age();
        return feed && book && *feed > 1.5 && *book > 1.5;
    }, 30.0));
    EXPECT_TRUE(c.connected());
}

}  // namespace
}  // namespace bridge_sim

// The analytics for fifteen seconds on a bridge client reading bridge_sim over loopback: the
// stored record then carries the bar, book, iceberg and volatility keys.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/env.h"
#include "desk1/analytics/analytics.h"
#include "testing/temp_dir.h"
#include "tools/bridge_sim/testing/live_bridge.h"

namespace {

using namespace gex_glowmap;

// Runs the real analytics against a simulated bridge in wall-clock time and checks which keys the
// last record holds. Each test polls the client, passes what it reads to compute and receives the
// record through last_lv. The second test adds a secondary port with an ES chain and follows the
// ES gamma and then the ES tide. The analytics starts a job on a detached thread that reads the
// client, so both tests wait for its busy flag to clear before the client is destroyed.
struct Live : bridge_sim_testing::LiveBridge {
    explicit Live(bool es_chain = false) : LiveBridge(config(es_chain), nullptr, es_chain) {}
    // Static because it runs to build the base class's argument, before the object exists.
    static bridge_sim::ServerConfig config(bool es_chain) {
        bridge_sim::ServerConfig c = bridge_sim_testing::nq_config(120);
        if (es_chain) c.ports2 = {bridge_sim::SecondaryPort{}};
        return c;
    }
};

// The first column is a running index, not a time. Six values are appended per bar, which must
// agree with cols.
BarArray bars_of(const std::vector<bridge_feed::OhlcvBar>& bars) {
    BarArray a;
    a.cols = 6;
    double t = 0.0;
    for (const auto& b : bars) a.data.insert(a.data.end(), {t++, b.o, b.h, b.l, b.c, b.v});
    return a;
}

TEST(AnalyticsLive, FifteenSecondsOnTheSimulatedBridge) {
    Live live;
    bridge_feed::Client& c = *live.client;
    AnalyticsConfig cfg;
    cfg.source = "quantower";
    cfg.et = common::TimeZone::new_york();
    // These reads go through the client, so it has to outlive the analytics; declaring live first
    // ensures that.
    cfg.bridge = BridgeReads::of(c);
    Analytics ana(cfg);

    auto gl = std::make_shared<GammaLevels>();
    gl->atm_iv = 0.22;
    gl->regime = "POSITIVE";
    std::shared_ptr<const GammaLevels> levels = gl;
    bridge_feed::BookLadder dom;
    std::shared_ptr<const LiveAnalytics> last;
    std::vector<input_audit::IntegrityChip> chips;
    BarArray ohlc;

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < end) {
        auto book = c.dom();
        // An empty read leaves the last filled book in place. The book and the bars are declared
        // outside the loop because the inputs hold pointers to them.
        if (!book.bids.empty() || !book.asks.empty()) dom = std::move(book);
        ohlc = bars_of(c.bars());
        AnalyticsInputs in;
        in.levels = levels;
        in.ohlc = &ohlc;
        in.dom = &dom;
        in.chips = &chips;
        in.last_lv = &last;
        const auto px = c.live_price();
        // Until a first price arrives there is nothing to compute, so last can still be null; it
        // is asserted before use.
        if (px) ana.compute(*px, common::system_clock().now(), in);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The ES options job's thread reads the client: it must end before the client goes.
    const auto job_end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ana._es->busy.load() && std::chrono::steady_clock::now() < job_end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(ana._es->busy.load());

    ASSERT_TRUE(last);
    ASSERT_GE(ohlc.rows(), 32u);
    EXPECT_TRUE(last->vwap);
    EXPECT_TRUE(last->rvol);
    EXPECT_TRUE(last->book.obi);
    EXPECT_TRUE(last->book.book_n);
    EXPECT_TRUE(last->book.liq_above || last->book.liq_below);
    // Checked for presence alone, since an iceberg price is written empty when no level qualifies.
    EXPECT_TRUE(last->book.iceberg_bid.present());
    EXPECT_TRUE(last->book.iceberg_ask_n.present());
    EXPECT_TRUE(last->em_scalp);
    EXPECT_TRUE(last->rv);
    EXPECT_TRUE(last->cvd);
}

TEST(AnalyticsLive, EsGammaThenEsTideOnTheSecondaryPort) {
    Live live(true);
    bridge_feed::Client& c = *live.client;
    AnalyticsConfig cfg;
    cfg.source = "quantower";
    cfg.et = common::TimeZone::new_york();
    cfg.bridge = BridgeReads::of(c);
    const auto port = live.secondary_port;
    // Replaces the chain read with one bound to the port this simulator run was given.
    cfg.bridge.chain2_state = [&c, port] { return c.chain2_state(port); };
    Analytics ana(cfg);  // the ES options job on its own detached thread
    // The first tick launches the job: let the chain arrive first.
    const auto chain_end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < chain_end) {
        const auto snap = c.chain2_state(port);
        // Rows alone are not enough: the wait also holds out for a spot price, since a job
        // launched too early would use up its run on an incomplete chain.
        if (snap.rows.size() >= 40 && snap.spot) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_GE(c.chain2_state(port).rows.size(), 40u);

    auto gl = std::make_shared<GammaLevels>();
    std::shared_ptr<const GammaLevels> levels = gl;
    std::shared_ptr<const LiveAnalytics> last;
    std::optional<double> gex_seen_t;
    bool tide_after_gex = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < end && !tide_after_gex) {
        AnalyticsInputs in;
        in.levels = levels;
        in.last_lv = &last;
        // The fallback price keeps the ticks going before the first quote, because it is the ticks
        // that launch the job and collect its results.
        ana.compute(c.live_price().value_or(20000.0), common::system_clock().now(), in);
        if (last->es_gex && !gex_seen_t) gex_seen_t = common::system_clock().now();
        // The job reruns only after 60 s: the first map must reach es_flow within the test.
        tide_after_gex = gex_seen_t && last->es_tide.has_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const auto job_end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ana._es->busy.load() && std::chrono::steady_clock::now() < job_end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_FALSE(ana._es->busy.load());
    ASSERT_TRUE(gex_seen_t) << "no ES gamma from the secondary port";
    EXPECT_GT((*last->es_gex)->spot, 0.0);
    EXPECT_TRUE(tide_after_gex) << "no ES hedging pressure after the ES delta map";
}

}  // namespace

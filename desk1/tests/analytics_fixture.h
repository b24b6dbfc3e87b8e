#pragma once
// A live-analytics rig: a bridge client on a fake clock (fed through _apply_line, no threads),
// the analytics over it with NQ thresholds, and window-like state to hand to each pass.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "desk1/analytics/analytics.h"
#include "feed/bridge_feed.h"
#include "feed/testing/offline_client.h"
#include "testing/env_map.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace analytics_test {

using namespace gex_glowmap;

// A bar array of n one-minute rows: close c(i), high c + 1, low c - 1, open c, volume v(i).
template <class Close, class Vol>
BarArray make_bars(std::size_t n, Close c, Vol v) {
    BarArray b;
    b.cols = 6;
    for (std::size_t i = 0; i < n; ++i) {
        const double close = c(i);
        b.data.insert(b.data.end(), {static_cast<double>(i), close, close + 1.0, close - 1.0, close, v(i)});
    }
    return b;
}
inline BarArray flat_bars(std::size_t n, double close = 20000.0, double vol = 100.0) {
    return make_bars(n, [close](std::size_t) { return close; }, [vol](std::size_t) { return vol; });
}

struct Rig {
    explicit Rig(std::string source = "quantower") {
        client = bridge_feed_testing::offline_client(&clock, &env, dir.path());
        AnalyticsConfig cfg;
        cfg.clock = &clock;
        cfg.et = common::TimeZone::new_york();
        cfg.source = std::move(source);
        cfg.dom_range = 10.0;
        cfg.dom_touch = 3.0;
        cfg.liq_tgt_range = 90.0;
        cfg.liq_pool_zone = 2.0;
        cfg.bridge = BridgeReads::of(*client);
        cfg.spawn = [](std::function<void()> job) { job(); };  // the ES job inline, on the test's thread
        ana = std::make_unique<Analytics>(std::move(cfg));
        auto lv = std::make_shared<GammaLevels>();
        lv->atm_iv = 0.20;
        levels = lv;
    }
    ~Rig() { client->stop(); }

    void line(const std::string& json) { ASSERT_TRUE(client->_apply_line(json)) << json; }

    AnalyticsInputs inputs() {
        AnalyticsInputs in;
        in.levels = levels;
        in.ohlc = ohlc ? &*ohlc : nullptr;
        in.dom = &dom;
        in.refs = &refs;
        in.chips = &chips;
        in.last_lv = &last;
        return in;
    }
    void pass(double px = 20000.0, std::optional<AnalyticsInputs> in = std::nullopt) {
        ana->compute(px, clock.now(), in ? *in : inputs());
    }

    testing_support::FakeClock clock{1'800'000'000.0};
    testing_support::EnvMap env;
    testing_support::TempDir dir{"tarsel-analytics-tests"};
    std::unique_ptr<bridge_feed::Client> client;
    std::unique_ptr<Analytics> ana;

    std::shared_ptr<const GammaLevels> levels;
    std::optional<BarArray> ohlc;
    bridge_feed::BookLadder dom;
    SessionRefs refs;
    std::vector<input_audit::IntegrityChip> chips;
    std::shared_ptr<const LiveAnalytics> last;
};

}  // namespace analytics_test

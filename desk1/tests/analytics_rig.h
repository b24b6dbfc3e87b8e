#pragma once
// A live-analytics rig: a bridge client on a fake clock (fed through _apply_line, no threads),
// the analytics over it with NQ thresholds, and window-like state to hand to each pass. Free of
// gtest, so the benchmarks build on it too.
#include <functional>
#include <memory>
#include <optional>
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

struct AnalyticsRig {
    explicit AnalyticsRig(std::string source = "quantower") {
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
    ~AnalyticsRig() { client->stop(); }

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

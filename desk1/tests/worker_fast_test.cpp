// The fast loop's steps, texts and sleeps on a stepping clock, and the push hook's throttle.
#include <gtest/gtest.h>

#include "desk1/tests/worker_fixture.h"

namespace {

using worker_testing::Rig;

// Runs the fast loop until it has slept `passes` times.
std::vector<double> run_passes(Rig& rig, int passes) {
    auto& core = rig.core();
    rig.clock.on_sleep = [&](double) {
        if (static_cast<int>(rig.clock.sleeps().size()) >= passes) core.stop();
    };
    core.fast_loop();
    rig.clock.on_sleep = nullptr;
    return rig.clock.sleeps();
}

TEST(FastLoop, BridgeSleepsRestOnTheFirstPassAndEveryTwoAndAHalfSeconds) {
    Rig rig;
    rig.feed(R"({"type":"quote","price":21000.25})");
    const auto sleeps = run_passes(rig, 60);
    // 0.2 s first; then 0.05 s passes until 2.5 s of monotonic time passed since the last rest.
    ASSERT_EQ(sleeps.size(), 60u);
    EXPECT_DOUBLE_EQ(sleeps[0], 0.2);
    double since = 0.0;
    for (std::size_t i = 1; i < sleeps.size(); ++i) {
        since += sleeps[i - 1];
        const double want = since >= 2.5 ? 0.2 : 0.05;  // the same sums the monotonic clock makes
        EXPECT_DOUBLE_EQ(sleeps[i], want) << "pass " << i;
        if (want == 0.2) since = 0.0;
    }
    // One tick per pass, each at the wall time of its pass, the same price every time.
    ASSERT_EQ(rig.out.ticks.size(), 60u);
    EXPECT_EQ(rig.out.ticks[0].first, 21000.25);
    EXPECT_NEAR(rig.out.ticks[1].second - rig.out.ticks[0].second, 0.2, 1e-6);
}

TEST(FastLoop, OtherSourcesPollOncePerSecondWithoutBook) {
    for (const char* src : {"internal", "ibkr", "live"}) {
        SCOPED_TRACE(src);
        Rig rig(Rig::base_settings(src));
        const auto sleeps = run_passes(rig, 3);
        EXPECT_EQ(sleeps, (std::vector<double>{1.0, 1.0, 1.0}));
        EXPECT_TRUE(rig.out.doms.empty());
        if (std::string(src) == "internal") {
            EXPECT_TRUE(rig.out.statuses.empty());
        }
    }
    // The broker without a loader: the loader's error on every pass.
    Rig rig(Rig::base_settings("ibkr"));
    run_passes(rig, 2);
    EXPECT_EQ(rig.out.statuses, (std::vector<std::string>(2, "price fetch failed: broker_feed: no broker feed installed")));
}

TEST(FastLoop, MissingPriceAndBookEmitNothingAndFailuresAreReportedStepByStep) {
    Rig rig;
    run_passes(rig, 2);  // no quote, no book
    EXPECT_TRUE(rig.out.log.empty());

    // One bid level only: the book is still handed over.
    rig.feed(R"({"type":"dom","bids":[[21000.0,12]],"asks":[]})");
    std::optional<double> rest;
    rig.core().fast_pass(rest);
    ASSERT_EQ(rig.out.doms.size(), 1u);
    EXPECT_EQ(rig.out.doms[0].first, (bridge_feed::BookSide{{21000.0, 12.0}}));
    EXPECT_TRUE(rig.out.doms[0].second.empty());

    // The bridge client missing: both steps report, each with its own prefix.
    Rig gone;
    gone.bridge_missing = true;
    std::optional<double> last_rest;
    EXPECT_EQ(gone.core().fast_pass(last_rest), 200);
    EXPECT_EQ(gone.out.statuses, (std::vector<std::string>{"price fetch failed: bridge_feed unavailable",
                                                           "dom fetch failed: bridge_feed unavailable"}));
    EXPECT_FALSE(gone.core().install_hook());
}

TEST(FastLoop, StopDuringThePriceStepEndsAfterTheBookStepWithoutSleeping) {
    Rig rig;
    rig.feed(R"({"type":"quote","price":100.0})");
    rig.feed(R"({"type":"dom","bids":[[99.75,1]],"asks":[[100.25,2]]})");
    rig.out.sink();
    auto sink = rig.out.sink();
    auto tick = sink.priceTick;
    gex_glowmap::WorkerSink s = sink;
    gex_glowmap::WorkerCore* core = nullptr;
    s.priceTick = [&](double p, double t) {
        tick(p, t);
        core->stop();
    };
    gex_glowmap::WorkerCore c(rig.config, rig.seams, s);
    core = &c;
    c.fast_loop();
    EXPECT_TRUE(rig.clock.sleeps().empty());
    EXPECT_EQ(rig.out.log, (std::vector<std::string>{"tick", "dom"}));
}

TEST(PushHook, ThrottlesOnTheCallTimeToOneEmissionPerEightMilliseconds) {
    Rig rig;
    auto hook = rig.core().make_push();
    for (const double ms : {0.0, 5.0, 9.0, 14.0, 20.0}) {
        rig.clock.set_mono(ms / 1000.0);
        hook(21000.0 + ms, 1'700'000'000.0 + ms);
    }
    ASSERT_EQ(rig.out.lives.size(), 3u);
    EXPECT_EQ(rig.out.lives[0].first, 21000.0);
    EXPECT_EQ(rig.out.lives[1].first, 21009.0);
    EXPECT_EQ(rig.out.lives[2].first, 21020.0);
    EXPECT_EQ(rig.out.lives[2].second, 1'700'000'020.0);
}

TEST(PushHook, InstalledHookRunsOnQuotesUnderTheClientsLock) {
    Rig rig;
    ASSERT_TRUE(rig.core().install_hook());
    rig.feed(R"({"type":"quote","price":100.5})");
    ASSERT_EQ(rig.out.lives.size(), 1u);
    EXPECT_EQ(rig.out.lives[0].first, 100.5);
    EXPECT_EQ(rig.out.lives[0].second, rig.clock.now());
    rig.client->PRICE_CB = nullptr;
}

}  // namespace

// Kyle lambda: joined bars, the fit, one day value per feed and the Eastern day change.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engines/microflow/tests/support.h"
#include "testing/fake_clock.h"

namespace microflow_test {
namespace {

using microflow::FlowSeries;
using microflow::KyleLambda;

// n bars a minute apart whose close change is 0.5 + 0.02 * signed volume.
struct Bars {
    std::vector<TimedBar> tb;
    FlowSeries fs;
    explicit Bars(int n, double t0 = T) {
        double c = 100.0;
        for (int i = 0; i < n; ++i) add(t0 + 60.0 * i, c);
    }
    void add(double t, double& c) {
        const int k = static_cast<int>(tb.size());
        const double q = 10.0 + (k * 7) % 13 - ((k % 2) ? 30.0 : 0.0);
        c += 0.5 + 0.02 * q;
        tb.push_back({t, c, c, c, c, 100.0});
        fs.emplace_back(t, q);
    }
    void more(int n) {
        double c = tb.back().c;
        const double t = tb.back().t;
        for (int i = 1; i <= n; ++i) add(t + 60.0 * i, c);
    }
};

TEST(KyleLambda, SlopeWithoutIntercept) {
    testing_support::FakeClock clock(utc(2026, 7, 1, 15));
    KyleLambda k(clock);
    Bars bars(100);
    k.feed_bars(bars.tb, bars.fs);
    const auto s = k.snapshot();
    ASSERT_TRUE(s.lam);
    EXPECT_NEAR(*s.lam, 0.02, 1e-12);
    EXPECT_EQ(s.lam100, 2.0);
    EXPECT_FALSE(s.pctl);
    EXPECT_EQ(keys_of(s), (std::vector<std::string>{"lam", "lam100", "pctl"}));
    EXPECT_EQ(k.today().size(), 1u);
    const auto pairs = k.pairs();
    ASSERT_EQ(pairs.size(), 40u);
    EXPECT_EQ(pairs.back().first, bars.fs[98].second);  // the newest joined bar waits

    k.feed_bars(bars.tb, bars.fs);  // the same feed again changes nothing
    EXPECT_EQ(k.snapshot(), s);
    EXPECT_EQ(k.today().size(), 1u);

    bars.more(5);  // five new pairs, one new day value
    k.feed_bars(bars.tb, bars.fs);
    EXPECT_EQ(k.today().size(), 2u);
    EXPECT_EQ(k.pairs().back().first, bars.fs[103].second);
}

TEST(KyleLambda, ThirtyPairsBeforeASlope) {
    KyleLambda k;
    Bars bars(31);  // cur runs over bars 1..29
    k.feed_bars(bars.tb, bars.fs);
    EXPECT_TRUE(k.snapshot().empty());
    EXPECT_EQ(json_text(k.snapshot()), "{}");
    bars.more(1);
    k.feed_bars(bars.tb, bars.fs);
    EXPECT_FALSE(k.snapshot().empty());
}

TEST(KyleLambda, SkippedBarsStillServeAsPrevious) {
    KyleLambda k;
    Bars bars(40);
    bars.tb[10].v = 0.0;          // no pair, still prev of bar 11
    bars.fs[20].second = 0.0;     // no net signed volume
    bars.fs.erase(bars.fs.begin() + 30);  // bar 30 is not joined: bar 31 measures from bar 29
    k.feed_bars(bars.tb, bars.fs);
    // 38 bars can be cur (1..38, less the unjoined 30); 10 and 20 add nothing.
    EXPECT_EQ(k.pairs().size(), 35u);
    const double q31 = bars.fs[30].second;  // bar 31's entry after the erase
    const double dc31 = bars.tb[31].c - bars.tb[29].c;
    bool found = false;
    for (const auto& [q, dc] : k.pairs()) found = found || (q == q31 && std::abs(dc - dc31) < 1e-9);
    EXPECT_TRUE(found);
}

TEST(KyleLambda, EasternMidnightEmptiesTheDay) {
    // 23:50 Eastern daylight time on 30 June is 03:50 UTC on 1 July.
    testing_support::FakeClock clock(utc(2026, 7, 1, 3, 50));
    KyleLambda k(clock);
    Bars bars(60);
    for (int i = 0; i < 3; ++i) {
        k.feed_bars(bars.tb, bars.fs);
        bars.more(1);
    }
    EXPECT_EQ(k.today().size(), 3u);
    clock.set(utc(2026, 7, 1, 4, 0, 1));
    k.feed_bars(bars.tb, bars.fs);
    EXPECT_EQ(k.today().size(), 1u);
    EXPECT_TRUE(k.snapshot().lam);
}

TEST(KyleLambda, NonFiniteBarFailsBeforeAnyChange) {
    KyleLambda k;
    Bars bars(50);
    bars.tb[45].c = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(k.feed_bars(bars.tb, bars.fs), std::invalid_argument);
    EXPECT_TRUE(k.pairs().empty());
}

}  // namespace
}  // namespace microflow_test

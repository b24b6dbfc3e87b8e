// The cross-market lean and the index beta.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "desk1/tests/analytics_fixture.h"

namespace analytics_test {
namespace {

using bridge_feed::CrossBasket;
using bridge_feed::CrossQuote;
using bridge_feed::CrossSample;

// Checks the cross-market lean and the index beta against bridge reads replaced by lambdas.
// CrossRig hands out whatever basket and ES history a test sets, or throws, and counts the reads,
// so the tests can tell a cached value from a fresh one. The beta tests take bars and ES samples
// from beta_data, whose moves are tied by a known factor k, and pass them either straight to
// index_beta or through compute. Real bar times travel separately from the bars, through with_ts.
CrossQuote quote(double age, std::optional<double> ret300) {
    CrossQuote q;
    q.px = 100.0;
    q.age = age;
    q.rets = {{"ret300", ret300}, {"ret900", std::nullopt}};
    return q;
}

// The lambdas capture this, so the rig must stay where it was built. Analytics is rebuilt because
// the reads are changed on a copy of its config.
struct CrossRig : Rig {
    CrossRig() {
        AnalyticsConfig cfg = ana->config();
        cfg.bridge.cross_state = [this] {
            // Counted before the throw, so failed reads show up in the totals as well.
            ++calls;
            if (fail) throw std::runtime_error("down");
            return basket;
        };
        cfg.bridge.cross_history = [this](std::string_view root) {
            EXPECT_EQ(root, "ES");
            ++history_calls;
            if (fail) throw std::runtime_error("down");
            return es;
        };
        ana = std::make_unique<Analytics>(std::move(cfg));
    }
    CrossBasket basket;
    std::vector<CrossSample> es;
    std::vector<double> real_ts;
    bool fail = false;
    int calls = 0;
    int history_calls = 0;

    AnalyticsInputs with_ts() {
        auto in = inputs();
        in.real_ts = &real_ts;
        return in;
    }
    // Uses the rig's clock as tick time; the once-a-minute test calls compute itself to move tick
    // time alone.
    void tick(double px = 20000.0) { ana->compute(px, clock.now(), with_ts()); }
};

TEST(AnalyticsCross, LeanOverFreshRoots) {
    struct Case {
        const char* what;
        CrossBasket basket;
        std::optional<double> lean;
        std::optional<double> bonds;
        std::size_t n;
    };
    // The lean is a weighted mean of ret300, divided by the weights of the roots that took part:
    // ES at 0.5 and YM at 0.2 give (0.0005 + 0.0008) / 0.7, about 0.00186, and RTY alone gives its
    // own 0.002. An age of 120 is already stale. ZN counts towards n and feeds the bonds value but
    // leaves the lean untouched. A lean of 0.0 is a value, distinct from an empty one.
    const std::vector<Case> cases = {
        {"nothing", {}, std::nullopt, std::nullopt, 0},
        {"only RTY", {{"RTY", quote(1.0, 0.002)}}, 0.002, std::nullopt, 1},
        {"ES with YM, RTY stale",
         {{"ES", quote(1.0, 0.001)}, {"YM", quote(5.0, 0.004)}, {"RTY", quote(200.0, 0.05)}},
         (0.5 * 0.001 + 0.2 * 0.004) / 0.7, std::nullopt, 2},
        {"ES 0.0 alone", {{"ES", quote(0.0, 0.0)}}, 0.0, std::nullopt, 1},
        {"age exactly 120", {{"ES", quote(120.0, 0.01)}}, std::nullopt, std::nullopt, 0},
        {"no ret300 yet", {{"ES", quote(3.0, std::nullopt)}}, std::nullopt, std::nullopt, 0},
        {"ZN fresh", {{"ZN", quote(3.0, -0.0007)}, {"ES", quote(1.0, 0.001)}}, 0.001, -0.0007, 2},
        {"ZN stale", {{"ZN", quote(121.0, -0.0007)}}, std::nullopt, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        CrossRig r;
        r.basket = c.basket;
        r.tick();
        ASSERT_TRUE(r.last->cross.has_value()) << c.what;
        EXPECT_EQ(r.last->cross->size(), c.n) << c.what;
        // Both keys must be written even when there is nothing to put in them; whether they hold a
        // value is checked separately.
        ASSERT_TRUE(r.last->x_lean.present()) << c.what;
        ASSERT_TRUE(r.last->x_bonds.present()) << c.what;
        ASSERT_EQ(r.last->x_lean.has_value(), c.lean.has_value()) << c.what;
        if (c.lean) {
            EXPECT_NEAR(*r.last->x_lean, *c.lean, 1e-15) << c.what;
        }
        EXPECT_EQ(r.last->x_bonds.opt(), c.bonds) << c.what;
    }
}

TEST(AnalyticsCross, CachedTwoSecondsAndKeptOnAFailedRefresh) {
    CrossRig r;
    r.basket = {{"ES", quote(1.0, 0.001)}};
    r.tick();
    r.clock.advance(1.5);
    r.basket = {{"ES", quote(1.0, 0.009)}};
    r.tick();
    EXPECT_EQ(r.calls, 1);
    EXPECT_DOUBLE_EQ(*r.last->x_lean, 0.001) << "read from the cache between refreshes";
    r.clock.advance(0.5);
    r.tick();
    EXPECT_EQ(r.calls, 1) << "exactly 2 s is not more than 2 s";

    // At 2.6 s the read is due and fails. That tick has an empty lean and no basket or bonds, and
    // the failed attempt restarts the wait, so the tick 1 s later reads nothing. It shows 0.001
    // and not 0.009, because the newer basket was never read successfully.
    r.clock.advance(0.6);
    r.fail = true;
    r.tick();
    EXPECT_EQ(r.calls, 2);
    EXPECT_TRUE(r.last->x_lean.empty());
    EXPECT_FALSE(r.last->cross.present());
    EXPECT_FALSE(r.last->x_bonds.present());
    r.clock.advance(1.0);
    r.tick();
    EXPECT_EQ(r.calls, 2);
    EXPECT_DOUBLE_EQ(*r.last->x_lean, 0.001) << "the previous cache stays";
}

// 40 bars a minute apart ending before now, ES sampled every 10 s from well before them; the
// desk's closes move k times ES's log moves.
struct BetaData {
    BarArray ohlc;
    std::vector<double> real_ts;
    std::vector<CrossSample> es;
};
// With the defaults the samples reach back 4,000 s and the bars 2,400 s, so the oldest closes have
// ES prices to align on.
BetaData beta_data(double k, std::size_t bars = 40, std::size_t samples = 400, double spacing = 10.0) {
    BetaData d;
    const double t_end = 1'800'000'000.0;
    const double bar0 = t_end - 60.0 * static_cast<double>(bars);
    const auto es_log = [](double t) { return std::log(5000.0) + 0.001 * std::sin(t / 97.0) + 0.0007 * std::cos(t / 31.0); };
    const double es0 = t_end - spacing * static_cast<double>(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        const double t = es0 + spacing * static_cast<double>(i);
        d.es.push_back(CrossSample{t, std::exp(es_log(t))});
    }
    d.ohlc.cols = 6;
    for (std::size_t i = 0; i < bars; ++i) {
        const double open_t = bar0 + 60.0 * static_cast<double>(i);
        d.real_ts.push_back(open_t);
        // The ES sample the bar's close aligns on: the first at or after the close.
        const double close_t = open_t + 60.0;
        // Fallback for a close after the last sample. The newest bar closes at t_end while the
        // samples stop one spacing earlier, so that bar takes this price.
        double e = d.es.back().px;
        for (const auto& s : d.es) {
            if (s.t >= close_t) {
                e = s.px;
                break;
            }
        }
        // Scaling the log distance from the base price by k makes each log return of the desk
        // exactly k times the aligned ES return.
        const double c = std::exp(std::log(20000.0) + k * (std::log(e) - std::log(5000.0)));
        d.ohlc.data.insert(d.ohlc.data.end(), {static_cast<double>(i), c, c + 1, c - 1, c, 100.0});
    }
    return d;
}

TEST(AnalyticsBeta, SampleCovarianceOverPopulationVariance) {
    for (double k : {1.0, 1.5, 3.0, 0.2, -1.0}) {
        const auto d = beta_data(k);
        const auto b = index_beta(d.ohlc, d.real_ts, d.es);
        ASSERT_TRUE(b) << k;
        // The covariance divides by 29 and the variance by 30, so 30 returns give k x 30/29: 1.5
        // becomes about 1.552. Then the clamp acts: 3.0 ends at 2.0, while 0.2 and -1.0 end at
        // 0.5.
        EXPECT_NEAR(*b, std::clamp(k * 30.0 / 29.0, 0.5, 2.0), 1e-5) << k;
    }
    auto flat = beta_data(1.0);
    for (auto& s : flat.es) s.px = 5000.0;
    EXPECT_FALSE(index_beta(flat.ohlc, flat.real_ts, flat.es)) << "ES did not move";

    // The oldest close is real_ts[9] + 60; ES starting one second later is too short.
    const auto d = beta_data(1.0);
    auto late = d.es;
    // Bars 9 to 39 give the 31 closes behind 30 returns, which is why real_ts[9] sets the limit.
    // The first sample left is moved to 61 s after that open for the failing case, then to exactly
    // 60 s, which is still early enough.
    late.erase(late.begin(), std::find_if(late.begin(), late.end(), [&](const CrossSample& s) {
                   return s.t > d.real_ts[9] + 60.0;
               }));
    late.front().t = d.real_ts[9] + 61.0;
    EXPECT_THROW(index_beta(d.ohlc, d.real_ts, late), std::runtime_error);
    auto at = late;
    at.front().t = d.real_ts[9] + 60.0;
    EXPECT_NO_THROW(index_beta(d.ohlc, d.real_ts, at));

    auto ended = d.es;
    // Dropping 30 samples removes the last 300 s. Missing history at the new end is tolerated,
    // unlike at the old end.
    ended.resize(ended.size() - 30);  // the newest closes fall after every sample
    EXPECT_TRUE(index_beta(d.ohlc, d.real_ts, ended));
}

TEST(AnalyticsBeta, GatesAndTheCopy) {
    struct Case {
        const char* what;
        std::size_t samples, rows, ts;
        bool computes;
    };
    const std::vector<Case> cases = {
        {"120 samples", 120, 40, 40, false}, {"121 samples", 121, 40, 40, true},
        {"35 rows", 400, 35, 35, false},     {"36 rows", 400, 36, 36, true},
        {"30 real times", 400, 40, 30, false},
    };
    for (const auto& c : cases) {
        CrossRig r;
        // Samples are 30 s apart so that 121 of them span 3,630 s and cover the oldest close,
        // 1,800 s back. At 10 s they would be too short, and the count gate could not be tested
        // alone.
        const auto d = beta_data(1.5, c.rows, 400, 30.0);
        r.ohlc = d.ohlc;
        r.real_ts = d.real_ts;
        // Cutting from the front keeps the newest times, which belong to the newest bars.
        r.real_ts.erase(r.real_ts.begin(), r.real_ts.end() - static_cast<std::ptrdiff_t>(c.ts));
        r.es = d.es;
        r.es.erase(r.es.begin(), r.es.end() - static_cast<std::ptrdiff_t>(c.samples));
        r.tick();
        EXPECT_EQ(r.last->nq_beta.has_value(), c.computes) << c.what;
        // The history is read once even where a gate then stops the beta.
        EXPECT_EQ(r.history_calls, 1) << c.what;
    }
}

TEST(AnalyticsBeta, OnceAMinuteOfTickTimeAndATooShortTick) {
    CrossRig r;
    const auto d = beta_data(1.5);
    r.ohlc = d.ohlc;
    r.real_ts = d.real_ts;
    r.es = d.es;
    const double t0 = r.clock.now();
    r.ana->compute(20000.0, t0, r.with_ts());
    ASSERT_TRUE(r.last->nq_beta);
    const double beta = *r.last->nq_beta;
    EXPECT_NEAR(beta, 1.5 * 30.0 / 29.0, 1e-5);

    r.ana->compute(20000.0, t0 + 59.9, r.with_ts());
    EXPECT_EQ(r.history_calls, 1);
    EXPECT_DOUBLE_EQ(*r.last->nq_beta, beta) << "copied between recomputations";

    r.es.front().t = r.real_ts[9] + 61.0;  // now too short
    r.ana->compute(20000.0, t0 + 60.1, r.with_ts());
    EXPECT_EQ(r.history_calls, 2);
    EXPECT_FALSE(r.last->nq_beta.present()) << "the failing tick drops the copy";
    // The history is still too short here, so this value can only be the one kept from the first
    // computation.
    r.ana->compute(20000.0, t0 + 61.0, r.with_ts());
    EXPECT_DOUBLE_EQ(*r.last->nq_beta, beta) << "the kept beta comes back";

    CrossRig none;
    none.tick();
    EXPECT_EQ(none.history_calls, 0) << "no bars yet";
}

}  // namespace
}  // namespace analytics_test

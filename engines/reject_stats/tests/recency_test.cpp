// The recency layer: the Beta interval, the shrinkage of one cell and the recent pass.
#include <cmath>

#include "support.h"
#include "testing/fake_clock.h"

namespace {

using namespace rs_test;
using reject_stats::_beta_ci;
using reject_stats::_shrink;
using reject_stats::add_shrunk;
using reject_stats::analyze;
using testing_support::FakeClock;

TEST(BetaInterval, ExactAndFallback) {
    // Exact bounds from Boost's beta quantile; fallback from the normal approximation by hand.
    struct Case {
        double a, b, lo, hi, flo, fhi;
    };
    const Case cases[] = {
        {10, 10, 32.0, 68.0, 32.1, 67.9},      {6, 6, 27.1, 72.9, 27.2, 72.8},
        {44.8, 10.2, 72.3, 89.3, 72.9, 90.0},  {20.8, 19.2, 39.1, 64.8, 39.2, 64.8},
        {19.6, 0.4, 91.8, 100.0, 93.0, 100.0}, {10, 20, 20.0, 47.9, 19.4, 47.3},
        {0.4, 29.6, 0.0, 5.5, 0.0, 4.7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ(_beta_ci(c.a, c.b), std::make_pair(c.lo, c.hi));
        // A probability the quantile cannot take fails the exact path.
        EXPECT_EQ(_beta_ci(c.a, c.b, NAN, NAN), std::make_pair(c.flo, c.fhi));
        EXPECT_EQ(_beta_ci(c.a, c.b, 0.05, 2.0), std::make_pair(c.flo, c.fhi));
    }
}

TEST(Shrink, TowardThePrior) {
    struct Case {
        std::optional<double> prior;
        double n;
        std::int64_t rej, brk;
        double pct, lo, hi;
        bool no_read;
    };
    const Case cases[] = {
        {50.0, 20, 0, 0, 50.0, 32.0, 68.0, true},  {std::nullopt, 20, 0, 0, 50.0, 32.0, 68.0, true},
        {50.0, 12, 0, 0, 50.0, 27.1, 72.9, true},  {74.0, 20, 30, 5, 81.5, 72.3, 89.3, false},
        {74.0, 20, 6, 14, 52.0, 39.1, 64.8, true}, {100.0, 20, 0, 0, 98.0, 91.8, 100.0, false},
        {0.0, 20, 0, 10, 33.3, 20.0, 47.9, false},  // a 0 % prior counts as 50 %
        {1.0, 20, 0, 10, 1.3, 0.0, 5.5, false},     // 1 % is clipped to 2 %
        {3.0, 20, 10, 0, 35.3, 21.8, 50.0, true},   // an upper bound of exactly 50.0
        {6.0, 20, 29, 0, 61.6, 50.0, 72.7, true},   // a lower bound of exactly 50.0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.prior.value_or(-1) << " " << c.n << " " << c.rej << "/" << c.brk);
        const auto s = _shrink(c.prior, c.n, c.rej, c.brk);
        EXPECT_EQ(s.shrunk_pct, c.pct);
        EXPECT_EQ(s.lo, c.lo);
        EXPECT_EQ(s.hi, c.hi);
        EXPECT_EQ(s.no_read, c.no_read);
    }
}

// n rows a minute apart ending at `last`: a hold of the call wall from above, then a break of the
// same wall from below, all POSITIVE; the put wall is never near.
std::vector<GammaLogRow> minutes(std::size_t n, double first) {
    std::vector<GammaLogRow> rows;
    const double px[] = {504, 512, 520, 497, 508};
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back(
            {first + 60.0 * static_cast<double>(i), i < 5 ? px[i] : 530.0, "POSITIVE", {500.0, 100.0, NONE, NONE}});
    return rows;
}

TEST(AddShrunk, RecentWindowAndItsMinimum) {
    const Settings s = settings_for(std::filesystem::temp_directory_path());
    const double days30 = 30 * 86400.0;
    struct Case {
        const char* name;
        std::vector<GammaLogRow> rows;
        double now;
        bool walked;
    };
    auto old_then = [&](std::size_t recent) {
        auto rows = minutes(60, JUNE_1 - 40 * 86400.0);  // a history older than 30 days
        auto tail = minutes(recent, JUNE_1);
        rows.insert(rows.end(), tail.begin(), tail.end());
        return rows;
    };
    const Case cases[] = {
        {"49 recent rows give no recent walk", old_then(49), JUNE_1 + 86400.0, false},
        {"50 recent rows give one", old_then(50), JUNE_1 + 86400.0, true},
        {"a row at the cut is recent", old_then(50), JUNE_1 + days30, true},
        {"one second on, it is not", old_then(50), JUNE_1 + days30 + 1.0, false},
        {"a history older than 30 days", minutes(80, JUNE_1), JUNE_1 + days30 + 86400.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeClock clock(c.now);
        auto stats = analyze(c.rows, s);
        const auto before = stats;
        auto& same = add_shrunk(stats, c.rows, s, clock);
        EXPECT_EQ(&same, &stats);
        for (std::size_t k = 0; k < 2; ++k) {
            const auto& ks = stats.kinds[k];
            const auto& was = before.kinds[k];
            SCOPED_TRACE(reject_stats::KINDS[k]);
            // The all-history fields stay as the walk wrote them.
            EXPECT_EQ(ks.n, was.n);
            EXPECT_EQ(ks.reject_pct, was.reject_pct);
            ASSERT_TRUE(ks.recent.has_value());
            EXPECT_EQ(ks.recent->days, 30);
            const std::int64_t rej = c.walked && k == 0 ? 1 : 0, brk = rej;
            EXPECT_EQ(ks.recent->n, c.walked && k == 0 ? 2 : 0);
            EXPECT_EQ(ks.recent->reject, rej);
            EXPECT_EQ(ks.recent->brk, brk);
            if (c.walked)
                EXPECT_EQ(ks.recent->reject_pct, std::optional<double>(k == 0 ? 50.0 : 0.0));
            else
                EXPECT_EQ(ks.recent->reject_pct, std::nullopt);

            const auto want = _shrink(was.reject_pct, 20.0, rej, brk);
            EXPECT_EQ(ks.shrunk_pct, want.shrunk_pct);
            EXPECT_EQ(ks.ci90, (std::array<double, 2>{want.lo, want.hi}));
            EXPECT_EQ(ks.no_read, want.no_read);
            // Each cell shrinks toward its own rate with weight 12.
            for (std::size_t r = 0; r < 2; ++r) {
                const auto& rc = ks.by_regime[r];
                const std::int64_t crej = r == 0 ? rej : 0, cbrk = r == 0 ? brk : 0;
                const auto cw = _shrink(rc.reject_pct, 12.0, crej, cbrk);
                EXPECT_EQ(rc.shrunk_pct, cw.shrunk_pct);
                EXPECT_EQ(rc.ci90, (std::array<double, 2>{cw.lo, cw.hi}));
                EXPECT_EQ(rc.no_read, cw.no_read);
            }
        }
        // The untouched put wall takes the 50 % prior's own interval.
        EXPECT_EQ(stats.kinds[1].shrunk_pct, 50.0);
        EXPECT_EQ(stats.kinds[1].ci90, (std::array<double, 2>{32.0, 68.0}));
        EXPECT_EQ(stats.kinds[1].by_regime[0].ci90, (std::array<double, 2>{27.1, 72.9}));
    }
}

}  // namespace

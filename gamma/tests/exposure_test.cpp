/*
 * Tests how a table of options becomes dealer exposure: signed gamma per row, its total over a
 * range of spot prices, the price where that total changes sign, and the delta, vanna and charm
 * sums. Small hand-made tables feed the functions, and the expected values are rebuilt in the
 * tests from the single-option kernels or from a second search of the curve. Rows with unusable
 * values run through the whole set: they must add nothing, and must not spoil the totals of their
 * neighbours.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gamma/gex.h"

using namespace gex;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One table row in short form, so a test can write a chain as a list of braces.
struct Opt {
    double K;
    const char* kind;
    double oi, iv, T;
};

// Fills the numeric columns and `kind` in step. cgamma and vol get zeros because columns of
// unequal length would be rejected.
OptionChainTable table(const std::vector<Opt>& rows) {
    OptionChainTable t;
    for (const Opt& o : rows) {
        t.strike.push_back(o.K);
        t.kind.emplace_back(o.kind);
        t.oi.push_back(o.oi);
        t.iv.push_back(o.iv);
        t.T.push_back(o.T);
        t.cgamma.push_back(0.0);
        t.vol.push_back(0.0);
    }
    return t;
}

// Puts below spot, calls above: short gamma low, long gamma high, one flip in between.
OptionChainTable two_sided() {
    // At 100 the put side is larger by 100 contracts at the same T and volatility, so that strike
    // nets slightly short.
    return table({{90, "put", 4000, 0.25, 0.08},
                  {95, "put", 3000, 0.22, 0.08},
                  {100, "call", 800, 0.2, 0.08},
                  {100, "put", 900, 0.2, 0.08},
                  {105, "call", 3500, 0.18, 0.08},
                  {110, "call", 2500, 0.18, 0.15}});
}

double sum(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x;
    return s;
}

}  // namespace

TEST(SignedGex, PerRowFormulaAndCurveAgree) {
    const auto t = two_sided();
    const auto g = signed_gex(101.0, t);
    ASSERT_EQ(g.size(), t.size());
    for (std::size_t j = 0; j < t.size(); ++j) {
        const double sign = t.kind[j] == "call" ? 1.0 : -1.0;
        // Anything but "call" counts negative. The rest is gamma times open interest times 100,
        // times spot squared times 0.01.
        const double want =
            sign * bs_gamma(101.0, t.strike[j], t.T[j], t.iv[j]) * t.oi[j] * 100 * 101.0 * 101.0 * 0.01;
        EXPECT_DOUBLE_EQ(g[j], want);
    }
    // The prices reach beyond the lowest and highest strike. The tolerance has an absolute part
    // because a relative one alone would shrink to nothing where the total passes near zero.
    const std::vector<double> spots = {85, 92.5, 101, 108, 120};
    const auto curve = total_gex_curve(spots, t);
    for (std::size_t i = 0; i < spots.size(); ++i)
        EXPECT_NEAR(curve[i], sum(signed_gex(spots[i], t)), 1e-12 * std::fabs(curve[i]) + 1e-9)
            << spots[i];
}

TEST(SignedGex, ExcludedRowsAddNothing) {
    const auto base = two_sided();
    auto t = base;
    // oi 0, then T, iv and strike not above 0, then NaN in each read column; "Call" is a put.
    const std::vector<Opt> extra = {{100, "call", 0, 0.2, 0.1},    {100, "call", 10, 0.2, 0.0},
                                    {100, "call", 10, -0.1, 0.1},  {0, "call", 10, 0.2, 0.1},
                                    {kNaN, "call", 10, 0.2, 0.1},  {100, "call", 10, 0.2, kNaN},
                                    {100, "call", 10, kNaN, 0.1},  {100, "call", kNaN, 0.2, 0.1}};
    for (const Opt& o : extra) {
        const auto one = table({o});
        // Each unusable row is checked alone and also appended to `t`, which ends up as the base
        // table plus eight rows that must not count.
        t.strike.push_back(o.K);
        t.kind.emplace_back(o.kind);
        t.oi.push_back(o.oi);
        t.iv.push_back(o.iv);
        t.T.push_back(o.T);
        t.cgamma.push_back(0.0);
        t.vol.push_back(0.0);
        EXPECT_EQ(signed_gex(100.0, one)[0], 0.0);
    }
    const std::vector<double> spots = {90, 100, 110};
    // Exact equality is intended: excluded rows are left out of the sum, so not even the rounding
    // may differ.
    EXPECT_EQ(total_gex_curve(spots, t), total_gex_curve(spots, base));
    const auto gb = gamma_flip(100.0, base);
    const auto gt = gamma_flip(100.0, t);
    ASSERT_TRUE(gb && gt);
    EXPECT_TRUE(std::isfinite(*gt));  // a NaN row cannot turn the flip into NaN
    EXPECT_EQ(*gt, *gb);

    // The kind is matched by exact text, so "Call" is signed as a put and gives a negative value.
    const auto put_like = table({{100, "Call", 10, 0.2, 0.1}});
    EXPECT_LT(signed_gex(100.0, put_like)[0], 0.0);
}

TEST(GammaFlip, EmptyAndOneSidedTables) {
    const OptionChainTable empty;
    EXPECT_TRUE(signed_gex(100.0, empty).empty());
    const std::vector<double> spots = {90, 100};
    // An empty table still gives one total per requested price, each 0.0.
    EXPECT_EQ(total_gex_curve(spots, empty), (std::vector<double>{0.0, 0.0}));
    EXPECT_FALSE(gamma_flip(100.0, empty).has_value());
    // With calls alone the total never goes below zero, and with puts alone never above it, so
    // there is no sign change to find.
    EXPECT_FALSE(gamma_flip(100.0, table({{100, "call", 100, 0.2, 0.1}, {95, "call", 50, 0.3, 0.1}})));
    EXPECT_FALSE(gamma_flip(100.0, table({{100, "put", 100, 0.2, 0.1}, {105, "put", 50, 0.3, 0.1}})));
}

TEST(GammaFlip, FindsTheSignChangeNearestSpot) {
    const auto t = two_sided();
    const auto flip = gamma_flip(100.0, t);
    ASSERT_TRUE(flip.has_value());
    // A dense scan of the same band finds the same root.
    std::vector<double> g;
    // 30001 prices from 85 to 115, which is spot 100 -/+ 15 %, in steps of 0.001.
    for (int i = 0; i <= 30000; ++i) g.push_back(85.0 + 30.0 * i / 30000.0);
    const auto dense = _nearest_crossing(g, total_gex_curve(g, t), 100.0);
    ASSERT_TRUE(dense.has_value());
    EXPECT_NEAR(*flip, *dense, 1e-4);
    EXPECT_GT(*flip, 85.0);
    EXPECT_LT(*flip, 115.0);
    // A band that stops short of the crossing finds none.
    const double d = std::fabs(*flip - 100.0) / 100.0;
    // `d` is the flip's distance from spot as a fraction of spot, so half of it ends short of the
    // crossing and one and a half times it reaches past.
    EXPECT_FALSE(gamma_flip(100.0, t, d * 0.5).has_value());
    EXPECT_TRUE(gamma_flip(100.0, t, d * 1.5).has_value());
}

// The flip is the crossing of the 41-price fine sweep inside the 61-price coarse interval (over
// spot -/+ span) whose middle is nearest spot, rebuilt here step by step on a curve with two
// crossings.
TEST(GammaFlip, CoarseThenFineGrids) {
    // Puts below and above with calls between them: the total goes from negative to positive and
    // back to negative, which gives the two crossings.
    const auto t = table({{85, "put", 9000, 0.2, 0.1},
                          {100, "call", 4000, 0.2, 0.1},
                          {116, "put", 9000, 0.2, 0.1}});
    auto grid = [](double a, double b, int n) {
        std::vector<double> g(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) g[static_cast<std::size_t>(i)] = a + i * ((b - a) / (n - 1));
        // a + i * step can miss `b` by a rounding error, so the end is set exactly.
        g.back() = b;
        return g;
    };
    // Returns -1, 0 or 1. A total of exactly zero thus differs from both neighbours' signs and is
    // seen as a change.
    auto sgn = [](double v) { return (v > 0) - (v < 0); };
    for (const double spot : {96.0, 100.0, 106.0}) {
        for (const double span : {0.15, 0.10}) {
            SCOPED_TRACE(testing::Message() << "spot " << spot << " span " << span);
            // For spot 100 and span 0.15 this runs from 85 to 115 in steps of 0.5; the fine sweep
            // below then cuts one such step into 40 parts of 0.0125.
            const auto g = grid((1 - span) * spot, (1 + span) * spot, 61);
            const auto c = total_gex_curve(g, t);
            std::optional<std::size_t> pick;
            // The strict comparison of middles keeps the earlier, lower interval when two are
            // equally far from spot.
            for (std::size_t i = 0; i + 1 < g.size(); ++i)
                if (sgn(c[i + 1]) != sgn(c[i]) &&
                    (!pick || std::fabs(0.5 * (g[i] + g[i + 1]) - spot) <
                                  std::fabs(0.5 * (g[*pick] + g[*pick + 1]) - spot)))
                    pick = i;
            const auto flip = gamma_flip(spot, t, span);
            ASSERT_EQ(flip.has_value(), pick.has_value());
            // Both sides agree that this band holds no crossing, so there is no interval to
            // refine.
            if (!pick) continue;
            const auto f = grid(g[*pick], g[*pick + 1], 41);
            const auto want = _nearest_crossing(f, total_gex_curve(f, t), spot);
            // The fine sweep starts and ends on the two coarse prices whose signs differ, so it
            // has to contain a crossing.
            ASSERT_TRUE(want.has_value());
            EXPECT_NEAR(*flip, *want, 1e-9);
        }
    }
    // Both crossings lie inside spot -/+ 15 %: the one nearer spot is taken.
    const auto low = gamma_flip(96.0, t), high = gamma_flip(106.0, t);
    ASSERT_TRUE(low && high);
    EXPECT_LT(*low, 96.0);
    EXPECT_GT(*high, 100.0);
}

TEST(NearestCrossing, ZerosTouchesAndTies) {
    struct Row {
        const char* what;
        std::vector<double> grid, tot;
        double spot;
        std::optional<double> want;
    };
    // Interpolation: totals 1 and -3 at prices 1 and 2 put the zero a quarter of the way along,
    // 1.25. In the last two rows the crossings are 0.5 and 2.5; from 1.5 both are 1 away and the
    // lower wins, while from 2.2 the distances are 1.7 and 0.3. A curve that touches zero and
    // turns back counts as crossing there.
    const Row rows[] = {
        {"no sign change", {1, 2, 3}, {1, 2, 3}, 2, std::nullopt},
        {"interpolated", {1, 2}, {1, -3}, 0, 1.25},
        {"exact zero at a grid price", {1, 2, 3, 4}, {1, 0, -1, -2}, 3, 2.0},
        {"touches zero and turns back", {1, 2, 3}, {1, 0, 1}, 3, 2.0},
        {"equal distance: the lower price", {0, 1, 2, 3}, {1, -1, -1, 1}, 1.5, 0.5},
        {"the nearer of two", {0, 1, 2, 3}, {1, -1, -1, 1}, 2.2, 2.5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const auto got = _nearest_crossing(r.grid, r.tot, r.spot);
        ASSERT_EQ(got.has_value(), r.want.has_value());
        if (r.want) {
            EXPECT_DOUBLE_EQ(*got, *r.want);
        }
    }
}

TEST(DealerFlow, EmptyExcludedAndSingleOption) {
    // With no rows the gross sums are zero too, and the tilts must come out as 0 and not as 0/0.
    const auto zero = dealer_flow(100.0, OptionChainTable{});
    EXPECT_EQ(zero.dex, 0.0);
    EXPECT_EQ(zero.flow_lean, 0.0);
    // One row has zero volatility and the other a zero strike, so nothing is left to sum.
    const auto excluded = dealer_flow(100.0, table({{100, "call", 10, 0.0, 0.1}, {0, "put", 10, 0.2, 0.1}}));
    for (double v : {excluded.dex, excluded.vex, excluded.cex, excluded.dex_n, excluded.vex_n,
                     excluded.cex_n, excluded.flow_lean})
        EXPECT_EQ(v, 0.0);

    const auto one = dealer_flow(100.0, table({{105, "call", 10, 0.2, 0.1}}));
    // A tilt is the net sum divided by the sum of absolute values, so a single row can give just
    // +1 or -1; a call's delta makes this one +1.
    EXPECT_EQ(one.dex_n, 1.0);
    // 10 contracts times 100 is 1000, times the spot of 100.
    EXPECT_NEAR(one.dex, bs_delta(100, 105, 0.1, 0.2, "call") * 1000 * 100, 1e-9);
    EXPECT_EQ(std::fabs(one.vex_n), 1.0);
    EXPECT_EQ(std::fabs(one.cex_n), 1.0);
    // The lean averages the vanna and charm tilts; the delta tilt has no part in it.
    EXPECT_EQ(one.flow_lean, 0.5 * one.vex_n + 0.5 * one.cex_n);
}

TEST(DealerFlow, SumsTiltsAndABadRowLeftOut) {
    const auto t = two_sided();
    const auto f = dealer_flow(101.0, t);
    // `gv` and `gc` collect absolute values, the denominators of the vanna and charm tilts.
    double dex = 0, vex = 0, cex = 0, gv = 0, gc = 0;
    for (std::size_t j = 0; j < t.size(); ++j) {
        const double s = t.kind[j] == "call" ? 1.0 : -1.0;
        const double w = t.oi[j] * 100 * 101.0;
        // A put's delta is negative and its sign here is -1, so puts add a positive amount, just
        // as calls do.
        dex += s * bs_delta(101, t.strike[j], t.T[j], t.iv[j], t.kind[j]) * w;
        const double v = s * bs_vanna(101, t.strike[j], t.T[j], t.iv[j]) * w;
        const double c = s * bs_charm(101, t.strike[j], t.T[j], t.iv[j]) * w;
        vex += v;
        cex += c;
        gv += std::fabs(v);
        gc += std::fabs(c);
    }
    EXPECT_NEAR(f.dex, dex, 1e-9 * std::fabs(dex));
    EXPECT_NEAR(f.vex, vex, 1e-9 * std::fabs(vex));
    EXPECT_NEAR(f.cex, cex, 1e-9 * std::fabs(cex));
    EXPECT_GE(f.dex, 0.0);
    EXPECT_EQ(f.dex_n, 1.0);  // every delta term is zero or positive
    EXPECT_NEAR(f.vex_n, vex / gv, 1e-12);
    EXPECT_NEAR(f.cex_n, cex / gc, 1e-12);
    EXPECT_DOUBLE_EQ(f.flow_lean, std::clamp(0.5 * f.vex_n + 0.5 * f.cex_n, -1.0, 1.0));

    // One NaN row cannot zero a whole tilt: it is left out.
    auto bad = t;
    bad.strike.push_back(100);
    bad.kind.emplace_back("call");
    bad.oi.push_back(500);
    // The row is valid apart from its volatility. Summed in, it would turn both the net and the
    // gross sums into NaN.
    bad.iv.push_back(kNaN);
    bad.T.push_back(0.1);
    bad.cgamma.push_back(0.0);
    bad.vol.push_back(0.0);
    const auto g = dealer_flow(101.0, bad);
    EXPECT_EQ(g.vex_n, f.vex_n);
    EXPECT_EQ(g.cex_n, f.cex_n);
    EXPECT_EQ(g.flow_lean, f.flow_lean);
    // Without this check the equalities above would also pass if both results had collapsed to
    // zero.
    EXPECT_NE(g.vex_n, 0.0);
}

TEST(ChainTable, MismatchedColumnsAreRejected) {
    auto t = two_sided();
    // Leaves five volatilities for six rows. gamma_flip must throw as well, and not answer with an
    // empty result, which would read as no crossing.
    t.iv.pop_back();
    EXPECT_THROW(signed_gex(100.0, t), std::invalid_argument);
    EXPECT_THROW(dealer_flow(100.0, t), std::invalid_argument);
    EXPECT_THROW(gamma_flip(100.0, t), std::invalid_argument);
}

// Spot-vol beta: the sample rules, the warm-up and the OLS read with its flip flag.
#include <cmath>

#include "surface_fixture.h"

namespace {

using surface_watch::SpotVolBeta;
using testing_support::FakeClock;

constexpr double T0 = 1'782'912'665.0;

// Feeds log returns ds[i] and iv changes dv[i] as samples 5 s apart, from spot 20000, iv 0.2.
void feed(SpotVolBeta& b, const std::vector<double>& ds, const std::vector<double>& dv) {
    double ls = std::log(20000.0), iv = 0.2, t = T0;
    b.update(std::exp(ls), iv, t);
    for (std::size_t i = 0; i < ds.size(); ++i) {
        ls += ds[i];
        iv += dv[i];
        t += 5.0;
        b.update(std::exp(ls), iv, t);
    }
}

// A zig-zag of returns with a residual pattern orthogonal to it.
std::vector<double> zigzag(std::size_t n) {
    std::vector<double> ds(n);
    for (std::size_t i = 0; i < n; ++i) ds[i] = (i % 2 ? -1.0 : 1.0) * 0.001 * (1.0 + 0.1 * static_cast<double>(i % 5));
    return ds;
}

TEST(SpotVolBeta, ExactSlopeNeedsSixtySamplesAndCountsIntervals) {
    const auto ds = zigzag(59);
    std::vector<double> dv(59);
    for (std::size_t i = 0; i < 59; ++i) dv[i] = -0.5 * ds[i];
    SpotVolBeta b;
    feed(b, std::vector<double>(ds.begin(), ds.end() - 1), std::vector<double>(dv.begin(), dv.end() - 1));
    EXPECT_EQ(b.samples().size(), 59u);
    EXPECT_FALSE(b.compute());
    SpotVolBeta full;
    feed(full, ds, dv);
    const auto r = full.compute();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->n, 59);
    EXPECT_EQ(r->beta, -0.5);
    EXPECT_LT(r->t, -1e6);  // the residual floor keeps it finite
    EXPECT_TRUE(std::isfinite(r->t));
    EXPECT_FALSE(r->flip);
}

TEST(SpotVolBeta, TStatisticJustAboveTwoShowsTwoPointZeroAndFlips) {
    const std::size_t n = 80;
    const auto ds = zigzag(n);
    // Residuals: a pattern with period 4 orthogonal to the returns' sign pattern of period 2.
    std::vector<double> e(n);
    for (std::size_t i = 0; i < n; ++i) e[i] = (i % 4 < 2 ? 1.0 : -1.0) * 0.0004;
    // The slope that gives t = 2.04 for these residuals.
    double mx = 0, me = 0;
    for (std::size_t i = 0; i < n; ++i) mx += ds[i] / n, me += e[i] / n;
    double vx = 0, cxe = 0;
    for (std::size_t i = 0; i < n; ++i) vx += (ds[i] - mx) * (ds[i] - mx) / n, cxe += (ds[i] - mx) * (e[i] - me) / n;
    // Remove what of e the returns explain, so the fitted slope is the one chosen.
    for (std::size_t i = 0; i < n; ++i) e[i] -= cxe / vx * ds[i];
    me = 0;
    for (std::size_t i = 0; i < n; ++i) me += e[i] / n;
    double ve = 0;
    for (std::size_t i = 0; i < n; ++i) ve += (e[i] - me) * (e[i] - me) / n;
    const double slope = 2.04 * std::sqrt(ve / (n * vx));
    std::vector<double> dv(n);
    for (std::size_t i = 0; i < n; ++i) dv[i] = slope * ds[i] + e[i];
    SpotVolBeta b;
    feed(b, ds, dv);
    const auto r = b.compute();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->t, 2.0);
    EXPECT_TRUE(r->flip);
    // The same coupling turned negative never flips.
    for (auto& v : dv) v = -v;
    SpotVolBeta neg;
    feed(neg, ds, dv);
    EXPECT_EQ(neg.compute()->t, -2.0);
    EXPECT_FALSE(neg.compute()->flip);
}

TEST(SpotVolBeta, SampleSpacingWindowAndIgnoredInputs) {
    FakeClock clock(T0);
    SpotVolBeta b(clock);
    b.update(100.0, 0.2, T0);
    b.update(100.0, 0.2, T0 + 4.4);
    EXPECT_EQ(b.samples().size(), 1u);
    b.update(100.0, 0.2, T0 + 4.5);
    EXPECT_EQ(b.samples().size(), 2u);
    b.update(100.0, 0.2, T0);  // older than the newest
    b.update(0.0, 0.2, T0 + 100);
    b.update(std::nullopt, 0.2, T0 + 100);
    b.update(100.0, 0.0, T0 + 100);
    b.update(100.0, std::nullopt, T0 + 100);
    EXPECT_EQ(b.samples().size(), 2u);
    EXPECT_THROW(b.update(-100.0, 0.2, T0 + 100), std::invalid_argument);
    EXPECT_THROW(b.update(100.0, std::nan(""), T0 + 100), std::invalid_argument);
    EXPECT_THROW(b.update(100.0, -0.2, T0 + 100), std::invalid_argument);
    EXPECT_EQ(b.samples().size(), 2u);
    // Without a time, or with 0, the clock's.
    clock.set(T0 + 50);
    b.update(100.0, 0.2);
    clock.set(T0 + 60);
    b.update(100.0, 0.2, 0.0);
    EXPECT_EQ(b.samples().back().time, T0 + 60);
    EXPECT_EQ(b.samples()[2].time, T0 + 50);

    SpotVolBeta w;
    for (int i = 0; i < 361; ++i) w.update(100.0 + i, 0.2, T0 + 5.0 * i);
    EXPECT_EQ(w.samples().size(), 360u);
    EXPECT_EQ(w.samples().front().time, T0 + 5.0);
}

TEST(SpotVolBeta, StillTapesGiveNoRead) {
    // Spot never moves while iv does: intervals stay but the returns have no variance.
    SpotVolBeta flat;
    feed(flat, std::vector<double>(100, 0.0), std::vector<double>(100, 0.001));
    EXPECT_FALSE(flat.compute());
    // 39 moving intervals among 359.
    std::vector<double> ds(359, 0.0), dv(359, 0.0);
    for (std::size_t i = 0; i < 39; ++i) ds[i * 9] = 0.001 * (i % 2 ? 1 : -1);
    SpotVolBeta still;
    feed(still, ds, dv);
    EXPECT_EQ(still.samples().size(), 360u);
    EXPECT_FALSE(still.compute());
    ds[5] = 0.002;
    SpotVolBeta forty;
    feed(forty, ds, dv);
    ASSERT_TRUE(forty.compute());
    EXPECT_EQ(forty.compute()->n, 40);
}

}  // namespace

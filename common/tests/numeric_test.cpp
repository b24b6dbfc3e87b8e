/*
 * Checks the range and time-stamp filters and the statistics helpers against hand-computed or
 * closed-form values. Unusable input gives an empty optional from the filters and NaN from the
 * statistics, so callers have to test for it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common/numeric.h"
#include "common/usable.h"

using namespace common;

// NaN is neither below lo nor above hi, so the range comparison alone would let it through. Both
// bounds are inclusive.
TEST(Usable, FiniteInsideTheRangeAndNeverInTheFuture) {
    const double nan = std::nan("");
    for (const double bad : {nan, HUGE_VAL, -HUGE_VAL, -0.001, 1.001, 1e308})
        EXPECT_FALSE(common::usable(bad, 0.0, 1.0)) << bad;
    EXPECT_FALSE(common::usable(std::nullopt, 0.0, 1.0));
    EXPECT_EQ(common::usable(0.0, 0.0, 1.0), 0.0);
    EXPECT_EQ(common::usable(1.0, 0.0, 1.0), 1.0);
    const double now = 1.7e9;
    // With a slack of 120 s, a stamp 120 s ahead is kept and one 121 s ahead is refused.
    EXPECT_EQ(common::usable_stamp(now + common::FUTURE_SLACK_S, now), now + common::FUTURE_SLACK_S);
    for (const double bad : {now + common::FUTURE_SLACK_S + 1.0, now + 365 * 86400.0, 0.0, -1.0, nan, HUGE_VAL})
        EXPECT_FALSE(common::usable_stamp(bad, now)) << bad;
    EXPECT_EQ(common::usable_stamp(now - 86400.0, now), now - 86400.0);
}

TEST(Numeric, PercentileEdges) {
    const std::vector<double> v = {4, 1, 3, 2};
    // Interpolates between sorted values: 25% of the 3 gaps is position 0.75, which gives 1 + 0.75
    // * (2 - 1) = 1.75.
    EXPECT_DOUBLE_EQ(percentile(v, 25), 1.75);
    EXPECT_DOUBLE_EQ(percentile(v, 0), 1);
    EXPECT_DOUBLE_EQ(percentile(v, 100), 4);
    EXPECT_DOUBLE_EQ(percentile(v, 50), 2.5);
    EXPECT_DOUBLE_EQ(percentile(std::vector<double>{7}, 90), 7);
    EXPECT_TRUE(std::isnan(percentile(std::vector<double>{}, 50)));
    const std::vector<double> with_nan = {1, NAN, 3};
    EXPECT_TRUE(std::isnan(percentile(with_nan, 50)));
    EXPECT_DOUBLE_EQ(nan_percentile(with_nan, 50), 2);
    EXPECT_DOUBLE_EQ(median(v), 2.5);
    // With an even count the upper of the two middle values is taken, not their mean.
    EXPECT_DOUBLE_EQ(median_high(v), 3);
    EXPECT_DOUBLE_EQ(median_high(std::vector<double>{5, 1, 3}), 3);
    // The squared deviations sum to 5 and are divided by n - 1 = 3. A single value would divide by
    // zero, hence NaN.
    EXPECT_DOUBLE_EQ(stdev(v, 1), std::sqrt(5.0 / 3.0));
    EXPECT_TRUE(std::isnan(stdev(std::vector<double>{1}, 1)));
}

TEST(Numeric, GaussianFilterReflectsAtTheEdges) {
    // Reference values of the standard reflect-mode filter.
    const std::vector<double> v = {1, 2, 3, 4, 5};
    const auto s1 = gaussian_filter1d(v, 1.0);
    const double want1[] = {1.42704095, 2.06782203, 3.0, 3.93217797, 4.57295905};
    // The wide kernel reaches well beyond five points, so the reflection has to repeat.
    const auto s4 = gaussian_filter1d(v, 4.0);
    const double want4[] = {2.91948343, 2.95023502, 3.0, 3.04976498, 3.08051657};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(s1[i], want1[i], 1e-8);
        EXPECT_NEAR(s4[i], want4[i], 1e-8);
    }
    EXPECT_EQ(gaussian_filter1d(v, 0.0), v);
}

TEST(Numeric, InterpAndDistributions) {
    const std::vector<double> xp = {0, 1, 2}, fp = {10, 20, 40};
    EXPECT_DOUBLE_EQ(interp(-5, xp, fp), 10);
    EXPECT_DOUBLE_EQ(interp(1.5, xp, fp), 30);
    EXPECT_DOUBLE_EQ(interp(9, xp, fp), 40);
    EXPECT_NEAR(norm_cdf(1.959963984540054), 0.975, 1e-12);
    EXPECT_NEAR(norm_pdf(0), 0.3989422804014327, 1e-15);
    EXPECT_NEAR(norm_ppf(0.975), 1.959963984540054, 1e-9);
    // Beta(1, b) has the closed-form quantile 1 - (1 - p)^(1/b).
    EXPECT_NEAR(beta_ppf(0.9, 1, 3), 1 - std::pow(0.1, 1.0 / 3.0), 1e-9);
    EXPECT_NEAR(beta_ppf(0.5, 2, 2), 0.5, 1e-9);
    // Swapping the two shapes mirrors the distribution, so the quantiles at p and 1 - p add up to
    // 1.
    EXPECT_NEAR(beta_ppf(0.05, 10, 3) + beta_ppf(0.95, 3, 10), 1.0, 1e-9);
    EXPECT_TRUE(std::isnan(beta_ppf(0.5, 0, 1)));
}

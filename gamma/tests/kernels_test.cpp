/*
 * Tests the Black-Scholes building blocks on their own: d1 and d2, price, delta, gamma, vanna and
 * charm, the normal density, and the fast exponential and distribution functions. Correctness is
 * approached from several sides: fixed reference values, difference quotients of the price and
 * delta, put-call parity, and the standard library's own functions. The rest pins down conventions
 * that callers depend on, namely what unusable input returns, how option kinds are read, and how
 * single values spread over arrays.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "common/numeric.h"
#include "gamma/gex.h"
#include "gamma/vecmath.h"

using namespace gex;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

// Reference values at two points, to the six decimals they are known to.
TEST(Kernels, GreeksAtTheTwoReferencePoints) {
    struct Row {
        double S, K, T, sigma, d1, d2, gamma, call_delta, vanna, charm;
    };
    // d1 - d2 equals sigma times the square root of T, a quick check when adding a row: 0.2 *
    // sqrt(0.1) = 0.063246 = 0.099612 - 0.036366.
    const Row rows[] = {
        {100, 100, 0.1, 0.2, 0.099612, 0.036366, 0.062766, 0.539674, -0.072181, 0.197713},
        {100, 110, 0.05, 0.3, -1.355209, -1.422291, 0.023741, 0.087675, 0.755034, 2.367187},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "K=" << r.K << " T=" << r.T << " sigma=" << r.sigma);
        const D1D2Value d = _d1d2(r.S, r.K, r.T, r.sigma);
        EXPECT_FALSE(d.bad);
        // 5e-7 is half a unit of the sixth decimal, the most that rounding can have moved a
        // reference value.
        EXPECT_NEAR(d.d1, r.d1, 5e-7);
        EXPECT_NEAR(d.d2, r.d2, 5e-7);
        EXPECT_NEAR(bs_gamma(r.S, r.K, r.T, r.sigma), r.gamma, 5e-7);
        EXPECT_NEAR(bs_delta(r.S, r.K, r.T, r.sigma, "call"), r.call_delta, 5e-7);
        // At the same strike and expiry a put's delta is the call's minus 1, so the table needs no
        // column for it.
        EXPECT_NEAR(bs_delta(r.S, r.K, r.T, r.sigma, "put"), r.call_delta - 1.0, 5e-7);
        EXPECT_NEAR(bs_vanna(r.S, r.K, r.T, r.sigma), r.vanna, 5e-7);
        EXPECT_NEAR(bs_charm(r.S, r.K, r.T, r.sigma), r.charm, 5e-7);
    }
    EXPECT_NEAR(bs_delta(100, 100, 0.1, 0.2, "put"), -0.460326, 5e-7);
    EXPECT_NEAR(bs_price(100, 100, 0.1, 0.2, "call"), 2.7376522, 5e-8);
    EXPECT_NEAR(bs_price(100, 100, 0.1, 0.2, "put"), 2.3085754, 5e-8);
}

TEST(Kernels, GreeksAgreeWithCentralDifferences) {
    const double S = 100, K = 105, T = 0.2, sig = 0.25, h = 1e-4;
    auto price = [&](double s, double t, double v) { return bs_price(s, K, t, v, "call"); };
    const double fd_delta = (price(S + h, T, sig) - price(S - h, T, sig)) / (2 * h);
    // The second difference divides by h squared, 1e-8, which magnifies the rounding errors of the
    // three prices; hence the looser bound on gamma below.
    const double fd_gamma = (price(S + h, T, sig) - 2 * price(S, T, sig) + price(S - h, T, sig)) / (h * h);
    EXPECT_NEAR(bs_delta(S, K, T, sig, "call"), fd_delta, 1e-7);
    EXPECT_NEAR(bs_gamma(S, K, T, sig), fd_gamma, 1e-5);
    // Vanna is the change of delta per 1.0 of volatility, not per percentage point.
    const double fd_vanna = (bs_delta(S, K, T, sig + h, "call") - bs_delta(S, K, T, sig - h, "call")) / (2 * h);
    // Charm is taken with respect to T, the time left in years. As the calendar moves forward T
    // shrinks, so the drift of delta has the opposite sign.
    const double fd_charm = (bs_delta(S, K, T + h, sig, "call") - bs_delta(S, K, T - h, sig, "call")) / (2 * h);
    EXPECT_NEAR(bs_vanna(S, K, T, sig), fd_vanna, 1e-6);
    EXPECT_NEAR(bs_charm(S, K, T, sig), fd_charm, 1e-6);
}

TEST(Kernels, PutCallParityAndPriceGuard) {
    const double r = RISK_FREE;
    for (double K : {60.0, 95.0, 100.0, 130.0}) {
        for (double T : {0.01, 0.25, 2.0}) {
            const double c = bs_price(100, K, T, 0.3, "call");
            const double p = bs_price(100, K, T, 0.3, "put");
            // Parity: call minus put is spot minus the discounted strike, whatever the volatility.
            EXPECT_NEAR(c - p, 100 - K * std::exp(-r * T), 1e-10) << K << " " << T;
        }
    }
    // The guard gives 0.0, never the intrinsic value, for either kind.
    for (const char* kind : {"call", "put"}) {
        // At expiry a call struck at 50 with spot at 100 would be worth 50, yet the guard returns
        // 0.0. A caller that wants the intrinsic value has to compute it.
        EXPECT_EQ(bs_price(100, 50, 0.0, 0.2, kind), 0.0);
        EXPECT_EQ(bs_price(100, 50, 0.1, 0.0, kind), 0.0);
        EXPECT_EQ(bs_price(100, 0.0, 0.1, 0.2, kind), 0.0);
    }
}

TEST(Kernels, MaskedElementsGiveZeroAndNaNIsNotMasked) {
    // T = 0, T < 0, sigma = 0, K = 0, K < 0, then one valid element and one NaN sigma.
    const std::vector<double> K = {100, 100, 100, 0, -5, 100, 100};
    const std::vector<double> T = {0, -1, 0.1, 0.1, 0.1, 0.1, 0.1};
    const std::vector<double> sig = {0.2, 0.2, 0, 0.2, 0.2, 0.2, kNaN};
    // Masked elements carry `bad` with NaN in d1 and d2. Each greek turns that flag into 0.0, so
    // the NaN does not reach its result.
    const D1D2 d = _d1d2(100.0, K, T, sig);
    const auto g = bs_gamma(100.0, K, T, sig);
    const auto dc = bs_delta(100.0, K, T, sig, "call");
    const auto dp = bs_delta(100.0, K, T, sig, "put");
    const auto va = bs_vanna(100.0, K, T, sig);
    const auto ch = bs_charm(100.0, K, T, sig);
    ASSERT_EQ(g.size(), K.size());
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(d.bad[i]);
        EXPECT_TRUE(std::isnan(d.d1[i]) && std::isnan(d.d2[i]));
        EXPECT_EQ(g[i], 0.0);
        EXPECT_EQ(dc[i], 0.0);
        // Deriving the put as call delta minus 1 after masking would give 0 - 1; the mask has to
        // be applied last.
        EXPECT_EQ(dp[i], 0.0);  // not -1.0
        EXPECT_EQ(va[i], 0.0);
        EXPECT_EQ(ch[i], 0.0);
    }
    EXPECT_FALSE(d.bad[5]);
    // This element is the first reference point again, which shows that masked neighbours do not
    // disturb it.
    EXPECT_NEAR(g[5], 0.062766, 5e-7);
    EXPECT_NEAR(dc[5], 0.539674, 5e-7);
    // NaN is not flagged, because a comparison such as sigma <= 0 is false for it. It passes
    // through to the result, so code that sums greeks must drop such rows itself.
    EXPECT_FALSE(d.bad[6]);
    EXPECT_TRUE(std::isnan(g[6]) && std::isnan(dc[6]) && std::isnan(va[6]) && std::isnan(ch[6]));
}

TEST(Kernels, KindTextAndBroadcasting) {
    // Only the exact "call" is a call.
    for (const char* kind : {"put", "Call", "C", ""})
        EXPECT_NEAR(bs_delta(100, 100, 0.1, 0.2, kind), -0.460326, 5e-7) << kind;

    const std::vector<double> K = {90, 100, 110};
    // One kind, one T and one sigma are spread over the three strikes.
    const auto one_kind = bs_delta(100.0, K, 0.1, 0.2, "call");
    ASSERT_EQ(one_kind.size(), 3u);
    const std::vector<std::string> kinds = {"call", "put", "call"};
    // Here each strike has its own kind, so the middle element becomes a put while the outer two
    // stay identical.
    const auto per_elem = bs_delta(100.0, K, 0.1, 0.2, std::span<const std::string>(kinds));
    EXPECT_EQ(per_elem[0], one_kind[0]);
    EXPECT_DOUBLE_EQ(per_elem[1], one_kind[1] - 1.0);
    EXPECT_EQ(per_elem[2], one_kind[2]);
    for (std::size_t i = 0; i < K.size(); ++i)
        EXPECT_EQ(one_kind[i], bs_delta(100, K[i], 0.1, 0.2, "call"));

    // With Elems as one argument the array form is chosen even though each input is a single
    // value, and the result is an array of one.
    EXPECT_EQ(bs_gamma(100.0, 100.0, Elems(0.1), 0.2).size(), 1u);
    const std::vector<double> two = {0.1, 0.2};
    // Just single values are spread. Two times against three strikes is an error; nothing is
    // repeated or cut to fit.
    EXPECT_THROW(bs_gamma(100.0, K, two, 0.2), std::invalid_argument);
}

TEST(Kernels, DensityValues) {
    // The value is 1 / sqrt(2 * pi), required to the last bit.
    EXPECT_EQ(_norm_pdf(0.0), 0.3989422804014327);
    EXPECT_NEAR(_norm_pdf(1.0), 0.241971, 5e-7);
    EXPECT_EQ(_norm_pdf(-1.7), _norm_pdf(1.7));
    const std::vector<double> x = {0.0, 1.0, -1.0, 3.5};
    const auto v = _norm_pdf(x);
    EXPECT_EQ(v[0], 0.3989422804014327);
    // The array form may differ from the single-value form in the last bits, so it is held to a
    // tolerance and not to equality.
    for (std::size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(v[i], _norm_pdf(x[i]), 1e-16);
}

// The vectorised exp and distribution function against the library ones.
TEST(Kernels, FastMathMatchesTheLibrary) {
    // The fixed seed makes a run repeat the same inputs, so a failure can be reproduced.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> ux(-745.0, 709.0), uz(-40.0, 40.0);
    for (int i = 0; i < 20000; ++i) {
        const double x = ux(rng);
        const double want = std::exp(x);
        // Below about -708.4 the result of exp is subnormal and has fewer significant bits, so a
        // relative bound of 4e-16 could not hold there.
        if (x >= -708.0) {
            EXPECT_NEAR(detail::exp_fast(x), want, 4e-16 * want) << x;
        }
        // Scaling by 1.4 stretches the draw to roughly -1043 to 993, enough to cover most
        // exponents of base 2. Values under -1022 are skipped, as 2 to that power is the smallest
        // normal double.
        const double y = ux(rng) * 1.4;
        if (y >= -1022.0 && y <= 1023.0) {
            EXPECT_NEAR(detail::exp2_fast(y), std::exp2(y), 4e-16 * std::exp2(y)) << y;
        }
        const double z = uz(rng);
        EXPECT_NEAR(detail::norm_cdf_fast(z), common::norm_cdf(z), 4e-16) << z;
        // The absolute bound above says little about small probabilities, so the lower tail down
        // to -3 also gets a relative one.
        if (z > -3.0 && z < 0.0) {
            EXPECT_NEAR(detail::norm_cdf_fast(z), common::norm_cdf(z), 3e-14 * common::norm_cdf(z));
        }
    }
    EXPECT_EQ(detail::exp_fast(0.0), 1.0);
    // The true value is far below the smallest double, so it must come out as a plain 0.0 and not
    // as a value with a wrapped exponent.
    EXPECT_EQ(detail::exp_fast(-800.0), 0.0);
    EXPECT_EQ(detail::exp2_fast(0.0), 1.0);
    // Whole powers of two have to be exact: 2 to the -3 is 0.125.
    EXPECT_EQ(detail::exp2_fast(-3.0), 0.125);
    EXPECT_EQ(detail::exp2_fast(-1100.0), 0.0);
    // NaN has to survive whatever range limits the fast versions apply, or a bad input would turn
    // into an ordinary-looking number.
    EXPECT_TRUE(std::isnan(detail::exp2_fast(kNaN)));
    EXPECT_TRUE(std::isnan(detail::exp_fast(kNaN)));
    EXPECT_TRUE(std::isnan(detail::norm_cdf_fast(kNaN)));
    // At the infinities the distribution function must reach exactly 0 and 1.
    EXPECT_EQ(detail::norm_cdf_fast(-std::numeric_limits<double>::infinity()), 0.0);
    EXPECT_EQ(detail::norm_cdf_fast(std::numeric_limits<double>::infinity()), 1.0);
}

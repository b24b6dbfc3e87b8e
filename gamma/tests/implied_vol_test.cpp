#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "gamma/gex.h"

using namespace gex;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> solve1(double price, double S, double K, double T, bool call, int iters = 42) {
    const std::vector<double> p = {price}, k = {K}, t = {T};
    const std::vector<std::uint8_t> c = {static_cast<std::uint8_t>(call)};
    return implied_vol_vec(p, S, k, t, c, RISK_FREE, 0.005, 5.0, iters);
}

}  // namespace

// Quotes whose volatility is known: both solvers return it, the vector one to its final bracket.
TEST(ImpliedVol, KnownQuotesBothSolvers) {
    struct Row {
        const char* what;
        double S, K, T, quote_sigma;
        const char* kind;
        double tol;
    };
    const Row rows[] = {
        {"at the money call", 100, 100, 0.1, 0.2, "call", 3e-12},
        {"at the money put", 100, 100, 0.1, 0.2, "put", 3e-12},
        {"first vega under the floor, straight to bisection", 100, 150, 0.02, 1.5, "call", 1e-9},
        {"Newton leaves its band", 100, 200, 0.25, 2.0, "call", 1e-9},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const double q = bs_price(r.S, r.K, r.T, r.quote_sigma, r.kind);
        const auto iv = bs_iv(q, r.S, r.K, r.T, r.kind);
        ASSERT_TRUE(iv.has_value());
        EXPECT_NEAR(*iv, r.quote_sigma, r.tol);
        // The final bracket of 42 steps leaves the middle within about 5.7e-13.
        const auto v = solve1(q, r.S, r.K, r.T, std::string_view(r.kind) == "call");
        EXPECT_NEAR(v[0], r.quote_sigma, 6e-13);
    }
    EXPECT_NEAR(bs_price(100, 150, 0.02, 1.5, "call"), 0.2804318, 5e-8);
    EXPECT_NEAR(bs_price(100, 200, 0.25, 2.0, "call"), 19.3122, 5e-5);
}

TEST(ImpliedVol, TwoDecimalQuotesAgree) {
    const auto c = bs_iv(2.74, 100, 100, 0.1, "call");
    const auto p = bs_iv(2.31, 100, 100, 0.1, "put");
    ASSERT_TRUE(c && p);
    EXPECT_NEAR(*c, 0.2001870, 5e-8);
    EXPECT_NEAR(*p, 0.2001135, 5e-8);
    EXPECT_NEAR(solve1(2.74, 100, 100, 0.1, true)[0], *c, 1e-11);
    EXPECT_NEAR(solve1(2.31, 100, 100, 0.1, false)[0], *p, 1e-11);
}

TEST(ImpliedVol, Refusals) {
    // Converges by Newton outside the acceptance band: none, and NaN from the vector solver.
    const double q55 = bs_price(100, 100, 0.5, 5.5, "call");
    EXPECT_NEAR(q55, 94.8725, 5e-5);
    EXPECT_FALSE(bs_iv(q55, 100, 100, 0.5, "call").has_value());
    EXPECT_TRUE(std::isnan(solve1(q55, 100, 100, 0.5, true)[0]));

    // Exactly the discounted intrinsic value plus the margin is refused; so is a tiny quote on an
    // option without intrinsic value.
    const double intr = 100 - 90 * std::exp(-RISK_FREE * 0.1);
    EXPECT_FALSE(bs_iv(intr + 0.0001, 100, 90, 0.1, "call").has_value());
    EXPECT_TRUE(std::isnan(solve1(intr + 0.0001, 100, 90, 0.1, true)[0]));
    EXPECT_FALSE(bs_iv(0.0001, 100, 150, 0.1, "call").has_value());
    EXPECT_TRUE(std::isnan(solve1(0.0001, 100, 150, 0.1, true)[0]));

    // Non-positive price, time or strike; a zero spot.
    EXPECT_FALSE(bs_iv(0.0, 100, 100, 0.1, "call").has_value());
    EXPECT_FALSE(bs_iv(2.0, 100, 100, 0.0, "call").has_value());
    EXPECT_FALSE(bs_iv(2.0, 100, 0.0, 0.1, "call").has_value());
    EXPECT_FALSE(bs_iv(2.0, 0.0, 100, 0.1, "call").has_value());
    EXPECT_FALSE(bs_iv(2.0, 0.0, 100, 0.1, "put").has_value());
    EXPECT_TRUE(std::isnan(solve1(2.0, 0.0, 100, 0.1, true)[0]));
    EXPECT_TRUE(std::isnan(solve1(2.0, 0.0, 100, 0.1, false)[0]));
    EXPECT_FALSE(bs_iv(kNaN, 100, 100, 0.1, "call").has_value());
}

TEST(ImpliedVol, NewtonOnTheFirstStepReturnsTheStartExactly) {
    const double q = bs_price(100, 95, 0.3, 0.3, "put");
    EXPECT_EQ(bs_iv(q, 100, 95, 0.3, "put"), 0.3);
}

TEST(ImpliedVol, KindTextOtherThanCallIsAPut) {
    const double q = bs_price(100, 100, 0.1, 0.2, "put");
    for (const char* kind : {"put", "P", "Call"}) {
        const auto v = bs_iv(q, 100, 100, 0.1, kind);
        ASSERT_TRUE(v.has_value()) << kind;
        EXPECT_NEAR(*v, 0.2, 3e-12) << kind;
    }
}

TEST(ImpliedVol, VectorMasksZeroStepsAndEmptyInput) {
    // Bad elements are NaN whatever their quote; the good ones are unaffected.
    const std::vector<double> p = {2.74, 2.74, 2.74, 2.74};
    const std::vector<double> K = {100, 100, 0.0, -1.0};
    const std::vector<double> T = {0.1, 0.0, 0.1, 0.1};
    const std::vector<std::uint8_t> c = {1, 1, 1, 1};
    const auto v = implied_vol_vec(p, 100.0, K, T, c);
    EXPECT_NEAR(v[0], 0.2001870, 5e-8);
    EXPECT_TRUE(std::isnan(v[1]) && std::isnan(v[2]) && std::isnan(v[3]));

    const auto z = implied_vol_vec(p, 100.0, K, T, c, RISK_FREE, 0.005, 5.0, 0);
    EXPECT_EQ(z[0], 2.5025);
    EXPECT_TRUE(std::isnan(z[1]));
    EXPECT_TRUE(implied_vol_vec({}, 100.0, {}, {}, {}).empty());

    // Quotes equal to the model price at either end of the band are outside the strict bracket.
    const std::vector<double> k1 = {100, 100}, t1 = {0.1, 0.1}, sig = {0.005, 5.0};
    const std::vector<double> disc = {std::exp(-RISK_FREE * 0.1), std::exp(-RISK_FREE * 0.1)};
    const std::vector<std::uint8_t> c1 = {1, 1};
    const auto ends = _bs_price_vec(100.0, k1, t1, sig, c1, disc);
    const auto at_ends = implied_vol_vec(ends, 100.0, k1, t1, c1);
    EXPECT_TRUE(std::isnan(at_ends[0]) && std::isnan(at_ends[1]));

    EXPECT_THROW(implied_vol_vec(p, 100.0, K, t1, c), std::invalid_argument);

    // Strikes so far from spot that the option is all intrinsic value take the exact path and,
    // like the scalar solver, get no volatility; their neighbours are solved as before.
    const std::vector<double> pf = {2.74, 100.5, 1e300};
    const std::vector<double> kf = {100, 1e-290, 1e300}, tf = {0.1, 0.1, 0.1};
    const std::vector<std::uint8_t> cf = {1, 1, 0};
    const auto far = implied_vol_vec(pf, 100.0, kf, tf, cf);
    EXPECT_EQ(far[0], v[0]);
    EXPECT_TRUE(std::isnan(far[1]) && std::isnan(far[2]));
    EXPECT_FALSE(bs_iv(100.5, 100, 1e-290, 0.1, "call").has_value());
}

TEST(ImpliedVol, VectorPriceMatchesScalarPrice) {
    const std::vector<double> K = {80, 100, 125}, T = {0.05, 0.5, 1.5}, sig = {0.15, 0.4, 0.9};
    std::vector<double> disc;
    for (double t : T) disc.push_back(std::exp(-RISK_FREE * t));
    for (std::uint8_t call : {0, 1}) {
        const std::vector<std::uint8_t> c(3, call);
        const auto v = _bs_price_vec(100.0, K, T, sig, c, disc);
        for (std::size_t i = 0; i < K.size(); ++i)
            EXPECT_NEAR(v[i], bs_price(100, K[i], T[i], sig[i], call ? "call" : "put"), 1e-13);
    }
}

// Property: a chain priced at known volatilities is solved back to them in one call.
TEST(ImpliedVol, RecoversTheVolatilityAChainWasPricedAt) {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> mny(0.8, 1.2), days(1.0, 90.0), vol(0.08, 1.2);
    const double S = 430.0;
    std::vector<double> price, K, T, truth;
    std::vector<std::uint8_t> call;
    for (int i = 0; i < 2000; ++i) {
        const double k = std::round(S * mny(rng));
        const double t = days(rng) / 365.0;
        const double s = vol(rng);
        const bool c = (i % 2) == 0;
        const double q = bs_price(S, k, t, s, c ? "call" : "put");
        const double kd = k * std::exp(-RISK_FREE * t);
        const double intr = c ? std::max(0.0, S - kd) : std::max(0.0, kd - S);
        if (q <= intr + 0.01) continue;  // keep quotes the solver must accept
        price.push_back(q);
        K.push_back(k);
        T.push_back(t);
        truth.push_back(s);
        call.push_back(c);
    }
    ASSERT_GT(price.size(), 1000u);
    const auto iv = implied_vol_vec(price, S, K, T, call);
    for (std::size_t i = 0; i < iv.size(); ++i)
        ASSERT_NEAR(iv[i], truth[i], 1e-8) << "K=" << K[i] << " T=" << T[i] << " call=" << int(call[i]);
}

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "desk1/vol_features.h"

using gex_glowmap::ChainView;
using gex_glowmap::iv_features;
using gex_glowmap::term_features;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct Chain {
    std::vector<double> strike, iv, T;
    std::vector<std::string> kind;
    void add(double k, const char* kd, double v, double t) {
        strike.push_back(k);
        kind.push_back(kd);
        iv.push_back(v);
        T.push_back(t);
    }
    ChainView view() const { return {strike, kind, iv, T}; }
};

// Strikes 90..110 by 5, a call and a put each, a front expiry at 0.30 (put 95 rich at 0.36,
// call 105 cheap at 0.27) and a back expiry flat at 0.20. Row order: front then back,
// strikes ascending, call before put.
Chain two_expiries() {
    Chain c;
    for (double t : {0.02, 0.2}) {
        for (double k : {90.0, 95.0, 100.0, 105.0, 110.0}) {
            const bool front = t < 0.1;
            c.add(k, "call", front ? (k == 105.0 ? 0.27 : 0.30) : 0.20, t);
            c.add(k, "put", front ? (k == 95.0 ? 0.36 : 0.30) : 0.20, t);
        }
    }
    return c;
}

TEST(IvFeatures, AtmFromTheEightNearestRowsAndWingSkew) {
    const Chain c = two_expiries();
    const auto f = iv_features(100.0, c.view());
    // The four strike-100 rows, then the first four of the eight rows 5 away (front 95C, 95P,
    // 105C, 105P): ties at the cut keep table order.
    const double atm = (0.30 + 0.30 + 0.20 + 0.20 + 0.30 + 0.36 + 0.27 + 0.30) / 8;
    ASSERT_TRUE(f.atm_iv);
    EXPECT_NEAR(*f.atm_iv, atm, 1e-15);
    EXPECT_DOUBLE_EQ(*f.put_iv, 0.36);
    EXPECT_DOUBLE_EQ(*f.call_iv, 0.27) << "the first equally near call is the wing";
    EXPECT_NEAR(f.skew_raw, (0.36 - 0.27) / atm, 1e-15);

    // Beyond every strike both wings fall on the extreme strike.
    const auto far = iv_features(200.0, c.view());
    EXPECT_DOUBLE_EQ(*far.call_iv, 0.30);
    EXPECT_DOUBLE_EQ(*far.put_iv, 0.30);
}

TEST(IvFeatures, ThinChainsAndFailures) {
    Chain calls;
    for (double k : {95.0, 100.0, 105.0}) calls.add(k, "call", 0.25, 0.1);
    const auto thin = iv_features(100.0, calls.view());
    EXPECT_NEAR(*thin.atm_iv, 0.25, 1e-15);
    EXPECT_EQ(thin.skew_raw, 0.0);
    EXPECT_FALSE(thin.put_iv);
    EXPECT_FALSE(thin.call_iv);

    Chain blank = two_expiries();
    for (double& v : blank.iv) v = NaN;
    const auto no_iv = iv_features(100.0, blank.view());
    EXPECT_FALSE(no_iv.atm_iv);
    EXPECT_EQ(no_iv.skew_raw, 0.0);

    Chain zero = two_expiries();
    for (double& v : zero.iv) v = 0.0;
    EXPECT_FALSE(iv_features(100.0, zero.view()).atm_iv);

    const Chain empty;
    EXPECT_FALSE(iv_features(100.0, empty.view()).atm_iv);
    EXPECT_FALSE(term_features(100.0, empty.view()));

    // Without the kind column the skew fails whole, the term structure does not need it.
    Chain no_kind = two_expiries();
    no_kind.kind.clear();
    const auto nk = iv_features(100.0, no_kind.view());
    EXPECT_FALSE(nk.atm_iv);
    EXPECT_EQ(nk.skew_raw, 0.0);
    EXPECT_TRUE(term_features(100.0, no_kind.view()));

    EXPECT_FALSE(iv_features(NaN, two_expiries().view()).atm_iv);
    // An endless spot is still a number: every row is equally far, so table order decides.
    const auto far = iv_features(std::numeric_limits<double>::infinity(), two_expiries().view());
    ASSERT_TRUE(far.atm_iv);
    EXPECT_NEAR(*far.atm_iv, (6 * 0.30 + 0.36 + 0.27) / 8, 1e-12);
    EXPECT_NEAR(*far.call_iv, 0.30, 1e-15);
    EXPECT_NEAR(*far.put_iv, 0.30, 1e-15);

    // A wing without a volatility gives a NaN skew, not a failure.
    Chain wing = two_expiries();
    wing.iv[3] = NaN;  // front put 95
    const auto w = iv_features(100.0, wing.view());
    EXPECT_TRUE(w.atm_iv);
    EXPECT_TRUE(std::isnan(w.skew_raw));
    EXPECT_TRUE(std::isnan(*w.put_iv));
}

TEST(IvFeatures, ReadsTheGammaEnginesTable) {
    const Chain c = two_expiries();
    gex::OptionChainTable t;
    t.strike = c.strike;
    t.kind = c.kind;
    t.iv = c.iv;
    t.T = c.T;
    t.oi.assign(c.strike.size(), 100.0);
    t.cgamma.assign(c.strike.size(), 0.0);
    t.vol.assign(c.strike.size(), 0.0);
    EXPECT_EQ(*iv_features(100.0, t).atm_iv, *iv_features(100.0, c.view()).atm_iv);
    EXPECT_EQ(term_features(100.0, t)->term_slope, term_features(100.0, c.view())->term_slope);
}

TEST(TermFeatures, FrontAndBackOfTheSixNearestRows) {
    const auto t = term_features(100.0, two_expiries().view());
    ASSERT_TRUE(t);
    const double front = (0.30 + 0.30 + 0.30 + 0.36 + 0.27 + 0.30) / 6;
    EXPECT_NEAR(t->front_iv, front, 1e-15);
    EXPECT_NEAR(t->back_iv, 0.20, 1e-15);
    EXPECT_NEAR(t->term_slope, front - 0.20, 1e-15);

    // A middle expiry is not used.
    Chain three = two_expiries();
    for (double k : {95.0, 100.0, 105.0}) three.add(k, "call", 0.9, 0.1);
    const auto t3 = term_features(100.0, three.view());
    ASSERT_TRUE(t3);
    EXPECT_NEAR(t3->front_iv, front, 1e-15);
    EXPECT_NEAR(t3->back_iv, 0.20, 1e-15);

    Chain one;
    for (double k : {95.0, 100.0}) one.add(k, "put", 0.2, 0.1);
    EXPECT_FALSE(term_features(100.0, one.view()));
    EXPECT_TRUE(iv_features(100.0, one.view()).atm_iv);

    Chain dead_front = two_expiries();
    for (std::size_t i = 0; i < 10; ++i) dead_front.iv[i] = NaN;
    EXPECT_FALSE(term_features(100.0, dead_front.view()));
}

}  // namespace

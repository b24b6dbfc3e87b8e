#pragma once
// Branch-free exp and normal distribution function for the engine's element-wise loops.
// The library versions are opaque calls that keep the compiler from vectorising a loop, and a
// chain solve evaluates the distribution function about a million times; these inline forms are
// plain arithmetic and selects, so the loops that use them vectorise.
#include <bit>
#include <cmath>
#include <cstdint>

namespace gex::detail {

// exp(x), within about 1 ulp for -708 <= x <= 709. Below -708 the result is 0.0 (the true value
// is under 3e-308); above 709 it saturates. NaN stays NaN.
inline double exp_fast(double x) {
    constexpr double kLog2e = 1.4426950408889634;
    constexpr double kLn2Hi = 6.93147180369123816490e-01;  // few mantissa bits: n * hi is exact
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
    const double xc = x < -708.0 ? -708.0 : (x > 709.0 ? 709.0 : x);
    const double t = xc * kLog2e + kShift;
    const double n = t - kShift;
    const double r = (xc - n * kLn2Hi) - n * kLn2Lo;  // |r| <= ln2 / 2
    // Taylor series to r^13: the first omitted term is below 4e-18 relative.
    double p = 1.0 / 6227020800.0;
    p = p * r + 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    // 2^n from the integer sitting in the low mantissa bits of t.
    const std::int64_t ni = std::bit_cast<std::int64_t>(t) - std::bit_cast<std::int64_t>(kShift);
    const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(ni + 1023) << 52);
    const double y = p * scale;
    return x < -708.0 ? 0.0 : y;
}

// 2^y, within about 1 ulp for -1022 <= y <= 1023 (0.0 below, saturating above; NaN stays NaN).
// The polynomial for 2^f on [-0.5, 0.5] is a degree-11 Chebyshev fit (relative error 5e-18).
inline double exp2_fast(double y) {
    constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
    const double yc = y < -1022.0 ? -1022.0 : (y > 1023.0 ? 1023.0 : y);
    const double t = yc + kShift;
    const double n = t - kShift;
    const double f = yc - n;  // exact, |f| <= 0.5
    double p = 4.4558179083360645e-10;
    p = p * f + 7.074194297288521e-09;
    p = p * f + 1.0178057087733941e-07;
    p = p * f + 1.3215432535912375e-06;
    p = p * f + 1.5252733841556773e-05;
    p = p * f + 0.00015403530463724353;
    p = p * f + 0.001333355814640647;
    p = p * f + 0.009618129107587256;
    p = p * f + 0.055504108664821625;
    p = p * f + 0.24022650695910158;
    p = p * f + 0.6931471805599453;
    p = p * f + 1.0;
    const std::int64_t ni = std::bit_cast<std::int64_t>(t) - std::bit_cast<std::int64_t>(kShift);
    const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(ni + 1023) << 52);
    const double v = p * scale;
    return y < -1022.0 ? 0.0 : v;
}

// Standard normal density.
inline double norm_pdf_fast(double x) {
    constexpr double kInvSqrt2Pi = 0.3989422804014327;
    return kInvSqrt2Pi * exp_fast(-0.5 * x * x);
}

// Standard normal distribution function: Hart's rational approximation (as published by
// G. West, "Better approximations to cumulative normal functions") below |x| = 7.07 and its
// continued fraction above, folded into one division. Absolute error below 3e-16 everywhere;
// relative error in the lower tail below 3e-14 down to x = -3 and below 3e-9 at x = -7, where
// the value is under 1.3e-12. Exactly 0 below -37 and 1 above 37.
inline double norm_cdf_from_exp(double x, double e);

inline double norm_cdf_fast(double x) {
    constexpr double kHalfLog2e = 0.7213475204444817;  // log2(e) / 2
    return norm_cdf_from_exp(x, exp2_fast(x * x * -kHalfLog2e));
}

// The same, given e = exp(-x^2 / 2) (callers that know it from another term save the exp).
inline double norm_cdf_from_exp(double x, double e) {
    const double z = std::fabs(x);
    double num = 3.52624965998911e-02;
    num = num * z + 0.700383064443688;
    num = num * z + 6.37396220353165;
    num = num * z + 33.912866078383;
    num = num * z + 112.079291497871;
    num = num * z + 221.213596169931;
    num = num * z + 220.206867912376;
    double den = 8.83883476483184e-02;
    den = den * z + 1.75566716318264;
    den = den * z + 16.064177579207;
    den = den * z + 86.7807322029461;
    den = den * z + 296.564248779674;
    den = den * z + 637.333633378831;
    den = den * z + 793.826512519948;
    den = den * z + 440.413735824752;
    // Continued fraction z + 1/(z + 2/(z + 3/(z + 4/(z + 0.65)))) as the ratio p / q.
    double p = z + 0.65;
    double q = 1.0;
    double np = z * p + 4.0 * q; q = p; p = np;
    np = z * p + 3.0 * q; q = p; p = np;
    np = z * p + 2.0 * q; q = p; p = np;
    np = z * p + 1.0 * q; q = p; p = np;
    const bool body = z < 7.07106781186547;
    const double top = body ? num : q * 0.3989422804014327;
    const double bottom = body ? den : p;
    double c = e * top / bottom;
    c = z > 37.0 ? 0.0 : c;
    return x > 0.0 ? 1.0 - c : c;
}

}  // namespace gex::detail

/*
 * Computes percentiles, mean and deviation, Gaussian smoothing, linear interpolation and normal
 * and beta distribution values over plain doubles. Input spans are only read: the functions that
 * need an order sort a copy. Where a result is undefined, as for empty data or a probability
 * outside 0 to 1, the answer is NaN and not an exception. Smoothing has two stages, weights first
 * and then their application, so a caller can compute the weights once and reuse them with its own
 * output buffer.
 */
#include "common/numeric.h"

#include <boost/math/distributions/beta.hpp>
#include <boost/math/distributions/normal.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

namespace common {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaN breaks the ordering that std::sort and std::nth_element require, so it must be ruled out
// before either runs.
bool has_nan(std::span<const double> v) {
    return std::any_of(v.begin(), v.end(), [](double x) { return std::isnan(x); });
}

// Needs s sorted and not empty (size() - 1 would wrap) and q within 0 to 100. For {10, 20, 30, 40}
// and q = 50, pos is 1.5, so the result lies halfway between 20 and 30: 25.
double sorted_percentile(const std::vector<double>& s, double q) {
    const double pos = (q / 100.0) * static_cast<double>(s.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(pos));
    const std::size_t hi = std::min(lo + 1, s.size() - 1);
    const double frac = pos - static_cast<double>(lo);
    // An exact hit skips the interpolation, where an infinite neighbour times 0 would turn the
    // result into NaN.
    if (frac == 0.0) return s[lo];
    return s[lo] + (s[hi] - s[lo]) * frac;
}

}  // namespace

// One NaN in the data makes the result NaN, whereas nan_percentile drops such entries first. A q
// outside 0 to 100 is clamped to the nearer end.
double percentile(std::span<const double> v, double q) {
    if (v.empty() || has_nan(v) || std::isnan(q)) return kNaN;
    std::vector<double> s(v.begin(), v.end());
    std::sort(s.begin(), s.end());
    return sorted_percentile(s, std::clamp(q, 0.0, 100.0));
}

double nan_percentile(std::span<const double> v, double q) {
    std::vector<double> s;
    s.reserve(v.size());
    for (double x : v)
        if (!std::isnan(x)) s.push_back(x);
    if (s.empty() || std::isnan(q)) return kNaN;
    std::sort(s.begin(), s.end());
    return sorted_percentile(s, std::clamp(q, 0.0, 100.0));
}

double median(std::span<const double> v) { return percentile(v, 50.0); }

// Gives an element of v, never an average: {1, 2, 3, 4} has k = 2 and yields 3, where median
// yields 2.5. nth_element places just that one element, which is cheaper than a full sort.
double median_high(std::span<const double> v) {
    if (v.empty() || has_nan(v)) return kNaN;
    std::vector<double> s(v.begin(), v.end());
    const std::size_t k = s.size() / 2;
    std::nth_element(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(k), s.end());
    return s[k];
}

double mean(std::span<const double> v) {
    if (v.empty()) return kNaN;
    return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// The divisor is the count less ddof: {1, 3} has squared deviations adding to 2, so ddof 0 gives 1
// and ddof 1 gives the square root of 2. The guard keeps that divisor above zero.
double stdev(std::span<const double> v, int ddof) {
    if (static_cast<long>(v.size()) <= ddof) return kNaN;
    const double m = mean(v);
    double ss = 0.0;
    for (double x : v) ss += (x - m) * (x - m);
    return std::sqrt(ss / static_cast<double>(static_cast<long>(v.size()) - ddof));
}

// A NaN x passes through, and hi wins if the bounds are crossed, a case std::clamp leaves
// undefined.
double clip(double x, double lo, double hi) { return std::min(std::max(x, lo), hi); }

std::vector<double> gaussian_filter1d(std::span<const double> v, double sigma, double truncate) {
    std::vector<double> out(v.begin(), v.end());
    // Written as a negated test so that a NaN sigma also returns the data unsmoothed.
    if (v.empty() || !(sigma > 0.0)) return out;
    const std::vector<double> w = gaussian_weights(sigma, truncate);
    gaussian_filter1d(v, w, out);
    return out;
}

std::vector<double> gaussian_weights(double sigma, double truncate) {
    // Adding 0.5 rounds to the nearest whole radius: sigma 2 and truncate 4 give 8, hence 17
    // weights centred on index 8.
    const int radius = static_cast<int>(truncate * sigma + 0.5);
    std::vector<double> w(static_cast<std::size_t>(2 * radius + 1));
    double sum = 0.0;
    for (int i = -radius; i <= radius; ++i) {
        const double x = static_cast<double>(i);
        w[static_cast<std::size_t>(i + radius)] = std::exp(-0.5 * x * x / (sigma * sigma));
        sum += w[static_cast<std::size_t>(i + radius)];
    }
    // Scaling the weights to a sum of 1 keeps a constant signal at its level.
    for (double& x : w) x /= sum;
    return w;
}

// w must have an odd length, as gaussian_weights makes it, and out must not overlap v, because
// later positions still read earlier inputs.
void gaussian_filter1d(std::span<const double> v, std::span<const double> w, std::span<double> out) {
    const long n = static_cast<long>(std::min(v.size(), out.size()));
    const long radius = static_cast<long>(w.size() / 2);
    // Mirrors an index at the edges with the edge sample repeated: for n = 4, index -1 reads 0, -2
    // reads 1 and 4 reads 3. The modulo also covers a radius larger than the data; % keeps the
    // sign in C++, hence the correction for negative k.
    auto at = [&](long i) {
        const long period = 2 * n;
        long k = i % period;
        if (k < 0) k += period;
        if (k >= n) k = period - 1 - k;
        return v[static_cast<std::size_t>(k)];
    };
    for (long i = 0; i < n; ++i) {
        double acc = 0.0;
        if (i >= radius && i + radius < n) {
            // Away from the edges no reflection is needed; same terms, same order.
            const double* p = v.data() + (i - radius);
            for (std::size_t j = 0; j < w.size(); ++j) acc += w[j] * p[j];
        } else {
            for (long j = -radius; j <= radius; ++j) acc += w[static_cast<std::size_t>(j + radius)] * at(i + j);
        }
        out[static_cast<std::size_t>(i)] = acc;
    }
}

// xp must be ascending for the binary search. Outside its range the end values of fp are held, not
// extrapolated.
double interp(double x, std::span<const double> xp, std::span<const double> fp) {
    const std::size_t n = std::min(xp.size(), fp.size());
    if (n == 0 || std::isnan(x)) return kNaN;
    if (x <= xp[0]) return fp[0];
    if (x >= xp[n - 1]) return fp[n - 1];
    // Finds the first xp above x; the two range checks before it ensure that j has a left
    // neighbour. With xp {0, 10}, fp {0, 100} and x = 2.5, j is 1 and the result 25.
    const auto it = std::upper_bound(xp.begin(), xp.begin() + static_cast<std::ptrdiff_t>(n), x);
    const std::size_t j = static_cast<std::size_t>(it - xp.begin());
    const std::size_t i = j - 1;
    const double dx = xp[j] - xp[i];
    if (dx == 0.0) return fp[j];
    return fp[i] + (fp[j] - fp[i]) * (x - xp[i]) / dx;
}

std::vector<double> interp(std::span<const double> x, std::span<const double> xp, std::span<const double> fp) {
    std::vector<double> out;
    out.reserve(x.size());
    for (double v : x) out.push_back(interp(v, xp, fp));
    return out;
}

double norm_pdf(double x) {
    static const double inv_sqrt_2pi = 1.0 / std::sqrt(2.0 * std::numbers::pi);
    return inv_sqrt_2pi * std::exp(-0.5 * x * x);
}

// erfc keeps precision in the far lower tail, where 1 + erf would cancel to 0.
double norm_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

double norm_ppf(double p) {
    // The ends are answered here because Boost by default raises an error for an infinite
    // quantile. The negated test sends NaN this way too.
    if (!(p > 0.0 && p < 1.0)) {
        if (p == 0.0) return -std::numeric_limits<double>::infinity();
        if (p == 1.0) return std::numeric_limits<double>::infinity();
        return kNaN;
    }
    return boost::math::quantile(boost::math::normal_distribution<double>(), p);
}

double beta_ppf(double p, double a, double b) {
    if (!(a > 0.0) || !(b > 0.0) || !(p >= 0.0 && p <= 1.0)) return kNaN;
    // Boost reports domain and convergence failures by throwing under its default policy; they
    // become NaN like the refused arguments above.
    try {
        return boost::math::quantile(boost::math::beta_distribution<double>(a, b), p);
    } catch (...) {
        return kNaN;
    }
}

}  // namespace common

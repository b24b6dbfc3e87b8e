#pragma once
// Array statistics with the conventions the analytics use. Unless a line says otherwise a NaN
// in the input gives NaN (it is not skipped) and an empty input gives NaN.
#include <span>
#include <vector>

namespace common {

// Percentile q in [0, 100] with linear interpolation between closest ranks.
double percentile(std::span<const double> v, double q);
// The same after dropping NaN values; NaN when nothing is left.
double nan_percentile(std::span<const double> v, double q);
// Arithmetic median (mean of the two middle values for an even count).
double median(std::span<const double> v);
// Upper median: the larger of the two middle values for an even count.
double median_high(std::span<const double> v);
double mean(std::span<const double> v);
// Standard deviation with ddof degrees of freedom removed (0: population, 1: sample);
// NaN when the count is not above ddof.
double stdev(std::span<const double> v, int ddof = 0);
double clip(double x, double lo, double hi);

// 1-D Gaussian filter, "reflect" edges (the edge sample repeats: d c b a | a b c d | d c b a),
// kernel radius floor(truncate * sigma + 0.5). sigma <= 0 returns the input.
std::vector<double> gaussian_filter1d(std::span<const double> v, double sigma, double truncate = 4.0);
// The same filter in two steps, for callers that filter many short runs with one kernel: its
// normalised weights (sigma > 0), then the filter of v with them into out (v.size() values, not
// overlapping v). The values are gaussian_filter1d's to the bit.
std::vector<double> gaussian_weights(double sigma, double truncate = 4.0);
void gaussian_filter1d(std::span<const double> v, std::span<const double> weights, std::span<double> out);

// Piecewise-linear interpolation on increasing xp; outside the range the end values hold.
double interp(double x, std::span<const double> xp, std::span<const double> fp);
std::vector<double> interp(std::span<const double> x, std::span<const double> xp, std::span<const double> fp);

// Standard normal density, distribution function and quantile.
double norm_pdf(double x);
double norm_cdf(double x);
double norm_ppf(double p);
// Quantile of the Beta(a, b) distribution at p; NaN outside its domain.
double beta_ppf(double p, double a, double b);

}  // namespace common

// Spot-vol beta: OLS of ATM iv changes on log returns of spot over the rolling window.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "common/format.h"
#include "engines/surface_watch/surface_watch.h"

namespace surface_watch {

namespace {

constexpr std::size_t SVB_MIN_SAMPLES = 60;
// Counts intervals in which something moved: 60 samples give 59 intervals, so at most 19 of them
// may be flat.
constexpr std::size_t SVB_MIN_INTERVALS = 40;
constexpr double SVB_MIN_GAP_S = 4.5;
constexpr double RESID_VAR_FLOOR = 1e-18;  // an exact fit still gets a finite t
constexpr double FLIP_T = 2.0;

}  // namespace

void SpotVolBeta::update(std::optional<double> spot, std::optional<double> atm_iv, std::optional<double> now) {
    if (!spot || *spot == 0.0 || !atm_iv || *atm_iv == 0.0) return;
    // A logarithm of a negative spot has no value; refuse loudly rather than store NaN.
    if (!(std::isfinite(*spot) && *spot > 0.0))
        throw std::invalid_argument("spot-vol beta: spot must be a positive number, got " + std::to_string(*spot));
    // Both inputs are checked before anything is stored, so a throw leaves the samples as they
    // were.
    if (!(std::isfinite(*atm_iv) && *atm_iv > 0.0))
        throw std::invalid_argument("spot-vol beta: atm_iv must be a positive number, got " + std::to_string(*atm_iv));
    const double t = (now && *now != 0.0) ? *now : clock_->now();
    // Also drops a sample that is older than the newest one.
    if (!samples_.empty() && t - samples_.back().time < SVB_MIN_GAP_S) return;
    // Storing the logarithm lets compute get a log return by plain subtraction.
    samples_.push_back({t, std::log(*spot), *atm_iv});
    // Each call adds at most one sample, so removing one is enough to hold the window at SVB_WIN.
    if (samples_.size() > SVB_WIN) samples_.pop_front();
}

std::optional<SpotVolBetaRead> SpotVolBeta::compute() const {
    if (samples_.size() < SVB_MIN_SAMPLES) return std::nullopt;
    std::vector<double> ds, dv;
    ds.reserve(samples_.size());
    dv.reserve(samples_.size());
    for (std::size_t i = 1; i < samples_.size(); ++i) {
        const double a = samples_[i].log_spot - samples_[i - 1].log_spot;
        const double b = samples_[i].iv - samples_[i - 1].iv;
        // Drops an interval only when neither side moved. Flat spot with iv going from 0.20 to
        // 0.21 stays in as the pair (0, 0.01).
        if (std::fabs(a) > 0.0 || std::fabs(b) > 0.0) {
            ds.push_back(a);
            dv.push_back(b);
        }
    }
    const std::size_t n = ds.size();
    if (n < SVB_MIN_INTERVALS) return std::nullopt;
    const double nn = static_cast<double>(n);
    double mx = 0.0, my = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        mx += ds[i];
        my += dv[i];
    }
    mx /= nn;
    my /= nn;
    double vx = 0.0, cxy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        vx += (ds[i] - mx) * (ds[i] - mx);
        cxy += (ds[i] - mx) * (dv[i] - my);
    }
    vx /= nn;
    cxy /= nn;
    // If spot never moved, or moved by the same amount each time, there is no spread to regress on
    // and the slope would divide by zero.
    if (!(vx > 0.0)) return std::nullopt;
    const double slope = cxy / vx;
    // The mean of dv - slope * ds is the fitted intercept; taking it out below leaves residuals
    // centred on zero.
    double rm = 0.0;
    for (std::size_t i = 0; i < n; ++i) rm += dv[i] - slope * ds[i];
    rm /= nn;
    double rv = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double e = dv[i] - slope * ds[i] - rm;
        rv += e * e;
    }
    rv /= nn;
    // nn * vx is the sum of squared deviations of ds. With n = 100, vx = 1e-6 and rv = 4e-6, se is
    // sqrt(4e-6 / 1e-4) = 0.2, so a slope of 0.5 gives t = 2.5.
    const double se = std::sqrt(std::max(rv, RESID_VAR_FLOOR) / (nn * vx));
    const double t = se > 0.0 ? slope / se : 0.0;
    // The flip test uses the unrounded t: a positive slope with t = 2.04 flips although t is
    // reported as 2.0.
    return SpotVolBetaRead{common::round_to(slope, 3), common::round_to(t, 1), slope > 0.0 && std::fabs(t) > FLIP_T,
                           static_cast<std::int64_t>(n)};
}

}  // namespace surface_watch

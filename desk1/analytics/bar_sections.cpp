// The bar sections: VWAP and recent range; bar volume, trend, swings and bar order flow;
// reversion levels, minutes to the close, expected move and realised volatility.
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "common/numeric.h"
#include "desk1/analytics/analytics.h"
#include "desk1/settings.h"

namespace gex_glowmap {

namespace {

constexpr int H = 2, L = 3, C = 4, V = 5, O = 1;

// Population form: the sum of squares is divided by n, not n - 1. An empty vector would give 0/0,
// so both callers check for a minimum count first.
double pstdev(const std::vector<double>& v) {
    double mean = 0.0;
    for (double x : v) mean += x;
    mean /= static_cast<double>(v.size());
    double ss = 0.0;
    for (double x : v) ss += (x - mean) * (x - mean);
    return std::sqrt(ss / static_cast<double>(v.size()));
}

}  // namespace

// Each bar's typical price is weighted by its volume over at most the last VWAP_BARS rows, the
// newest one included. A table shorter than the window is used whole, and it needs at least one
// row, since num / den has no other guard.
void Analytics::_vwap_range(LiveAnalytics& lv, const BarArray& ohlc) const {
    const std::size_t n = ohlc.rows();
    const std::size_t vb = static_cast<std::size_t>(VWAP_BARS);
    double num = 0.0, den = 0.0;
    for (std::size_t r = n > vb ? n - vb : 0; r < n; ++r) {
        const double tp = (ohlc.at(r, H) + ohlc.at(r, L) + ohlc.at(r, C)) / 3.0;
        const double v = ohlc.at(r, V);
        // A bar without volume still counts with weight 1, which keeps den above zero. Typical
        // prices 100 with volume 0 and 103 with volume 2 give (100 + 206) / 3 = 102.
        const double w = v > 0.0 ? v : 1.0;
        num += tp * w;
        den += w;
    }
    lv.vwap = num / den;

    double hi = -std::numeric_limits<double>::infinity();
    double lo = std::numeric_limits<double>::infinity();
    for (std::size_t r = n > 30 ? n - 30 : 0; r < n; ++r) {
        hi = std::max(hi, ohlc.at(r, H));
        lo = std::min(lo, ohlc.at(r, L));
    }
    lv.rhi = hi;
    lv.rlo = lo;
}

// The newest row, row(1), is left out of the bar measures, and row(2) is the bar being judged.
// Each group has its own row minimum, so a short table fills some keys and leaves the others
// unset.
void Analytics::_bar_volume_trend(LiveAnalytics& lv, const BarArray& ohlc) const {
    const std::size_t n = ohlc.rows();
    // The k-th row from the end: index n - k.
    const auto row = [n](std::size_t k) { return n - k; };

    if (n >= 32) {
        std::vector<double> ref;
        ref.reserve(30);
        // The reference is the 30 bars before the judged one: with n = 100 it is rows 68 to 97
        // against row 98. Including row(2) would let a volume spike dilute its own ratio.
        for (std::size_t k = 32; k >= 3; --k) {
            const double v = ohlc.at(row(k), V);
            if (v > 0.0) ref.push_back(v);
        }
        // Bars without volume were dropped above, so fewer than 10 usable ones leave rvol and
        // rvol_z unset.
        if (ref.size() >= 10) {
            const double m = common::median(ref);
            const double vol = ohlc.at(row(2), V);
            if (m > 0.0) {
                lv.rvol = vol / m;
                // The small term keeps the division finite when all reference volumes are equal.
                lv.rvol_z = (vol - m) / (pstdev(ref) + 1e-09);
            }
        }
    }
    if (n >= 3) lv.bar_up = ohlc.at(row(2), C) >= ohlc.at(row(2), O);
    if (n >= 16) {
        lv.trend = ohlc.at(row(2), C) - ohlc.at(row(16), C);
        if (n >= 62) lv.drift60 = ohlc.at(row(2), C) - ohlc.at(row(62), C);
    }
    const std::size_t span = static_cast<std::size_t>(SWEEP_LOOKBACK + SWEEP_EXCL);
    if (n >= span + 2) {
        double hi = -std::numeric_limits<double>::infinity();
        double lo = std::numeric_limits<double>::infinity();
        // These are SWEEP_LOOKBACK rows ending before the last SWEEP_EXCL + 1, so the newest bars
        // cannot move the swing they are compared with.
        for (std::size_t k = span + 1; k >= static_cast<std::size_t>(SWEEP_EXCL + 2); --k) {
            hi = std::max(hi, ohlc.at(row(k), H));
            lo = std::min(lo, ohlc.at(row(k), L));
        }
        lv.swing_hi = hi;
        lv.swing_lo = lo;
    }

    if (cfg_.source == "quantower") {
        try {
            if (!cfg_.bridge.flow) throw std::runtime_error("no bridge client");
            // The keys are written only once the read has returned, so a failed read leaves them
            // unset. The book block takes of_buyfrac and of_vol from lv for its absorption test,
            // so they must be set before it runs.
            if (const auto f = cfg_.bridge.flow()) {
                lv.cvd = f->cvd;
                lv.of_delta = f->delta;
                lv.of_buyfrac = f->buyfrac;
                lv.of_vol = f->vol;
                lv.of_absorb = f->absorb;
            }
        } catch (...) {
        }
    }
}

// 15:30 gives (57600 - 55800) / 60 = 30, and 17:00 gives -60: the result goes negative after the
// close instead of becoming empty.
std::optional<double> mins_to_close(double epoch, const common::TimeZone& et) {
    const common::WallTime w = et.wall(epoch);
    if (w.weekday >= 5) return std::nullopt;
    return (16.0 * 3600.0 - w.seconds_of_day()) / 60.0;
}

void Analytics::_rev_clock_em(LiveAnalytics& lv, double px, double epoch, const AnalyticsInputs& in) const {
    if (in.rev_zones) {
        if (const auto& up = in.rev_zones->up) {
            lv.rev_floor = up->center;
            lv.rev_floor_w = up->w;
        }
        if (const auto& down = in.rev_zones->down) {
            lv.rev_ceil = down->center;
            lv.rev_ceil_w = down->w;
        }
    }

    if (cfg_.et) {
        try {
            lv.mins_to_close.set_opt(mins_to_close(epoch, *cfg_.et));
        } catch (...) {
        }
    }

    const std::optional<double> iv = lv.levels ? lv.levels->atm_iv : std::nullopt;
    // Without a positive at-the-money volatility or a price, both em_scalp and rv stay unset.
    if (!iv || !(*iv > 0.0) || px == 0.0) return;
    lv.em_scalp = (px * *iv) * std::sqrt(IV_HORIZON_MIN / MINS_PER_YEAR);

    const BarArray& ohlc = *in.ohlc;
    const std::size_t n = ohlc.rows();
    const std::size_t back = static_cast<std::size_t>(IV_RV_BARS + 2);
    std::vector<double> closes;
    // Stopping at r + 1 < n skips the newest row, which leaves at most IV_RV_BARS + 1 closes and
    // so IV_RV_BARS returns.
    for (std::size_t r = n > back ? n - back : 0; r + 1 < n; ++r) closes.push_back(ohlc.at(r, C));
    // At least seven closes are needed, and a zero or negative one would break the logarithms
    // below.
    if (closes.size() <= 6 || *std::min_element(closes.begin(), closes.end()) <= 0.0) return;
    std::vector<double> rets;
    rets.reserve(closes.size() - 1);
    for (std::size_t i = 1; i < closes.size(); ++i) rets.push_back(std::log(closes[i]) - std::log(closes[i - 1]));
    // Scaling by the square root of the minutes in a year annualises the figure on the basis of
    // one-minute bars.
    lv.rv = pstdev(rets) * std::sqrt(MINS_PER_YEAR);
}

}  // namespace gex_glowmap

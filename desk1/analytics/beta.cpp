// The index beta: the desk's last 30 one-minute log returns on ES's over the same minutes,
// recomputed at most once a minute of tick time and copied into every record.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "desk1/analytics/analytics.h"

namespace gex_glowmap {

std::optional<double> index_beta(const BarArray& ohlc, const std::vector<double>& real_ts,
                                 const std::vector<bridge_feed::CrossSample>& es) {
    constexpr std::size_t n = BETA_BARS;
    if (es.empty() || ohlc.rows() < n || real_ts.size() < n) throw std::invalid_argument("too few bars");
    // Both arrays are aligned from their ends, so they may differ in length as long as their last
    // rows describe the same bar.
    const std::size_t row0 = ohlc.rows() - n;
    const std::size_t ts0 = real_ts.size() - n;
    std::array<double, BETA_BARS> c{};
    std::array<double, BETA_BARS> e{};
    // Without this check several early closes would all map to the first ES sample and give false
    // zero returns.
    if (es.front().t > real_ts[ts0] + 60.0) throw std::runtime_error("es history too short");
    for (std::size_t i = 0; i < n; ++i) {
        // real_ts holds open times, so 60 s later is the bar's close.
        const double nt = real_ts[ts0 + i] + 60.0;
        c[i] = ohlc.at(row0 + i, 4);
        // Takes the first sample at or after the close, which needs es sorted by time. For a close
        // at 600 and samples at 598 and 603 it picks 603.
        const auto it = std::lower_bound(es.begin(), es.end(), nt,
                                         [](const bridge_feed::CrossSample& s, double t) { return s.t < t; });
        // A close later than the whole history uses the newest sample.
        const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(it - es.begin()), es.size() - 1);
        e[i] = es[k].px;
    }
    constexpr std::size_t m = n - 1;
    std::array<double, m> rn{};
    std::array<double, m> re{};
    double mn = 0.0;
    double me = 0.0;
    for (std::size_t j = 0; j < m; ++j) {
        rn[j] = std::log(c[j + 1]) - std::log(c[j]);
        re[j] = std::log(e[j + 1]) - std::log(e[j]);
        mn += rn[j];
        me += re[j];
    }
    mn /= static_cast<double>(m);
    me /= static_cast<double>(m);
    double cov = 0.0;
    double var = 0.0;
    for (std::size_t j = 0; j < m; ++j) {
        cov += (rn[j] - mn) * (re[j] - me);
        var += (re[j] - me) * (re[j] - me);
    }
    var /= static_cast<double>(m);
    // A nearly flat ES gives no usable slope; the negated test also catches NaN.
    if (!(std::sqrt(var) > 1e-07)) return std::nullopt;
    // The covariance is the sample one and the variance the population one, as the desk reads it.
    cov /= static_cast<double>(m - 1);
    const double b = cov / (var + 1e-12);
    // A raw slope of 2.6 is stored as 2.0, and one of 0.1 as 0.5.
    return std::max(BETA_LO, std::min(BETA_HI, b));
}

void Analytics::_index_beta(LiveAnalytics& lv, double epoch, const AnalyticsInputs& in) {
    try {
        if (in.ohlc && epoch - _beta_t.value_or(0.0) > BETA_PERIOD_S) {
            // Stamped before the read, so a failed attempt also waits out the period.
            _beta_t = epoch;
            if (!cfg_.bridge.cross_history) throw std::runtime_error("no bridge client");
            const auto es = cfg_.bridge.cross_history("ES");
            if (es.size() >= BETA_MIN_SAMPLES && in.ohlc->rows() >= BETA_MIN_ROWS && in.real_ts &&
                in.real_ts->size() >= BETA_BARS) {
                // An empty result keeps the earlier beta, which goes on being copied into the
                // records. A throw skips the copy for that one record.
                if (const auto b = index_beta(*in.ohlc, *in.real_ts, es)) _beta = *b;
            }
        }
        if (_beta) lv.nq_beta = *_beta;
    } catch (...) {
    }
}

}  // namespace gex_glowmap

// The per-strike ladder of the latest gamma frame and the chart's current price.
#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <stdexcept>

#include "desk1/chart/ladder.h"

namespace gex_glowmap::chart {

Binned _bin(const std::vector<std::pair<double, double>>& pairs, double binsz) {
    // The ordered map gives the ascending, distinct bins that LadderGex promises. At a bin size of
    // 10, strike 5014 goes to 5010, while 5015 and 5025 both go to 5020, because 501.5 and 502.5
    // each round to the even 502.
    std::map<double, double> sums;
    for (const auto& [k, v] : pairs) {
        if (!std::isfinite(k)) throw std::invalid_argument("strike is not a finite number");
        // nearbyint follows the default rounding mode: an exact half goes to the even integer.
        sums[std::nearbyint(k / binsz) * binsz] += v;
    }
    Binned out;
    out.bins.reserve(sums.size());
    out.sums.reserve(sums.size());
    for (const auto& [b, s] : sums) {
        out.bins.push_back(b);
        out.sums.push_back(s);
    }
    return out;
}

void build_ladder(LadderData& data, const GammaLevels& L, double px) {
    std::vector<std::pair<double, double>> net, zero_day;
    net.reserve(L.strikes.size());
    zero_day.reserve(L.strikes.size());
    for (const auto& r : L.strikes) {
        net.emplace_back(r[0], r[1]);
        zero_day.emplace_back(r[0], r[2]);
    }
    Binned g = _bin(net);
    Binned z = _bin(zero_day);
    // Both binnings read the same strikes in the same order, so g.bins equals z.bins and one copy
    // serves both sums. Binning them separately also means a bad strike throws before GEX is
    // touched.
    data.GEX = gex_glowmap::LadderGex{std::move(g.bins), std::move(g.sums), std::move(z.sums)};

    // A missing or empty list leaves the earlier VANNA in place; the smile below follows the same
    // rule.
    if (L.vanna_strikes && !L.vanna_strikes->empty()) {
        std::vector<std::pair<double, double>> rows;
        rows.reserve(L.vanna_strikes->size());
        for (const auto& r : *L.vanna_strikes) rows.emplace_back(r[0], r[1]);
        Binned v = _bin(rows);
        data.VANNA = gex_glowmap::LadderVanna{std::move(v.bins), std::move(v.sums)};
    }

    if (L.smile && !L.smile->empty()) {
        const auto& rows = *L.smile;
        // A NaN strike has no place in the order (and would break the sort).
        for (const auto& r : rows)
            if (!std::isfinite(r[0])) throw std::invalid_argument("smile strike is not a finite number");
        // Sorting indices instead of rows leaves the levels record unchanged and keeps each
        // volatility with its strike. The stable sort leaves equal strikes in their input order.
        std::vector<std::size_t> order(rows.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rows[a][0] < rows[b][0]; });
        gex_glowmap::LadderSmile s;
        s.strikes.reserve(rows.size());
        s.iv.reserve(rows.size());
        for (std::size_t i : order) {
            s.strikes.push_back(rows[i][0]);
            s.iv.push_back(rows[i][1]);
        }
        data.SMILE = std::move(s);
    }

    // Written last, so a throw above leaves the earlier price standing.
    data.px = px;
}

std::optional<double> _px_of(const BarArray* bars) {
    if (!bars || bars->cols < 5 || bars->rows() == 0) return std::nullopt;
    // Column 4 is the close, which is why fewer than five columns are turned away above.
    const double c = bars->at(bars->rows() - 1, 4);
    if (!std::isfinite(c)) return std::nullopt;
    return c;
}

}  // namespace gex_glowmap::chart

/*
 * Cuts and copies row-major bar rows: tail returns a view into the same storage, which must
 * outlive it, while column and tf_agg return values of their own.
 */
#include "desk1/chart/bars.h"

#include <algorithm>

namespace gex_glowmap {

BarsView BarsView::tail(std::size_t n) const {
    const std::size_t r = rows();
    const std::size_t take = std::min(n, r);
    const auto c = static_cast<std::size_t>(cols);
    return {data.subspan((r - take) * c, take * c), cols};
}

std::vector<double> BarsView::column(int col) const {
    std::vector<double> out(rows());
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = at(i, col);
    return out;
}

BarTable tf_agg(BarsView tail, std::size_t s0, int k) {
    const std::size_t n = tail.rows();
    if (k <= 1 || n < 2) return {tail.cols, std::vector<double>(tail.data.begin(), tail.data.end())};
    const bool vol = tail.cols > 5;
    BarTable out{vol ? 6 : 5, {}};
    const auto kk = static_cast<std::size_t>(k);
    out.data.reserve((n / kk + 2) * static_cast<std::size_t>(out.cols));
    std::size_t i = 0;
    while (i < n) {
        // With s0 = 7, kk = 5 and nine rows the group numbers run 1, 1, 1, 2, 2, 2, 2, 2, 3,
        // giving candles of three, five and one rows. Dividing the absolute index keeps candle
        // borders in place as the tail's start moves.
        const std::size_t group = (s0 + i) / kk;
        std::size_t j = i;
        double hi = tail.at(i, 2), lo = tail.at(i, 3), v = 0.0;
        while (j < n && (s0 + j) / kk == group) {
            hi = std::max(hi, tail.at(j, 2));
            lo = std::min(lo, tail.at(j, 3));
            if (vol) v += tail.at(j, 5);
            ++j;
        }
        out.data.insert(out.data.end(), {tail.at(j - 1, 0), tail.at(i, 1), hi, lo, tail.at(j - 1, 4)});
        if (vol) out.data.push_back(v);
        i = j;
    }
    return out;
}

}  // namespace gex_glowmap

#pragma once
// A read-only view of desk 1's one-minute bar rows and their aggregation into display candles.
#include <cstddef>
#include <span>
#include <vector>

namespace gex_glowmap {

// Row-major rows [x, o, h, l, c, v, ...], oldest first; x is the gap-free grid position (or the
// bar-open epoch with sources other than the bridge). At least five columns.
struct BarsView {
    std::span<const double> data;
    int cols = 6;

    std::size_t rows() const { return cols > 0 ? data.size() / static_cast<std::size_t>(cols) : 0; }
    bool empty() const { return rows() == 0; }
    double at(std::size_t row, int col) const {
        return data[row * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col)];
    }
    // The newest n rows (all of them when there are fewer).
    BarsView tail(std::size_t n) const;
    std::vector<double> column(int col) const;
};

// Owned rows of the same layout.
struct BarTable {
    int cols = 6;
    std::vector<double> data;

    BarsView view() const { return {data, cols}; }
    std::size_t rows() const { return view().rows(); }
    double at(std::size_t row, int col) const { return view().at(row, col); }
};

// Display candles of timeframe k from a tail of the bars whose first row has s0 rows of the whole
// history before it: groups of k rows aligned on the whole history's row index (the oldest group
// may be short), each [x of its last row, first open, highest high, lowest low, last close] and,
// when the tail has volumes, their sum. k <= 1 or fewer than two rows: the tail as it is.
BarTable tf_agg(BarsView tail, std::size_t s0, int k);

}  // namespace gex_glowmap

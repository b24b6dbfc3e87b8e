/*
 * Builds and queries a table of one size per price bin, kept as two arrays that share an index, so
 * bins must stay sorted for the binary searches and both arrays must change together.
 */
#include "desk1/book/profile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "desk1/book/price_bin.h"

namespace gex_glowmap::book {

LiqProfile LiqProfile::from_levels(std::span<const double> prices, std::span<const double> sizes) {
    const std::size_t n = std::min(prices.size(), sizes.size());
    std::vector<std::pair<double, std::uint32_t>> keyed;
    keyed.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        if (std::isfinite(prices[i])) keyed.emplace_back(price_bin(prices[i]), static_cast<std::uint32_t>(i));
    // By bin, then by position, so the last level of a bin ends its run.
    std::sort(keyed.begin(), keyed.end());
    LiqProfile p;
    p.bins_.reserve(keyed.size());
    p.sizes_.reserve(keyed.size());
    for (std::size_t k = 0; k < keyed.size(); ++k) {
        // Prices 100.1 at position 0 and 100.0 at position 1 share bin 100.0, so the first is
        // skipped and position 1 gives the size.
        if (k + 1 < keyed.size() && keyed[k + 1].first == keyed[k].first) continue;
        p.bins_.push_back(keyed[k].first);
        p.sizes_.push_back(sizes[keyed[k].second]);
    }
    return p;
}

std::optional<double> LiqProfile::at(double bin) const {
    const auto it = std::lower_bound(bins_.begin(), bins_.end(), bin);
    // The match is exact: an unrounded 100.1 finds nothing even when bin 100.0 exists.
    if (it == bins_.end() || *it != bin) return std::nullopt;
    return sizes_[static_cast<std::size_t>(it - bins_.begin())];
}

std::size_t LiqProfile::erase_between(double lo, double hi) {
    // Written negated so that a NaN bound also removes nothing.
    if (!(lo <= hi)) return 0;
    const auto first = std::lower_bound(bins_.begin(), bins_.end(), lo);
    const auto last = std::upper_bound(first, bins_.end(), hi);
    // Offsets are taken before the erase, which invalidates both iterators.
    const auto a = first - bins_.begin(), b = last - bins_.begin();
    bins_.erase(first, last);
    sizes_.erase(sizes_.begin() + a, sizes_.begin() + b);
    return static_cast<std::size_t>(b - a);
}

void LiqProfile::clear() {
    bins_.clear();
    sizes_.clear();
}

}  // namespace gex_glowmap::book

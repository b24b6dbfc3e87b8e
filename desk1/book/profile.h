#pragma once
// The current resting size per quarter-point bin near the mid (liq_profile): rebuilt whole by every
// book intake, trimmed by the traded-through check in between, read by the heat pass.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace gex_glowmap::book {

// Bins ascending, each once; a flat pair of arrays, so a 3,000-level rebuild is one sort.
class LiqProfile {
public:
    // From levels in bids-then-asks order, each side from the inside out: a bin holds the size of
    // the last of its levels in that order (sizes are not summed). Levels without a finite price
    // are left out.
    static LiqProfile from_levels(std::span<const double> prices, std::span<const double> sizes);

    std::size_t size() const { return bins_.size(); }
    bool empty() const { return bins_.empty(); }
    std::span<const double> bins() const { return bins_; }
    std::span<const double> sizes() const { return sizes_; }
    std::optional<double> at(double bin) const;

    // Removes the bins lo <= bin <= hi; the number removed.
    std::size_t erase_between(double lo, double hi);
    void clear();

private:
    std::vector<double> bins_;
    std::vector<double> sizes_;
};

}  // namespace gex_glowmap::book

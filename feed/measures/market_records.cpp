/*
 * Ordering and hashing for option keys, both built from the same three fields that equality
 * compares.
 */
#include "feed/measures/market_records.h"

#include <bit>
#include <cstdint>
#include <functional>

namespace bridge_feed {

bool OptionKey::operator<(const OptionKey& o) const {
    if (exp != o.exp) return exp < o.exp;
    if (strike != o.strike) return strike < o.strike;
    return cp < o.cp;
}

std::size_t OptionKeyHash::operator()(const OptionKey& k) const {
    // 0.0 and -0.0 compare equal but differ in their bits, so both hash as 0.0; equal keys must
    // hash alike.
    const double strike = k.strike == 0.0 ? 0.0 : k.strike;
    std::size_t h = std::hash<std::string>{}(k.exp);
    h ^= std::bit_cast<std::uint64_t>(strike) * 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= std::hash<std::string>{}(k.cp) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

}  // namespace bridge_feed

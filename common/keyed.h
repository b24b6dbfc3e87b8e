#pragma once
// An ordered key-to-value list: entries keep their build order (rows, mode buttons).
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace common {

template <class V>
using Keyed = std::vector<std::pair<std::string, V>>;

// The value under key; throws std::out_of_range naming a missing key.
template <class V>
V keyed_at(const Keyed<V>& list, const std::string& key) {
    for (const auto& [k, v] : list)
        if (k == key) return v;
    throw std::out_of_range("no entry " + key);
}

}  // namespace common

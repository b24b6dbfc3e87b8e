#pragma once
// Internal: helpers shared by the engine's sources.
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "gamma/gex.h"

// The hot loops are built twice, for the baseline and for AVX2 machines, and picked at load.
// Not under ThreadSanitizer: the load-time resolvers run before it is set up and crash.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__)
#define GEX_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define GEX_VECTOR_CLONES
#endif

namespace gex::detail {

// The common length of element-wise arguments: the length of the arrays among them (all
// equal), or 1 when every one is a single value.
template <typename... A>
std::size_t combined_size(const A&... a) {
    std::size_t n = 0;
    bool any = false;
    auto one = [&](const Elems& e) {
        if (!e.is_array()) return;
        if (any && e.size() != n)
            throw std::invalid_argument("element-wise arguments differ in length: " +
                                        std::to_string(n) + " and " + std::to_string(e.size()));
        n = e.size();
        any = true;
    };
    (one(a), ...);
    return any ? n : 1;
}

inline bool is_call_kind(const std::string& kind) { return kind == "call"; }

// Row usable for exposure: strike, T and iv above 0 and all of strike, T, iv and oi finite.
inline bool exposure_row_ok(double K, double T, double iv, double oi) {
    return K > 0.0 && T > 0.0 && iv > 0.0 && std::isfinite(K) && std::isfinite(T) &&
           std::isfinite(iv) && std::isfinite(oi);
}

}  // namespace gex::detail

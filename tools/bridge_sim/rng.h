#pragma once
// A small, portable random source (xoshiro256** seeded through splitmix64), so a seed gives
// the same market on every compiler: the standard distributions differ between libraries.
#include <cmath>
#include <cstdint>

namespace bridge_sim {

class Rng {
public:
    explicit Rng(std::uint64_t seed) {
        std::uint64_t x = seed;
        for (auto& s : s_) s = splitmix(x);
    }

    std::uint64_t next() {
        const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
        const std::uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Uniform integer in [0, n); n > 0.
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    bool chance(double p) { return uniform() < p; }

    // Standard normal (Box-Muller, one value per call).
    double normal() {
        double u1 = uniform();
        while (u1 <= 0.0) u1 = uniform();
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }

    // Poisson count with mean lambda (normal approximation above 30).
    int poisson(double lambda) {
        if (lambda <= 0.0) return 0;
        if (lambda > 30.0) {
            const double v = std::round(lambda + std::sqrt(lambda) * normal());
            return v < 0.0 ? 0 : static_cast<int>(v);
        }
        const double limit = std::exp(-lambda);
        int k = 0;
        double p = uniform();
        while (p > limit) {
            ++k;
            p *= uniform();
        }
        return k;
    }

    // 1 + a geometric count: mostly small, now and then large (trade and print sizes).
    int size(double mean) {
        if (mean <= 1.0) return 1;
        const double q = 1.0 - 1.0 / mean;
        double u = uniform();
        while (u <= 0.0) u = uniform();
        return 1 + static_cast<int>(std::floor(std::log(u) / std::log(q)));
    }

private:
    static std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    static std::uint64_t splitmix(std::uint64_t& x) {
        std::uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    std::uint64_t s_[4];
};

// A stable 64-bit mix of a seed and a label, to give each part of the market its own stream.
inline std::uint64_t mix_seed(std::uint64_t seed, const char* label) {
    std::uint64_t h = 1469598103934665603ULL ^ seed;
    for (const char* p = label; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ULL;
    return h;
}

}  // namespace bridge_sim

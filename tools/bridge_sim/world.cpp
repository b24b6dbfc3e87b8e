/*
 * Simulates correlated prices as log returns: step() moves one shared factor and a noise term per
 * root, price() turns them into a level on demand, and quoted() rounds that to the tick. Noise
 * terms are matched to the roots() table by index alone, so both must keep the same order and
 * length.
 */
#include "tools/bridge_sim/world.h"

#include <cmath>

namespace bridge_sim {

namespace {
constexpr double FACTOR_VOL = 0.14;  // the equity factor's own annualised volatility
constexpr double SECONDS_PER_YEAR = 252.0 * 23.0 * 3600.0;
}  // namespace

const std::vector<RootSpec>& roots() {
    static const std::vector<RootSpec> r = {
        {"NQ", 30550.0, 0.25, 2, 1.30, 0.08},   {"ES", 6900.0, 0.25, 2, 1.00, 0.03},
        {"YM", 47000.0, 1.0, 0, 0.90, 0.04},    {"RTY", 2450.0, 0.1, 1, 1.20, 0.10},
        {"ZN", 112.5, 0.015625, 6, -0.25, 0.04}, {"6E", 1.165, 0.00005, 5, 0.10, 0.06},
        {"GC", 2350.0, 0.1, 1, -0.05, 0.15},    {"CL", 72.5, 0.01, 2, 0.30, 0.30},
    };
    return r;
}

const RootSpec* find_root(const std::string& code) {
    for (const auto& r : roots())
        if (r.code == code) return &r;
    return nullptr;
}

const std::vector<std::string>& basket_roots() {
    static const std::vector<std::string> b = {"ES", "YM", "RTY", "ZN", "6E", "GC", "CL"};
    return b;
}

// Variance grows linearly with time, hence the square root: 0.14 a year is about 0.00003 over one
// second.
double step_sigma(double annual_vol, double dt) {
    return annual_vol * std::sqrt(dt / SECONDS_PER_YEAR);
}

World::World(std::uint64_t seed, double vol_scale)
    : rng_(mix_seed(seed, "world")), vol_scale_(vol_scale), own_(roots().size(), 0.0) {}

// Draws come in a fixed order, the factor first, then the roots in table order; changing either
// order changes the path a seed gives.
void World::step(double dt) {
    factor_ += step_sigma(FACTOR_VOL * vol_scale_, dt) * rng_.normal();
    // A weak pull back to the start keeps a long run near realistic levels.
    factor_ *= 1.0 - dt / 864000.0;
    for (std::size_t i = 0; i < own_.size(); ++i) {
        own_[i] += step_sigma(roots()[i].own_vol * vol_scale_, dt) * rng_.normal();
        own_[i] *= 1.0 - dt / 864000.0;
    }
}

double World::price(const std::string& code) const {
    const auto& r = roots();
    for (std::size_t i = 0; i < r.size(); ++i)
        if (r[i].code == code) return r[i].base * std::exp(r[i].beta * factor_ + own_[i]);
    return 0.0;
}

double World::quoted(const std::string& code) const {
    const RootSpec* r = find_root(code);
    if (r == nullptr) return 0.0;
    // ES at 6900.13 is 27600.52 ticks, which rounds to 27601 and gives 6900.25.
    return std::round(price(code) / r->tick) * r->tick;
}

}  // namespace bridge_sim

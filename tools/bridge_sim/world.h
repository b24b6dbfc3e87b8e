#pragma once
// The cross-asset world: one equity factor that moves every root with its own beta, plus each
// root's own noise. The markets' books follow their root's price here, so NQ, ES and the basket
// move together; a seed gives the same path for every process.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/bridge_sim/rng.h"

namespace bridge_sim {

struct RootSpec {
    std::string code;
    double base;      // price at the start
    double tick;      // price increment of the root
    int decimals;     // decimals written on the wire
    double beta;      // loading on the equity factor
    double own_vol;   // annualised volatility of the root's own noise
};

// NQ, ES, YM, RTY, ZN, 6E, GC, CL.
const std::vector<RootSpec>& roots();
const RootSpec* find_root(const std::string& code);
// The roots of the "x" basket, in the order they are sent.
const std::vector<std::string>& basket_roots();

class World {
public:
    // vol_scale multiplies every volatility (the busy profile moves more).
    World(std::uint64_t seed, double vol_scale);

    // Advances every root by dt seconds.
    void step(double dt);
    // Fair price of a root (not on its tick grid); 0.0 for an unknown root.
    double price(const std::string& code) const;
    // The same on the root's tick grid.
    double quoted(const std::string& code) const;

private:
    Rng rng_;
    double vol_scale_;
    double factor_ = 0.0;        // log return of the equity factor
    std::vector<double> own_;    // log return of each root's own noise
};

// Standard deviation of a log return over dt seconds at an annualised volatility, counting a
// trading year as 252 sessions of 23 hours.
double step_sigma(double annual_vol, double dt);

}  // namespace bridge_sim

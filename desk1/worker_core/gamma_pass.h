#pragma once
// The values one gamma pass hands from stage to stage (internal to the worker core).
#include <optional>
#include <vector>

#include "desk1/worker_core/worker_core.h"

namespace gex_glowmap {

struct WorkerCore::ChainPass {
    // The chain in use (its own price space).
    double spot = 0.0;
    gex::OptionChainTable table;
    PriceSpace space = PriceSpace::bridge;
    std::vector<double> gex;  // per row
    gex::ByStrike by_strike;  // net gamma per strike, ascending

    // Futures price and the factor between the spaces.
    double nq_spot = 0.0;
    double scale = 1.0;

    // Levels in chain space; the walls, near levels and flip after the hold once held.
    double total = 0.0;
    std::optional<double> fq, cwk, pwk, cwk2, pwk2, ncw_k, npw_k, hvl_near_k;
    double hvlk = 0.0;

    // The near walls and the near HVL, within 0.25% x near_em of spot; none (the HVL: the global
    // one) where the band holds none.
    void near_levels(double near_em);
    // The level keys of the frame, in futures points.
    void publish(GammaLevels& L) const;

    // The net gamma at exactly k; 0.0 when k is none, zero or not a strike of this pass.
    double bsv(std::optional<double> k) const {
        if (!k || *k == 0.0) return 0.0;
        const auto it = by_strike.find(*k);
        return it == by_strike.end() ? 0.0 : it->second;
    }
};

}  // namespace gex_glowmap

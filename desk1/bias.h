#pragma once
// The regime label, the one-direction magnet target and the market-bias vote. Plain functions
// of the readings they are handed; no state.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gex_glowmap {

// "WARMUP" when either input is missing, then "TREND_DN" (trend <= -block), "TREND_UP"
// (trend >= block), "EXPANSION" (vrp >= IV_VRP_HI), "QUIET" (vrp <= 0.85), else "RANGE".
// A NaN input is not missing: it fails every comparison. The one-argument-pair form uses the
// process setting PT_TREND_BLOCK.
std::string market_regime(std::optional<double> trend, std::optional<double> vrp);
std::string market_regime(std::optional<double> trend, std::optional<double> vrp,
                          double trend_block);

// The live-record readings the bias vote and the magnet target read, named as the record's
// keys; prices in points. A reading counts as set when present, non-zero and not NaN.
struct BiasInputs {
    std::optional<double> em_scalp;  // short expected move, points
    std::optional<std::string> regime;  // gamma regime, "POSITIVE" or "NEGATIVE"
    std::optional<double> gravity;
    std::optional<double> gex_tilt;
    std::optional<double> hvl;
    std::optional<double> pin_strength;
    std::optional<double> cvd;
    std::optional<double> flow_lean;
    std::optional<double> tape_bignet;
    std::optional<double> obi;
    std::optional<double> absorb_side;  // +1 bid absorbing, -1 ask absorbing
    std::optional<double> iceberg_bid;  // refilling level's price
    std::optional<double> iceberg_ask;
    std::optional<double> pool_imb;     // no producer today; a vote when present
    std::optional<double> trend;
    std::optional<double> drift60;
    std::optional<double> vwap;
    std::optional<double> near_cw;
    std::optional<double> near_pw;
    std::optional<double> risk_tone;
    std::optional<double> nq_vs_es;
    std::optional<double> smt;          // -1, 0, +1; written by the tick only after the vote
    std::optional<double> rvol;
    // Magnet candidates.
    std::optional<double> flip;
    std::optional<double> call_wall;
    std::optional<double> put_wall;
    std::optional<double> liq_above;
    std::optional<double> liq_below;
    std::optional<double> settle;
    std::optional<double> pdh;
    std::optional<double> pdl;
    std::optional<double> onh;
    std::optional<double> onl;
    std::optional<double> wk_open;
    std::optional<double> rev_ceil;
    std::optional<double> rev_ceil_w;
    std::optional<double> rev_floor;
    std::optional<double> rev_floor_w;
};

// The magnet found in one direction: the centre and total weight of the winning cluster, or
// no price and weight 0.
struct MagnetTarget {
    std::optional<double> price;
    double weight = 0.0;
};

// The strongest cluster of reference levels in direction d (+1 above px, -1 below) within
// max_dist points; clusters chain levels at most max(2, 0.0006 px) apart and score
// W * exp(-|centre - px| / max(0.5 max_dist, 1)).
MagnetTarget best_magnet_target(double px, int d, const BiasInputs& lv, double max_dist);

struct BiasReading {
    int dir = 1;             // +1 or -1, never 0 (a score of 0 is +1)
    double conviction = 0.0; // 0 .. 1
    double score = 0.0;      // -1 .. +1
    std::optional<double> target;  // the magnet in direction dir
    std::vector<std::pair<std::string, double>> parts;  // votes in recording order
};

// The gamma-conditioned blend of up to seventeen votes; nullopt when no reading can be made.
std::optional<BiasReading> market_bias(double px, const BiasInputs& lv);

}  // namespace gex_glowmap

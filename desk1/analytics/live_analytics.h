#pragma once
// LiveAnalytics: desk 1's record of one analytics tick. Members are named as the record's keys;
// each key is a Slot (absent, empty or a value). The levels copy is shared with the window's
// gamma levels and never changed; the book block's keys form one struct so that its cache is a
// copy and its replay an assignment.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "desk1/analytics/slot.h"
#include "desk1/pools.h"
#include "desk1/worker_core/records.h"

namespace gex_glowmap {

inline bool operator==(const LiquidityPool& a, const LiquidityPool& b) {
    return a.centre == b.centre && a.total_size == b.total_size;
}

// The keys of the book block, replayed between two book refreshes.
struct BookKeys {
    // Best ask below best bid: the imbalance is absent and the book row says so.
    bool crossed = false;
    Slot<double> ask_wall;
    Slot<double> ask_wall_r;
    Slot<double> bid_wall;
    Slot<double> bid_wall_r;
    Slot<double> obi;
    Slot<double> depth_topn;
    Slot<double> liq_above;
    Slot<double> liq_above_sz;
    Slot<std::vector<LiquidityPool>> pools_above;
    Slot<double> liq_below;
    Slot<double> liq_below_sz;
    Slot<std::vector<LiquidityPool>> pools_below;
    Slot<double> path_above_r;
    Slot<double> path_below_r;
    Slot<std::array<std::int64_t, 2>> book_n;  // (bid levels, ask levels)
    Slot<double> settle;
    Slot<double> wk_open;
    Slot<double> pdh;
    Slot<double> pdl;
    Slot<double> onh;
    Slot<double> onl;
    Slot<std::string> oi_reg;
    Slot<std::string> cal;
    Slot<std::int64_t> tape_bignet;
    Slot<double> tape_ratez;
    Slot<double> es_px;
    Slot<double> es_hi5;
    Slot<double> es_lo5;
    Slot<double> es_hi30;
    Slot<double> es_lo30;
    Slot<double> iceberg_bid;
    Slot<std::int64_t> iceberg_bid_n;
    Slot<double> iceberg_ask;
    Slot<std::int64_t> iceberg_ask_n;
    Slot<std::int64_t> absorb_side;
    bool operator==(const BookKeys&) const = default;
};

// A mapping from a name to a number, in the order it was built.
using NamedNumbers = std::vector<std::pair<std::string, double>>;

// Desk 1's ES option gamma: build time (wall clock), dealer dollar gamma per 1 % move, the
// ES spot, and the walls and the flip as fractions of the spot.
struct EsGammaState {
    double t = 0.0;
    double total = 0.0;
    double spot = 0.0;
    std::optional<double> cw_rel;
    std::optional<double> pw_rel;
    std::optional<double> flip_rel;
    bool operator==(const EsGammaState&) const = default;
};

struct LiveAnalytics {
    // Every key of GammaLevels, shared with the window's levels record.
    std::shared_ptr<const GammaLevels> levels;

    // Macro tone.
    Slot<double> risk_tone;
    Slot<double> semis_chg;
    Slot<double> semis_div;
    Slot<double> vix_lvl;
    Slot<double> vix_chg;
    Slot<double> vix_term;
    Slot<double> dxy_chg;
    Slot<double> rates_chg;
    Slot<double> nq_vs_es;
    Slot<double> crude_chg;
    Slot<double> gold_chg;
    Slot<double> btc_chg;
    Slot<double> hyg_chg;
    Slot<double> copper_chg;

    // Bars.
    Slot<double> vwap;
    Slot<double> rhi;
    Slot<double> rlo;
    Slot<double> rvol;
    Slot<double> rvol_z;
    Slot<bool> bar_up;
    Slot<double> trend;
    Slot<double> drift60;
    Slot<double> swing_hi;
    Slot<double> swing_lo;
    Slot<double> cvd;
    Slot<double> of_delta;
    Slot<double> of_buyfrac;
    Slot<double> of_vol;
    Slot<bool> of_absorb;

    BookKeys book;

    // Reversion, clock, expected move, realised volatility.
    Slot<double> rev_floor;
    Slot<double> rev_floor_w;
    Slot<double> rev_ceil;
    Slot<double> rev_ceil_w;
    Slot<double> mins_to_close;
    Slot<double> em_scalp;
    Slot<double> rv;

    // Sweeps, hedging pressure, market bias.
    Slot<std::int64_t> sweep;
    Slot<double> sweep_sz;
    Slot<double> tide_net;
    Slot<std::int64_t> tide_n;
    Slot<double> mkt_bias;
    Slot<std::int64_t> mkt_bias_dir;
    Slot<double> mkt_bias_conv;
    Slot<double> mkt_bias_tgt;
    Slot<NamedNumbers> mkt_bias_parts;

    // Cross-market lean.
    Slot<NamedNumbers> cross;
    Slot<double> x_lean;
    Slot<double> x_bonds;

    // ES linkage: es_gex is the job's record itself.
    Slot<std::shared_ptr<const EsGammaState>> es_gex;
    Slot<double> es_tide;
    Slot<std::int64_t> es_tide_n;
    Slot<double> idx_tide;
    Slot<std::int64_t> smt;
    Slot<std::string> smt_who;

    Slot<double> nq_beta;

    bool operator==(const LiveAnalytics&) const = default;
};

// A key's value as a reader by name sees it; Null is the empty state. Lists point into the
// record (or its levels), which must outlive the value.
struct Null {
    bool operator==(const Null&) const = default;
};
using KeyValue = std::variant<Null, double, std::int64_t, bool, std::string_view, const std::vector<LiquidityPool>*,
                              std::array<std::int64_t, 2>, const std::vector<StrikeGamma>*,
                              const std::vector<StrikeValue>*, const NamedNumbers*,
                              const EsGammaState*>;

struct KeyEntry {
    std::string_view name;
    // nullopt: the key is absent from the record.
    std::optional<KeyValue> (*get)(const LiveAnalytics&);
};

// Every key of the record, in the order in which a pass writes them.
const std::vector<KeyEntry>& key_table();
// The key's value, Null when empty, nullopt when absent or unknown.
std::optional<KeyValue> lookup(const LiveAnalytics& lv, std::string_view name);
// A number or an integer key as a double; nullopt when absent, empty or of another type.
std::optional<double> number(const LiveAnalytics& lv, std::string_view name);

}  // namespace gex_glowmap

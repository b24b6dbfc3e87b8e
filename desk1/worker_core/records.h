#pragma once
// The records desk 1's data worker hands to its window. Prices are points of the future unless a
// member says otherwise; times are epoch seconds; dollar gamma is dollars per 1 % move.
// A member that may be absent is std::optional; where a key may be absent or present with no
// value, it is Maybe<T> (outer empty: absent; inner empty: none).
#include <array>
#include <cmath>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desk1/vol_features.h"
#include "gamma/gex.h"
#include "platform/macro_mood/macro_mood.h"

namespace gex_glowmap {

template <class T>
using Maybe = std::optional<std::optional<T>>;

// One-minute bar history, oldest row first, row-major. Columns [t, o, h, l, c, v] and, with the
// bridge source, a seventh: the bar's real open time (column 0 then holds a gap-free grid time).
struct BarArray {
    int cols = 6;
    std::vector<double> data;

    std::size_t rows() const { return cols > 0 ? data.size() / static_cast<std::size_t>(cols) : 0; }
    double at(std::size_t row, int col) const { return data[row * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col)]; }
    // The real open time of a row: column 6 when present, else column 0.
    double real_time(std::size_t row) const { return at(row, cols >= 7 ? 6 : 0); }
    bool operator==(const BarArray&) const = default;
};

// Session reference levels; every key optional, empty unless the source is the bridge or the
// replay file. oi_reg and oi come only with the bridge source.
struct SessionRefs {
    std::optional<double> pdh;
    std::optional<double> pdl;
    std::optional<double> settle;
    std::optional<double> onh;
    std::optional<double> onl;
    std::optional<double> wk_open;
    std::optional<std::string> oi_reg;  // "new_longs", "new_shorts", "short_cover", "long_liq", "flat"
    std::optional<double> oi;           // contracts
    bool empty() const {
        return !pdh && !pdl && !settle && !onh && !onl && !wk_open && !oi_reg && !oi;
    }
    bool operator==(const SessionRefs&) const = default;
};

// (strike in points, net dealer gamma of the strike, its zero-day part).
using StrikeGamma = std::array<double, 3>;
// (strike in points, value).
using StrikeValue = std::array<double, 2>;

// Desk 1's levels record: members named and ordered as its keys.
struct GammaLevels {
    std::optional<double> call_wall;
    std::optional<double> put_wall;
    std::optional<double> call_wall_2;
    std::optional<double> put_wall_2;
    double hvl = 0.0;
    double hvl_far = 0.0;
    std::optional<double> flip;
    std::string regime = "NEGATIVE";  // "POSITIVE" when total > 0
    double total = 0.0;
    double call_wall_val = 0.0;
    double put_wall_val = 0.0;
    double near_cw_val = 0.0;
    double near_pw_val = 0.0;
    std::optional<double> near_cw;
    std::optional<double> near_pw;
    double nq_spot = 0.0;
    std::vector<StrikeGamma> strikes;                 // inside the ladder band, ascending
    std::optional<std::vector<StrikeValue>> vanna_strikes;  // absent when its step failed
    std::optional<std::vector<StrikeValue>> smile;          // nearest expiry's mean iv per strike
    std::optional<double> gamma_intensity;
    std::optional<double> pin_strength;
    Maybe<double> wall_dom_call;
    Maybe<double> wall_dom_put;
    std::optional<double> gravity;
    std::optional<double> gamma_range;
    std::optional<std::string> vol_src;  // "tape" when the volume came from the option prints
    std::optional<double> gex_tilt;
    Maybe<double> vol_cw;
    Maybe<double> vol_pw;
    std::optional<double> cw_drift;
    std::optional<double> pw_drift;
    std::optional<double> atm_iv;    // always present; none when unavailable
    std::optional<double> skew_raw;  // always present; none when not finite
    std::optional<double> put_iv;
    std::optional<double> call_iv;
    std::optional<double> front_iv;
    std::optional<double> back_iv;
    std::optional<double> term_slope;
    std::optional<double> flow_lean;  // always present; none when the dealer-flow step failed
    std::optional<double> vex_n;
    std::optional<double> cex_n;
    std::optional<double> dex_n;
    double skew_bias = 0.0;
};

// One gamma pass: the grid of NBINS futures prices (ascending), the intensity (peak 1), the
// smeared absolute dollar gamma, and the levels.
struct GammaFrame {
    std::vector<double> grid;
    std::vector<double> inten;
    std::vector<double> dollar;
    GammaLevels levels;
};

// The live bridge chain's own levels (its strike space: points of the future), with its row
// count and volatility features.
struct LiveChainLevels {
    gex::GexLevels lv;
    int n = 0;
    IvFeatures iv;
    std::optional<TermFeatures> term;
};

using MacroTone = macro_mood::Tone;

// One level's hold memory (chain-space values).
struct HoldEntry {
    std::optional<double> cur;
    std::optional<double> cand;
    int n = 0;
    int miss = 0;
    int none = 0;
};
using HoldTable = std::map<std::string, HoldEntry>;

// The hold rule for one level: the level to report for this pass's value v (none: no value).
std::optional<double> _steady(HoldTable& hold, const std::string& key, std::optional<double> v,
                              double tol = 0.0);

}  // namespace gex_glowmap

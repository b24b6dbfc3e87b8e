#pragma once
// Reversion zones: weighted key levels (gamma levels, the VWAP, session references) chained into
// confluence zones; the best-scoring zone above the last close is the ceiling ("down"), the best
// below it the floor ("up").
#include <optional>
#include <string>
#include <vector>

namespace gex_glowmap {

// One confluence zone: weight-averaged price (points), summed weight, member labels joined by "+".
struct RevZone {
    double center = 0.0;
    double w = 0.0;
    std::string tags;
    bool operator==(const RevZone&) const = default;
};

// The window's last reversion pass: "down" the ceiling above the price, "up" the floor below it.
struct RevZones {
    std::optional<RevZone> up;
    std::optional<RevZone> down;
    bool operator==(const RevZones&) const = default;
};

inline constexpr double REV_TOL_FRAC = 0.0015;   // merge distance, of the price
inline constexpr double REV_SCALE_FRAC = 0.012;  // distance scale of the score, of the price

// What one pass reads. A value that is absent, zero or not finite is no candidate.
struct RevSources {
    bool have_bars = false;     // the window holds a bar array
    double price = 0.0;         // its newest close
    bool have_levels = false;   // the gamma levels are not empty
    std::optional<double> near_cw, near_pw, call_wall, put_wall, hvl, flip, call_wall_2, put_wall_2;
    std::optional<double> vwap;  // the last point of the VWAP curve
    std::optional<double> pdh, pdl, onh, onl, settle, wk_open;
};

struct RevCandidate {
    double price;
    double weight;
    const char* label;
};

// The candidates in collection order.
std::vector<RevCandidate> rev_candidates(const RevSources& s);
// Candidates chained into zones, ascending (candidates need not be sorted).
std::vector<RevZone> rev_zones_of(std::vector<RevCandidate> c, double tol);

// One side's line: shown at pos with label, or hidden (keeping its last place and text).
struct RevLine {
    bool shown = false;
    double pos = 0.0;
    std::string label;
};

struct RevPass {
    RevZones zones;
    RevLine down;
    RevLine up;
};

// One pass. A newest close that is not a positive number gives no zones and hidden lines.
RevPass compute_reversion(const RevSources& s);

}  // namespace gex_glowmap

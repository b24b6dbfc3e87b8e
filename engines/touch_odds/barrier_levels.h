#pragma once
// The level record of desk 2's barrier board, in its two forms: the gamma-log form read from
// desk 1's newest gex_log row, and the OWN form recomputed from the live option chain. Every
// value that one form lacks, or that its source may not have, is an empty optional.
//
// Units: prices in futures points (the OWN form in the chain's price space, which for desk 2's
// bridge chain is futures points); gamma in dealer dollars per 1 % move.
#include <optional>
#include <string>

namespace touch_odds {

struct BarrierLevels {
    // Both forms.
    std::optional<double> call_wall;
    std::optional<double> put_wall;
    std::optional<double> flip;
    std::optional<double> hvl;
    std::optional<double> total;  // net dealer gamma over all strikes
    // "POSITIVE" or "NEGATIVE"; the gamma-log form keeps "" for a NULL or empty column.
    std::string regime;

    // Gamma-log form only.
    std::optional<double> price;    // futures price at desk 1's snapshot
    std::optional<double> stale_s;  // age of the row in seconds, set only on a STALE answer

    // OWN form only: the spot of the recompute and the advanced gamma state, each member
    // present when the gamma engine computed it.
    std::optional<double> spot;
    std::optional<double> gamma_intensity;
    std::optional<double> pin_strength;
    std::optional<double> gamma_com;
    std::optional<double> gravity_pts;
    std::optional<double> wall_dom_call;
    std::optional<double> wall_dom_put;
    std::optional<double> gamma_range_pts;
};

}  // namespace touch_odds

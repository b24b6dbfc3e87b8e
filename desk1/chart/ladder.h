#pragma once
// The ladder: the latest gamma frame's per-strike dealer gamma, vanna and smile, binned for the
// ladder plot, the gamma background and the crosshair. Pure functions of the levels record.
#include <optional>
#include <utility>
#include <vector>

#include "desk1/worker_core/records.h"

namespace gex_glowmap {

// The ladder's binned gamma: strike bins (ascending, unique), net dealer gamma per bin and its
// same-day part, three sequences of equal length.
struct LadderGex {
    std::vector<double> bins;
    std::vector<double> gamma;
    std::vector<double> zero_day;
};

// Binned vanna: strike bins and vanna ($ per vol point) per bin, of equal length.
struct LadderVanna {
    std::vector<double> bins;
    std::vector<double> vanna;
};

// The front-expiry smile: strikes (ascending, not binned) and implied volatility as a fraction.
struct LadderSmile {
    std::vector<double> strikes;
    std::vector<double> iv;
};

// Entries are replaced by later gamma updates and never removed.
struct LadderData {
    std::optional<LadderGex> GEX;
    std::optional<LadderVanna> VANNA;
    std::optional<LadderSmile> SMILE;
    std::optional<double> px;  // the price of the last update that wrote the record
    bool empty() const { return !GEX && !VANNA && !SMILE && !px; }
};

namespace chart {

inline constexpr double LADDER_BIN = 10.0;  // points

struct Binned {
    std::vector<double> bins;  // ascending, distinct
    std::vector<double> sums;
};
// Sums (strike, value) pairs into bins of binsz points, a strike going to the nearest multiple
// (an exact half to the even multiple). Throws std::invalid_argument on a strike that is not
// finite.
Binned _bin(const std::vector<std::pair<double, double>>& pairs, double binsz = LADDER_BIN);
// Rebuilds the ladder from a levels record at price px: GEX, then VANNA and SMILE when their
// lists are non-empty, then px. Each entry is replaced whole; a throw keeps what was written.
void build_ladder(LadderData& data, const GammaLevels& L, double px);
// The close of the last bar; none without bars or with a malformed bar array.
std::optional<double> _px_of(const BarArray* bars);

}  // namespace chart

}  // namespace gex_glowmap

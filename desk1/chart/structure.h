#pragma once
// The structure pass over desk 1's newest one-minute bars: volume bars in the display timeframe
// with their spike colours, the running VWAP with deviation bands, the swing rejection marks; and
// the volume axis fit over the bars in view.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "desk1/chart/bars.h"
#include "desk1/palette.h"

namespace gex_glowmap {

// Volume bar colours.
inline constexpr const char* VOL_SPIKE = palette::AMB;  // more than VOL_SPIKE_X times the baseline
inline constexpr const char* VOL_UP = palette::VOL_UP_FG;  // close >= open
inline constexpr const char* VOL_DOWN = palette::VOL_DOWN_FG;
inline constexpr double VOL_SPIKE_X = 3.0;
inline constexpr double VOL_ALPHA = 2.0 / 61.0;  // the baseline's exponential factor
inline constexpr double VOL_WIDTH_FRAC = 0.7;    // of the median candle spacing

// Rejection marks: an up-pointing triangle above a swing-high upper wick ("t1"), a
// down-pointing one below a swing-low lower wick ("t").
inline constexpr double REJ_SIZE_PX = 13.0;
inline constexpr const char* REJ_UP_BRUSH = palette::ALARM;
inline constexpr const char* REJ_UP_PEN = palette::REJ_UP_EDGE;
inline constexpr const char* REJ_DN_BRUSH = palette::GRN;
inline constexpr const char* REJ_DN_PEN = palette::REJ_DN_EDGE;

// Deviation multipliers of the four band curves, in their list order.
inline constexpr std::array<double, 4> VWAP_BAND_K = {1.0, -1.0, 2.0, -2.0};

enum class VolTone { spike, up, down };
const char* vol_color(VolTone t);

struct RejSpot {
    double x = 0.0;
    double y = 0.0;       // the high + 0.3 avg (upper wick) or the low - 0.3 avg (lower wick)
    bool upper = true;    // upper-wick mark ("t1") or lower-wick mark ("t")
};

// The volume bars as drawn, read back by the volume axis fit.
struct VolXY {
    std::vector<double> x;
    std::vector<double> v;
};

struct StructureResult {
    VolXY vol;                   // one bar per display candle
    std::vector<VolTone> tone;   // per bar
    double vol_width = 0.0;      // grid units
    std::vector<double> xs;      // one-minute grid positions of the working window
    std::vector<double> vwap;
    std::array<std::vector<double>, 4> bands;  // VWAP + k sd, k as VWAP_BAND_K
    double avg = 1e-9;           // typical one-minute range, points
    std::vector<RejSpot> spots;  // upper-wick marks, then lower-wick marks, each by row
    std::vector<double> rprices; // the wick extreme of each mark, in mark order
};

// The pass over the newest STRUCT_BARS rows of ohlc (six columns or more) in display timeframe
// tf (1 when 0 or missing). s0 for the aggregation is taken from ohlc's own length. nullopt when
// there are no rows.
std::optional<StructureResult> structure_pass(BarsView ohlc, int tf);

// Volume axis fit.
inline constexpr double VOL_FIT_PCT = 98.0;
inline constexpr double VOL_FIT_HEAD = 1.25;
inline constexpr std::size_t VOL_FIT_NEWEST = 3;
inline constexpr double VOL_FIT_NEWEST_HEAD = 1.05;
inline constexpr double VOL_FIT_FLOOR = 10.0;

// The top of the volume axis for the visible x range [x_lo, x_hi] (both ends in); nullopt when
// nothing is drawn or no bar in view has a positive volume (the axis then stays as it is).
std::optional<double> fit_vol_top(const VolXY* vol, double x_lo, double x_hi);

}  // namespace gex_glowmap

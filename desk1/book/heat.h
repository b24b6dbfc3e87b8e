#pragma once
// The liquidity heat: every snapshot of the book history, and the current book, becomes a strip
// of cells at its place on the gap-free candle grid; a level resting for a long time draws a
// horizontal trail. One pass rebuilds a fixed 360 x 300 raster over the visible view.
//
// Units: x in grid seconds of the gap-free candle axis, y in price points, snapshot times in
// wall-clock epoch seconds. The raster is column first with row 0 at the bottom: cell (c, r) is
// cells[c * LIQ_NY + r], the layout of plotkit's ImageItem.
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "desk1/book/liq_hist.h"
#include "desk1/book/profile.h"

namespace gex_glowmap::book {

inline constexpr int LIQ_NX = 360;              // columns along time, at every zoom
inline constexpr int LIQ_NY = 300;              // rows along price
inline constexpr double LIQ_BAR_SEC = 60.0;     // grid seconds between two bars
inline constexpr double LIQ_BRIDGE_S = 240.0;   // longest gap filled from the older snapshot
inline constexpr double LIQ_PLACE_MARGIN = 90.0;  // grid seconds kept left of the view
inline constexpr double LIQ_THIN_EDGE = 60.0;   // near the right edge every snapshot stays
inline constexpr double LIQ_BLUR_X = 0.6;       // standard deviation in columns
inline constexpr double LIQ_BLUR_Y = 1.6;       // standard deviation in rows
inline constexpr double LIQ_MEMORY = 0.75;      // weight of the remembered bounds
inline constexpr double LIQ_GAMMA = 1.35;

// The visible range of the price plot.
struct View {
    double x_lo = 0.0, x_hi = 0.0;
    double y_lo = 0.0, y_hi = 0.0;
};

// What the last pass built, so that the next one at the same view and bars recomputes only the
// columns its new or changed snapshots reach: the book's new column at the right edge, with the
// blur's reach to its left. The bounds, the scaling and the shading still run over the whole
// raster, so the picture is the one a full rebuild gives.
struct HeatCache {
    struct Key {
        double t = 0.0;  // grid x
        const void* id = nullptr;  // the snapshot or its prices; null: the live book, changed on every pass
        std::size_t n = 0;
        bool operator==(const Key& o) const { return id && o.id && t == o.t && id == o.id && n == o.n; }
    };
    bool valid = false;
    View view;
    std::vector<double> grid_x, real_ts;
    std::vector<SnapshotPtr> hold;  // keeps the keyed records alive: the history of the last pass
    std::vector<double> hold_t;     // their times, so a pass reads only the records new to it
    std::vector<Key> placed;
    std::vector<double> painted, logged, across, blurred;  // each LIQ_NX * LIQ_NY
    int first_dirty = 0;  // the first column the last pass recomputed
};

// Epoch times onto the grid, through the bars' real open times (real_ts) and grid positions
// (grid_x) at the same indices: a halt shrinks to the space between two bars, times before the
// first bar take its x, and past the last bar x runs one grid second per second but at most two
// bars beyond it. With fewer than two bars or lengths that differ the times come back unchanged.
std::vector<double> liq_x(std::span<const double> ts, std::span<const double> grid_x,
                          std::span<const double> real_ts);

// One snapshot of the working history: the spans point into the profile, or packed into the
// history (the spans then empty), unpacked only where it is painted.
struct HeatSource {
    double t = 0.0;  // epoch seconds, or grid x once placed
    std::span<const double> prices;
    std::span<const double> sizes;
    const PackedSnapshot* packed = nullptr;
};

// The normalisation memory: the bounds of the last pass, and the column and row size they hold for.
struct LiqNorm {
    std::pair<double, double> key;  // (binx, biny), each rounded to 3 decimals
    double lo = 0.0;
    double hi = 0.0;
};

// The painted raster before compression, with what the later steps need.
struct HeatPaint {
    std::vector<double> cells;                      // LIQ_NX * LIQ_NY, column first
    std::optional<std::pair<int, int>> lead_cols;   // of the newest placed snapshot, end exclusive
    std::vector<std::pair<int, int>> bridges;       // gaps filled from the older snapshot
};

// The snapshots to paint: those within the view (plus the left margin), their t replaced by grid
// x, thinned to the earliest of each column when more than LIQ_NX of them are placed.
std::vector<HeatSource> place_snapshots(std::span<const HeatSource> history, const View& view,
                                        std::span<const double> grid_x, std::span<const double> real_ts);
// Painting of placed snapshots: strips of per-row maxima, the larger where strips overlap.
HeatPaint paint_heat(std::span<const HeatSource> placed, const View& view);
// The same painting into out.cells (already LIQ_NX * LIQ_NY) from column first on: those columns
// are cleared and repainted, the ones left of it kept; lead_cols and bridges are found anew.
void paint_heat_from(std::span<const HeatSource> placed, const View& view, int first, HeatPaint& out);
// Bounds and memory over blurred, compressed cells, then the scaling to 0..1 in place. A raster
// without a painted cell is left as it is, the memory untouched.
void normalise_heat(std::vector<double>& cells, const View& view, std::optional<LiqNorm>& norm);

// The lead's fade (full over its first quarter, then down to 0) and the bridges' dimming (0.75
// down to 0.45), multiplied into the columns in place.
void shade_heat(std::vector<double>& cells, const HeatPaint& paint);

// One pass's result: clear (blank image, hidden labels) or a raster over rect.
struct HeatRaster {
    bool clear = true;
    std::vector<double> cells;  // LIQ_NX * LIQ_NY when not clear
    View rect;
};

struct HeatInputs {
    const LiqHistory* hist = nullptr;     // liq_hist
    const LiqProfile* profile = nullptr;  // liq_profile, the live book
    double now = 0.0;                     // wall-clock epoch seconds, the live book's time
    std::optional<View> view;             // absent: the view could not be read (a failure)
    std::span<const double> grid_x;       // first column of the bars
    std::span<const double> real_ts;      // their real open times
};

// The whole heat pass. Updates norm once it reaches the bounds. Throws std::runtime_error when the
// view is absent; the callers guard it.
HeatRaster draw_liquidity(const HeatInputs& in, std::optional<LiqNorm>& norm);
// The same pass, reusing what cache holds from the last one; the result is the same to the bit.
HeatRaster draw_liquidity(const HeatInputs& in, std::optional<LiqNorm>& norm, HeatCache& cache);

}  // namespace gex_glowmap::book

#pragma once
// The Qt-free computations behind desk 1's chart: timeframe aggregation, the forming candle, the
// first view, the gamma intensity transform, the wall labels with their
// scorecard suffix, and the ladder background image.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desk1/worker_core/records.h"

namespace gex_glowmap::chart {

// ---- Candles --------------------------------------------------------------------------------

// Aggregates m row-major rows of `cols` columns (5 or more; volume summed only beyond 5) into
// candles of kk rows, the buckets counted from absolute row s0: row i falls in (s0 + i) / kk.
// Each candle: x and close of its newest row, open of its oldest, extreme high and low.
// The output keeps min(cols, 6) columns. Requires kk >= 1.
BarArray tf_agg(const double* rows, std::size_t m, int cols, int kk, std::size_t s0);

// The forming candle (x, open, high, low, close) of n rows at timeframe k: rows
// floor((n - 1) / k) * k to n - 1. Requires n >= 1.
std::array<double, 5> forming_candle(const BarArray& o, int k);

// The timeframe as a positive whole number: 0 or less counts as 1.
inline int tf_k(int tf) { return tf > 0 ? tf : 1; }

struct ViewRange {
    double x0, x1, y0, y1;
};
// The first view: the newest `bars` rows framed with 2 % / 10 % of the time span (at least 600)
// left and right, and 15 % of the price range (1 % of the high when flat) below and above.
// None for an array without rows.
std::optional<ViewRange> first_view(const BarArray& o, int bars = 300);
// The followed view at the width of cur: the newest bar as far from the right edge as the first
// view puts it (a tenth of the framed span, 0.1 / 1.12 of the width), the price range fitted as
// the first view's to the rows inside it. The price range is fitted again only when the x range
// moves or the newest bar leaves it. None when cur already is that view.
std::optional<ViewRange> follow_view(const BarArray& o, const ViewRange& cur);

// ---- Gamma ----------------------------------------------------------------------------------

// Every element clipped to [0, 1], then raised to `boost`.
std::vector<double> boost_intensity(std::span<const double> inten, double boost);

// What the wall labels use of one scorecard entry; `bad` when a field has the wrong type.
struct LevelStat {
    bool bad = false;
    bool no_read = false;
    bool has_shrunk = false;            // the key is there, whatever its value
    std::optional<double> shrunk_pct;
    std::optional<double> reject_pct;
    double reject = 0.0;
    double brk = 0.0;
};
// Keyed by level kind (call_wall, put_wall, flip, hvl); only entries that are objects.
using LevelStats = std::map<std::string, LevelStat, std::less<>>;

// The scorecard file's text parsed; empty for invalid JSON or a document that is not a map.
LevelStats parse_level_stats(std::string_view text);

// The scorecard kind of a wall key ("" for an unknown key).
std::string_view wall_kind(std::string_view key);

// "  ·  no read", "  ·  71% rej (76)" or "".
std::string wall_suffix(const LevelStats& stats, std::string_view kind);

// name, two blanks, the price; then the money piece when dollar is non-zero, the distance piece
// when there is a non-zero last close, then the suffix.
std::string wall_label(std::string_view name, double v, double dollar, std::optional<double> last_close,
                       std::string_view suffix);

struct LadderImage {
    int ny = 0;
    double y0 = 0.0;
    double y1 = 0.0;
    std::vector<std::uint8_t> rgba;  // ny rows of RGBA, row 0 at y0
};
// Rows of the ladder image: more than any plot shows in pixels, so a span of absurd bins costs
// no more than this.
inline constexpr int LADDER_MAX_ROWS = 4096;

// The ladder turned on its side: one-point rows (coarser when the span would need more than
// max_rows), a band of +-3.9 points (or half a row) on each bin, red for gamma >= 0 and green
// below, alpha 4 + 231 * |scaled|^2.2 (scale: the 96th percentile of |gamma|). None with fewer
// than 3 bins or a non-finite bin; throws std::invalid_argument when the lengths differ.
std::optional<LadderImage> ladder_image(std::span<const double> bins, std::span<const double> gamma,
                                        int max_rows = LADDER_MAX_ROWS);

}  // namespace gex_glowmap::chart

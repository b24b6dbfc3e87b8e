#pragma once
// The texts of desk 1's footer line and crosshair label, built from plain inputs so the window
// only gathers them. Qt-free.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "feed/bridge_feed.h"

namespace gex_glowmap {

// ---- Footer -----------------------------------------------------------------------------------

inline constexpr const char* FOOTER_SEP = "   \xC2\xB7   ";  // three blanks, a middle dot, three blanks
inline constexpr double BOOK_NEAR_FRAC = 0.002;

struct BannerInputs {
    double last = 0.0;
    std::string source;                    // the price-source setting
    const bridge_feed::BookSide* bids = nullptr;
    const bridge_feed::BookSide* asks = nullptr;
    bool crossed = false;  // the book's best ask lies below its best bid
    std::optional<std::string> regime;     // absent before the first gamma levels
    std::optional<double> total;           // total dealer gamma, dollars per 1 %
    int tf = 1;                            // display timeframe, minutes
    std::optional<double> book_age;        // none: no age (client not started, or the query failed)
    bool stale = false;                    // the feed is stale by the rule both desks use
    int book_depth = 0;                    // 0 also when the query failed
    std::string code;                      // the instrument code
    std::string px_text;                   // the registry's price text of `last`
    std::string clock;                     // local "%H:%M:%S"
};

// The whole footer line as rich text, in the form the source picks: the live bridge form, the
// replay form or the gamma form.
std::string banner_html(const BannerInputs& in);

// ---- Crosshair --------------------------------------------------------------------------------

inline constexpr double LADDER_BIN_REACH = 5.0;  // points from the cursor to a ladder bin

// The dealer gamma at price y: the nearest ladder bin within reach (the first of equally near
// ones); without ladder bins, the dollar profile interpolated over the grid (ends held); else 0.
double crosshair_gamma(double y, std::span<const double> ladder_bins, std::span<const double> ladder_gamma,
                       std::span<const double> grid, std::span<const double> dollar_prof);

struct CrossBar {
    double open, high, low, close;
};

// The bar under grid position x: the first row at or right of x, else the last; nullopt without
// rows. xs rise from row to row.
std::optional<std::size_t> bar_under(std::span<const double> xs, double x);
// The same over column 0 of row-major rows `cols` wide, without copying the column.
std::optional<std::size_t> bar_under(std::span<const double> rows, int cols, double x);

// The VWAP at grid position x from the curve's points: the point at x, the nearest end beyond
// either end, linear between points.
std::optional<double> vwap_at(std::span<const double> vx, std::span<const double> vy, double x);

struct NamedLevel {
    const char* name;
    std::optional<double> value;
};

struct CrossInputs {
    double y = 0.0;                     // cursor price
    double gamma = 0.0;                 // dollars per 1 %
    std::optional<CrossBar> bar;        // none before the first candles
    std::optional<double> vwap;         // at the bar; none without VWAP points
    std::vector<NamedLevel> levels;     // near_cw, near_pw, flip, hvl in that order
};

// The label text: one line before the first candles, else three.
std::string crosshair_text(const CrossInputs& in);

struct BoxSpot {
    double left = 0.0, top = 0.0;
};

// The top-left corner of the label's box (w x h) for a pointer at (x, y), in the coordinates of
// the plot's data area [left, right] x [top, bottom] (y down): right of and above the pointer,
// turned to its left near the right edge and below it near the top, and always whole inside the
// area, wherever the pointer is (a box larger than the area keeps its top-left corner in).
BoxSpot cross_box_at(double x, double y, double w, double h, double left, double top, double right, double bottom);

}  // namespace gex_glowmap

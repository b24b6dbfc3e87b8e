#pragma once
// The order-book readout: resting size summed per price band, written as plain numbers at the
// right edge of the price plot. The band height follows the visible price range (never below a
// quarter point) and the bands are anchored at price 0, so a vertical pan keeps them in place.
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "desk1/palette.h"
#include "feed/bridge_feed.h"
#include "feed/measures/price_rules.h"

namespace gex_glowmap::book {

inline constexpr double DOM_MIN_BAND = 0.25;  // points
inline constexpr double DOM_EMA_KEEP = 0.7;   // weight of the previous smoothed size, per pass
inline constexpr double DOM_MIN_SHOWN = 3.0;  // smaller smoothed sizes are never shown
inline constexpr const char* DOM_BID_COLOR = palette::DOM_BID;  // band below the mid
inline constexpr const char* DOM_ASK_COLOR = palette::DOM_ASK;  // band at or above the mid

// Smoothing memory between passes; restarted by any change of the band height.
struct DomSmoothing {
    std::unordered_map<long long, double> _dom_band_ema;  // band index -> smoothed size
    std::optional<double> _dom_ema_bin;                   // band height it holds for
};

// What one label shows; labels after the last spec are hidden.
struct DomLabelSpec {
    double x = 0.0;  // the right edge of the view
    double y = 0.0;  // the band's size-weighted mean price
    std::string text;                  // smoothed size, rounded half to even
    std::optional<std::string> color;  // absent: keep the label's colour (one-sided book)
};

inline constexpr const char* DOM_FLAG_COLOR = palette::DOM_FLAG;  // a locked or crossed book

using bridge_feed::book_flag;

struct DomView {
    double xhi = 0.0;
    double ylo = 0.0;
    double yhi = 0.0;
};

// One pass over the book; highest mean price first, at most min(dom_bands, n_labels) (and at least
// one) specs. An empty book, or one without a level in view, gives no spec and keeps the memory.
// A locked or crossed book puts its flag on the label nearest the touch.
std::vector<DomLabelSpec> draw_dom(const bridge_feed::BookLadder& dom, const DomView& view, int dom_bands,
                                   std::size_t n_labels, DomSmoothing& state);

}  // namespace gex_glowmap::book

#pragma once
// The chart items of the desk-1 window, created once in its constructor and reused: drawing code
// only sets their data, positions, pens and label texts and shows or hides them. The plots own the
// items; these are handles.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "deskkit/parts.h"
#include "plotkit/plotkit.h"

class QListWidget;
class QTimer;

namespace gex_glowmap {

class Candles;
class TimeAxis;

struct FrameItems {
    plotkit::PlotGrid* glw = nullptr;  // the central widget
    plotkit::Plot* p = nullptr;        // price plot
    plotkit::Plot* pv = nullptr;       // volume plot
    std::shared_ptr<TimeAxis> _time_axis;
    plotkit::Bars* vol_item = nullptr;
    QTimer* _zoom_timer = nullptr;
};

struct LayerItems {
    plotkit::ImageItem* img = nullptr;      // gamma background, z -10
    Candles* candles = nullptr;             // z 0
    plotkit::ImageItem* liq_img = nullptr;  // liquidity heat, z -5
    std::vector<plotkit::TextItem*> liq_labels;  // 30 book readout labels, at READOUT_Z
};

// Keys of the reference and wall lines, in their table order.
// The z of the chart's point markers (rejection marks, forensics flags): above the candles, under
// every labelled line and the book readout.
inline constexpr double MARKER_Z = 2.5;
// The z of every line label on the price plot: over every line, marker and the book readout, under
// the crosshair (20).
inline constexpr double LABEL_Z = 9.0;
// The book readout's numbers: over the line labels too (those keep clear of them), under the
// crosshair.
inline constexpr double READOUT_Z = 9.5;

inline const std::vector<std::string> REF_KEYS = {"pdh", "pdl", "onh", "onl", "settle", "wk_open"};
inline const std::vector<std::string> WALL_KEYS = {"near_cw", "near_pw", "flip", "hvl", "call_wall", "put_wall"};

struct OverlayItems {
    plotkit::Curve* vwap = nullptr;
    std::vector<plotkit::Curve*> vwap_bands;  // +1 sd, -1 sd, +2 sd, -2 sd
    plotkit::Scatter* rej = nullptr;
    std::vector<plotkit::Region*> zones;      // six
    std::map<std::string, plotkit::InfiniteLine*> reflines;
    std::map<std::string, std::string> _ref_color;
    std::map<std::string, plotkit::InfiniteLine*> walls;
    std::map<std::string, plotkit::InfiniteLine*> rev_lines;  // "down", "up"
    std::vector<plotkit::InfiniteLine*> sess_lines;           // eight
};

struct CrossItems {
    plotkit::InfiniteLine* vLine = nullptr;
    plotkit::InfiniteLine* hLine = nullptr;
    plotkit::TextItem* cross_lbl = nullptr;
    std::unique_ptr<plotkit::MouseProxy> _proxy;
};

struct TapeItems {
    plotkit::GridLabel* banner = nullptr;
    deskkit::HeightHold banner_hold;  // the footer's tallest height at its width
    QTimer* banner_timer = nullptr;     // shows the ticks held back since the last footer
    double banner_at = -1e300;          // monotonic time of the last footer from a tick
    double banner_px = 0.0;             // the newest tick's price
    QListWidget* log = nullptr;
};

}  // namespace gex_glowmap

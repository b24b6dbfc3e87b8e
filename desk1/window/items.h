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
    std::vector<plotkit::TextItem*> liq_labels;  // 30 book readout labels, z 6
};

// Keys of the reference and wall lines, in their table order.
// The z of the chart's point markers (rejection marks, forensics flags): above the candles, under
// every labelled line and the book readout.
inline constexpr double MARKER_Z = 2.5;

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
    QListWidget* log = nullptr;
};

}  // namespace gex_glowmap

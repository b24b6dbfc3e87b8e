#pragma once
// The three linked time plots under the tool row: who is pressing (OFI z, premium), how healthy
// the tape is (VPIN, Hawkes bursts), price against the walls and the dealers' hedge flow.
#include <QVBoxLayout>

#include <array>
#include <string_view>

#include "desk2/flow/records.h"
#include "desk2_panels/build/widgets.h"
#include "plotkit/plot.h"

namespace tarsel2_panels {

// The four barrier lines by level key, in this order.
inline constexpr std::array<std::string_view, 4> BAR_KEYS = {"call_wall", "put_wall", "flip", "hvl"};

struct BarLines {
    plotkit::InfiniteLine* call_wall = nullptr;
    plotkit::InfiniteLine* put_wall = nullptr;
    plotkit::InfiniteLine* flip = nullptr;
    plotkit::InfiniteLine* hvl = nullptr;
    // In key order.
    std::array<plotkit::InfiniteLine*, 4> all() const { return {call_wall, put_wall, flip, hvl}; }
    // nullptr for a key outside BAR_KEYS.
    plotkit::InfiniteLine* find(std::string_view key) const;
};

struct PlotHandles {
    plotkit::PlotGrid* glw = nullptr;
    plotkit::Plot* p0 = nullptr;
    plotkit::Plot* p1 = nullptr;
    plotkit::Plot* p2 = nullptr;
    TwinAxis vb0, vb1, vb2;
    plotkit::Curve* ofi_curve = nullptr;
    plotkit::Curve* prem_curve = nullptr;
    plotkit::Curve* vpin_curve = nullptr;
    plotkit::Curve* hkb_curve = nullptr;
    plotkit::Curve* hks_curve = nullptr;
    plotkit::Curve* px_curve = nullptr;
    plotkit::Curve* tide_curve = nullptr;
    plotkit::InfiniteLine* vpin_p95 = nullptr;
    plotkit::Scatter* touch_marks = nullptr;
    BarLines bar_lines;
};

// Builds the plot grid into v (stretch 1) with the three plots, their items hidden or empty, and
// the rows shared 3:2:3. code labels the price axis.
PlotHandles build_plots(QVBoxLayout& v, const QString& code);

// What the series update draws on: the plots, and whether the time window follows the data.
struct PlotsView {
    PlotHandles& plots;
    bool follow;
};

void on_series(PlotsView plots, const tarsel2::SeriesPayload& d);            // guarded
void _apply_follow(PlotsView plots, const tarsel2::SeriesPayload& d);
void on_touch_marks(PlotHandles& plots, const tarsel2::TouchMarks& marks);  // guarded

}  // namespace tarsel2_panels

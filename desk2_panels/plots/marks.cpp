// The barrier touches, holds and breaks on the price plot: the newest 40 marks, rebuilt whole
// on each call.
#include <algorithm>
#include <vector>

#include "desk2_panels/guard/safe.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/plots/plots.h"
#include "plotkit/style.h"

namespace tarsel2_panels {

namespace {

constexpr std::size_t NEWEST = 40;

void on_touch_marks_impl(PlotHandles& plots, const tarsel2::TouchMarks& marks) {
    std::vector<plotkit::Spot> spots;
    // The 40 places are counted before the kinds are read: a mark of another kind keeps one.
    const std::size_t from = marks.size() > NEWEST ? marks.size() - NEWEST : 0;
    for (std::size_t i = from; i < marks.size(); ++i) {
        const tarsel2::TouchMark& m = marks[i];
        plotkit::Spot s;
        s.x = m.t;
        s.y = m.level;
        if (m.kind == "TOUCH") {
            s.symbol = plotkit::Symbol::Circle;
            s.size = 7;
            s.pen = plotkit::pen(AMB);
            s.brush = QBrush(Qt::NoBrush);
        } else if (m.kind == "REJECT") {
            s.symbol = plotkit::Symbol::Circle;
            s.size = 8;
            s.pen = plotkit::pen(GRN);
            s.brush = QBrush(QColor(Qt::transparent));
        } else if (m.kind == "BREAK") {
            s.symbol = plotkit::Symbol::Cross;
            s.size = 9;
            s.pen = plotkit::pen(RED);
            s.brush = QBrush(plotkit::color(RED));
        } else {
            continue;
        }
        spots.push_back(std::move(s));
    }
    plotkit::Scatter* layer = plots.touch_marks;
    if (!layer) return;
    try {
        layer->set_spots(std::move(spots));
    } catch (...) {
    }
}

}  // namespace

void on_touch_marks(PlotHandles& plots, const tarsel2::TouchMarks& marks) {
    _safe(on_touch_marks_impl)(plots, marks);
}

}  // namespace tarsel2_panels

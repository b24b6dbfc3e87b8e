// What the docks share below them: the money fallback, the line labels and the logger.
#include "desk1_panels/shared/panels.h"

#include <QBrush>

#include <cmath>
#include <stdexcept>

#include "common/format.h"

namespace tarsel_panels {

std::string fallback_fmt_money(double v) {
    if (!std::isfinite(v)) throw std::invalid_argument("money value is not a number");
    return "$" + common::format_fixed(v, {0, false, true});
}

plotkit::LineLabel line_label(const QString& text, double position, const char* color, const QColor& fill) {
    plotkit::LineLabel l;
    l.text = text;
    l.position = position;
    l.color = plotkit::color(color);
    l.fill = QBrush(fill);
    return l;
}

void _log(const Frame& frame, const std::string& msg) {
    if (!frame.slots._ev) return;
    // A failing writer must not cost the alert its other outputs.
    try {
        frame.slots._ev(msg);
    } catch (...) {
    }
}

}  // namespace tarsel_panels

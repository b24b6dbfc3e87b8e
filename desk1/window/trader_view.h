#pragma once
// What makes the window behave under a trader's hands: the desk keys wherever the focus sits,
// a crosshair that lets go when the pointer leaves the price plot, and line labels that keep
// clear of each other.
#include <QRectF>

#include <functional>
#include <vector>

namespace plotkit {
class InfiniteLine;
}

namespace gex_glowmap {

class Glowmap;

// Installs the key routing, the crosshair release and the label placement (a child of the
// window, gone with it).
void attach_trader_view(Glowmap& win);
// Removes it again; the window's destructor calls it first, so nothing it watches can reach
// members already gone.
void detach_trader_view(Glowmap& win);

// Hides the crosshair's lines and box.
void hide_crosshair(Glowmap& win);

// Places the chart's line labels for the current view, clear of the book readout: walls first,
// then the reversion, magnet and other panel lines against them, then the reference lines.
void place_line_labels(Glowmap& win);

// One label to place: the line and the fraction of the view width it sits at when nothing
// is in its way.
struct LabelSlot {
    plotkit::InfiniteLine* line = nullptr;
    double home = 0.0;
    bool key = false;  // a wall, the flip or the HVL: always labelled, off its line if it must be
};

// Moves each visible, labelled line's label along its line until its box covers none of
// `taken` nor an earlier label: right to the next free place, else the nearest free place left
// of home; on a line with no free place a key label moves just above or below its line, any
// other label is kept out of sight. A key label that no such place holds whole is drawn
// without its trailing " · " parts, as few as leave it a free place (never its price); its
// line keeps the whole text. A box stays inside the view. Boxes are in scene pixels; the
// placed boxes are added to `taken`.
void place_labels(const std::vector<LabelSlot>& slots, const QRectF& view,
                  const std::function<double(double)>& y_to_px, std::vector<QRectF>& taken);

}  // namespace gex_glowmap

/*
 * Connects a plot item to QCustomPlot's painting. A Layerable stands for either the live part of
 * its item or the rest, and hands the painter on with a ViewMap built afresh in each call, so it
 * holds no stale ranges. bounds() turns the item's own estimate into a pixel rectangle, and
 * paint_overlay() sets up the painter around draw().
 */
#include "plotkit/detail/canvas.h"

#include <exception>

#include "plotkit/detail/plot_core.h"
#include "plotkit/style.h"

namespace plotkit::detail {

Layerable::Layerable(Canvas& canvas, Item& item, QCPAxisRect* rect, bool live_part)
    : QCPLayerable(&canvas), canvas_(canvas), item_(item), rect_(rect), live_part_(live_part) {}

Layerable::~Layerable() { canvas_.forget(this); }

void Layerable::applyDefaultAntialiasingHint(QCPPainter* painter) const { painter->setAntialiasing(options().antialias); }

QRect Layerable::clipRect() const { return rect_ ? rect_->rect() : QRect(); }

QRect Layerable::bounds() const {
    const QRect clip = clipRect();
    if (!item_.plot_ || !item_.visible_) return QRect();
    try {
        const ViewMap view = PlotCore::of(*item_.plot_).view_map(item_.y_axis_);
        if (!view.valid()) return QRect();
        if (auto r = item_.paint_rect(view, live_part_)) {
            if (r->isEmpty()) return QRect();
            // A margin for antialiasing and the half-pixel shift.
            return r->toAlignedRect().adjusted(-2, -2, 2, 2) & clip;
        }
    } catch (...) {
    }
    // No rectangle or an exception lands here: the extent is unknown, so the whole clip area
    // counts, while the empty rectangles above mean there is nothing to draw.
    return clip;
}

void Layerable::paint_overlay(QCPPainter* painter) {
    painter->save();
    painter->setClipRect(clipRect(), Qt::IntersectClip);
    applyDefaultAntialiasingHint(painter);
    draw(painter);
    painter->restore();
}

void Layerable::draw(QCPPainter* painter) {
    if (!item_.plot_) return;
    // A throwing paint must not unwind through Qt's paint path.
    try {
        const ViewMap view = PlotCore::of(*item_.plot_).view_map(item_.y_axis_);
        if (!view.valid()) return;
        // The opacity stays on the painter, so the caller must save and restore it, as
        // paint_overlay() does.
        if (item_.opacity_ < 1.0) painter->setOpacity(item_.opacity_);
        if (live_part_)
            item_.draw_live(*painter, view);
        else
            item_.draw(*painter, view);
    } catch (const std::exception& e) {
        qWarning("plotkit: an item failed to paint: %s", e.what());
    } catch (...) {
        qWarning("plotkit: an item failed to paint");
    }
}

}  // namespace plotkit::detail

#pragma once
// Offscreen render helpers for the plotkit tests.
#include <QImage>
#include <QWidget>

#include <cmath>
#include <memory>

#include "plotkit/plotkit.h"

namespace plotkit_test {

inline constexpr int kW = 400;
inline constexpr int kH = 300;

// One plot with both axes fixed at 0..100 (no automatic fit), in a grid of kW x kH.
struct OnePlot {
    OnePlot() : grid(std::make_unique<plotkit::PlotGrid>()), plot(grid->add_plot(0)) {
        grid->resize(kW, kH);
        plot.set_x_range(0, 100);
        plot.set_y_range(0, 100);
    }
    QImage render() { return grid->render_image(QSize(kW, kH)); }
    // The colour of the rendered image at a data position (the layout follows the last render).
    QColor at(const QImage& img, double x, double y) const {
        const QPointF px = plot.map_to_scene(QPointF(x, y));
        return img.pixelColor(static_cast<int>(std::floor(px.x())), static_cast<int>(std::floor(px.y())));
    }
    std::unique_ptr<plotkit::PlotGrid> grid;
    plotkit::Plot& plot;
};

inline bool near(const QColor& a, const QColor& b, int tol = 12) {
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
           std::abs(a.blue() - b.blue()) <= tol;
}

// The grid's drawing surface, for sending it mouse events.
inline QWidget* surface(plotkit::PlotGrid& grid) { return grid.findChild<QWidget*>(); }

}  // namespace plotkit_test

#pragma once
// Internal drawing helpers shared by the item sources.
#include <QPainter>

#include "plotkit/items.h"

namespace plotkit::detail {

// Paints in plain canvas pixels (no half-pixel antialiasing shift) until it goes out of scope,
// so images and cached text land on whole pixels.
class PixelScope {
public:
    explicit PixelScope(QPainter& p) : p_(p) {
        p_.save();
        p_.setTransform(QTransform());
    }
    ~PixelScope() { p_.restore(); }
    PixelScope(const PixelScope&) = delete;
    PixelScope& operator=(const PixelScope&) = delete;

private:
    QPainter& p_;
};

// A horizontal (at y, from x0 to x1) or vertical (at x, from y0 to y1) line snapped to whole
// pixels and filled without antialiasing: crisp, and cheap even dashed across a wide view.
void axis_line(QPainter& p, const QPen& pen, bool horizontal, double at, double from, double to);

// One symbol of `size` pixels (its diameter) centred on c, with the painter's pen and brush.
void draw_symbol(QPainter& p, Symbol symbol, QPointF c, double size);

inline bool finite2(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

}  // namespace plotkit::detail

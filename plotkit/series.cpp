// Data series items: curves, scatter spots and bars.
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "plotkit/detail/draw.h"
#include "plotkit/detail/plot_core.h"
#include "plotkit/items.h"
#include "plotkit/style.h"

namespace plotkit {

using detail::ViewMap;

namespace detail {

// Draws one mark centred on c with the pen and brush the caller has already set. size is the full
// extent, so r is half of it. Painter y grows downwards, which is why Triangle has its single
// point at c.y() - r and TriangleDown at c.y() + r.
void draw_symbol(QPainter& p, Symbol symbol, QPointF c, double size) {
    const double r = size / 2.0;
    switch (symbol) {
        case Symbol::None: return;
        case Symbol::Circle: p.drawEllipse(c, r, r); return;
        case Symbol::Square: p.drawRect(QRectF(c.x() - r, c.y() - r, size, size)); return;
        case Symbol::Triangle: {
            const QPointF pts[3] = {{c.x(), c.y() - r}, {c.x() - r, c.y() + r}, {c.x() + r, c.y() + r}};
            p.drawPolygon(pts, 3);
            return;
        }
        case Symbol::TriangleDown: {
            const QPointF pts[3] = {{c.x(), c.y() + r}, {c.x() - r, c.y() - r}, {c.x() + r, c.y() - r}};
            p.drawPolygon(pts, 3);
            return;
        }
        case Symbol::Diamond: {
            const QPointF pts[4] = {{c.x(), c.y() - r}, {c.x() + r, c.y()}, {c.x(), c.y() + r}, {c.x() - r, c.y()}};
            p.drawPolygon(pts, 4);
            return;
        }
        case Symbol::Plus:
        case Symbol::Cross: {
            // Outlined with the brush colour when the pen draws nothing, so the mark still shows.
            QPen pen = p.pen();
            // A line has no interior for a brush to fill, so without this pen the mark would
            // vanish. Its width is a fifth of the size but at least 1: size 12 gives 2.4, size 4
            // gives 1 rather than 0.8. The pen stays set on the painter after the call.
            if (pen.style() == Qt::NoPen) {
                pen = QPen(p.brush().color(), std::max(1.0, size / 5.0));
                p.setPen(pen);
            }
            if (symbol == Symbol::Plus) {
                p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
                p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
            } else {
                p.drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
                p.drawLine(QPointF(c.x() - r, c.y() + r), QPointF(c.x() + r, c.y() - r));
            }
            return;
        }
        case Symbol::Star: {
            QPointF pts[10];
            for (int i = 0; i < 10; ++i) {
                // Ten points 36 degrees apart, starting straight up at -90 degrees, alternate
                // between tips and notches. For size 10 the tips lie 5 from the centre and the
                // notches 2.25.
                const double a = -M_PI / 2 + i * M_PI / 5;
                const double rr = (i % 2 == 0) ? r : r * 0.45;
                pts[i] = QPointF(c.x() + rr * std::cos(a), c.y() + rr * std::sin(a));
            }
            p.drawPolygon(pts, 10);
            return;
        }
    }
}

// Paints a horizontal or vertical line on whole pixels. at is the fixed coordinate; from and to
// bound the run and may come in either order. A solid pen becomes one filled rectangle, a
// one-pixel dashed pen is left to Qt, and thicker dashes are laid out here as rectangles. A pen
// without a style or a non-finite at draws nothing.
void axis_line(QPainter& p, const QPen& pen, bool horizontal, double at, double from, double to) {
    if (pen.style() == Qt::NoPen || !std::isfinite(at)) return;
    if (from > to) std::swap(from, to);
    const int thick = std::max(1, static_cast<int>(std::lround(pen.widthF())));
    // First pixel of the band across the line, chosen so the band is centred on at to the nearest
    // whole pixel. At 10.3 a thickness of 1 fills pixel 10, while a thickness of 2 starts at
    // floor(9.8) = 9 and fills 9 and 10.
    const int start = static_cast<int>(std::floor(at - thick / 2.0 + 0.5));
    const int a = static_cast<int>(std::lround(from)), b = static_cast<int>(std::lround(to));
    const QBrush brush = pen.brush();
    PixelScope px(p);
    p.setRenderHint(QPainter::Antialiasing, false);
    auto fill = [&](int s, int e) {
        // s is filled and e is not, so a run that rounds to no length paints nothing.
        if (e <= s) return;
        p.fillRect(horizontal ? QRect(s, start, e - s, thick) : QRect(start, s, thick, e - s), brush);
    };
    if (pen.style() == Qt::SolidLine) {
        fill(a, b);
        return;
    }
    if (thick == 1) {
        // One-pixel dashes: Qt's aliased cosmetic stroker walks the pattern itself.
        QPen thin = pen;
        thin.setWidth(1);
        thin.setCosmetic(true);
        p.setPen(thin);
        if (horizontal)
            p.drawLine(QPoint(a, start), QPoint(b, start));
        else
            p.drawLine(QPoint(start, a), QPoint(start, b));
        return;
    }
    QVector<qreal> pattern = pen.dashPattern();
    if (pattern.isEmpty()) pattern = {4, 2};
    const double w = std::max(1.0, pen.widthF());
    std::vector<QRect> dashes;
    double pos = a;
    // Pattern entries are multiples of the pen width, alternately dash and gap. Width 3 with
    // pattern {4, 2} from 0 gives dashes over 0 to 12 and 18 to 30. pos keeps its fraction and
    // just the drawn edges are rounded, so rounding errors do not add up along the line. A length
    // of at least 1 makes the loop move on even for a zero entry.
    for (qsizetype i = 0; pos < b; i = (i + 1) % pattern.size()) {
        const double len = std::max(1.0, pattern[i] * w);
        const int s = static_cast<int>(std::lround(pos)), e = std::min(b, static_cast<int>(std::lround(pos + len)));
        if (i % 2 == 0 && e > s)
            dashes.push_back(horizontal ? QRect(s, start, e - s, thick) : QRect(start, s, thick, e - s));
        pos += len;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    if (!dashes.empty()) p.drawRects(dashes.data(), static_cast<int>(dashes.size()));
}

}  // namespace detail

namespace {

// A polyline as separate segments: Qt strokes a wide antialiased polyline as one path, which
// costs tens of milliseconds for a few hundred points; segments cost well under one. Dashes are
// walked along the whole run here so the pattern stays continuous across segments.
void stroke_run(QPainter& p, const QPen& pen, const QPolygonF& run, std::vector<QLineF>& out) {
    // out is scratch space that the caller hands to successive runs, so its capacity is reused. A
    // run of one point has no segment, so a lone point between two gaps leaves no line.
    out.clear();
    if (run.size() < 2) return;
    if (pen.widthF() <= 1.0) {
        // Thin pens take Qt's cosmetic stroker, which dashes natively; short runs keep it fast,
        // and the dash offset carries the pattern from run to run.
        constexpr qsizetype kChunk = 32;
        QPen thin = pen;
        double travelled = 0;
        // Neighbouring chunks share their joining point, otherwise the segment between them would
        // be missing. For 70 points the chunks cover points 0 to 32, 32 to 64 and 64 to 69.
        for (qsizetype s = 0; s + 1 < run.size(); s += kChunk) {
            const qsizetype e = std::min(run.size() - 1, s + kChunk);
            if (pen.style() != Qt::SolidLine) thin.setDashOffset(travelled);
            p.setPen(thin);
            p.drawPolyline(run.constData() + s, static_cast<int>(e - s + 1));
            if (pen.style() != Qt::SolidLine) {
                for (qsizetype i = s; i < e; ++i)
                    travelled += std::hypot(run[i + 1].x() - run[i].x(), run[i + 1].y() - run[i].y());
            }
        }
        return;
    }
    QPen solid = pen;
    solid.setStyle(Qt::SolidLine);
    // Other cap styles reach past the segment ends. Translucent segments would then overlap at the
    // joints and show darker spots, and dashes would grow into their gaps.
    if (pen.color().alpha() < 255 || pen.style() != Qt::SolidLine) solid.setCapStyle(Qt::FlatCap);
    if (pen.style() == Qt::SolidLine || pen.style() == Qt::NoPen) {
        for (qsizetype i = 0; i + 1 < run.size(); ++i) out.emplace_back(run[i], run[i + 1]);
    } else {
        const double w = std::max(1.0, pen.widthF());
        QVector<qreal> pattern = pen.dashPattern();
        if (pattern.isEmpty()) pattern = {4, 2};
        // Converts the entries from pen widths to pixels. The floor of 0.5 keeps them above zero,
        // so the walk below makes progress with each entry.
        for (auto& v : pattern) v = std::max(0.5, v * w);
        qsizetype idx = 0;
        double left = pattern[0];
        // idx and left outlive the segment, which is what carries the pattern round corners. With
        // width 2, pattern {4, 2} becomes {8, 4}; over two segments of 5 pixels the first is all
        // dash and leaves 3, then the second draws 3 more and spends its last 2 in the gap.
        for (qsizetype i = 0; i + 1 < run.size(); ++i) {
            const QPointF a = run[i], b = run[i + 1];
            const double len = std::hypot(b.x() - a.x(), b.y() - a.y());
            double t = 0;
            while (t < len) {
                const double step = std::min(left, len - t);
                // t / len turns the distance walked into a fraction of the segment. A segment of
                // zero length never enters the loop, so repeated points cause no division by zero.
                if (idx % 2 == 0) out.emplace_back(a + (b - a) * (t / len), a + (b - a) * ((t + step) / len));
                t += step;
                left -= step;
                // Repeated subtraction can leave a tiny remainder instead of zero; the tolerance
                // keeps that from becoming a sliver of its own.
                if (left <= 1e-9) {
                    idx = (idx + 1) % pattern.size();
                    left = pattern[idx];
                }
            }
        }
    }
    p.setPen(solid);
    if (!out.empty()) p.drawLines(out.data(), static_cast<int>(out.size()));
}

// Grows s to take in v. The first finite value creates a span of zero width, and non-finite values
// are ignored, so s stays empty until something finite arrives.
void widen(std::optional<Span>& s, double v) {
    if (!std::isfinite(v)) return;
    if (!s)
        s = Span{v, v};
    else
        s = Span{std::min(s->lo, v), std::max(s->hi, v)};
}

}  // namespace

// ---- Curve --------------------------------------------------------------------------------

Curve::Curve() : pen_(plotkit::pen(options().foreground)) {}

void Curve::set_pen(const QPen& pen) {
    // An equal pen stops here, so setting the same pen repeatedly reports no change.
    if (pen == pen_) return;
    pen_ = pen;
    changed();
}

// Replaces the points and recomputes what draw and y_extent_within depend on: the extents and the
// sorted_ flag. Unequal lengths throw before anything is altered, and data equal to the current
// points returns without a notification.
void Curve::set_data(std::vector<double> xs, std::vector<double> ys) {
    if (xs.size() != ys.size())
        throw std::invalid_argument("plotkit: Curve::set_data with " + std::to_string(xs.size()) + " x and " +
                                    std::to_string(ys.size()) + " y values");
    // NaN breaks compare unequal, so a curve with gaps is always taken as changed.
    if (xs == xs_ && ys == ys_) return;
    xs_ = std::move(xs);
    ys_ = std::move(ys);
    extent_ = {};
    sorted_ = true;
    double prev = -INFINITY;
    for (std::size_t i = 0; i < xs_.size(); ++i) {
        // A point counts towards the extents when both coordinates are finite, so (5, NaN) does
        // not stretch the x extent to 5.
        if (!detail::finite2(xs_[i], ys_[i])) continue;
        widen(extent_.x, xs_[i]);
        widen(extent_.y, ys_[i]);
        // Equal neighbours keep the flag: 1, 2, 2, 3 is sorted, 1, 3, 2 is not. Binary searches
        // elsewhere run when it is set.
        if (xs_[i] < prev) sorted_ = false;
        prev = xs_[i];
    }
    // The notifications come last, once points, extents and sorted_ agree with one another.
    changed();
    bounds_changed();
}

// Going through set_data also empties the extents, and clearing an already empty curve reports
// nothing.
void Curve::clear() { set_data({}, {}); }

void Curve::set_symbol(Symbol symbol, double size_px, const QBrush& brush, const QPen& pen) {
    symbol_ = symbol;
    symbol_size_ = size_px;
    symbol_brush_ = brush;
    symbol_pen_ = pen;
    changed();
}

// Gives the y range of the points whose x lies in the span, both ends included, or nothing if
// there are none. Just the points count, not the line between them: with points at x = 2 and 3, a
// span of 2.2 to 2.8 yields nothing.
std::optional<Span> Curve::y_extent_within(Span x) const {
    std::optional<Span> out;
    std::size_t i0 = 0, i1 = xs_.size();
    if (sorted_) {
        // For xs {1, 2, 3, 4} and a span of 2 to 3 this leaves indexes 1 and 2. Unsorted data
        // keeps the full range and relies on the test in the loop.
        i0 = static_cast<std::size_t>(std::lower_bound(xs_.begin(), xs_.end(), x.lo) - xs_.begin());
        i1 = static_cast<std::size_t>(std::upper_bound(xs_.begin(), xs_.end(), x.hi) - xs_.begin());
    }
    for (std::size_t i = i0; i < i1; ++i) {
        if (xs_[i] >= x.lo && xs_[i] <= x.hi) widen(out, ys_[i]);
    }
    return out;
}

void Curve::draw(QPainter& p, const ViewMap& v) {
    const std::size_t n = xs_.size();
    if (n == 0) return;
    std::size_t i0 = 0, i1 = n;
    if (sorted_) {
        // One point beyond each edge so the line runs out of the view.
        auto lo = std::lower_bound(xs_.begin(), xs_.end(), v.x.lo);
        auto hi = std::upper_bound(xs_.begin(), xs_.end(), v.x.hi);
        // With xs {0, 1, 2, 3, 4} and a view from 1.5 to 2.5, lo is index 2 and hi is index 3, so
        // i0 = 1 and i1 = 4 and points 1 to 3 are drawn. The clamps cover a view that reaches past
        // either end of the data.
        i0 = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, (lo - xs_.begin()) - 1));
        i1 = static_cast<std::size_t>(std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(n), (hi - xs_.begin()) + 1));
    }
    if (pen_.style() != Qt::NoPen) {
        p.setBrush(Qt::NoBrush);
        QPolygonF run;
        run.reserve(static_cast<qsizetype>(i1 - i0));
        std::vector<QLineF> lines;
        // Strokes the points gathered so far and starts a new run, which is how a non-finite point
        // becomes a gap. An empty run is harmless, so consecutive gaps need no special case.
        auto flush = [&] {
            stroke_run(p, pen_, run, lines);
            run.clear();
        };
        for (std::size_t i = i0; i < i1; ++i) {
            if (!detail::finite2(xs_[i], ys_[i])) {
                flush();
                continue;
            }
            run.append(v.px(xs_[i], ys_[i]));
        }
        // The loop strokes at gaps alone, so the last run still has to be drawn here.
        flush();
    }
    if (symbol_ != Symbol::None && symbol_size_ > 0) {
        p.setPen(symbol_pen_);
        p.setBrush(symbol_brush_);
        // The margin keeps symbols whose centre is just outside the view but whose edge reaches
        // into it. This pass follows the line, so the symbols lie on top of it.
        const QRectF area = v.view.adjusted(-symbol_size_, -symbol_size_, symbol_size_, symbol_size_);
        for (std::size_t i = i0; i < i1; ++i) {
            if (!detail::finite2(xs_[i], ys_[i])) continue;
            const QPointF c = v.px(xs_[i], ys_[i]);
            if (area.contains(c)) detail::draw_symbol(p, symbol_, c, symbol_size_);
        }
    }
}

// ---- Scatter ------------------------------------------------------------------------------

void Scatter::set_spots(std::vector<Spot> spots) {
    spots_ = std::move(spots);
    extent_ = {};
    for (const Spot& s : spots_) {
        // A spot that cannot be placed is kept in spots_ but must not affect the extents.
        if (!detail::finite2(s.x, s.y)) continue;
        widen(extent_.x, s.x);
        widen(extent_.y, s.y);
    }
    changed();
    bounds_changed();
}

std::optional<Span> Scatter::y_extent_within(Span x) const {
    std::optional<Span> out;
    for (const Spot& s : spots_) {
        // Spots carry no ordering, so each one is tested; a non-finite y is dropped by widen.
        if (std::isfinite(s.x) && s.x >= x.lo && s.x <= x.hi) widen(out, s.y);
    }
    return out;
}

void Scatter::draw(QPainter& p, const ViewMap& v) {
    for (const Spot& s : spots_) {
        // Written as !(size > 0) so that a NaN size is rejected too; an infinite size needs its
        // own test.
        if (!detail::finite2(s.x, s.y) || s.symbol == Symbol::None || !(s.size > 0) || !std::isfinite(s.size)) continue;
        const QPointF c = v.px(s.x, s.y);
        if (!v.view.adjusted(-s.size, -s.size, s.size, s.size).contains(c)) continue;
        p.setPen(s.pen);
        p.setBrush(s.brush);
        detail::draw_symbol(p, s.symbol, c, s.size);
    }
}

// Tells whether pos, in the same pixel coordinates that v.px yields, falls on a spot.
bool Scatter::hit(QPointF pos, const ViewMap& v) const {
    for (const Spot& s : spots_) {
        if (!detail::finite2(s.x, s.y) || !std::isfinite(s.size)) continue;  // as drawn
        const QPointF c = v.px(s.x, s.y);
        // The target is a circle whatever the symbol, two pixels larger than the spot's radius: a
        // spot of size 10 is hit up to 7 pixels from its centre.
        if (std::hypot(c.x() - pos.x(), c.y() - pos.y()) <= s.size / 2 + 2.0) return true;
    }
    return false;
}

// ---- Bars ---------------------------------------------------------------------------------

Bars::Bars() : pen_(plotkit::pen(options().foreground)) {}

// The other bar setters end here, so this is where corners are put in order, extents are computed
// and changes are reported. Bars with a non-finite corner stay in bars_, which keeps indexes in
// step with brushes_, but do not count towards the extents.
void Bars::set_bars(std::vector<Bar> bars) {
    bars_ = std::move(bars);
    // Per-bar brushes belong to the bars they were given with.
    if (brushes_.size() != bars_.size()) brushes_.clear();
    extent_ = {};
    for (Bar& b : bars_) {
        // Later code relies on x0 <= x1 and y0 <= y1. A bar of height -3 on base 0 arrives as y 0
        // to -3 and is stored as -3 to 0.
        if (b.x0 > b.x1) std::swap(b.x0, b.x1);
        if (b.y0 > b.y1) std::swap(b.y0, b.y1);
        if (!detail::finite2(b.x0, b.x1) || !detail::finite2(b.y0, b.y1)) continue;
        widen(extent_.x, b.x0);
        widen(extent_.x, b.x1);
        widen(extent_.y, b.y0);
        widen(extent_.y, b.y1);
    }
    changed();
    bounds_changed();
}

// Centres each bar on its x and measures height from base: x 3, width 0.8, height 5 and base 0
// give x 2.6 to 3.4 and y 0 to 5.
void Bars::set_vertical(const std::vector<double>& x, const std::vector<double>& height, double width, double base) {
    if (x.size() != height.size())
        throw std::invalid_argument("plotkit: Bars::set_vertical with " + std::to_string(x.size()) + " x and " +
                                    std::to_string(height.size()) + " heights");
    std::vector<Bar> bars;
    bars.reserve(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        bars.push_back({x[i] - width / 2, x[i] + width / 2, base, base + height[i]});
    set_bars(std::move(bars));
}

// Each bar runs from x0 to x1 and is centred on its y. x0 may exceed x1, since set_bars swaps
// them.
void Bars::set_horizontal(const std::vector<double>& y, const std::vector<double>& x0, const std::vector<double>& x1,
                          const std::vector<double>& height) {
    if (x0.size() != y.size() || x1.size() != y.size() || height.size() != y.size())
        throw std::invalid_argument("plotkit: Bars::set_horizontal needs equal lengths (y " + std::to_string(y.size()) +
                                    ", x0 " + std::to_string(x0.size()) + ", x1 " + std::to_string(x1.size()) +
                                    ", height " + std::to_string(height.size()) + ")");
    std::vector<Bar> bars;
    bars.reserve(y.size());
    for (std::size_t i = 0; i < y.size(); ++i)
        bars.push_back({x0[i], x1[i], y[i] - height[i] / 2, y[i] + height[i] / 2});
    set_bars(std::move(bars));
}

void Bars::set_horizontal(const std::vector<double>& y, const std::vector<double>& x0, const std::vector<double>& x1,
                          double height) {
    set_horizontal(y, x0, x1, std::vector<double>(y.size(), height));
}

void Bars::set_vertical(const std::vector<double>& x, const std::vector<double>& height, double width,
                        std::vector<QBrush> brushes, double base) {
    if (brushes.size() != x.size() || height.size() != x.size())
        throw std::invalid_argument("plotkit: Bars::set_vertical with " + std::to_string(x.size()) + " x, " +
                                    std::to_string(height.size()) + " heights and " +
                                    std::to_string(brushes.size()) + " brushes");
    // Must precede set_vertical: set_bars keeps the brushes if their number matches the new bars,
    // and the check above guarantees that it does. Set after it, they would miss the notification.
    brushes_ = std::move(brushes);
    set_vertical(x, height, width, base);
}

void Bars::set_brush(const QBrush& brush) {
    brush_ = brush;
    // Per-bar brushes take precedence in draw, so leaving them would hide the new common brush.
    brushes_.clear();
    changed();
}

// The number must match the bars already set, so the bars come first. An empty vector is accepted
// and returns drawing to the common brush.
void Bars::set_brushes(std::vector<QBrush> brushes) {
    if (!brushes.empty() && brushes.size() != bars_.size())
        throw std::invalid_argument("plotkit: Bars::set_brushes with " + std::to_string(brushes.size()) +
                                    " brushes for " + std::to_string(bars_.size()) + " bars");
    brushes_ = std::move(brushes);
    changed();
}

void Bars::set_pen(const QPen& pen) {
    pen_ = pen;
    changed();
}

// Uses the overlap of each bar with the span, not its centre. A bar that merely touches the span
// contributes its whole height, base included.
std::optional<Span> Bars::y_extent_within(Span x) const {
    std::optional<Span> out;
    for (const Bar& b : bars_) {
        if (b.x1 < x.lo || b.x0 > x.hi) continue;
        widen(out, b.y0);
        widen(out, b.y1);
    }
    return out;
}

void Bars::draw(QPainter& p, const ViewMap& v) {
    // Bars snap to whole pixels and skip antialiasing: crisp edges, and fills instead of
    // rasterised paths (a few hundred bars otherwise cost milliseconds).
    std::vector<QRect> rects;
    std::vector<std::size_t> index;  // the bar each rectangle belongs to
    rects.reserve(bars_.size());
    index.reserve(bars_.size());
    // Bars are clipped to the view plus two pixels, so the cut edge of a long bar, and a thin
    // outline along it, fall outside the visible part.
    const QRect area = v.view.toAlignedRect().adjusted(-2, -2, 2, 2);
    for (std::size_t i = 0; i < bars_.size(); ++i) {
        const Bar& b = bars_[i];
        if (!detail::finite2(b.x0, b.x1) || !detail::finite2(b.y0, b.y1)) continue;
        const double px0 = v.px_x(b.x0), px1 = v.px_x(b.x1);
        const double py0 = v.px_y(b.y1), py1 = v.px_y(b.y0);
        if (std::max(px0, px1) < area.left() || std::min(px0, px1) > area.right() ||
            std::max(py0, py1) < area.top() || std::min(py0, py1) > area.bottom())
            continue;
        const int l = static_cast<int>(std::lround(std::min(px0, px1)));
        // Keeps each bar at least one pixel wide: edges at 10.2 and 10.4 both round to 10, and r
        // becomes 11. Bars that share an edge round it alike, so they meet without gap or overlap.
        const int r = std::max(l + 1, static_cast<int>(std::lround(std::max(px0, px1))));
        const int t = static_cast<int>(std::lround(std::min(py0, py1)));
        const int bt = std::max(t + 1, static_cast<int>(std::lround(std::max(py0, py1))));
        // QRect built from two points includes both corners, hence the - 1 on the excluded right
        // and bottom edges.
        const QRect rect = QRect(QPoint(l, t), QPoint(r - 1, bt - 1)) & area;
        if (!rect.isEmpty()) {
            rects.push_back(rect);
            index.push_back(i);
        }
    }
    if (rects.empty()) return;
    detail::PixelScope px(p);
    p.setRenderHint(QPainter::Antialiasing, false);
    const bool per_bar = brushes_.size() == bars_.size() && !brushes_.empty();
    // Skipped bars make k differ from the bar number, so the brush is looked up through index.
    // Filling everything before outlining keeps a neighbour's fill from covering an outline.
    for (std::size_t k = 0; k < rects.size(); ++k) {
        const QBrush& b = per_bar ? brushes_[index[k]] : brush_;
        if (b.style() != Qt::NoBrush) p.fillRect(rects[k], b);
    }
    if (pen_.style() != Qt::NoPen) {
        p.setPen(pen_);
        p.setBrush(Qt::NoBrush);
        // A bar too thin to hold an outline with fill inside it keeps its fill colour alone.
        const int least = 2 * static_cast<int>(std::ceil(std::max(1.0, pen_.widthF()))) + 2;
        // A 1-pixel pen gives a least size of 4, leaving 2 pixels of fill. drawRect with such a
        // pen covers one pixel more than the rectangle's width and height, so the rectangle is
        // shrunk by one to keep the outline on the bar.
        for (const QRect& r : rects)
            if (r.width() >= least && r.height() >= least) p.drawRect(r.adjusted(0, 0, -1, -1));
    }
}

}  // namespace plotkit

#include "plotkit/detail/canvas.h"

#include <QPixmap>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

// What the canvas paints: the opaque plot buffer, and the band buffers that hold the layers
// above each live item, searched for the pixels they hold so a paint blends only those.

namespace plotkit::detail {

namespace {

// The tiles of a band buffer that hold any pixel, in canvas pixels from its top left: what a
// paint has to blend of it.
QRegion held_pixels(const QImage& img, double dpr, const std::vector<QRect>& reach, std::vector<QRect>& tiles) {
    // Device pixels; flat tiles, as most of what lies above live items is lines and labels.
    constexpr int TILE_W = 32, TILE_H = 8;
    const int w = img.width(), h = img.height();
    const int cols = (w + TILE_W - 1) / TILE_W;
    const int rows = (h + TILE_H - 1) / TILE_H;
    // Only tiles some item may have painted are looked at: the rest is clear.
    std::vector<char> in_reach(static_cast<std::size_t>(rows) * cols, 0);
    for (const QRect& r : reach) {
        const QRect d = r & img.rect();
        if (d.isEmpty()) continue;
        for (int ty = d.top() / TILE_H; ty <= d.bottom() / TILE_H; ++ty)
            std::fill_n(in_reach.begin() + static_cast<std::ptrdiff_t>(ty) * cols + d.left() / TILE_W,
                        d.right() / TILE_W - d.left() / TILE_W + 1, 1);
    }
    std::vector<QRect> rects;
    tiles.clear();
    enum : char { UNSEEN, HELD, CLEAR };
    std::vector<char> state(static_cast<std::size_t>(cols));
    for (int ty = 0; ty < h; ty += TILE_H) {
        const char* reached = in_reach.data() + static_cast<std::ptrdiff_t>(ty / TILE_H) * cols;
        if (std::find(reached, reached + cols, 1) == reached + cols) continue;
        for (int c = 0; c < cols; ++c) state[static_cast<std::size_t>(c)] = reached[c] ? UNSEEN : CLEAR;
        const int y_end = std::min(h, ty + TILE_H);
        for (int y = ty; y < y_end; ++y) {
            const auto* line = reinterpret_cast<const quint32*>(img.constScanLine(y));
            for (int c = 0; c < cols; ++c) {
                if (state[static_cast<std::size_t>(c)] != UNSEEN) continue;
                const int x0 = c * TILE_W, x1 = std::min(w, x0 + TILE_W);
                quint32 any = 0;
                for (int x = x0; x < x1; ++x) any |= line[x];
                if (any) state[static_cast<std::size_t>(c)] = HELD;
            }
        }
        // Runs of held tiles along the row, in canvas pixels (whole ones, widened to cover).
        for (int c = 0; c < cols;) {
            if (state[static_cast<std::size_t>(c)] != HELD) {
                ++c;
                continue;
            }
            int e = c;
            while (e < cols && state[static_cast<std::size_t>(e)] == HELD) ++e;
            const QRect dev(c * TILE_W, ty, std::min(w, e * TILE_W) - c * TILE_W, y_end - ty);
            tiles.push_back(dev);
            const QRectF canvas(QPointF(dev.topLeft()) / dpr, QSizeF(dev.size()) / dpr);
            rects.push_back(canvas.toAlignedRect());
            c = e;
        }
    }
    QRegion out;
    // Whole device pixels are whole canvas pixels: the runs are already banded and apart.
    if (dpr == 1.0)
        out.setRects(rects.data(), static_cast<int>(rects.size()));
    else
        for (const QRect& r : rects) out += r;
    return out;
}

}  // namespace

OpaqueBuffer::OpaqueBuffer(const QSize& size, double dpr, const QColor& background)
    : QCPAbstractPaintBuffer(size, dpr), background_(background) {
    OpaqueBuffer::reallocateBuffer();
}

QCPPainter* OpaqueBuffer::startPainting() { return new QCPPainter(&image_); }

void OpaqueBuffer::draw(QCPPainter* painter) const {
    if (painter && painter->isActive()) painter->drawImage(QPointF(0, 0), image_);
}

void OpaqueBuffer::clear(const QColor&) {
    // As a pixmap fills: a colour that is not opaque needs an alpha channel first.
    if (background_.alpha() != 255 && !image_.hasAlphaChannel())
        image_ = image_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image_.fill(background_);
}

void OpaqueBuffer::reallocateBuffer() {
    setInvalidated();
    static const QImage::Format native = QPixmap(1, 1).toImage().format();
    const bool scaled = !qFuzzyCompare(1.0, mDevicePixelRatio);
    image_ = QImage(scaled ? mSize * mDevicePixelRatio : mSize, native);
    if (scaled) image_.setDevicePixelRatio(mDevicePixelRatio);
}

void OpaqueBuffer::draw_region(QCPPainter& painter, const QRegion& region) const {
    if (!painter.isActive()) return;
    const double dpr = image_.devicePixelRatio();
    for (const QRect& r : region) {
        const QRectF src(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr);
        painter.drawImage(QRectF(r), image_, src);
    }
}

void Canvas::paintEvent(QPaintEvent* e) {
    QCPPainter painter(this);
    if (!painter.isActive()) return;
    // Qt clips the painter to the update region, so a partial repaint copies only that; the
    // buffer is opaque, so no background fill goes first.
    PaintScope scope(*this);
    if (bands_stale_) fill_bands();
    const QRegion region = e->region();
    for (const auto& buffer : mPaintBuffers) {
        if (auto* opaque = dynamic_cast<OpaqueBuffer*>(buffer.data()))
            opaque->draw_region(painter, region);
        else
            buffer->draw(&painter);
    }
    paint_live(painter, true, &region);
}

void Canvas::split_bands() {
    std::vector<double> zs;
    for (QCPLayerable* k : live_layer_->children())
        if (auto* ours = dynamic_cast<Layerable*>(k)) zs.push_back(ours->item().z_);
    std::sort(zs.begin(), zs.end());
    zs.erase(std::unique(zs.begin(), zs.end()), zs.end());
    std::vector<Band> bands(zs.size());
    for (std::size_t i = 0; i < zs.size(); ++i) bands[i].live_z = zs[i];
    // A layer at a live item's own z stays below it.
    for (const auto& [z, l] : plain_) {
        const auto above = std::lower_bound(zs.begin(), zs.end(), z) - zs.begin();
        if (above > 0) bands[static_cast<std::size_t>(above - 1)].layers.push_back(l);
    }
    for (std::size_t i = 0; i < bands.size() && i < bands_.size(); ++i) {
        bands[i].buffer = std::move(bands_[i].buffer);
        bands[i].tiles = std::move(bands_[i].tiles);  // what of that buffer is not clear
    }
    bands_ = std::move(bands);
}

void Canvas::hide_bands(bool hide) {
    for (Band& b : bands_)
        for (QCPLayer* l : b.layers) l->setVisible(!hide);
}

void Canvas::fill_bands() {
    bands_stale_ = false;
    const double dpr = mBufferDevicePixelRatio;
    for (Band& b : bands_) {
        b.area = QRect();
        for (QCPLayer* l : b.layers)
            for (QCPLayerable* k : l->children())
                if (auto* ours = dynamic_cast<Layerable*>(k); ours && ours->visible()) b.area |= ours->clip();
        b.area &= viewport();
        b.pixels = QRegion();
        if (b.area.isEmpty()) {
            b.buffer = QImage();
            b.tiles.clear();
            continue;
        }
        const QSize px = (QSizeF(b.area.size()) * dpr).toSize();
        if (b.buffer.size() != px) {
            b.buffer = QImage(px, QImage::Format_ARGB32_Premultiplied);
            b.buffer.fill(Qt::transparent);
        } else {
            // Outside the tiles it held the buffer is clear already.
            for (const QRect& t : b.tiles)
                for (int y = t.top(); y <= t.bottom(); ++y)
                    std::memset(b.buffer.scanLine(y) + static_cast<std::size_t>(t.left()) * 4, 0,
                                static_cast<std::size_t>(t.width()) * 4);
        }
        b.buffer.setDevicePixelRatio(dpr);
        {
            QCPPainter painter(&b.buffer);
            // The area's own pixels through the window mapping, which items that reset the world
            // transform to paint in whole canvas pixels keep.
            painter.setWindow(b.area);
            painter.setViewport(QRect(QPoint(0, 0), b.area.size()));
            paint_band(painter, b);
        }
        std::vector<QRect> reach;  // in the buffer's own pixels
        for (QCPLayer* l : b.layers)
            for (QCPLayerable* k : l->children())
                if (auto* ours = dynamic_cast<Layerable*>(k); ours && ours->visible()) {
                    const QRect r = ours->reach().translated(-b.area.topLeft());
                    if (!r.isEmpty())
                        reach.push_back(QRectF(QPointF(r.topLeft()) * dpr, QSizeF(r.size()) * dpr).toAlignedRect());
                }
        b.pixels = held_pixels(b.buffer, dpr, reach, b.tiles).translated(b.area.topLeft());
    }
}

void Canvas::paint_band(QCPPainter& painter, const Band& band) const {
    for (QCPLayer* l : band.layers)
        for (QCPLayerable* k : l->children())
            if (auto* ours = dynamic_cast<Layerable*>(k); ours && ours->visible()) ours->paint_overlay(&painter);
}

void Canvas::paint_live(QCPPainter& painter, bool from_buffers, const QRegion* region) {
    PaintScope scope(*this);
    std::vector<Layerable*> parts;
    for (QCPLayerable* k : live_layer_->children()) {
        auto* ours = dynamic_cast<Layerable*>(k);
        if (!ours) continue;
        if (ours->visible())
            parts.push_back(ours);
        else
            ours->painted = QRect();
    }
    std::stable_sort(parts.begin(), parts.end(), [](Layerable* a, Layerable* b) {
        const Item& ia = a->item();
        const Item& ib = b->item();
        if (ia.z_ != ib.z_) return ia.z_ < ib.z_;
        if (ia.serial_ != ib.serial_) return ia.serial_ < ib.serial_;
        return !a->live_part() && b->live_part();
    });
    // Each band goes over the live items of its z; a live item whose z no band knows yet (set
    // since the last replot) waits for the replot that z's change requested.
    auto next_band = bands_.begin();
    auto band_up_to = [&](double z) {
        for (; next_band != bands_.end() && next_band->live_z < z; ++next_band) {
            if (!from_buffers) {
                paint_band(painter, *next_band);
                continue;
            }
            // Only where the band holds pixels and the paint reaches: most of a band is clear, and a
            // partial repaint covers a few rows or columns.
            const Band& b = *next_band;
            const QRegion draw = region ? b.pixels & *region : b.pixels;
            const double dpr = b.buffer.devicePixelRatio();
            for (const QRect& r : draw) {
                const QRectF src(QPointF(r.topLeft() - b.area.topLeft()) * dpr, QSizeF(r.size()) * dpr);
                painter.drawImage(QRectF(r), b.buffer, src);
            }
        }
    };
    for (Layerable* l : parts) {
        if (!l->visible()) continue;  // hidden or removed by a paint before it
        band_up_to(l->item().z_);
        l->paint_overlay(&painter);
        l->painted = l->bounds();
    }
    band_up_to(std::numeric_limits<double>::infinity());
}

QPixmap Canvas::render(QSize size) {
    PaintScope scope(*this);
    split_bands();
    hide_bands(true);
    QPixmap pm = toPixmap(size.width(), size.height());
    hide_bands(false);
    QCPPainter painter(&pm);
    painter.setMode(QCPPainter::pmNoCaching);
    paint_live(painter, false);
    painter.end();
    bands_stale_ = true;  // split for this render's layout
    return pm;
}

}  // namespace plotkit::detail

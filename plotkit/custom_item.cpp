/*
 * Runs an item's own painting code, written in data coordinates, under the view's transform. draw
 * either paints straight through or, with the raster cache on, copies an image that is painted
 * again only when the item's version or the view mapping has changed. update raises the version,
 * which makes that image stale; update_live only makes a request and leaves it valid.
 */
#include <QImage>

#include <cmath>
#include <limits>

#include "plotkit/detail/draw.h"
#include "plotkit/detail/plot_core.h"
#include "plotkit/items.h"
#include "plotkit/style.h"

namespace plotkit {

namespace detail {

// paint() rendered once for a view mapping and item version.
class RasterCache {
public:
    // The largest value keeps a cache that was never filled from matching the item's version
    // count.
    std::uint64_t version = std::numeric_limits<std::uint64_t>::max();
    QRectF view;
    Span x, y;
    QImage image;

    bool matches(std::uint64_t v, const ViewMap& m) const {
        return v == version && m.view == view && m.x.lo == x.lo && m.x.hi == x.hi && m.y.lo == y.lo && m.y.hi == y.hi;
    }
};

}  // namespace detail

CustomItem::CustomItem(bool with_live_part) : with_live_part_(with_live_part) {}

void CustomItem::paint_live(QPainter&) {}

void CustomItem::update() {
    ++version_;
    changed();
}

void CustomItem::update_live() { request(true); }

void CustomItem::set_raster_cache(bool on) {
    raster_cache_ = on;
    // Frees the image at once; draw makes a new cache when it is switched on again.
    if (!on) cache_.reset();
    changed();
}

Extent CustomItem::extent() const {
    const QRectF r = bounding_rect().normalized();
    if (r.isNull() || !detail::finite2(r.left(), r.right()) || !detail::finite2(r.top(), r.bottom())) return {};
    return {Span{r.left(), r.right()}, Span{r.top(), r.bottom()}};
}

void CustomItem::draw(QPainter& p, const detail::ViewMap& v) {
    if (!raster_cache_) {
        p.save();
        p.setTransform(v.transform(), true);
        paint(p);
        p.restore();
        return;
    }
    if (!cache_) cache_ = std::make_shared<detail::RasterCache>();
    detail::RasterCache& c = *cache_;
    if (!c.matches(version_, v)) {
        // Rounded outwards to whole pixels: a view from 10.4 to 20.6 gets an image from 10 to 21,
        // which is later drawn at that same corner.
        const QRect area = v.view.toAlignedRect();
        c.image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        c.image.fill(Qt::transparent);
        QPainter q(&c.image);
        const bool aa = options().antialias;
        q.setRenderHint(QPainter::Antialiasing, aa);
        // Same half-pixel placement as a direct paint on the canvas.
        q.translate(-area.left() + (aa ? 0.5 : 0.0), -area.top() + (aa ? 0.5 : 0.0));
        // Combined with the translation above; replacing it would lose the shift to the image's
        // own corner.
        q.setTransform(v.transform(), true);
        paint(q);
        q.end();
        c.version = version_;
        c.view = v.view;
        c.x = v.x;
        c.y = v.y;
    }
    detail::PixelScope px(p);
    p.drawImage(v.view.toAlignedRect().topLeft(), c.image);
}

std::optional<QRectF> CustomItem::paint_rect(const detail::ViewMap& v, bool live_part) const {
    const QRectF r = (live_part ? live_rect() : bounding_rect()).normalized();
    if (r.isNull()) return std::nullopt;
    return v.transform().mapRect(r);
}

void CustomItem::draw_live(QPainter& p, const detail::ViewMap& v) {
    p.save();
    p.setTransform(v.transform(), true);
    paint_live(p);
    p.restore();
}

}  // namespace plotkit

#include "plotkit/detail/canvas.h"

#include <QHelpEvent>
#include <QPixmap>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "plotkit/detail/plot_core.h"
#include "plotkit/style.h"

namespace plotkit::detail {

namespace {
// A full replot waits until this long after the one before (one display frame): requests
// meanwhile are drawn together.
constexpr qint64 FRAME_MS = 16;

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

RangeCauseState& cause_state() {
    static RangeCauseState state;
    return state;
}

// ---- Layerable ----------------------------------------------------------------------------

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

// ---- Canvas -------------------------------------------------------------------------------

Canvas::Canvas(QWidget* parent) : QCustomPlot(parent) {
    addLayer(QStringLiteral("live"), layer(QStringLiteral("overlay")), limAbove);
    live_layer_ = layer(QStringLiteral("live"));
    live_layer_->setVisible(false);  // painted by paint_live, not into the buffers
    // QCustomPlot buffers its overlay layer apart (and so every layer above it): each extra
    // buffer is cleared on every replot and blended over the plot on every paint. Nothing of
    // ours draws there, so all layers share the one opaque buffer.
    layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    plotLayout()->clear();  // drop the default axis rect and legend; plots bring their own
    plotLayout()->setRowSpacing(4);
    plotLayout()->setColumnSpacing(4);
    setBackground(QBrush(options().background));  // also the fill of offscreen renders
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    setMouseTracking(true);
    setPlottingHint(QCP::phCacheLabels, true);
    // Every replot, ours or one QCustomPlot starts itself (drag, resize), fits first; changes
    // made meanwhile are drawn by this replot, so requests are not queued again.
    connect(this, &QCustomPlot::beforeReplot, this, [this] {
        replotting_ = true;
        since_full_.start();
        // No buffered layers: one buffer, ours (QCustomPlot keeps and resizes it).
        if (mPaintBuffers.size() != 1 || !dynamic_cast<OpaqueBuffer*>(mPaintBuffers.front().data())) {
            mPaintBuffers.clear();
            mPaintBuffers.append(QSharedPointer<QCPAbstractPaintBuffer>(
                new OpaqueBuffer(viewport().size(), mBufferDevicePixelRatio, mBackgroundBrush.color())));
        }
        full_dirty_ = false;
        dirty_live_.clear();
        dirty_labels_.clear();
        run_prepare();
        // Tick steps follow the axis lengths of the layout before: lay out once more after a resize.
        if (viewport() != laid_out_) {
            updateLayout();
            laid_out_ = viewport();
        }
        // The layers above a live item go to their own buffers, painted at the next paint.
        split_bands();
        hide_bands(true);
        bands_stale_ = true;
    });
    connect(this, &QCustomPlot::afterReplot, this, [this] {
        hide_bands(false);
        replotting_ = false;
        ++full_replots;
        if (painting_ == 0) sweep();
    });
}

Canvas::~Canvas() = default;

QCPLayer* Canvas::layer_for(double z, bool live) {
    if (live) return live_layer_;
    if (auto it = plain_.find(z); it != plain_.end()) return it->second;
    // Right above the next lower z, or above the grid lines.
    QCPLayer* below = layer(QStringLiteral("grid"));
    auto next = plain_.lower_bound(z);
    if (next != plain_.begin()) below = std::prev(next)->second;
    const QString name = QStringLiteral("z%1").arg(z, 0, 'g', 17);
    addLayer(name, below, limAbove);
    QCPLayer* l = layer(name);
    plain_[z] = l;
    request_full();
    return l;
}

void Canvas::place(Layerable& l, QCPLayer* target) {
    l.setLayer(target);
    // Equal z stacks in the order the items were added: re-append in that order when an item
    // added later already sits on the layer.
    std::vector<Layerable*> kids;
    bool ordered = true;
    std::uint64_t last = 0;
    for (QCPLayerable* k : target->children()) {
        auto* ours = dynamic_cast<Layerable*>(k);
        if (!ours) continue;
        kids.push_back(ours);
        if (ours->item().serial_ < last) ordered = false;
        last = ours->item().serial_;
    }
    if (!ordered) {
        std::stable_sort(kids.begin(), kids.end(),
                         [](Layerable* a, Layerable* b) { return a->item().serial_ < b->item().serial_; });
        for (Layerable* k : kids) k->setLayer(target);
    }
    request_full();
}

void Canvas::bury(std::unique_ptr<Item> item) {
    if (item->main_) item->main_->setVisible(false);
    if (item->live_part_) item->live_part_->setVisible(false);
    graveyard_.push_back(std::move(item));
}

void Canvas::sweep() {
    if (graveyard_.empty()) return;
    // Destroying an item may remove another one (a destructor of a custom item): take them all first.
    auto dead = std::exchange(graveyard_, {});
    dead.clear();
    // What the interrupted paint drew of them goes with the next one.
    request_full();
    request_fit();
}

void Canvas::set_background_color(const QColor& c) {
    setBackground(QBrush(c));
    mPaintBuffers.clear();  // the next replot makes an opaque buffer of the new colour
    request_full();
}

void Canvas::lay_out(QSize size) {
    const QRect old = viewport();
    setViewport(QRect(QPoint(0, 0), size));
    updateLayout();
    setViewport(old);
    laid_out_ = QRect();
}

void Canvas::request_full() {
    if (replotting_) return;
    full_dirty_ = true;
    schedule();
}

void Canvas::request_live(Layerable* part) {
    if (replotting_) return;
    if (!full_dirty_ && part) dirty_live_.insert(part);
    schedule();
}

void Canvas::request_label(RichText* label) {
    if (replotting_) return;
    if (!full_dirty_ && label) dirty_labels_.insert(label);
    schedule();
}

void Canvas::request_fit() {
    if (replotting_) return;
    fit_stale_ = true;
    schedule();
}

void Canvas::schedule() {
    if (queued_) return;
    queued_ = true;
    const qint64 wait = full_dirty_ && since_full_.isValid() ? FRAME_MS - since_full_.elapsed() : 0;
    if (wait > 0)
        QTimer::singleShot(static_cast<int>(wait), this, [this] { flush(false); });
    else
        QMetaObject::invokeMethod(this, [this] { flush(false); }, Qt::QueuedConnection);
}

void Canvas::run_prepare() {
    if (preparing_) return;
    preparing_ = true;
    fit_stale_ = false;
    try {
        if (prepare) prepare();
    } catch (const std::exception& e) {
        qWarning("plotkit: fitting the view failed: %s", e.what());
    } catch (...) {
        qWarning("plotkit: fitting the view failed");
    }
    preparing_ = false;
}

void Canvas::flush(bool immediate) {
    queued_ = false;
    if (replotting_) return;
    if (!immediate && full_dirty_ && since_full_.isValid() && since_full_.elapsed() < FRAME_MS) {
        schedule();  // a full replot came in behind a live one: it keeps the frame pace
        return;
    }
    // A refit that moves a range turns the work into a full replot.
    if (!full_dirty_ && fit_stale_) run_prepare();
    if (full_dirty_) {
        replot(immediate ? rpImmediateRefresh : rpQueuedRefresh);
        return;
    }
    QRegion region;
    if (!dirty_labels_.empty()) {
        // Labels own their grid cells: each is painted again alone into the first buffer, the
        // one of every layer below QCustomPlot's overlay.
        if (!mPaintBuffers.isEmpty() && mPaintBuffers.front()->size() == viewport().size()) {
            QCPPainter* painter = mPaintBuffers.front()->startPainting();
            for (RichText* l : std::exchange(dirty_labels_, {})) {
                l->paint_alone(painter, mBackgroundBrush);
                region += l->outerRect();
            }
            painter->end();
            delete painter;
            mPaintBuffers.front()->donePainting();
            ++partial_replots;
        } else {
            dirty_labels_.clear();
            replot(immediate ? rpImmediateRefresh : rpQueuedRefresh);
            return;
        }
    }
    if (dirty_live_.empty() && region.isEmpty()) return;
    // Only the pixels the live items leave and enter: the buffers under them stay as they are.
    if (!dirty_live_.empty()) ++partial_replots;
    for (Layerable* l : std::exchange(dirty_live_, {})) {
        region += l->painted;
        region += l->bounds();
    }
    if (region.isEmpty()) return;
    if (immediate)
        repaint(region);
    else
        update(region);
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

void Canvas::mousePressEvent(QMouseEvent* e) {
    ++user_depth_;
    QCustomPlot::mousePressEvent(e);
    --user_depth_;
}

void Canvas::mouseMoveEvent(QMouseEvent* e) {
    ++user_depth_;
    QCustomPlot::mouseMoveEvent(e);
    --user_depth_;
}

void Canvas::mouseReleaseEvent(QMouseEvent* e) {
    ++user_depth_;
    QCustomPlot::mouseReleaseEvent(e);
    --user_depth_;
}

void Canvas::mouseDoubleClickEvent(QMouseEvent* e) {
    ++user_depth_;
    QCustomPlot::mouseDoubleClickEvent(e);
    --user_depth_;
}

void Canvas::wheelEvent(QWheelEvent* e) {
    ++user_depth_;
    QCustomPlot::wheelEvent(e);
    --user_depth_;
}

bool Canvas::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip && tooltip_at) {
        auto* he = static_cast<QHelpEvent*>(e);
        QString tip;
        try {
            tip = tooltip_at(he->pos());
        } catch (...) {
            tip.clear();
        }
        if (!tip.isEmpty()) {
            QToolTip::showText(he->globalPos(), tip, this);
            return true;
        }
        // No item or plot tooltip here: the grid widget's own tooltip (if any) shows instead.
    }
    return QCustomPlot::event(e);
}

// ---- RichText -----------------------------------------------------------------------------

RichText::RichText(QCustomPlot* plot) : QCPLayoutElement(plot), plot_(plot), box_(std::make_unique<TextBox>()) {
    setLayer(QStringLiteral("axes"));
    box_->set_color(options().foreground);
    box_->set_padding(4, 2);
}

RichText::~RichText() {
    // Null while the canvas itself goes (its layout is destroyed by the base class).
    if (auto* canvas = dynamic_cast<Canvas*>(plot_)) canvas->forget(this);
}

void RichText::paint_alone(QCPPainter* painter, const QBrush& background) {
    const QRect r = mOuterRect;
    painter->save();
    painter->setClipRect(r);
    painter->fillRect(r, background);
    applyDefaultAntialiasingHint(painter);
    draw(painter);
    painter->restore();
}

void RichText::set_text(const QString& text, bool rich) { box_->set_text(text, rich); }
void RichText::set_color(const QColor& c) { box_->set_color(c); }
void RichText::set_font(const QFont& f) { box_->set_font(f); }
void RichText::set_fill(const QBrush& b) { fill_ = b; }
void RichText::set_alignment(Qt::Alignment a) { alignment_ = a; }

void RichText::set_wrap(bool on) { wrap_ = on; }
void RichText::set_min_height(int px) { min_h_ = std::max(0, px); }

// Before the first layout the label's width is the canvas's (a label spans its row).
void RichText::fit_width() const {
    if (!wrap_) return;
    const int w = mRect.width() > 0 ? mRect.width() : plot_->viewport().width();
    box_->set_wrap_width(w);
}

int RichText::text_height() const {
    fit_width();
    return static_cast<int>(std::ceil(box_->size().height()));
}

QSize RichText::minimumOuterSizeHint() const { return QSize(0, std::max(text_height(), min_h_)); }

QSize RichText::maximumOuterSizeHint() const { return QSize(QWIDGETSIZE_MAX, std::max(text_height(), min_h_)); }

void RichText::applyDefaultAntialiasingHint(QCPPainter* painter) const { painter->setAntialiasing(true); }

void RichText::draw(QCPPainter* painter) {
    fit_width();
    const QRectF r(mRect);
    painter->save();
    painter->setTransform(QTransform());
    if (fill_.style() != Qt::NoBrush) painter->fillRect(r, fill_);
    const QSizeF s = box_->size();
    double x = r.left() + (r.width() - s.width()) / 2;
    if (alignment_ & Qt::AlignLeft) x = r.left();
    if (alignment_ & Qt::AlignRight) x = r.right() - s.width();
    // A label held higher than its text keeps the text at the top (it does not bob).
    const double y = min_h_ > s.height() ? r.top() : r.top() + (r.height() - s.height()) / 2;
    box_->draw(*painter, QPointF(x, y));
    painter->restore();
}

}  // namespace plotkit::detail

#include "plotkit/detail/canvas.h"

#include <QHelpEvent>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <utility>
#include <vector>

#include "plotkit/style.h"

// The canvas's layers, its replot scheduling and its relay of the user's input; the band
// buffers are in canvas_bands.cpp.

namespace plotkit::detail {

namespace {
// A full replot waits until this long after the one before (one display frame): requests
// meanwhile are drawn together.
constexpr qint64 FRAME_MS = 16;
}  // namespace

RangeCauseState& cause_state() {
    static RangeCauseState state;
    return state;
}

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

}  // namespace plotkit::detail

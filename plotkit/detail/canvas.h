#pragma once
// Internal: the QCustomPlot widget under a PlotGrid, its z layers, the bridge that lets our items
// draw as QCustomPlot layerables, and the replot scheduling.
#include <qcustomplot.h>

#include <QElapsedTimer>
#include <QImage>
#include <QTransform>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "plotkit/detail/text_box.h"
#include "plotkit/items.h"

namespace plotkit::detail {

// Data-to-pixel mapping of one plot's x axis and one of its y axes.
struct ViewMap {
    QRectF view;  // the data area in canvas pixels
    Span x, y;    // visible ranges
    double ax = 0, sx = 1, ay = 0, sy = 1;  // px = a + (v - lo) * s

    bool valid() const { return view.width() > 0 && view.height() > 0 && x.hi > x.lo && y.hi > y.lo; }
    double px_x(double v) const { return ax + (v - x.lo) * sx; }
    double px_y(double v) const { return ay + (v - y.lo) * sy; }
    double data_x(double px) const { return x.lo + (px - ax) / sx; }
    double data_y(double px) const { return y.lo + (px - ay) / sy; }
    QPointF px(double vx, double vy) const { return {px_x(vx), px_y(vy)}; }
    // Maps data coordinates to pixels (for painting in data coordinates).
    QTransform transform() const { return QTransform(sx, 0, 0, sy, ax - x.lo * sx, ay - y.lo * sy); }
};

// Nesting counters that tell why a range changes (GUI thread only; links cross canvases).
struct RangeCauseState {
    int program = 0;
    int link = 0;
    int fit = 0;
    int notifying = 0;  // inside a range notification (its listeners or its link hand-on)
};
RangeCauseState& cause_state();

class Canvas;
class RichText;

// One of our items as a QCustomPlot layerable (an item has a main part and maybe a live part).
class Layerable : public QCPLayerable {
public:
    Layerable(Canvas& canvas, Item& item, QCPAxisRect* rect, bool live_part);
    ~Layerable() override;
    Item& item() const { return item_; }
    bool live_part() const { return live_part_; }
    // Pixels this part covers now (the plot's data area when the item can't tell).
    QRect bounds() const;
    QRect clip() const { return clipRect(); }
    // Where its pixels may be after a paint: its bounds when the item keeps inside them.
    QRect reach() const { return item_.paints_inside_rect() ? bounds() : clipRect(); }
    // Paints on the live overlay (outside QCustomPlot's layers).
    void paint_overlay(QCPPainter* painter);
    QRect painted;  // where the overlay last painted it

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
    void draw(QCPPainter* painter) override;
    QRect clipRect() const override;

private:
    Canvas& canvas_;
    Item& item_;
    QPointer<QCPAxisRect> rect_;
    bool live_part_;
};

// The plot buffer, cleared to the background colour instead of transparent: it is then opaque,
// and a repaint is one copy of it with no separate background fill. It is an image in the format
// a pixmap of the platform takes (so it paints as one), which items may also write directly.
class OpaqueBuffer : public QCPAbstractPaintBuffer {
public:
    OpaqueBuffer(const QSize& size, double dpr, const QColor& background);
    QCPPainter* startPainting() override;
    void draw(QCPPainter* painter) const override;
    void clear(const QColor&) override;
    // Copies only the rectangles of region (canvas pixels): a partial repaint is a few strips.
    void draw_region(QCPPainter& painter, const QRegion& region) const;

protected:
    void reallocateBuffer() override;

private:
    QColor background_;
    QImage image_;
};

class Canvas : public QCustomPlot {
public:
    explicit Canvas(QWidget* parent);
    ~Canvas() override;

    // The layer of items at z. Live items all share one hidden layer: they are painted as an
    // overlay (so moving one repaints only the pixels it leaves and enters), keeping their place
    // in the z order: the layers above a live item's z are buffered apart and painted over it.
    QCPLayer* layer_for(double z, bool live);
    // Puts a layerable on a layer, keeping equal-z items in the order they were added.
    void place(Layerable& l, QCPLayer* target);

    void request_full();
    void request_live(Layerable* part);
    // A grid label whose text or colour changed but not its size: only its cell is painted again.
    void request_label(RichText* label);
    void forget(RichText* label) { dirty_labels_.erase(label); }
    void forget(Layerable* part) { dirty_live_.erase(part); }
    void set_background_color(const QColor& c);
    void request_fit();
    void flush(bool immediate);
    bool replotting() const { return replotting_; }
    // True while layers or the live overlay are being painted (items are being iterated).
    bool painting() const { return replotting_ || painting_ > 0; }
    // Keeps a removed item (hidden) until the paint in progress has finished with it.
    void bury(std::unique_ptr<Item> item);
    struct PaintScope {
        explicit PaintScope(Canvas& c) : canvas(c) { ++canvas.painting_; }
        ~PaintScope() {
            if (--canvas.painting_ == 0 && !canvas.replotting_) canvas.sweep();
        }
        PaintScope(const PaintScope&) = delete;
        PaintScope& operator=(const PaintScope&) = delete;
        Canvas& canvas;
    };
    // Lays the plots out for a size so the next draw picks tick steps for the right axis lengths.
    void lay_out(QSize size);

    // Runs before every full replot and before a partial one when fits are stale.
    std::function<void()> prepare;
    // Finds the tooltip at a pixel position (set by the grid).
    std::function<QString(QPointF)> tooltip_at;

    int user_depth() const { return user_depth_; }
    int full_replots = 0;
    int partial_replots = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

public:
    // Paints the live items and the layers above them, in z order (into the widget from the
    // buffers, only inside `region` when given, or straight onto an offscreen render).
    void paint_live(QCPPainter& painter, bool from_buffers = false, const QRegion* region = nullptr);
    // The whole canvas at a size, live items included, for an offscreen render.
    QPixmap render(QSize size);

private:
    // A group of item layers that lies above one live z (and not above the next): hidden while
    // QCustomPlot replots, then painted into its own transparent buffer.
    struct Band {
        double live_z = 0;
        std::vector<QCPLayer*> layers;
        QRect area;      // canvas pixels its items may paint (their clip rects)
        QRegion pixels;  // the part of the area its buffer holds pixels in
        QImage buffer;
        std::vector<QRect> tiles;  // the same in the buffer's own pixels
    };
    void split_bands();
    void hide_bands(bool hide);
    void fill_bands();
    void paint_band(QCPPainter& painter, const Band& band) const;
    void schedule();
    void run_prepare();
    void sweep();

    std::map<double, QCPLayer*> plain_;
    QCPLayer* live_layer_ = nullptr;
    std::vector<Band> bands_;
    bool bands_stale_ = true;
    std::set<Layerable*> dirty_live_;
    std::set<RichText*> dirty_labels_;
    QElapsedTimer since_full_;  // since the last full replot started
    bool full_dirty_ = true;
    bool fit_stale_ = true;
    bool queued_ = false;
    bool replotting_ = false;
    bool preparing_ = false;
    int user_depth_ = 0;
    int painting_ = 0;
    QRect laid_out_;
    // Last member: its items' parts leave the layers while the rest of the canvas still exists.
    std::vector<std::unique_ptr<Item>> graveyard_;
};

// A rich-text layout element (plot titles and grid labels).
class RichText : public QCPLayoutElement {
public:
    explicit RichText(QCustomPlot* plot);
    ~RichText() override;
    void set_text(const QString& text, bool rich);
    void set_color(const QColor& c);
    void set_font(const QFont& f);
    void set_fill(const QBrush& b);
    void set_alignment(Qt::Alignment a);
    // Rich text wraps to the label's width; the label is never lower than min_height.
    void set_wrap(bool on);
    void set_min_height(int px);
    bool wraps() const { return wrap_; }
    int min_height() const { return min_h_; }
    // The height its text needs at its width.
    int text_height() const;
    const TextBox& box() const { return *box_; }
    const QBrush& fill() const { return fill_; }
    Qt::Alignment alignment() const { return alignment_; }

    QSize minimumOuterSizeHint() const override;
    QSize maximumOuterSizeHint() const override;
    // Paints the label's cell on its own (background first) into a buffer.
    void paint_alone(QCPPainter* painter, const QBrush& background);

protected:
    void draw(QCPPainter* painter) override;
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override;

private:
    QCustomPlot* plot_;
    std::unique_ptr<TextBox> box_;
    QBrush fill_{Qt::NoBrush};
    Qt::Alignment alignment_ = Qt::AlignHCenter | Qt::AlignVCenter;
    bool wrap_ = false;
    int min_h_ = 0;
    void fit_width() const;
};

}  // namespace plotkit::detail

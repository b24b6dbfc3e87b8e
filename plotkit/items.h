#pragma once
// Plot items: each has a z order, visibility, opacity, an ignore-bounds flag and an optional
// tooltip. Plots create and own their items (Plot::add_*); an item lives until its plot does or
// until Plot::remove. Coordinates are data coordinates of the item's plot unless a name says px.
#include <QBrush>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace plotkit {

class Plot;
namespace detail {
class Layerable;
class PlotCore;
class Canvas;
class GridCore;
class TextBox;
class RasterCache;
class LabelPass;
struct ViewMap;
}  // namespace detail

struct Span {
    double lo = 0.0;
    double hi = 0.0;
};

// What an item covers in data coordinates; an absent span takes no part in a fit.
struct Extent {
    std::optional<Span> x;
    std::optional<Span> y;
};

enum class YAxis { Left, Right };
enum class Orientation { Horizontal, Vertical };

class Item {
public:
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    virtual ~Item();

    // Higher z draws on top; equal z stacks in the order the items were added, later on top.
    void set_z(double z);
    double z() const { return z_; }
    void set_visible(bool on);
    void show() { set_visible(true); }
    void hide() { set_visible(false); }
    bool visible() const { return visible_; }
    void set_opacity(double opacity);  // 0..1
    double opacity() const { return opacity_; }
    // Leave the item out of the plot's automatic fit.
    void set_ignore_bounds(bool on);
    bool ignores_bounds() const { return ignore_bounds_; }
    // Draw the item on the live overlay, still in its place in the z order (the items above it
    // are buffered apart), so a change to it repaints only the pixels it leaves and enters.
    // For the few items that move on every tick or every mouse move.
    void set_live(bool on);
    bool live() const { return live_; }
    void set_tooltip(const QString& text) { tooltip_ = text; }
    const QString& tooltip() const { return tooltip_; }

    Plot* plot() const { return plot_; }
    YAxis y_axis() const { return y_axis_; }

    // Data extent for the automatic fit.
    virtual Extent extent() const = 0;
    // The y extent of the part inside [x.lo, x.hi]; by default the whole y extent when the item's
    // x extent overlaps (or it has none).
    virtual std::optional<Span> y_extent_within(Span x) const;

protected:
    Item();
    // What the item draws changed: schedule a repaint (cheap when the item is live).
    void changed();
    // The item's data extent changed: views that follow the data refit before the next paint.
    void bounds_changed();
    // Repaint request for the whole item or only its live part.
    void request(bool live_part_only);

private:
    friend class Plot;
    friend class detail::Layerable;
    friend class detail::PlotCore;
    friend class detail::GridCore;
    friend class detail::Canvas;

    virtual void draw(QPainter& p, const detail::ViewMap& view) = 0;
    virtual void draw_live(QPainter&, const detail::ViewMap&) {}
    virtual bool has_live_part() const { return false; }
    // Whether a pixel position is on the item (tooltips).
    virtual bool hit(QPointF pos, const detail::ViewMap& view) const;
    // Pixels the item (or its live part) paints, when it can tell cheaply; repaints of live items
    // then cover only these.
    virtual std::optional<QRectF> paint_rect(const detail::ViewMap&, bool /*live_part*/) const { return std::nullopt; }
    // Whether the item never paints outside paint_rect (so no pixel of it need be looked for
    // elsewhere); a rectangle that is only a data extent does not say so.
    virtual bool paints_inside_rect() const { return false; }
    void attach(Plot& plot, YAxis axis, std::uint64_t serial);
    void place();

    Plot* plot_ = nullptr;
    YAxis y_axis_ = YAxis::Left;
    double z_ = 0.0;
    bool visible_ = true;
    double opacity_ = 1.0;
    bool ignore_bounds_ = false;
    bool live_ = false;
    QString tooltip_;
    std::uint64_t serial_ = 0;
    std::unique_ptr<detail::Layerable> main_;
    std::unique_ptr<detail::Layerable> live_part_;
};

enum class Symbol { None, Circle, Square, Triangle, TriangleDown, Diamond, Plus, Cross, Star };

// A polyline through (x, y) points in the order given; a non-finite point breaks the line.
class Curve final : public Item {
public:
    void set_pen(const QPen& pen);
    const QPen& pen() const { return pen_; }
    // Replaces the points; throws std::invalid_argument when the lengths differ.
    void set_data(std::vector<double> xs, std::vector<double> ys);
    void clear();
    const std::vector<double>& xs() const { return xs_; }
    const std::vector<double>& ys() const { return ys_; }
    // One symbol per point, size in pixels.
    void set_symbol(Symbol symbol, double size_px, const QBrush& brush, const QPen& pen = QPen(Qt::NoPen));

    Extent extent() const override { return extent_; }
    std::optional<Span> y_extent_within(Span x) const override;

private:
    friend class Plot;
    Curve();
    void draw(QPainter& p, const detail::ViewMap& view) override;

    QPen pen_;
    std::vector<double> xs_, ys_;
    bool sorted_ = true;
    Extent extent_;
    Symbol symbol_ = Symbol::None;
    double symbol_size_ = 0.0;
    QBrush symbol_brush_;
    QPen symbol_pen_{Qt::NoPen};
};

struct Spot {
    double x = 0.0;
    double y = 0.0;
    Symbol symbol = Symbol::Circle;
    double size = 7.0;  // pixels
    QBrush brush;
    QPen pen{Qt::NoPen};
};

// Symbols whose size is in screen pixels; every spot brings its own style.
class Scatter final : public Item {
public:
    void set_spots(std::vector<Spot> spots);
    void clear() { set_spots({}); }
    const std::vector<Spot>& spots() const { return spots_; }

    Extent extent() const override { return extent_; }
    std::optional<Span> y_extent_within(Span x) const override;

private:
    friend class Plot;
    Scatter() = default;
    void draw(QPainter& p, const detail::ViewMap& view) override;
    bool hit(QPointF pos, const detail::ViewMap& view) const override;

    std::vector<Spot> spots_;
    Extent extent_;
};

// A text box on a line, riding at a fraction of the visible line length: 0 is the left (or
// lower) end and 1 the right (or upper) end; it keeps that place under pan and zoom.
struct LineLabel {
    QString text;
    double position = 0.5;
    QColor color{Qt::white};
    QBrush fill{Qt::NoBrush};
    QPen border{Qt::NoPen};
};

// A line across the whole view: horizontal at one y, or vertical at one x. Not draggable.
class InfiniteLine final : public Item {
public:
    Orientation orientation() const { return orientation_; }
    void set_pos(double value);
    double pos() const { return pos_; }
    void set_pen(const QPen& pen);
    const QPen& pen() const { return pen_; }

    void set_label(const LineLabel& label);
    void set_label_text(const QString& text);
    void set_label_color(const QColor& color);
    void set_label_position(double fraction);
    void set_label_fill(const QBrush& fill);
    void set_label_border(const QPen& border);
    void set_label_font(const QFont& font);
    void clear_label();
    const std::optional<LineLabel>& label() const { return label_; }
    // The label's box in pixels, as drawn; empty without label text (a label kept out of sight
    // keeps it).
    QSizeF label_size() const;
    // The box the label would take with this text in its font and padding.
    QSizeF label_size_for(const QString& text) const;
    // Draws `text`, a shorter form of the label's text, in its place until the label's text
    // changes; empty draws the whole text again. label() keeps the whole text.
    void set_label_short(const QString& text);
    // The text the label draws: its own, or the shorter form.
    QString label_drawn_text() const;
    // Moves the label across its line by px (down, or right for a vertical line) from its place
    // centred on the line; the box stays inside the view either way.
    void set_label_offset(double px);
    double label_offset() const { return label_offset_; }
    // Keeps the label (text and style) but leaves it undrawn, or draws it again.
    void set_label_shown(bool on);
    bool label_shown() const { return label_shown_; }

    Extent extent() const override;
    std::optional<Span> y_extent_within(Span x) const override;

private:
    friend class Plot;
    friend class detail::LabelPass;
    explicit InfiniteLine(Orientation o);
    void draw(QPainter& p, const detail::ViewMap& view) override;
    bool hit(QPointF pos, const detail::ViewMap& view) const override;
    std::optional<QRectF> paint_rect(const detail::ViewMap& view, bool live_part) const override;
    bool paints_inside_rect() const override { return true; }
    std::optional<QRectF> label_rect(const detail::ViewMap& view) const;
    // Whether the plot's label pass draws this line's label rather than the line itself.
    bool label_in_pass() const;
    LineLabel& label_or_new();

    Orientation orientation_;
    double pos_ = 0.0;
    QPen pen_;
    std::optional<LineLabel> label_;
    QString label_short_;
    QFont label_font_;
    std::shared_ptr<detail::TextBox> label_box_;
    bool label_shown_ = true;
    double label_offset_ = 0.0;
};

// A band across the whole view: between two y values (horizontal) or two x values (vertical),
// filled with a brush, its two edges drawn with a pen. Not draggable.
class Region final : public Item {
public:
    Orientation orientation() const { return orientation_; }
    void set_bounds(double a, double b);
    Span bounds() const { return bounds_; }
    void set_brush(const QBrush& brush);
    void set_pen(const QPen& pen);

    Extent extent() const override;
    std::optional<Span> y_extent_within(Span x) const override;

private:
    friend class Plot;
    explicit Region(Orientation o);
    void draw(QPainter& p, const detail::ViewMap& view) override;
    bool hit(QPointF pos, const detail::ViewMap& view) const override;

    Orientation orientation_;
    Span bounds_;
    QBrush brush_;
    QPen pen_{Qt::NoPen};
};

struct Bar {
    double x0, x1, y0, y1;
};

// Rectangular bars in data coordinates: vertical (volume) or horizontal (a ladder).
class Bars final : public Item {
public:
    void set_bars(std::vector<Bar> bars);
    // Bars centred on x, `width` wide, from `base` up (or down) by each height.
    void set_vertical(const std::vector<double>& x, const std::vector<double>& height, double width,
                      double base = 0.0);
    // Bars centred on y, spanning x0..x1, each `height` tall.
    void set_horizontal(const std::vector<double>& y, const std::vector<double>& x0,
                        const std::vector<double>& x1, const std::vector<double>& height);
    void set_horizontal(const std::vector<double>& y, const std::vector<double>& x0,
                        const std::vector<double>& x1, double height);
    // The same with one brush per bar (bar i takes brushes[i]), in one update; throws
    // std::invalid_argument when the counts differ.
    void set_vertical(const std::vector<double>& x, const std::vector<double>& height, double width,
                      std::vector<QBrush> brushes, double base = 0.0);
    // One brush for every bar; drops per-bar brushes.
    void set_brush(const QBrush& brush);
    // Per-bar brushes for the current bars; an empty list goes back to the single brush. They stay
    // while later bars keep the count and are dropped by bars of another count. Throws
    // std::invalid_argument when a non-empty list does not match the bar count.
    void set_brushes(std::vector<QBrush> brushes);
    const std::vector<QBrush>& brushes() const { return brushes_; }
    // Outline; the default is the global foreground colour, 1 px.
    void set_pen(const QPen& pen);
    const std::vector<Bar>& bars() const { return bars_; }

    Extent extent() const override { return extent_; }
    std::optional<Span> y_extent_within(Span x) const override;

private:
    friend class Plot;
    Bars();
    void draw(QPainter& p, const detail::ViewMap& view) override;

    std::vector<Bar> bars_;
    Extent extent_;
    QBrush brush_;
    std::vector<QBrush> brushes_;  // empty, or one per bar
    QPen pen_;
};

// Text at a data position whose size, anchor and pixel offset ignore zoom. The anchor is the
// point of the text box that sits on the position: (0, 0) top-left, (1, 0.5) middle of the right
// edge, (0, 1) bottom-left.
class TextItem final : public Item {
public:
    void set_text(const QString& plain);
    // Qt rich text; outside text inside it must be escaped by the caller.
    void set_html(const QString& rich);
    const QString& text() const;
    bool rich() const;
    void set_color(const QColor& color);
    const QColor& color() const;
    void set_font(const QFont& font);
    void set_fill(const QBrush& fill);
    void set_border(const QPen& border);
    void set_anchor(double ax, double ay);
    void set_pos(double x, double y);
    QPointF pos() const { return pos_; }
    void set_offset(double dx_px, double dy_px);
    // The text box in pixels (text plus padding).
    QSizeF box_size() const;

    Extent extent() const override;
    std::optional<Span> y_extent_within(Span x) const override;

private:
    friend class Plot;
    TextItem();
    void draw(QPainter& p, const detail::ViewMap& view) override;
    bool hit(QPointF pos, const detail::ViewMap& view) const override;
    std::optional<QRectF> paint_rect(const detail::ViewMap& view, bool live_part) const override;
    bool paints_inside_rect() const override { return true; }
    QRectF box(const detail::ViewMap& view) const;

    // The text and its style live in the box alone.
    QPointF anchor_{0.0, 0.0};
    QPointF pos_{0.0, 0.0};
    QPointF offset_{0.0, 0.0};
    std::shared_ptr<detail::TextBox> box_;
};

// Base for the desks' own graphics items: paint() draws in data coordinates (the painter maps data
// to pixels; use cosmetic pens from plotkit::pen so widths stay in pixels), bounding_rect() gives
// the data extent. An item made with a live part also gets paint_live(), drawn on the live overlay
// over the plot, so update_live() repaints that part alone. The painter's clipBoundingRect() is
// the visible data rectangle.
class CustomItem : public Item {
public:
    // Data coordinates; an empty rectangle means no extent.
    virtual QRectF bounding_rect() const = 0;
    Extent extent() const override;

protected:
    explicit CustomItem(bool with_live_part = false);
    virtual void paint(QPainter& p) = 0;
    virtual void paint_live(QPainter& p);
    // Data rectangle the live part covers; an empty one means "anywhere in the plot".
    virtual QRectF live_rect() const { return {}; }
    // Repaint the whole item / only its live part.
    void update();
    void update_live();
    // Keep a raster of paint() while neither the item nor the view changes, so repaints caused by
    // other items don't replay it. Costs one view-sized image.
    void set_raster_cache(bool on);
    using Item::bounds_changed;

private:
    void draw(QPainter& p, const detail::ViewMap& view) final;
    void draw_live(QPainter& p, const detail::ViewMap& view) final;
    bool has_live_part() const final { return with_live_part_; }
    std::optional<QRectF> paint_rect(const detail::ViewMap& view, bool live_part) const final;

    bool with_live_part_;
    bool raster_cache_ = false;
    std::uint64_t version_ = 0;
    std::shared_ptr<detail::RasterCache> cache_;
};

}  // namespace plotkit

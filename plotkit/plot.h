#pragma once
// Plot grid (one widget holding plots and text labels in rows and columns), plots with their
// axes and view ranges, and the range-changed notification.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPen>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "plotkit/image.h"
#include "plotkit/items.h"

namespace plotkit {

class PlotGrid;
namespace detail {
class GridCore;
class RichText;
}  // namespace detail

// The tick-label hook: one label per tick value, in the same order. `spacing` is the distance
// between neighbouring ticks. A throwing hook leaves that layout's labels empty.
class AxisLabels {
public:
    virtual ~AxisLabels() = default;
    virtual std::vector<QString> tick_strings(const std::vector<double>& values, double spacing) = 0;
};

using TickLabelFn = std::function<std::vector<QString>(const std::vector<double>& values, double spacing)>;
std::shared_ptr<AxisLabels> labels_from(TickLabelFn fn);
// Epoch seconds as machine-local clock time: "HH:mm", or "HH:mm:ss" when ticks are under a minute
// apart. Pair it with TickSpacing::Time.
std::shared_ptr<AxisLabels> clock_time_labels();

// Decimal: steps of 1, 2, 2.5 or 5 times a power of ten. Time: steps of whole seconds, minutes,
// hours and days, aligned to local clock time.
enum class TickSpacing { Decimal, Time };

enum class AxisSide { Left, Bottom, Right };

class Axis {
public:
    Axis(const Axis&) = delete;
    Axis& operator=(const Axis&) = delete;

    void set_visible(bool on);
    void set_label(const QString& text);
    void set_label(const QString& text, const QColor& color);
    QString label() const;
    void set_tick_label_color(const QColor& color);
    // Axis line and tick marks.
    void set_pen(const QPen& pen);
    void set_tick_font(const QFont& font);
    void set_tick_labels_visible(bool on);
    // Least thickness in pixels (the width of a left or right axis with its labels); 0 = automatic.
    // Tick labels or a title that need more widen it.
    void set_width(int px);
    // nullptr restores plain numbers (no unit prefixes, decimals from the tick spacing).
    void set_labels(std::shared_ptr<AxisLabels> labels);
    void set_tick_spacing(TickSpacing spacing);
    // Tick positions and labels of the last layout.
    std::vector<std::pair<double, QString>> ticks() const;

private:
    friend class detail::PlotCore;
    Axis(detail::PlotCore& core, AxisSide side) : core_(&core), side_(side) {}
    detail::PlotCore* core_;
    AxisSide side_;
};

enum class Dim { X, Y, Y2 };  // Y2: the right axis

enum class RangeCause {
    User,     // the user's own pan or zoom on this plot
    Program,  // a range the program set (set_*_range, fit)
    Link,     // reached this plot through its x link
    AutoFit,  // the automatic fit to the data
};

struct RangeChange {
    Dim axis;
    Span range;
    RangeCause cause;
    bool by_user() const { return cause == RangeCause::User; }
};

class Plot {
public:
    Plot(const Plot&) = delete;
    Plot& operator=(const Plot&) = delete;
    ~Plot();

    Axis& left();
    Axis& bottom();
    Axis& right();  // hidden until shown; items on YAxis::Right use its own range

    // Rich text above the data area; empty removes it.
    void set_title(const QString& rich);
    // Grid lines at the ticks, in the foreground colour at this opacity.
    void set_grid(bool x, bool y, double alpha);
    // Shown over the plot where no item has a tooltip of its own.
    void set_tooltip(const QString& text);
    // Draws the labels of the plot's lines (all but live ones) in one pass at z, over every item
    // below z, so no later line or marker under it strikes through a label; without it a line's
    // label sits at the line's own depth. Labels keep their lines' order among themselves.
    void set_line_label_z(double z);
    const QString& tooltip() const;
    // Mouse pan (drag) and zoom (wheel), per direction; both on at start.
    void set_mouse_enabled(bool x, bool y);
    void set_min_height(int px);
    void set_max_height(int px);

    // View ranges. A set range is exact apart from the padding (a fraction of the span added at
    // each end) and switches the automatic fit of that axis off. Throws std::invalid_argument on a
    // non-finite bound; swapped bounds are put in order; an empty span widens to +-0.5.
    Span x_range() const;
    Span y_range(YAxis axis = YAxis::Left) const;
    void set_x_range(double lo, double hi, double padding = 0.0);
    void set_y_range(double lo, double hi, double padding = 0.0, YAxis axis = YAxis::Left);
    // The automatic fit follows the data of the visible items that don't ignore bounds (padding
    // 2 % per end). On at start for x and the left y axis. A user's pan or zoom, a set range and
    // an x link switch it off for the axes they move; only this call switches it on again.
    void set_auto_fit(Dim axis, bool on);
    bool auto_fit(Dim axis) const;
    // Limit the y fits to the data inside the visible x range.
    void set_fit_visible_only(bool on);
    // Once: fit x and y to all data (the automatic-fit switches stay as they are).
    void fit();

    // Keep this plot's x range equal to other's, both ways (other plots linked to either join).
    void link_x(Plot& other);
    void unlink_x();

    using RangeListener = std::function<void(const RangeChange&)>;
    // Called on every change of the x, y or right-axis range, whatever its cause.
    int on_range_changed(RangeListener listener);
    void remove_range_listener(int id);

    // Pixel geometry in the grid widget's coordinates ("scene" coordinates of the mouse proxy).
    QRectF scene_rect() const;  // the whole plot: title, axes and data area
    QRectF view_rect() const;   // the data area
    QPointF map_to_data(QPointF scene, YAxis axis = YAxis::Left) const;
    QPointF map_to_scene(QPointF data, YAxis axis = YAxis::Left) const;

    Curve& add_curve(YAxis axis = YAxis::Left);
    Scatter& add_scatter(YAxis axis = YAxis::Left);
    InfiniteLine& add_line(Orientation orientation, YAxis axis = YAxis::Left);
    Region& add_region(Orientation orientation, YAxis axis = YAxis::Left);
    Bars& add_bars(YAxis axis = YAxis::Left);
    TextItem& add_text(YAxis axis = YAxis::Left);
    ImageItem& add_image(YAxis axis = YAxis::Left);
    template <class T>
    T& add(std::unique_ptr<T> item, YAxis axis = YAxis::Left) {
        static_assert(std::is_base_of_v<CustomItem, T>, "add() takes CustomItem subclasses");
        T& ref = *item;
        add_item(std::unique_ptr<Item>(std::move(item)), axis);
        return ref;
    }
    // Removes and destroys the item.
    void remove(Item& item);

    PlotGrid& grid() const;

private:
    friend class PlotGrid;
    friend class detail::PlotCore;
    friend class detail::GridCore;
    friend class Item;
    explicit Plot(PlotGrid& grid);
    Item& add_item(std::unique_ptr<Item> item, YAxis axis);

    std::unique_ptr<detail::PlotCore> d_;
};

// A rich-text label in the grid (a banner or a heading row).
class GridLabel {
public:
    GridLabel(const GridLabel&) = delete;
    GridLabel& operator=(const GridLabel&) = delete;
    ~GridLabel();

    void set_text(const QString& plain);
    void set_html(const QString& rich);
    void set_color(const QColor& color);
    void set_font(const QFont& font);
    void set_fill(const QBrush& fill);
    void set_alignment(Qt::Alignment alignment);
    // Rich text wraps at its break points to the label's width instead of being cut.
    void set_wrap(bool on);
    // Holds the label at least this high (a wrapping line that changes every second can keep
    // its height, so the plots above it stay put).
    void set_min_height(int px);
    // The height the label's text needs at its width now.
    int text_height() const;
    const QString& text() const;
    // Shown while the pointer is over the label.
    void set_tooltip(const QString& text) { tooltip_ = text; }
    const QString& tooltip() const { return tooltip_; }
    // The label's rectangle in the grid widget's coordinates.
    QRectF rect() const;

private:
    friend class PlotGrid;
    friend class detail::GridCore;
    GridLabel(PlotGrid& grid, detail::RichText* element) : grid_(&grid), element_(element) {}
    void repaint_after(const std::function<void()>& change);
    PlotGrid* grid_;
    detail::RichText* element_;
    QString tooltip_;
};

// The plot-layout widget. Plots in one column keep their data areas aligned. Repaints are
// requested by the items themselves and coalesced into one per event-loop pass.
class PlotGrid : public QWidget {
public:
    explicit PlotGrid(QWidget* parent = nullptr);
    ~PlotGrid() override;

    // The cell must be free; throws std::invalid_argument otherwise.
    Plot& add_plot(int row, int col = 0);
    GridLabel& add_label(int row, int col = 0);
    // Moves to a free cell. The cell left behind stays empty (so something else can take it, as
    // when a banner makes way for a new plot row) until a remove closes empty rows.
    void move(Plot& plot, int row, int col = 0);
    void move(GridLabel& label, int row, int col = 0);
    // Destroys the plot (and its items) or label; rows left empty close up.
    void remove(Plot& plot);
    void remove(GridLabel& label);
    // Relative height of a row; throws std::out_of_range for a row that doesn't exist.
    void set_row_stretch(int row, double factor);
    int rows() const;
    // Background of this grid (the global option's background until set).
    void set_background(const QColor& color);

    // Queued repaint (several requests in one pass paint once) and an immediate one.
    void replot();
    void replot_now();

    // Offscreen render of the whole grid at this size.
    QImage render_image(QSize size);
    bool save_png(const QString& path, QSize size);

    struct Stats {
        int full_replots = 0;
        int partial_replots = 0;  // only live layers redrawn
    };
    Stats stats() const;

private:
    friend class Plot;
    friend class GridLabel;
    friend class detail::PlotCore;
    std::unique_ptr<detail::GridCore> d_;
};

}  // namespace plotkit

#pragma once
// Internal: the state behind Plot and PlotGrid.
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "plotkit/detail/canvas.h"
#include "plotkit/plot.h"

namespace plotkit::detail {

// Tick positions (decimal or clock steps) and labels (our hook or plain numbers).
class Ticker : public QCPAxisTicker {
public:
    explicit Ticker(QCPAxis* axis) : axis_(axis) {}
    std::shared_ptr<AxisLabels> labels;
    TickSpacing spacing = TickSpacing::Decimal;

protected:
    double getTickStep(const QCPRange& range) override;
    int getSubTickCount(double) override { return 0; }
    QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale& locale, QChar formatChar,
                                       int precision) override;

private:
    QCPAxis* axis_;
    double step_ = 1.0;
};

struct LinkGroup {
    std::vector<PlotCore*> members;
};

// The item that draws a plot's line labels in one pass (Plot::set_line_label_z).
std::unique_ptr<Item> make_label_pass();

class PlotCore {
public:
    PlotCore(Plot& owner, PlotGrid& grid, GridCore& gcore);
    ~PlotCore();
    static PlotCore& of(const Plot& p) { return *p.d_; }
    static GridCore& of(const PlotGrid& g) { return *g.d_; }

    Plot& owner;
    PlotGrid& grid;
    GridCore& gcore;
    Canvas& canvas;
    QCPLayoutGrid* cell = nullptr;  // title row (optional) over the axis rect
    QCPAxisRect* rect = nullptr;
    RichText* title = nullptr;
    Axis left_axis, bottom_axis, right_axis;

    QCPAxis* axis(AxisSide side) const;
    QCPAxis* y_axis(YAxis a) const { return a == YAxis::Left ? rect->axis(QCPAxis::atLeft) : rect->axis(QCPAxis::atRight); }
    QCPAxis* x_axis() const { return rect->axis(QCPAxis::atBottom); }
    Ticker& ticker(AxisSide side) const;
    void apply_margins();
    // Axis titles longer than their axis take more lines, broken at spaces.
    void fit_titles();

    ViewMap view_map(YAxis a) const;
    Span range(Dim d) const;
    // Sets a range as the program (counts as Program unless inside a link or fit).
    void set_range(Dim d, Span s);
    void on_axis_range(Dim d, const QCPRange& r);
    void apply_fit(bool x, bool y, bool y2);  // fits the given axes now
    void apply_auto_fit();                   // fits the axes whose automatic fit is on
    void request_full() { canvas.request_full(); }

    bool auto_x = true, auto_y = true, auto_y2 = false;
    bool visible_only = false;
    std::map<AxisSide, int> fixed_width;
    std::map<AxisSide, QString> titles;  // as set, before fit_titles breaks them
    // What each title was last broken for: the same text, font and length break the same.
    struct TitleFit {
        QString text;
        QFont font;
        int room = -1;
    };
    std::map<AxisSide, TitleFit> title_fits;
    QString tooltip;
    std::shared_ptr<LinkGroup> link;
    std::map<int, Plot::RangeListener> listeners;
    int next_listener = 1;
    std::vector<std::unique_ptr<Item>> items;
    Item* label_pass = nullptr;  // draws the lines' labels, when the plot has one
    std::optional<QCPRange> last_x, last_y, last_y2;

private:
    std::optional<Span> fit_span(Dim d) const;
};

class GridCore {
public:
    explicit GridCore(PlotGrid& grid);
    PlotGrid& grid;
    Canvas* canvas;
    std::vector<std::unique_ptr<Plot>> plots;
    // Plots removed from inside a paint or a range notification, destroyed on the next pass.
    std::vector<std::unique_ptr<Plot>> removed_plots;
    std::vector<std::unique_ptr<GridLabel>> labels;
    std::map<int, QCPMarginGroup*> margin_groups;
    std::uint64_t next_serial = 1;

    QCPMarginGroup* margin_group(int col);
    void place(QCPLayoutElement* el, int row, int col);
    void prepare();
    QString tooltip_at(QPointF pos) const;
};

}  // namespace plotkit::detail

#pragma once
// The builders desk 2's window is made of: the label every heading, row and hint comes from, a
// section heading, a readout row, a dock with its content column, the right-hand axis over a
// plot, and the coloured status dot.
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

#include <cstddef>
#include <string>
#include <vector>

#include "desk2_panels/look/palette.h"
#include "deskkit/labels.h"
#include "plotkit/plot.h"

namespace tarsel2_panels {

// The kit's coloured dot (a rich-text span, the colour as given).
using deskkit::_dot;

// A tooltip takes its look from the style sheets of the widget it belongs to and that widget's
// parents, and a sheet without a selector reaches it: every sheet of desk 2 names the exact class
// it styles (".QLabel" matches no tooltip), so tooltips keep the application's look.
QString _only(const char* cls, const QString& css);
// Wraps the label's bare sheet in its class selector.
QLabel* _scoped(QLabel* l);
// Adds css to a label's scoped sheet (a row's line cap follows its new padding).
void _add_css(QLabel& l, const QString& css);

// The kit's label with desk 2's default size: rich text, word wrap, a one-minute tooltip, not yet
// placed; Consolas at size px in color, bold when asked.
inline QLabel* _lbl(int size = 13, const char* color = TEXT_FG, bool bold = false) {
    return _scoped(deskkit::_lbl(size, color, bold));
}

// A heading (11 px, muted, bold, spaced) added to v; its tooltip is set even when empty.
QLabel* _sec(QVBoxLayout& v, const QString& title, const QString& tip);

// Lines a readout row shows at most; beyond them its text is clipped.
inline constexpr int ROW_MAX_LINES = 3;
// An empty readout row added to v; a tooltip only when tip is not empty. It wraps, but a text
// however long (outside text, a word without breaks) is clipped past `lines` lines, each as tall
// as the tallest line of the desk's rich text: it never widens or heightens its dock, so never
// the window.
QLabel* _row(QVBoxLayout& v, const QString& tip = {}, int lines = ROW_MAX_LINES);
// A row's cap for text whose parts are kept together: their word joiners lay a line out taller.
void _cap_joined_row(QLabel& l);

struct Dock {
    QDockWidget* dock;
    QWidget* content;
    QVBoxLayout* v;
};
// A dock of win in area, movable and floatable but never closable, with its content column.
Dock _dock(QMainWindow& win, const QString& title, Qt::DockWidgetArea area, const QString& tip = {});

// A right-hand dock of readout rows: the caption (11 px hint, none when empty) over `rows` rows,
// the tip on all of them (each clipped past `lines` lines), a stretch below and 330 px of width
// at least.
struct RowDock {
    QDockWidget* dock;
    std::vector<QLabel*> rows;  // top to bottom
};
RowDock row_dock(QMainWindow& win, const QString& title, const QString& tip, const QString& caption,
                 std::size_t rows, int lines = ROW_MAX_LINES);

// Holds the dock's content at the height its rows need at its width, never below floor px, as
// rows change and as the width changes.
void _fit_rows(const Dock& d, int floor);

// The window's default width: beyond it, the side docks widen first.
inline constexpr int DESK_W = 1500;
// Keeps the side docks at the widths their rows need as the window's width changes: each takes
// what the widest phrase of its rows' longest forms needs, as far as the window is wider than
// DESK_W (shared in proportion to need when that is short); the plots keep the rest. `right`
// is the column of right-hand docks, sized together.
void fit_side_docks(QMainWindow& win, QDockWidget* left, const std::vector<QDockWidget*>& right);

// The twin of a plot: its right axis, with a y range of its own over the same data area and x
// range, so the two always hold together.
struct TwinAxis {
    plotkit::Plot* plot = nullptr;
    plotkit::Axis& axis() const { return plot->right(); }
    plotkit::Span y_range() const { return plot->y_range(plotkit::YAxis::Right); }
    void set_y_range(double lo, double hi, double padding = 0.0) const {
        plot->set_y_range(lo, hi, padding, plotkit::YAxis::Right);
    }
};
TwinAxis _twin(plotkit::Plot& plot);

}  // namespace tarsel2_panels

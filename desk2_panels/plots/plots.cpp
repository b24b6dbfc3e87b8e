/*
 * Builds a column of three time plots and returns pointers to the items that later updates fill.
 * Each plot has a left axis and a twin on the right, so two series of different scale can share
 * one time axis. The lower two plots link their x axis to the top one, so the three show the same
 * stretch of time. Lines whose level is not known yet, the p95 line and the four barriers, start
 * hidden.
 */
#include "desk2_panels/plots/plots.h"

#include "desk2_panels/look/palette.h"
#include "desk2_panels/texts/tips.h"
#include "plotkit/style.h"

namespace tarsel2_panels {

using plotkit::Orientation;
using plotkit::YAxis;

// Pairs keys with lines by index, so BAR_KEYS and all() must keep the same order. A known key also
// gives nullptr until build_plots has filled the lines.
plotkit::InfiniteLine* BarLines::find(std::string_view key) const {
    const auto lines = all();
    for (std::size_t i = 0; i < BAR_KEYS.size(); ++i)
        if (BAR_KEYS[i] == key) return lines[i];
    return nullptr;
}

namespace {

QString tipq(const char* key) { return QString::fromStdString(tip(key)); }

// Holds what the three plots have in common. The right axis is labelled by build_plots, since its
// name and colour differ from plot to plot.
plotkit::Plot& time_plot(plotkit::PlotGrid& glw, int row, const char* title, const QString& left_label) {
    plotkit::Plot& p = glw.add_plot(row, 0);
    p.bottom().set_tick_spacing(plotkit::TickSpacing::Time);
    p.bottom().set_labels(plotkit::clock_time_labels());
    p.set_title(title);
    p.set_grid(false, true, 0.12);
    p.left().set_label(left_label, plotkit::color(AXIS));
    return p;
}

// A dashed guide line that never widens a fit.
void dash(plotkit::Plot& p, double y, YAxis axis = YAxis::Left) {
    plotkit::InfiniteLine& l = p.add_line(Orientation::Horizontal, axis);
    l.set_pos(y);
    l.set_pen(plotkit::pen(DASHED, 1.0, Qt::DashLine));
    l.set_ignore_bounds(true);
}

plotkit::Curve& curve(plotkit::Plot& p, const char* color, double width, YAxis axis = YAxis::Left) {
    plotkit::Curve& c = p.add_curve(axis);
    c.set_pen(plotkit::pen(color, width));
    return c;
}

plotkit::LineLabel line_label(const QString& text, double position, const char* color) {
    plotkit::LineLabel l;
    l.text = text;
    l.position = position;
    l.color = plotkit::color(color);
    // The nearly opaque background, 235 of 255, keeps the label readable where it lies over a
    // curve.
    l.fill = QBrush(plotkit::with_alpha(BG, 235));
    return l;
}

// A span of text in colour c.
std::string in(const char* c, const std::string& text) {
    return std::string("<span style='color:") + c + ";'>" + text + "</span>";
}
// A plot title: muted 11 px around its coloured parts.
std::string title(const std::string& text) {
    return std::string("<span style='color:") + MUTED + ";font-size:11px;'>" + text + "</span>";
}

// The ±2 here and the ≈3 in TITLE1 are only words. The lines themselves come from the dash calls
// in build_plots, so a new level has to be changed in both places.
const std::string TITLE0 =
    title("WHO'S PRESSING — " + in(CYN, "cyan = book pressure (OFI z)") + " · " +
          in(ORG, "orange = paying up vs fair (pts)") + " · past the ±2 dashes = one side in control");
const std::string TITLE1 =
    title("HOW HEALTHY IS THE TAPE — " + in(PRP, "purple = toxicity (VPIN): high = one-sided, slippery") + " · " +
          in(GRN, "green") + "/" + in(RED, "red = buy/sell bursts") + " (past the ≈3 dash = real burst)");
// Serves as the legend for the marks: the symbols and colours named here repeat those that
// on_touch_marks_impl gives to TOUCH, REJECT and BREAK.
const std::string TITLE2 =
    title("PRICE vs THE WALLS vs DEALER FLOW — " + in(AMB, "○ touched") + " · " + in(GRN, "○ held") + " · " +
          in(RED, "✕ broke") + " · " + in(GOLD, "gold = dealers' forced hedging, running total (rises = forced buying)"));

struct BarLook {
    const char* color;
    double pos;
};
// In BAR_KEYS order: call wall, put wall, flip, hvl. The four label positions differ so that the
// texts do not land on each other when two levels lie close together.
constexpr std::array<BarLook, 4> BAR_LOOK = {{{RED, 0.93}, {GRN, 0.12}, {AMB, 0.64}, {CYN, 0.38}}};

}  // namespace

PlotHandles build_plots(QVBoxLayout& v, const QString& code) {
    PlotHandles h;
    h.glw = new plotkit::PlotGrid();
    // Once v is installed on a widget, Qt makes the grid a child of that widget and deletes it
    // along with it. PlotHandles only points at the grid and must not be used after that.
    v.addWidget(h.glw, 1);

    plotkit::Plot& p0 = time_plot(*h.glw, 0, TITLE0.c_str(), "OFI z");
    plotkit::InfiniteLine& zero = p0.add_line(Orientation::Horizontal);
    zero.set_pos(0.0);
    zero.set_pen(plotkit::pen(LINE, 1.0));
    dash(p0, 2.0);
    dash(p0, -2.0);
    h.ofi_curve = &curve(p0, CYN, 1.6);
    // In each plot the twin is made before the first curve or line is added on the right axis.
    h.vb0 = _twin(p0);
    h.prem_curve = &curve(p0, ORG, 1.2, YAxis::Right);
    p0.right().set_label("μprem pts", plotkit::color(ORG));
    p0.set_tooltip(tipq("ofi"));
    h.p0 = &p0;

    plotkit::Plot& p1 = time_plot(*h.glw, 1, TITLE1.c_str(), "VPIN");
    p1.link_x(p0);
    h.vpin_curve = &curve(p1, PRP, 1.6);
    h.vpin_p95 = &p1.add_line(Orientation::Horizontal);
    h.vpin_p95->set_pen(plotkit::pen(AMB, 1.0, Qt::DashLine));
    h.vpin_p95->set_label(line_label("today's danger line (p95)", 0.84, AMB));
    h.vpin_p95->set_ignore_bounds(true);
    // The line has no level yet; hidden, it cannot be taken for a real threshold.
    h.vpin_p95->hide();
    h.vb1 = _twin(p1);
    h.hkb_curve = &curve(p1, GRN, 1.0, YAxis::Right);
    h.hks_curve = &curve(p1, RED, 1.0, YAxis::Right);
    // The dash belongs to the burst curves, so it goes on the right axis; on the left it would be
    // measured in VPIN units.
    dash(p1, 3.0, YAxis::Right);
    p1.right().set_label("burst z", plotkit::color(AXIS));
    p1.set_tooltip(tipq("vpin"));
    h.p1 = &p1;

    plotkit::Plot& p2 = time_plot(*h.glw, 2, TITLE2.c_str(), code);
    p2.link_x(p0);
    h.px_curve = &curve(p2, TEXT_FG, 1.4);
    h.touch_marks = &p2.add_scatter();
    // A mark at a level far from the price must not stretch the fitted range and flatten the price
    // curve.
    h.touch_marks->set_ignore_bounds(true);
    h.vb2 = _twin(p2);
    h.tide_curve = &curve(p2, GOLD, 1.2, YAxis::Right);
    p2.right().set_label("dealer hedge Δ-lots (cum)", plotkit::color(GOLD));
    p2.set_tooltip(tipq("price"));

    // The slots follow the order of BAR_LOOK, and the shared index below joins each look to its
    // line. Reordering one list alone would give a wall another level's colour.
    plotkit::InfiniteLine** slots[4] = {&h.bar_lines.call_wall, &h.bar_lines.put_wall, &h.bar_lines.flip,
                                        &h.bar_lines.hvl};
    for (std::size_t i = 0; i < BAR_LOOK.size(); ++i) {
        plotkit::InfiniteLine& l = p2.add_line(Orientation::Horizontal);
        l.set_pen(plotkit::pen(plotkit::color(std::string(BAR_LOOK[i].color) + "b4"), 1.0, Qt::DotLine));
        // The label starts without text, but its place and colour are already set.
        l.set_label(line_label(QString(), BAR_LOOK[i].pos, BAR_LOOK[i].color));
        l.hide();
        l.set_ignore_bounds(true);
        *slots[i] = &l;
    }
    h.p2 = &p2;

    h.glw->set_row_stretch(0, 3);
    h.glw->set_row_stretch(1, 2);
    h.glw->set_row_stretch(2, 3);

    // Plain tick values on the top two plots; the price plot keeps the default.
    for (plotkit::Plot* p : {h.p0, h.p1}) {
        p->left().set_labels(nullptr);
        p->right().set_labels(nullptr);
    }
    return h;
}

}  // namespace tarsel2_panels

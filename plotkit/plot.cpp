/*
 * Runs one plot: its axis rectangle, view ranges, data fits, linked x axes, title and items. Plot
 * is the public face and keeps its state in PlotCore, where range changes meet in on_axis_range(),
 * whether they come from a setter, a fit, a gesture or a linked plot. Setters don't pass the cause
 * along; they hold a CauseScope on a shared counter while the axis emits its signal, and the
 * handler reads the counters. The plot owns its items, and adding or removing one asks the canvas
 * for a fit.
 */
#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "plotkit/detail/plot_core.h"
#include "plotkit/plot.h"
#include "plotkit/style.h"

namespace plotkit {

namespace {

// Fraction of the data span added at each end by the automatic fit.
constexpr double kFitPadding = 0.02;

// Marks a cause as active for as long as the scope lives, also when it is left by an exception. It
// counts instead of setting a flag because scopes nest: a link change can set off another one
// before the first has ended.
struct CauseScope {
    explicit CauseScope(int& counter) : c(counter) { ++c; }
    ~CauseScope() { --c; }
    int& c;
};

Span padded(Span s, double padding) {
    if (s.hi < s.lo) std::swap(s.lo, s.hi);
    if (s.hi - s.lo <= 0.0) {
        s.lo -= 0.5;
        s.hi += 0.5;
    }
    const double p = (s.hi - s.lo) * padding;
    return {s.lo - p, s.hi + p};
}

// The setters call this before they change anything, so a throw leaves the range and the automatic
// fit as they were.
void check_finite(double lo, double hi, double padding, const char* what) {
    if (!std::isfinite(padding))
        throw std::invalid_argument(std::string("plotkit: ") + what + " needs a finite padding");
    if (!std::isfinite(lo) || !std::isfinite(hi))
        throw std::invalid_argument(std::string("plotkit: ") + what + " needs finite bounds, got " + std::to_string(lo) +
                                    " .. " + std::to_string(hi));
}

void style_axis(QCPAxis* a) {
    const QColor fg = options().foreground;
    QColor grid = fg;
    grid.setAlphaF(0.15f);
    a->setBasePen(pen(fg));
    a->setTickPen(pen(fg));
    a->setSubTickPen(pen(fg));
    a->setSubTicks(false);
    a->setTickLength(0, 4);
    a->setTickLabelColor(fg);
    a->setLabelColor(fg);
    a->grid()->setPen(pen(grid));
    a->grid()->setZeroLinePen(Qt::NoPen);
    a->grid()->setSubGridVisible(false);
    a->grid()->setVisible(false);
    a->setRange(0.0, 1.0);
}

// QCustomPlot keeps the pixmaps of at most 16 tick labels per axis, least recently drawn out first:
// a tall price axis shows 20 or more, so every label was laid out and rendered again on every
// replot. Its painter and cache are protected members, reached through their own classes.
struct AxisPainterOf : QCPAxis {
    // Naming the protected member through the derived struct yields a pointer to a member of
    // QCPAxis itself, so it applies to a plain QCPAxis without casting the object to a type it
    // doesn't have.
    static QCPAxisPainterPrivate* of(QCPAxis* a) { return a->*(&AxisPainterOf::mAxisPainter); }
};
struct LabelCacheOf : QCPAxisPainterPrivate {
    static void hold(QCPAxisPainterPrivate* p, int labels) { (p->*(&LabelCacheOf::mLabelCache)).setMaxCost(labels); }
};
constexpr int kCachedTickLabels = 96;

}  // namespace

namespace detail {

PlotCore::PlotCore(Plot& o, PlotGrid& g, GridCore& gc)
    : owner(o),
      grid(g),
      gcore(gc),
      canvas(*gc.canvas),
      left_axis(*this, AxisSide::Left),
      bottom_axis(*this, AxisSide::Bottom),
      right_axis(*this, AxisSide::Right) {
    // The axis rectangle sits in a layout grid of its own so that set_title() can put a row above
    // it.
    cell = new QCPLayoutGrid;
    cell->setRowSpacing(0);
    rect = new QCPAxisRect(&canvas, true);
    rect->axis(QCPAxis::atTop)->setVisible(false);
    rect->axis(QCPAxis::atRight)->setVisible(false);
    // Drag and zoom are given the x and the left y axis; the right axis isn't among them.
    rect->setRangeDragAxes(x_axis(), y_axis(YAxis::Left));
    rect->setRangeZoomAxes(x_axis(), y_axis(YAxis::Left));
    for (auto [side, dim] : {std::pair{AxisSide::Left, Dim::Y}, {AxisSide::Bottom, Dim::X}, {AxisSide::Right, Dim::Y2}}) {
        QCPAxis* a = axis(side);
        style_axis(a);
        LabelCacheOf::hold(AxisPainterOf::of(a), kCachedTickLabels);
        a->setTicker(QSharedPointer<QCPAxisTicker>(new Ticker(a)));
        const Dim d = dim;
        // Connected after style_axis(), so the starting range 0..1 isn't reported as a change. The
        // lambda holds `this`; the connection ends when the destructor deletes the axis.
        QObject::connect(a, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), &canvas,
                         [this, d](const QCPRange& r) { on_axis_range(d, r); });
    }
    last_x = x_axis()->range();
    last_y = y_axis(YAxis::Left)->range();
    last_y2 = y_axis(YAxis::Right)->range();
    cell->addElement(0, 0, rect);
}

PlotCore::~PlotCore() {
    // Items go first, while the axes still exist. Leaving the link group keeps the other members
    // from following a dead pointer.
    items.clear();
    if (link) std::erase(link->members, this);
    // Deletes the axis rect and its axes (a cell that never made it into the layout goes alone).
    if (cell && cell->layout())
        cell->layout()->remove(cell);
    else
        delete cell;
    canvas.request_full();
}

QCPAxis* PlotCore::axis(AxisSide side) const {
    switch (side) {
        case AxisSide::Left: return rect->axis(QCPAxis::atLeft);
        case AxisSide::Bottom: return rect->axis(QCPAxis::atBottom);
        case AxisSide::Right: return rect->axis(QCPAxis::atRight);
    }
    return nullptr;
}

// The cast holds because the constructor gives each of the three axes a Ticker; setting another
// kind of QCPAxisTicker on one would break it.
Ticker& PlotCore::ticker(AxisSide side) const { return *static_cast<Ticker*>(axis(side)->ticker().data()); }

void PlotCore::apply_margins() {
    // A set width is the least the axis takes: wider tick labels or a title widen it, so
    // neither is ever cut (the plots of a column still share the widest).
    QMargins m = rect->minimumMargins();
    // Sides without an entry keep the minimum they have, and a negative width counts as 0.
    for (const auto& [side, px] : fixed_width) {
        switch (side) {
            case AxisSide::Left: m.setLeft(std::max(0, px)); break;
            case AxisSide::Right: m.setRight(std::max(0, px)); break;
            case AxisSide::Bottom: m.setBottom(std::max(0, px)); break;
        }
    }
    // QCustomPlot heeds minimum margins on sides whose margin is automatic, so all sides must be.
    rect->setAutoMargins(QCP::msAll);
    rect->setMinimumMargins(m);
}

void PlotCore::fit_titles() {
    for (const auto& [side, text] : titles) {
        QCPAxis* a = axis(side);
        const int room = side == AxisSide::Bottom ? rect->width() : rect->height();
        TitleFit& last = title_fits[side];
        // Measuring and wrapping are skipped while text, font and axis length are those of the
        // last fit.
        if (last.room == room && last.text == text && last.font == a->labelFont()) continue;
        last = TitleFit{text, a->labelFont(), room};
        QString fitted = text;
        const QFontMetrics fm(a->labelFont());
        // Before the first layout the axis has no length yet: the title stays one line.
        if (room > 0 && fm.horizontalAdvance(text) > room) {
            fitted.clear();
            QString line;
            for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
                const QString longer = line.isEmpty() ? word : line + ' ' + word;
                // Words fill a line until the next one would overflow. With 100 px of room, words
                // of 60, 50 and 30 px and a 5 px space give 60 on the first line (115 would be too
                // long) and 85 on the second. A single word wider than the room is left whole on
                // its own line.
                if (!line.isEmpty() && fm.horizontalAdvance(longer) > room) {
                    fitted += (fitted.isEmpty() ? QString() : QStringLiteral("\n")) + line;
                    line = word;
                } else {
                    line = longer;
                }
            }
            fitted += (fitted.isEmpty() ? QString() : QStringLiteral("\n")) + line;
        }
        if (a->label() != fitted) a->setLabel(fitted);
    }
}

ViewMap PlotCore::view_map(YAxis a) const {
    ViewMap m;
    const QCPAxis* xa = x_axis();
    const QCPAxis* ya = y_axis(a);
    m.view = QRectF(rect->rect());
    m.x = {xa->range().lower, xa->range().upper};
    m.y = {ya->range().lower, ya->range().upper};
    // Written as a negation so that NaN bounds leave here too, before the division by the span.
    // Callers test valid() on the result.
    if (!(m.x.hi > m.x.lo) || !(m.y.hi > m.y.lo)) return m;
    m.ax = xa->coordToPixel(m.x.lo);
    // Slopes are pixels per unit. An x range of 10..20 across pixels 100..600 gives ax = 100 and
    // sx = 50, so 12 lies at 100 + 2 * 50 = 200. On an axis that points up sy is negative, since
    // pixel rows count downwards.
    m.sx = (xa->coordToPixel(m.x.hi) - m.ax) / (m.x.hi - m.x.lo);
    m.ay = ya->coordToPixel(m.y.lo);
    m.sy = (ya->coordToPixel(m.y.hi) - m.ay) / (m.y.hi - m.y.lo);
    return m;
}

Span PlotCore::range(Dim d) const {
    const QCPAxis* a = d == Dim::X ? x_axis() : y_axis(d == Dim::Y ? YAxis::Left : YAxis::Right);
    return {a->range().lower, a->range().upper};
}

void PlotCore::set_range(Dim d, Span s) {
    QCPAxis* a = d == Dim::X ? x_axis() : y_axis(d == Dim::Y ? YAxis::Left : YAxis::Right);
    // The axis emits rangeChanged inside this call, so on_axis_range() has run by the time it
    // returns: the caller must hold its CauseScope around it. Setting the range already in place
    // emits nothing.
    a->setRange(s.lo, s.hi);
}

void PlotCore::on_axis_range(Dim d, const QCPRange& r) {
    auto& last = d == Dim::X ? last_x : (d == Dim::Y ? last_y : last_y2);
    if (last && last->lower == r.lower && last->upper == r.upper) return;
    last = r;
    const RangeCauseState& cs = cause_state();
    RangeCause cause = RangeCause::Program;
    // The order settles nested causes. A link set off by a program's range counts as Link on the
    // plot it reaches, and fit(), which holds both the program and the fit counter, counts as
    // Program. With no counter raised and no gesture under way the cause stays Program.
    if (cs.link > 0)
        cause = RangeCause::Link;
    else if (cs.program > 0)
        cause = RangeCause::Program;
    else if (cs.fit > 0)
        cause = RangeCause::AutoFit;
    else if (canvas.user_depth() > 0)
        cause = RangeCause::User;
    // A gesture or a link takes the view away from the data until the program fits again.
    if (cause == RangeCause::User || cause == RangeCause::Link) {
        if (d == Dim::X) auto_x = false;
        if (d == Dim::Y) auto_y = false;
        if (d == Dim::Y2) auto_y2 = false;
    }
    canvas.request_full();
    // With visible_only the y fits depend on the x range, so moving x makes them out of date.
    if (d == Dim::X && visible_only) canvas.request_fit();

    CauseScope notifying(cause_state().notifying);
    const RangeChange change{d, {r.lower, r.upper}, cause};
    // A listener added during the loop isn't in the copy and first hears of the next change.
    const auto copy = listeners;  // a listener may remove itself
    for (const auto& [id, fn] : copy) {
        if (!listeners.count(id)) continue;  // removed by a listener before it
        try {
            fn(change);
        } catch (const std::exception& e) {
            qWarning("plotkit: a range listener failed: %s", e.what());
        } catch (...) {
            qWarning("plotkit: a range listener failed");
        }
    }
    // Hand on the range as it is now, not as notified: a listener (here or on a linked plot) may
    // have moved it again, and the link echo of an equal range stops at once.
    if (d == Dim::X && link) {
        RangeCauseState& state = cause_state();
        // Setting a member runs its own on_axis_range(), which goes through the group in turn.
        // With A, B and C linked, a change of A sets B, B sets C, and back in A's loop C already
        // matches and is skipped.
        CauseScope scope(state.link);
        const auto members = link->members;
        for (PlotCore* m : members) {
            // Listeners may unlink or destroy plots while this loop runs. A copied pointer is used
            // only if the live group still holds it, and ~PlotCore() takes its own out.
            if (m == this || !link || std::find(link->members.begin(), link->members.end(), m) == link->members.end())
                continue;
            const Span now = range(Dim::X);
            const Span theirs = m->range(Dim::X);
            if (theirs.lo != now.lo || theirs.hi != now.hi) m->set_range(Dim::X, now);
        }
    }
}

// Joins the extents of the items that count: 1..4 and 3..9 give 1..9. Items with no extent or a
// non-finite one are passed over; if none is left the result is empty and apply_fit() leaves that
// range alone.
std::optional<Span> PlotCore::fit_span(Dim d) const {
    std::optional<Span> acc;
    const Span xr = range(Dim::X);
    for (const auto& it : items) {
        if (!it->visible_ || it->ignore_bounds_) continue;
        std::optional<Span> s;
        if (d == Dim::X) {
            s = it->extent().x;
        } else {
            // Skips items of the other y axis: a Y fit takes those on the left, a Y2 fit those on
            // the right.
            if ((d == Dim::Y) != (it->y_axis_ == YAxis::Left)) continue;
            s = visible_only ? it->y_extent_within(xr) : it->extent().y;
        }
        if (!s || !std::isfinite(s->lo) || !std::isfinite(s->hi)) continue;
        if (!acc)
            acc = s;
        else
            acc = Span{std::min(acc->lo, s->lo), std::max(acc->hi, s->hi)};
    }
    return acc;
}

// x must be fitted before the y axes, because fit_span() reads the current x range when
// visible_only is on. The AutoFit cause keeps this plot's automatic switches on, while plots
// linked to it see a Link change and lose theirs for x.
void PlotCore::apply_fit(bool x, bool y, bool y2) {
    CauseScope scope(cause_state().fit);
    if (x) {
        if (auto s = fit_span(Dim::X)) set_range(Dim::X, padded(*s, kFitPadding));
    }
    if (y) {
        if (auto s = fit_span(Dim::Y)) set_range(Dim::Y, padded(*s, kFitPadding));
    }
    if (y2) {
        if (auto s = fit_span(Dim::Y2)) set_range(Dim::Y2, padded(*s, kFitPadding));
    }
}

void PlotCore::apply_auto_fit() {
    if (auto_x || auto_y || auto_y2) apply_fit(auto_x, auto_y, auto_y2);
}

}  // namespace detail

// ---- Plot ---------------------------------------------------------------------------------

Plot::Plot(PlotGrid& grid) : d_(std::make_unique<detail::PlotCore>(*this, grid, *grid.d_)) {}

Plot::~Plot() = default;

Axis& Plot::left() { return d_->left_axis; }
Axis& Plot::bottom() { return d_->bottom_axis; }
Axis& Plot::right() { return d_->right_axis; }
PlotGrid& Plot::grid() const { return d_->grid; }

void Plot::set_title(const QString& rich) {
    if (rich.isEmpty()) {
        if (d_->title) {
            // Removing the element from the layout also deletes it, so the pointer must be
            // cleared. simplify() then closes the empty row and the axis rectangle moves back up.
            d_->cell->remove(d_->title);
            d_->title = nullptr;
            d_->cell->simplify();
        }
    } else {
        if (!d_->title) {
            d_->title = new detail::RichText(&d_->canvas);
            // The axis rectangle holds row 0 while there is no title, so it is pushed down to row
            // 1 first.
            if (d_->cell->hasElement(0, 0)) d_->cell->insertRow(0);
            d_->cell->addElement(0, 0, d_->title);
        }
        d_->title->set_text(rich, true);
    }
    d_->request_full();
}

void Plot::set_grid(bool x, bool y, double alpha) {
    QColor c = options().foreground;
    c.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    for (auto [side, on] : {std::pair{AxisSide::Bottom, x}, {AxisSide::Left, y}}) {
        QCPGrid* g = d_->axis(side)->grid();
        g->setPen(pen(c));
        g->setVisible(on);
    }
    d_->request_full();
}

void Plot::set_tooltip(const QString& text) { d_->tooltip = text; }
const QString& Plot::tooltip() const { return d_->tooltip; }

void Plot::set_mouse_enabled(bool x, bool y) {
    Qt::Orientations o;
    if (x) o |= Qt::Horizontal;
    if (y) o |= Qt::Vertical;
    d_->rect->setRangeDrag(o);
    d_->rect->setRangeZoom(o);
}

void Plot::set_min_height(int px) {
    // A minimum width of 0 leaves the width free; the height is all that is bounded.
    d_->cell->setMinimumSize(0, px);
    d_->request_full();
}

void Plot::set_max_height(int px) {
    d_->cell->setMaximumSize(QWIDGETSIZE_MAX, px);
    d_->request_full();
}

Span Plot::x_range() const { return d_->range(Dim::X); }
Span Plot::y_range(YAxis axis) const { return d_->range(axis == YAxis::Left ? Dim::Y : Dim::Y2); }

void Plot::set_x_range(double lo, double hi, double padding) {
    check_finite(lo, hi, padding, "set_x_range");
    // Switched off before the range is set, or the next automatic fit would replace the range
    // asked for.
    d_->auto_x = false;
    CauseScope scope(detail::cause_state().program);
    d_->set_range(Dim::X, padded({lo, hi}, padding));
}

void Plot::set_y_range(double lo, double hi, double padding, YAxis axis) {
    check_finite(lo, hi, padding, "set_y_range");
    (axis == YAxis::Left ? d_->auto_y : d_->auto_y2) = false;
    CauseScope scope(detail::cause_state().program);
    d_->set_range(axis == YAxis::Left ? Dim::Y : Dim::Y2, padded({lo, hi}, padding));
}

void Plot::set_auto_fit(Dim axis, bool on) {
    (axis == Dim::X ? d_->auto_x : (axis == Dim::Y ? d_->auto_y : d_->auto_y2)) = on;
    // Switching off leaves the range where it is.
    if (on) d_->canvas.request_fit();
}

bool Plot::auto_fit(Dim axis) const { return axis == Dim::X ? d_->auto_x : (axis == Dim::Y ? d_->auto_y : d_->auto_y2); }

void Plot::set_fit_visible_only(bool on) {
    d_->visible_only = on;
    d_->canvas.request_fit();
}

void Plot::fit() {
    CauseScope scope(detail::cause_state().program);
    // The flags name the axes to fit whatever the automatic switches say. The right axis takes
    // part if it is shown. With visible_only on, the y fits still look at the visible x range
    // alone.
    d_->apply_fit(true, true, d_->axis(AxisSide::Right)->visible());
}

void Plot::link_x(Plot& other) {
    if (&other == this) return;
    auto& mine = d_->link;
    auto& theirs = other.d_->link;
    // A plot without a group starts one with itself as the sole member.
    if (!theirs) theirs = std::make_shared<detail::LinkGroup>(detail::LinkGroup{{other.d_.get()}});
    if (mine == theirs) return;
    if (mine) {
        // Merge this plot's group into the other one.
        auto old = mine;
        // `old` keeps the former group alive: the loop repoints each member's link, `mine`
        // included, and the last one would otherwise free the vector being walked. Linking A of
        // {A, B} to C of {C, D} leaves all four in C's group.
        for (detail::PlotCore* m : old->members) {
            m->link = theirs;
            theirs->members.push_back(m);
        }
    } else {
        mine = theirs;
        theirs->members.push_back(d_.get());
    }
    // Adopt the other plot's range, as a link change.
    CauseScope scope(detail::cause_state().link);
    // Needed besides on_axis_range(), which clears the switch only when the range really changes;
    // two plots with equal ranges emit nothing.
    d_->auto_x = false;
    d_->set_range(Dim::X, other.x_range());
}

void Plot::unlink_x() {
    if (!d_->link) return;
    // The other members stay linked among themselves, and this plot keeps its range and its
    // switches.
    std::erase(d_->link->members, d_.get());
    d_->link.reset();
}

int Plot::on_range_changed(RangeListener listener) {
    // Ids count up and aren't handed out again, so removing an old id twice can't hit a newer
    // listener.
    const int id = d_->next_listener++;
    d_->listeners.emplace(id, std::move(listener));
    return id;
}

void Plot::remove_range_listener(int id) { d_->listeners.erase(id); }

QRectF Plot::scene_rect() const { return QRectF(d_->cell->outerRect()); }
QRectF Plot::view_rect() const { return QRectF(d_->rect->rect()); }

QPointF Plot::map_to_data(QPointF scene, YAxis axis) const {
    // Positions outside the data area aren't clamped; they map to values beyond the visible range.
    return {d_->x_axis()->pixelToCoord(scene.x()), d_->y_axis(axis)->pixelToCoord(scene.y())};
}

QPointF Plot::map_to_scene(QPointF data, YAxis axis) const {
    return {d_->x_axis()->coordToPixel(data.x()), d_->y_axis(axis)->coordToPixel(data.y())};
}

Item& Plot::add_item(std::unique_ptr<Item> item, YAxis axis) {
    // Taken before the move empties `item`; the object itself stays at the same address.
    Item& ref = *item;
    d_->items.push_back(std::move(item));
    // Serials come from the grid's shared counter, so they keep rising across its plots.
    ref.attach(*this, axis, d_->gcore.next_serial++);
    // The first item on the right axis makes it visible; remove() doesn't hide it again.
    if (axis == YAxis::Right) d_->axis(AxisSide::Right)->setVisible(true);
    d_->canvas.request_fit();
    return ref;
}

Curve& Plot::add_curve(YAxis axis) { return static_cast<Curve&>(add_item(std::unique_ptr<Item>(new Curve()), axis)); }
Scatter& Plot::add_scatter(YAxis axis) { return static_cast<Scatter&>(add_item(std::unique_ptr<Item>(new Scatter()), axis)); }
InfiniteLine& Plot::add_line(Orientation o, YAxis axis) {
    return static_cast<InfiniteLine&>(add_item(std::unique_ptr<Item>(new InfiniteLine(o)), axis));
}
Region& Plot::add_region(Orientation o, YAxis axis) {
    return static_cast<Region&>(add_item(std::unique_ptr<Item>(new Region(o)), axis));
}
Bars& Plot::add_bars(YAxis axis) { return static_cast<Bars&>(add_item(std::unique_ptr<Item>(new Bars()), axis)); }
TextItem& Plot::add_text(YAxis axis) { return static_cast<TextItem&>(add_item(std::unique_ptr<Item>(new TextItem()), axis)); }
ImageItem& Plot::add_image(YAxis axis) {
    return static_cast<ImageItem&>(add_item(std::unique_ptr<Item>(new ImageItem()), axis));
}

void Plot::set_line_label_z(double z) {
    if (!d_->label_pass) {
        d_->label_pass = &add_item(detail::make_label_pass(), YAxis::Left);
        // The label pass lives in the item list like any other item, so it must be kept out of the
        // fits.
        d_->label_pass->set_ignore_bounds(true);
    }
    d_->label_pass->set_z(z);
    d_->canvas.request_full();
}

void Plot::remove(Item& item) {
    auto& v = d_->items;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it->get() == &item) {
            if (&item == d_->label_pass) d_->label_pass = nullptr;
            // Taken out of the list before it is destroyed, so the item's destructor runs when the
            // list no longer holds it. Outside a paint it dies on return; during one the canvas
            // takes it over.
            std::unique_ptr<Item> gone = std::move(*it);
            v.erase(it);
            // A paint (or a fit inside one) may be iterating this item right now.
            if (d_->canvas.painting()) d_->canvas.bury(std::move(gone));
            d_->canvas.request_full();
            d_->canvas.request_fit();
            return;
        }
    }
    // Reached with nothing changed, as the search compares addresses within this plot's own list.
    throw std::invalid_argument("plotkit: Plot::remove of an item that is not on this plot");
}

}  // namespace plotkit

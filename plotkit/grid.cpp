/*
 * Arranges plots and text labels as cells of one canvas layout and keeps them painted, fitted and
 * removable while in use. PlotGrid holds a GridCore, which owns the plots and label handles in
 * vectors, while the label elements themselves belong to the canvas's layout. Public calls check
 * their arguments, change the layout and then request a repaint of the whole canvas or of one
 * label cell. In the other direction the canvas holds two callbacks into GridCore, one that fits
 * axes and titles and one that finds the tooltip under a point. Because a fit can run listeners
 * that add or remove plots, the plot list may change in the middle of a pass.
 */
#include <QPixmap>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "plotkit/detail/plot_core.h"
#include "plotkit/plot.h"
#include "plotkit/style.h"

namespace plotkit {

namespace detail {

GridCore::GridCore(PlotGrid& g) : grid(g), canvas(new Canvas(&g)) {
    canvas->prepare = [this] { prepare(); };
    canvas->tooltip_at = [this](QPointF pos) { return tooltip_at(pos); };
}

// Created on first use and shared by the plots added to that column. A margin group gives its
// members the largest margin any of them needs, so with left margins of 40 and 62 pixels both axis
// rects start at 62 and their x axes line up.
QCPMarginGroup* GridCore::margin_group(int col) {
    auto it = margin_groups.find(col);
    if (it != margin_groups.end()) return it->second;
    auto* g = new QCPMarginGroup(canvas);  // owned by the canvas
    margin_groups[col] = g;
    return g;
}

// Both checks throw before the layout is touched, so after an exception el still belongs to the
// caller. Once addElement has run, the layout owns it.
void GridCore::place(QCPLayoutElement* el, int row, int col) {
    if (row < 0 || col < 0) throw std::invalid_argument("plotkit: negative grid cell");
    QCPLayoutGrid* layout = canvas->plotLayout();
    if (layout->hasElement(row, col))
        throw std::invalid_argument("plotkit: grid cell " + std::to_string(row) + "," + std::to_string(col) + " is taken");
    layout->addElement(row, col, el);
    canvas->request_full();
}

void GridCore::prepare() {
    // A range listener run by a fit may add or remove plots.
    std::vector<Plot*> snapshot;
    for (auto& p : plots) snapshot.push_back(p.get());
    for (Plot* p : snapshot) {
        // The pointer is only compared here, not dereferenced, as its plot may have left the list
        // during an earlier fit. Plots added meanwhile are not in the snapshot and are skipped by
        // this pass.
        const bool still_here = std::any_of(plots.begin(), plots.end(), [p](const auto& q) { return q.get() == p; });
        if (!still_here) continue;
        PlotCore::of(*p).apply_auto_fit();
        PlotCore::of(*p).fit_titles();
    }
}

// Labels are tried first, then the plot under the pointer: the best item's tooltip, else the
// plot's own, which may be empty. The first plot containing the point decides, and later ones are
// not looked at.
QString GridCore::tooltip_at(QPointF pos) const {
    for (const auto& l : labels)
        if (!l->tooltip().isEmpty() && l->rect().contains(pos)) return l->tooltip();
    for (const auto& p : plots) {
        const PlotCore& core = PlotCore::of(*p);
        if (!p->scene_rect().contains(pos)) continue;
        // The topmost visible item under the pointer that has a tooltip.
        const Item* best = nullptr;
        // Pairs compare by layer index first and by position within the layer second, so {3, 0}
        // beats {2, 9}. The start value loses to any item that has a layer.
        std::pair<int, qsizetype> best_rank{-1, -1};
        for (const auto& it : core.items) {
            if (!it->visible_ || it->tooltip_.isEmpty() || !it->main_ || !it->main_->layer()) continue;
            if (!it->hit(pos, core.view_map(it->y_axis_))) continue;
            QCPLayer* l = it->main_->layer();
            const std::pair<int, qsizetype> rank{l->index(), l->children().indexOf(it->main_.get())};
            if (rank > best_rank) {
                best_rank = rank;
                best = it.get();
            }
        }
        if (best) return best->tooltip_;
        return core.tooltip;
    }
    return {};
}

}  // namespace detail

// ---- GridLabel ----------------------------------------------------------------------------

GridLabel::~GridLabel() {
    // The layout's remove also deletes the element.
    if (element_) detail::PlotCore::of(*grid_).canvas->plotLayout()->remove(element_);
}

QRectF GridLabel::rect() const { return element_ ? QRectF(element_->outerRect()) : QRectF(); }

// Labels repaint only when what they show changes (many are set on every tick with the same
// text), and a change that keeps the label's height repaints only its cell.
void GridLabel::repaint_after(const std::function<void()>& change) {
    const QSize before = element_->minimumOuterSizeHint();
    change();
    auto& core = detail::PlotCore::of(*grid_);
    // The outer rect is not valid until the first layout has run, and then there is no cell to
    // repaint alone, so a full pass is requested.
    if (element_->minimumOuterSizeHint() == before && element_->outerRect().isValid())
        core.canvas->request_label(element_);
    else
        core.canvas->request_full();
}

void GridLabel::set_text(const QString& plain) {
    // The rich flag is compared as well, because the same string looks different as plain text and
    // as HTML.
    if (!element_->box().rich() && element_->box().text() == plain) return;
    repaint_after([&] { element_->set_text(plain, false); });
}

void GridLabel::set_html(const QString& rich) {
    if (element_->box().rich() && element_->box().text() == rich) return;
    repaint_after([&] { element_->set_text(rich, true); });
}

void GridLabel::set_color(const QColor& color) {
    if (element_->box().color() == color) return;
    repaint_after([&] { element_->set_color(color); });
}

void GridLabel::set_font(const QFont& font) {
    if (element_->box().font() == font) return;
    element_->set_font(font);
    grid_->replot();
}

void GridLabel::set_fill(const QBrush& fill) {
    if (element_->fill() == fill) return;
    repaint_after([&] { element_->set_fill(fill); });
}

void GridLabel::set_wrap(bool on) {
    if (element_->wraps() == on) return;
    repaint_after([&] { element_->set_wrap(on); });
}

void GridLabel::set_min_height(int px) {
    if (element_->min_height() == px) return;
    repaint_after([&] { element_->set_min_height(px); });
}

int GridLabel::text_height() const { return element_->text_height(); }
const QString& GridLabel::text() const { return element_->box().text(); }

void GridLabel::set_alignment(Qt::Alignment alignment) {
    if (element_->alignment() == alignment) return;
    repaint_after([&] { element_->set_alignment(alignment); });
}

// ---- PlotGrid -----------------------------------------------------------------------------

PlotGrid::PlotGrid(QWidget* parent) : QWidget(parent), d_(std::make_unique<detail::GridCore>(*this)) {
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(d_->canvas);
}

PlotGrid::~PlotGrid() {
    // Items and plots go before the canvas that draws them.
    d_->removed_plots.clear();
    d_->plots.clear();
    // Each label's destructor reaches the canvas through d_, so the list is emptied while d_ is
    // still intact. The canvas, a child widget, is deleted later by the QWidget base.
    d_->labels.clear();
}

Plot& PlotGrid::add_plot(int row, int col) {
    std::unique_ptr<Plot> plot(new Plot(*this));
    auto& core = detail::PlotCore::of(*plot);
    d_->place(core.cell, row, col);
    core.rect->setMarginGroup(QCP::msLeft | QCP::msRight, d_->margin_group(col));
    d_->plots.push_back(std::move(plot));
    return *d_->plots.back();
}

GridLabel& PlotGrid::add_label(int row, int col) {
    auto* el = new detail::RichText(d_->canvas);
    try {
        d_->place(el, row, col);
    } catch (...) {
        // A failed place has not handed the element to the layout, so it is deleted here.
        delete el;
        throw;
    }
    d_->labels.push_back(std::unique_ptr<GridLabel>(new GridLabel(*this, el)));
    return *d_->labels.back();
}

void PlotGrid::move(Plot& plot, int row, int col) {
    auto& core = detail::PlotCore::of(plot);
    QCPLayoutGrid* layout = d_->canvas->plotLayout();
    // Tested before take, so a taken cell leaves the plot where it was. The plot's own current
    // cell counts as taken too.
    if (layout->hasElement(row, col)) throw std::invalid_argument("plotkit: grid cell is taken");
    layout->take(core.cell);
    d_->place(core.cell, row, col);
    core.rect->setMarginGroup(QCP::msLeft | QCP::msRight, d_->margin_group(col));
}

void PlotGrid::move(GridLabel& label, int row, int col) {
    QCPLayoutGrid* layout = d_->canvas->plotLayout();
    if (layout->hasElement(row, col)) throw std::invalid_argument("plotkit: grid cell is taken");
    layout->take(label.element_);
    d_->place(label.element_, row, col);
}

void PlotGrid::remove(Plot& plot) {
    auto& v = d_->plots;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it->get() == &plot) {
            std::unique_ptr<Plot> gone = std::move(*it);
            v.erase(it);
            if (d_->canvas->painting() || detail::cause_state().notifying > 0) {
                // QCustomPlot is still using its axes up the stack: destroy it once that is over.
                gone->unlink_x();
                d_->removed_plots.push_back(std::move(gone));
                // Queued, so it runs from the event loop after the current call stack has unwound.
                // With the canvas as context object, the call is dropped if the canvas is
                // destroyed first. After several removals in one pass, the first call clears the
                // whole list and the others find it empty.
                QMetaObject::invokeMethod(
                    d_->canvas,
                    [core = d_.get()] {
                        core->removed_plots.clear();
                        core->canvas->plotLayout()->simplify();
                        core->canvas->request_full();
                    },
                    Qt::QueuedConnection);
                return;
            }
            gone.reset();
            // Empty rows and columns collapse, so later cells change index: when row 1 of three
            // empties, row 2 becomes row 1.
            d_->canvas->plotLayout()->simplify();
            d_->canvas->request_full();
            return;
        }
    }
    throw std::invalid_argument("plotkit: PlotGrid::remove of a plot that is not in this grid");
}

void PlotGrid::remove(GridLabel& label) {
    auto& v = d_->labels;
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it->get() == &label) {
            // Erasing runs the label's destructor, which empties its cell, so simplify has to come
            // afterwards. The caller's reference dangles from here on.
            v.erase(it);
            d_->canvas->plotLayout()->simplify();
            d_->canvas->request_full();
            return;
        }
    }
    throw std::invalid_argument("plotkit: PlotGrid::remove of a label that is not in this grid");
}

void PlotGrid::set_row_stretch(int row, double factor) {
    QCPLayoutGrid* layout = d_->canvas->plotLayout();
    if (row < 0 || row >= layout->rowCount())
        throw std::out_of_range("plotkit: no grid row " + std::to_string(row));
    // Written as a negation so that NaN is rejected along with zero and negative factors.
    if (!(factor > 0)) throw std::invalid_argument("plotkit: a row stretch must be positive");
    layout->setRowStretchFactor(row, factor);
    d_->canvas->request_full();
}

int PlotGrid::rows() const { return d_->canvas->plotLayout()->rowCount(); }

void PlotGrid::set_background(const QColor& color) { d_->canvas->set_background_color(color); }

void PlotGrid::replot() { d_->canvas->request_full(); }

void PlotGrid::replot_now() { d_->canvas->flush(true); }

QImage PlotGrid::render_image(QSize size) {
    // Run before the layout, since new ranges and rewrapped titles can change the space the axes
    // need.
    d_->prepare();
    d_->canvas->lay_out(size);
    detail::Canvas::PaintScope painting(*d_->canvas);  // items removed by a paint wait for its end
    QPixmap pm = d_->canvas->render(size);
    // The layout followed the render size; the on-screen buffers need a full replot.
    d_->canvas->request_full();
    return pm.toImage();
}

// Writes PNG whatever the path's extension, and returns false if the image cannot be saved.
bool PlotGrid::save_png(const QString& path, QSize size) { return render_image(size).save(path, "PNG"); }

PlotGrid::Stats PlotGrid::stats() const { return {d_->canvas->full_replots, d_->canvas->partial_replots}; }

}  // namespace plotkit

/*
 * Carries finished book results onto plot items and sets up the items that receive them. The heat
 * raster goes to one image, the readout texts to a fixed pool of labels that are shown, rewritten
 * or hidden but not created per update. The labels are added once, hidden, and the same list is
 * then passed to the functions that fill or clear it.
 */
#include "desk1/window/book_view.h"

#include <QColor>
#include <QRectF>
#include <QString>

#include <utility>

#include "desk1/money.h"
#include "desk1/palette.h"
#include "desk1/window/items.h"
#include "plotkit/plotkit.h"

namespace gex_glowmap {

book::View view_of(const plotkit::Plot& p) {
    const plotkit::Span x = p.x_range(), y = p.y_range();
    return {x.lo, x.hi, y.lo, y.hi};
}

void show_heat(plotkit::ImageItem& img, const std::vector<plotkit::TextItem*>& labels, book::HeatRaster r) {
    if (r.clear) {
        img.set_scalars(2, 2, std::vector<double>(4, 0.0));
        for (plotkit::TextItem* t : labels)
            if (t) t->hide();
        return;
    }
    img.set_scalars(book::LIQ_NX, book::LIQ_NY, std::move(r.cells));
    // QRectF takes a corner and a size, so the ends become differences: x from 100 to 400 gives a
    // width of 300.
    img.set_rect(QRectF(r.rect.x_lo, r.rect.y_lo, r.rect.x_hi - r.rect.x_lo, r.rect.y_hi - r.rect.y_lo));
}

void show_readout(const std::vector<plotkit::TextItem*>& labels, const std::vector<book::DomLabelSpec>& specs) {
    // The index runs on into the second loop: with 12 specs and 30 labels, 0 to 11 are filled and
    // 12 to 29 hidden. Specs beyond the last label are dropped.
    std::size_t i = 0;
    for (; i < specs.size() && i < labels.size(); ++i) {
        plotkit::TextItem* t = labels[i];
        // A null label still uses up its spec, so the later pairs keep their places.
        if (!t) continue;
        const book::DomLabelSpec& s = specs[i];
        t->set_pos(s.x, s.y);
        t->set_text(QString::fromStdString(s.text));
        // Without a colour in the spec the label keeps the one it was last given.
        if (s.color) t->set_color(QColor(QString::fromStdString(*s.color)));
        t->show();
    }
    for (; i < labels.size(); ++i)
        if (labels[i]) labels[i]->hide();
}

plotkit::LookupTable liq_table() {
    plotkit::LookupTable t;
    t.channels = 4;
    for (const auto& c : liq_lut()) t.bytes.insert(t.bytes.end(), c.begin(), c.end());
    return t;
}

std::vector<plotkit::TextItem*> add_book_labels(plotkit::Plot& p) {
    std::vector<plotkit::TextItem*> labels;
    for (int i = 0; i < 30; ++i) {
        plotkit::TextItem& t = p.add_text();
        t.set_anchor(1.0, 0.5);
        t.set_color(QColor(palette::ICE));
        // Over the flags at the last bar the number stays readable.
        t.set_fill(QBrush(plotkit::with_alpha(palette::BOX_BG, 170)));
        t.set_z(READOUT_Z);
        // The readout follows every book update: on the live overlay it repaints only its own pixels.
        t.set_live(true);
        t.hide();
        // The plot hands out a reference and the list stores its address, so the list does not own
        // the labels.
        labels.push_back(&t);
    }
    return labels;
}

}  // namespace gex_glowmap

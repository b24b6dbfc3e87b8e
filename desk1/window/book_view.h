#pragma once
// Applies the book code's results to the desk-1 window's items: the heat raster to liq_img, the
// readout specs to the 30 liq_labels. Nothing here computes; see desk1/book/.
#include <vector>

#include "desk1/book/dom_readout.h"
#include "desk1/book/heat.h"

namespace plotkit {
class ImageItem;
class Plot;
class TextItem;
struct LookupTable;
}  // namespace plotkit

namespace gex_glowmap {

// The price plot's visible range.
book::View view_of(const plotkit::Plot& p);

// A raster is shown over its rect on the item's fixed levels; a clear pass blanks the item (2 x 2
// zeros, the rect kept) and hides every label in order.
void show_heat(plotkit::ImageItem& img, const std::vector<plotkit::TextItem*>& labels, book::HeatRaster r);

// The specs fill the labels in order (position, text, colour when given, shown); the labels after
// the last spec are hidden.
void show_readout(const std::vector<plotkit::TextItem*>& labels, const std::vector<book::DomLabelSpec>& specs);

// The liquidity heat's colour table.
plotkit::LookupTable liq_table();
// The readout's 30 labels on the price plot, hidden, right-anchored in the readout's colour.
std::vector<plotkit::TextItem*> add_book_labels(plotkit::Plot& p);

}  // namespace gex_glowmap

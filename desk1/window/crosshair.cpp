// The hover readout of the price plot.
#include <QPen>

#include "desk1/readout/readout.h"
#include "desk1/palette.h"
#include "desk1/window/glowmap.h"
#include "desk1/window/guard.h"
#include "desk1/window/text.h"
#include "plotkit/style.h"

namespace gex_glowmap {

// Creates the three items hidden; on_mouse shows them. frame.p and frame.glw must exist by now,
// and on_mouse uses the items made here without testing them.
void Glowmap::build_crosshair() {
    QPen pen(QColor(palette::SUBTLE));
    pen.setWidthF(1.0);
    pen.setStyle(Qt::DotLine);
    // A cosmetic pen keeps its width in pixels; otherwise the width would scale with the plot's
    // data units.
    pen.setCosmetic(true);
    plotkit::Plot& p = *frame.p;
    cross.vLine = &p.add_line(plotkit::Orientation::Vertical);
    cross.vLine->set_pen(pen);
    cross.hLine = &p.add_line(plotkit::Orientation::Horizontal);
    cross.hLine->set_pen(pen);
    cross.cross_lbl = &p.add_text();
    cross.cross_lbl->set_color(QColor(palette::TEXT_FG));
    cross.cross_lbl->set_anchor(0.0, 1.0);
    cross.cross_lbl->set_fill(plotkit::with_alpha(palette::BOX_BG, 220));
    for (plotkit::Item* item : {static_cast<plotkit::Item*>(cross.vLine), static_cast<plotkit::Item*>(cross.hLine),
                                static_cast<plotkit::Item*>(cross.cross_lbl)}) {
        item->set_z(20);
        item->set_live(true);  // follows every mouse move: only the pixels it leaves and enters
        item->set_ignore_bounds(true);
        item->hide();
    }
    cross._proxy = std::make_unique<plotkit::MouseProxy>(
        *frame.glw, 60.0, [this](QPointF pos) { guarded("on_mouse", [&] { on_mouse(pos); }); }, seams_.clock);
}

void Glowmap::on_mouse(QPointF scene_pos) {
    // The grid is dereferenced further down, so a move before the first gamma frame ends here, as
    // does one outside the plot.
    if (!gamma.grid || !frame.p->scene_rect().contains(scene_pos)) {
        cross.vLine->hide();
        cross.hLine->hide();
        cross.cross_lbl->hide();
        return;
    }
    const QPointF d = frame.p->map_to_data(scene_pos);
    const double x = d.x(), y = d.y();
    cross.vLine->set_pos(x);
    cross.hLine->set_pos(y);

    std::span<const double> bins, gam;
    if (gamma.ladder_data.GEX && !gamma.ladder_data.GEX->bins.empty()) {
        bins = gamma.ladder_data.GEX->bins;
        gam = gamma.ladder_data.GEX->gamma;
    }
    std::span<const double> grid = *gamma.grid, prof;
    if (gamma.dollar_prof) prof = *gamma.dollar_prof;

    CrossInputs in;
    in.y = y;
    in.gamma = crosshair_gamma(y, bins, gam, grid, prof);
    // A first text with price and gamma alone. It is replaced only by the last step of the block
    // below, so without bars this shorter readout is what appears.
    std::string text = crosshair_text(in);
    quietly([&] {
        const BarArray* bars = candles.ohlc.get();
        if (!bars || bars->rows() == 0) return;
        const std::size_t row = *bar_under(bars->data, bars->cols, x);
        in.bar = CrossBar{bars->at(row, 1), bars->at(row, 2), bars->at(row, 3), bars->at(row, 4)};
        // Looked up at the bar's own x (column 0), not the cursor's, so VWAP and the bar's values
        // belong to the same row.
        in.vwap = vwap_at(overlays.vwap->xs(), overlays.vwap->ys(), bars->at(row, 0));
        if (const GammaLevels* lv = gamma.levels.get()) {
            const std::optional<double> flip = lv->flip;
            // Zero stands for no HVL here, so it is passed on as a missing level.
            const std::optional<double> hvl = lv->hvl != 0.0 ? std::optional<double>(lv->hvl) : std::nullopt;
            in.levels = {{"near_cw", lv->near_cw}, {"near_pw", lv->near_pw}, {"flip", flip}, {"hvl", hvl}};
        }
        text = crosshair_text(in);
    });
    // The text has to be set before box_size() is read, since the box depends on it.
    cross.cross_lbl->set_text(qs(text));
    // Near the right edge the box turns to the cursor's left, near the top to below the cursor,
    // and near any edge it stays whole inside the data area rather than being cut off.
    const QSizeF box = cross.cross_lbl->box_size();
    const QRectF view = frame.p->view_rect();
    const BoxSpot at = cross_box_at(scene_pos.x(), scene_pos.y(), box.width(), box.height(), view.left(), view.top(),
                                    view.right(), view.bottom());
    // cross_box_at works in scene pixels, so its left and top are mapped back to data units for
    // set_pos. The anchor then changes from the (0, 1) set at build time to (0, 0), because this
    // point is the box's top left corner.
    const QPointF corner = frame.p->map_to_data(QPointF(at.left, at.top));
    cross.cross_lbl->set_anchor(0.0, 0.0);
    cross.cross_lbl->set_pos(corner.x(), corner.y());
    cross.vLine->show();
    cross.hLine->show();
    cross.cross_lbl->show();
}

}  // namespace gex_glowmap

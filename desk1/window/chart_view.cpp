/*
 * Puts results that are already worked out onto the plot items and the order-flow list, and
 * decides what is set, shown, hidden or left alone. An empty optional or an unchanged action
 * leaves the items as they were, while an empty list hides the session lines or zones it would
 * have filled. The two run functions take rows from their core call, insert them, then trim the
 * list from the bottom, so the trim also covers the rows just added.
 */
#include "desk1/window/chart_view.h"

#include <QListWidget>
#include <QListWidgetItem>

#include <memory>

namespace gex_glowmap {

void apply_volume_bars(plotkit::Bars& vol_item, const StructureResult& r) {
    std::vector<QBrush> brushes;
    brushes.reserve(r.tone.size());
    // Three colours only: share one brush each.
    const QBrush spike(plotkit::color(VOL_SPIKE)), up(plotkit::color(VOL_UP)), down(plotkit::color(VOL_DOWN));
    for (VolTone t : r.tone) brushes.push_back(t == VolTone::spike ? spike : t == VolTone::up ? up : down);
    vol_item.set_pen(QPen(Qt::NoPen));
    vol_item.set_vertical(r.vol.x, r.vol.v, r.vol_width, std::move(brushes));
}

void apply_vwap(plotkit::Curve& vwap, const std::vector<plotkit::Curve*>& bands, const StructureResult& r) {
    vwap.set_data(r.xs, r.vwap);
    // The shorter list sets the end: with four curves and two result bands, curves 2 and 3 keep
    // the data they had.
    for (std::size_t k = 0; k < bands.size() && k < r.bands.size(); ++k)
        if (bands[k]) bands[k]->set_data(r.xs, r.bands[k]);
}

void apply_rejections(plotkit::Scatter& rej, const StructureResult& r) {
    std::vector<plotkit::Spot> spots;
    spots.reserve(r.spots.size());
    const QBrush up_b(plotkit::color(REJ_UP_BRUSH)), dn_b(plotkit::color(REJ_DN_BRUSH));
    const QPen up_p(plotkit::color(REJ_UP_PEN)), dn_p(plotkit::color(REJ_DN_PEN));
    for (const RejSpot& s : r.spots) {
        spots.push_back({s.x, s.y, s.upper ? plotkit::Symbol::Triangle : plotkit::Symbol::TriangleDown, REJ_SIZE_PX,
                         s.upper ? up_b : dn_b, s.upper ? up_p : dn_p});
    }
    rej.set_spots(std::move(spots));
}

void apply_vol_fit(const plotkit::Plot& p, plotkit::Plot& pv, const VolXY* vol) {
    try {
        const plotkit::Span x = p.x_range();
        if (const auto top = fit_vol_top(vol, x.lo, x.hi)) pv.set_y_range(0.0, *top, 0.0);
    } catch (...) {
        // the y range stays as it was
    }
}

void apply_sessions(const std::vector<plotkit::InfiniteLine*>& lines, const SessionPass& pass) {
    using A = SessionPass::Action;
    if (pass.action == A::unchanged) return;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        plotkit::InfiniteLine* line = lines[i];
        if (line == nullptr) continue;
        if (pass.action == A::draw && i < pass.marks.size()) {
            const SessionMark& m = pass.marks[i];
            line->set_pen(plotkit::pen(m.kind == SessionKind::cash_open ? SESSION_CASH_PEN : SESSION_FUTURES_PEN, 1.0,
                                       Qt::DashLine));
            line->set_pos(m.x);
            line->show();
        } else {
            line->hide();
        }
    }
}

void apply_reaction_zones(const std::vector<plotkit::Region*>& zones,
                          const std::optional<std::vector<ReactionBand>>& bands) {
    if (!bands) return;  // focus mode: as focus mode left them
    for (std::size_t i = 0; i < zones.size(); ++i) {
        if (zones[i] == nullptr) continue;
        // A list that is present but empty hides every zone, unlike the missing list above.
        if (i < bands->size()) {
            zones[i]->set_bounds((*bands)[i].lo, (*bands)[i].hi);
            zones[i]->show();
        } else {
            zones[i]->hide();
        }
    }
}

void apply_reversion(plotkit::InfiniteLine& down, plotkit::InfiniteLine& up, const RevPass& pass) {
    // The pairs hold pointers so that the loop changes the caller's lines. A hidden side keeps its
    // old position and label.
    for (auto [line, side] : {std::pair{&down, &pass.down}, std::pair{&up, &pass.up}}) {
        if (!side->shown) {
            line->hide();
            continue;
        }
        line->set_pos(side->pos);
        line->set_label_text(QString::fromStdString(side->label));
        line->show();
    }
}

std::optional<double> vwap_last(const plotkit::Curve& vwap) {
    if (vwap.ys().empty()) return std::nullopt;
    return vwap.ys().back();
}

void insert_flow_rows(QListWidget& log, const std::vector<FlowRow>& rows) {
    for (const FlowRow& r : rows) {
        // Owned here until release() below, so an exception while styling does not leak the item;
        // after insertItem the list owns it.
        auto item = std::make_unique<QListWidgetItem>(QString::fromStdString(r.text));
        item->setForeground(plotkit::color(r.buy ? FLOW_BUY_COLOR : FLOW_SELL_COLOR));
        if (r.bold) {
            QFont f = item->font();
            f.setBold(true);
            item->setFont(f);
        }
        log.insertItem(0, item.release());
    }
}

void trim_log(QListWidget& log) {
    // The excess is worked out once, while count() is read again as the list shrinks. takeItem
    // gives up ownership, so the row has to be deleted here.
    for (std::size_t n = rows_over_cap(static_cast<std::size_t>(log.count())); n > 0; --n)
        delete log.takeItem(log.count() - 1);
}

void run_live_tape(QListWidget& log, TapeState& st, double mono_now,
                   const std::function<std::vector<bridge_feed::PrintTuple>(double)>& recent_prints,
                   const TapeSettings& s) {
    const auto rows = tape_update(st, mono_now, recent_prints, s);
    if (!rows) return;
    insert_flow_rows(log, *rows);
    trim_log(log);
}

void run_bar_log(QListWidget& log, BarsView ohlc, double& last_log_t) {
    const auto pass = bar_log(ohlc, last_log_t);
    if (!pass) return;
    insert_flow_rows(log, pass->rows);
    // Comes after the insert: if that throws, the cursor stays put and the next pass starts from
    // the same time. Without a next value the cursor also stays.
    if (pass->next_last_log_t) last_log_t = *pass->next_last_log_t;
    trim_log(log);
}

}  // namespace gex_glowmap

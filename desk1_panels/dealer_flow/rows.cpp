// The readout refresh of the DEALER FLOW rows: nine rows written here, then the six updaters in
// their order; only the barrier updater, the FEED rendering and the tape fetch are guarded.
#include <QLabel>
#include <QString>

#include <memory>
#include <stdexcept>

#include "desk1/analytics/live_analytics.h"
#include "desk1/window/glowmap.h"
#include "desk1_panels/dealer_flow/rows_text.h"
#include "desk1_panels/suite.h"

namespace tarsel_panels {

namespace {

using common::Keyed;

// The frame of the suite installed into the window; a window without one sees the module's own
// defaults (the fallback money formatter and the FEED help text).
const Frame* suite_frame(const Glowmap& win) {
    if (Suite* suite = suite_of(win)) return &suite->frame();
    return nullptr;
}

PanelState& state_of(const Glowmap& win) {
    if (!tl_of(win)) throw std::runtime_error("no panel state");
    return *tl_of(win);
}

void set_row(const Keyed<QLabel*>& rows, const char* key, const std::string& text) {
    common::keyed_at(rows, key)->setText(QString::fromStdString(text));
}

}  // namespace

void _update_rows(Glowmap& win) {
    // Held for the pass: the records are replaced whole, never changed in place.
    const std::shared_ptr<PanelState> keep = tl_of(win);
    if (!keep) throw std::runtime_error("no panel state");
    PanelState& tl = *keep;
    const std::shared_ptr<const GammaLevels> levels = win.gamma.levels;
    const std::shared_ptr<const LiveAnalytics> last = win.analytics._last_lv;
    const GammaLevels* L = levels.get();
    const LiveAnalytics* lv = last.get();
    const Keyed<QLabel*>& R = tl.rows;

    const Frame* f = suite_frame(win);
    set_row(R, "gamma", gamma_text(L, f ? f->slots._fmt_money : fallback_fmt_money));
    set_row(R, "vanna", vanna_text(L));
    set_row(R, "charm", charm_text(L));
    set_row(R, "lean", lean_text(L));
    set_row(R, "odte", odte_text(L));
    set_row(R, "skew", skew_text(L));
    set_row(R, "term", term_text(L));
    set_row(R, "em", em_text(tl.em_anchor, tl.em_day, _px_of(win), tl.em_frozen));
    set_row(R, "vrp", vrp_text(lv, L));

    try {
        _update_barrier(win, tl, L, lv, R);
    } catch (...) {
        // The row keeps its previous text; the pass goes on.
    }
    _update_feed(win);
    _update_book(win, lv);
    _update_ftape(win);
    _update_tide(win, lv);
    _update_cross(win, lv);
}

void _update_barrier(Glowmap&, PanelState& tl, const GammaLevels* L, const LiveAnalytics*, const Keyed<QLabel*>& R) {
    const std::shared_ptr<const common::JsonDocument> stats = tl.stats;
    set_row(R, "barrier", barrier_text(tl.last_px, stats.get(), L));
}

void _update_feed(Glowmap& win) {
    const Keyed<QLabel*>& R = state_of(win).rows;
    QLabel* row = common::keyed_at(R, "feed");
    const std::vector<input_audit::IntegrityChip>& chips = win.analytics._integ_chips;
    if (chips.empty()) {
        row->setText(QString::fromStdString(feed_text(chips)));
        return;
    }
    try {
        row->setText(QString::fromStdString(feed_text(chips)));
        const Frame* f = suite_frame(win);
        const std::string help = !f ? feed_tip() : f->TIP.contains("feed") ? f->TIP.at("feed") : std::string();
        row->setToolTip(QString::fromStdString(feed_tooltip(help, chips)));
    } catch (...) {
        // The row keeps what it showed.
    }
}

void _update_book(Glowmap& win, const LiveAnalytics* lv) { set_row(state_of(win).rows, "book", book_text(lv)); }

void _update_ftape(Glowmap& win) {
    const Keyed<QLabel*>& R = state_of(win).rows;
    std::optional<bridge_feed::TapeStats> m1, m5;
    try {
        const auto& tape_stats = win.seams().analytics_bridge.tape_stats;
        if (!tape_stats) throw std::runtime_error("no bridge client");
        m1 = tape_stats(60);
        m5 = tape_stats(300);
    } catch (...) {
        // An unavailable or failing bridge client is a tape still warming up.
        m1.reset();
        m5.reset();
    }
    set_row(R, "ftape", ftape_text(m1, m5));
}

void _update_tide(Glowmap& win, const LiveAnalytics* lv) {
    PanelState& tl = state_of(win);
    if (lv && lv->tide_n.opt()) tl.tide_last_n = *lv->tide_n.opt();
    set_row(tl.rows, "tide", tide_text(lv, tl.tide_hist, tl.tide_last_n));
}

void _update_cross(Glowmap& win, const LiveAnalytics* lv) {
    const Keyed<QLabel*>& R = state_of(win).rows;
    for (const auto& [key, label] : R)
        if (key == "cross") {
            label->setText(QString::fromStdString(cross_text(lv)));
            return;
        }
}

}  // namespace tarsel_panels

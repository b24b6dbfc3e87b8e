// The DEALER FLOW readout rows as one table (key, section, tip key, writer) and the refresh that
// runs it; only the barrier row, the FEED rendering and the tape fetch are guarded.
#include <QLabel>
#include <QString>

#include <memory>
#include <stdexcept>

#include "desk1/analytics/live_analytics.h"
#include "desk1_panels/dealer_flow/rows_text.h"
#include "desk1_panels/dealer_flow/dealer_flow.h"
#include "desk1_panels/strip/strip.h"
#include "deskkit/parts.h"
#include "deskkit/slot_guard.h"

namespace tarsel_panels {

namespace {

using common::Keyed;

// The frame of the suite installed into the window; a window without one sees the module's own
// defaults (the fallback money formatter and the FEED help text).
const Frame* suite_frame(const DockContext& cx) { return cx.suite_frame(); }

// Rows above others rewrap as their numbers change every second: each keeps its tallest height
// while the desk runs, so the rows below stay put.
void set_text(const RowPass&, QLabel* row, const std::string& text) {
    deskkit::set_steady_text(*row, QString::fromStdString(text));
}

void fill_feed(const RowPass& p, QLabel* row) {
    const std::vector<input_audit::IntegrityChip>& chips = p.cx.view.integ_chips;
    if (chips.empty()) {
        set_text(p, row, feed_text(chips));
        return;
    }
    // Also rebuilds the tooltip while there are chips; a rendering failure leaves the row as it was.
    try {
        set_text(p, row, feed_text(chips));
        const Frame* f = p.frame;
        const std::string help = !f ? p.cx.feed_tip : f->TIP.contains("feed") ? f->TIP.at("feed") : std::string();
        row->setToolTip(QString::fromStdString(feed_tooltip(help, chips)));
    } catch (...) {
        // The row keeps what it showed.
    }
}

// Reads the bridge's 60 s and 300 s tape statistics; a failing read shows the warming text.
void fill_ftape(const RowPass& p, QLabel* row) {
    std::optional<bridge_feed::TapeStats> m1, m5;
    try {
        const auto& tape_stats = p.cx.seams.analytics_bridge.tape_stats;
        if (!tape_stats) throw std::runtime_error("no bridge client");
        m1 = tape_stats(60);
        m5 = tape_stats(300);
    } catch (...) {
        // An unavailable or failing bridge client is a tape still warming up.
        m1.reset();
        m5.reset();
    }
    set_text(p, row, ftape_text(m1, m5));
}

void fill_tide(const RowPass& p, QLabel* row) {
    FlowState& flow = p.flow;
    if (p.lv && p.lv->tide_n.opt()) flow.tide_last_n = *p.lv->tide_n.opt();
    set_text(p, row, tide_text(p.lv, flow.tide_hist, flow.tide_last_n));
}

void fill_barrier(const RowPass& p, QLabel* row) {
    const std::shared_ptr<const common::JsonDocument> stats = p.flow.stats;
    set_text(p, row, barrier_text(p.alerts.last_px, stats.get(), p.L));
}

// The strip's figure, so the two never differ in a frame.
void fill_em(const RowPass& p, QLabel* row) {
    const StripState& s = p.strip;
    set_text(p, row, em_text(s.em_anchor, s.em_day, p.cx.view.last_close, s.em_frozen, s.em_shown));
}

QLabel* row_of(const Keyed<QLabel*>& rows, const RowSpec& spec) {
    if (!spec.optional) return common::keyed_at(rows, spec.key);
    for (const auto& [key, label] : rows)
        if (key == spec.key) return label;
    return nullptr;
}

RowPass pass_of(const DockContext& cx, FlowState& flow, const StripState& strip, const AlertState& alerts, const GammaLevels* L,
                const LiveAnalytics* lv) {
    return RowPass{cx, flow, strip, alerts, L, lv, suite_frame(cx)};
}

}  // namespace

const std::vector<SectionSpec>& readout_table() {
    using P = const RowPass&;
    static const std::vector<SectionSpec> t = {
        {"ORDER FLOW — live buying and selling", "sec_flow",
         {{"feed", "feed", fill_feed},
          {"book", "book", [](P p, QLabel* r) { set_text(p, r, book_text(p.lv)); }},
          {"ftape", "ftape", fill_ftape},
          {"tide", "tide", fill_tide},
          {"cross", "cross", [](P p, QLabel* r) { set_text(p, r, cross_text(p.lv)); }, false, true}}},
        {"MARKET STATE — range and volatility", "sec_state",
         {{"em", "em", fill_em},
          {"vrp", "vrp", [](P p, QLabel* r) { set_text(p, r, vrp_text(p.lv, p.L)); }},
          {"barrier", "barrier", fill_barrier, true}}},
        {"OPTIONS FORCE — dealer hedging pressure", "sec_force",
         {{"gamma", "gamma",
           [](P p, QLabel* r) { set_text(p, r, gamma_text(p.L, p.frame ? p.frame->slots._fmt_money : fallback_fmt_money)); }},
          {"vanna", "vanna", [](P p, QLabel* r) { set_text(p, r, vanna_text(p.L)); }},
          {"charm", "charm", [](P p, QLabel* r) { set_text(p, r, charm_text(p.L)); }},
          {"lean", "lean", [](P p, QLabel* r) { set_text(p, r, lean_text(p.L)); }},
          {"odte", "0dte", [](P p, QLabel* r) { set_text(p, r, odte_text(p.L)); }},
          {"skew", "skew", [](P p, QLabel* r) { set_text(p, r, skew_text(p.L)); }},
          {"term", "term", [](P p, QLabel* r) { set_text(p, r, term_text(p.L)); }}}},
    };
    return t;
}

void _update_rows(const DockContext& cx, FlowState& flow, const StripState& strip, const AlertState& alerts) {
    const std::shared_ptr<const GammaLevels> levels = cx.view.levels;
    const std::shared_ptr<const LiveAnalytics> last = shown_lv(cx, strip);
    const RowPass pass = pass_of(cx, flow, strip, alerts, levels.get(), last.get());

    // The dealer rows first, the live order-flow rows last: the sections bottom-up.
    const std::vector<SectionSpec>& table = readout_table();
    for (auto sec = table.rbegin(); sec != table.rend(); ++sec)
        for (const RowSpec& spec : sec->rows) {
            auto run = [&] {
                if (QLabel* row = row_of(flow.rows, spec)) spec.fill(pass, row);
            };
            if (!spec.guarded) {
                run();
                continue;
            }
            try {
                run();
            } catch (...) {
                // The row keeps its previous text; the pass goes on.
            }
        }
}

void _update_feed_row(const DockContext& cx, FlowState& flow, const StripState& strip, const AlertState& alerts) {
    for (const auto& [key, label] : flow.rows)
        if (key == "feed" && label) fill_feed(pass_of(cx, flow, strip, alerts, cx.view.levels.get(), nullptr), label);
}

void _update_em_row(const DockContext& cx, FlowState& flow, const StripState& strip, const AlertState& alerts) {
    for (const auto& [key, label] : flow.rows)
        if (key == "em" && label) fill_em(pass_of(cx, flow, strip, alerts, cx.view.levels.get(), nullptr), label);
}

void em_row_follows(const DockContext& cx, FlowState& flow, const StripState& strip, const AlertState& alerts,
                    std::optional<double> before) {
    if (strip.em_shown != before) deskkit::quietly([&] { _update_em_row(cx, flow, strip, alerts); });
}

void _update_tide(const DockContext& cx, FlowState& flow, const StripState& strip, const AlertState& alerts,
                  const LiveAnalytics* lv) {
    fill_tide(pass_of(cx, flow, strip, alerts, cx.view.levels.get(), lv), common::keyed_at(flow.rows, "tide"));
}

}  // namespace tarsel_panels

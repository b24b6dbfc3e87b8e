#pragma once
// The DEALER FLOW dock: the ladder plot and its hover readout, the chart's gamma shelves and the
// readout rows.
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desk1/chart/ladder.h"
#include "desk1_panels/shared/panels.h"

namespace tarsel_panels {

// ---- Ladder ----
// The money axis of the ladder: 1,250,000,000 -> "1.2B", 2,500,000 -> "2M", 999,999 -> "1000K".
std::string money_tick(double v);
class MoneyAxis final : public plotkit::AxisLabels {
public:
    std::vector<QString> tick_strings(const std::vector<double>& values, double spacing) override;
};

struct HoverRow {
    std::string text;
    double price;
};
// The row of `mode` nearest to the price y (at most 12 points away; the first on a tie), with its
// readout text; none without a row. Throws on malformed entries or a failing formatter.
std::optional<HoverRow> hover_row(const LadderData& data, const std::string& mode, double y,
                                  const std::function<std::string(double)>& fmt_money);

// ---- Dealer-flow ladder ----
using gex_glowmap::chart::Binned;
using gex_glowmap::chart::LADDER_BIN;
using gex_glowmap::chart::_bin;
using gex_glowmap::chart::build_ladder;
// A chart-line amount: "+2.3B" from a billion up, else whole millions "+340M" / "-0M".
std::string _fmt_gm(double v);
// The chart's gamma shelves and vanna magnets near px. Never throws.
void _update_chart_levels(const DockContext& cx, FlowState& flow, const GammaLevels& L, std::optional<double> px);

// ---- Readout rows and docks ----
// What one readout pass hands each row. L and lv may be null; frame is null on a window without
// this suite (the module's defaults then).
struct RowPass {
    const DockContext& cx;
    FlowState& flow;
    const StripState& strip;
    const AlertState& alerts;
    const GammaLevels* L;
    const LiveAnalytics* lv;
    const Frame* frame;
};
// One readout row: its key, its tip key and what writes it. The installation makes the rows from
// this table and the refresh writes them from it, so a key is written once.
struct RowSpec {
    const char* key;
    const char* tip;
    void (*fill)(const RowPass& pass, QLabel* row);
    bool guarded = false;   // a failure keeps the row's text and the pass goes on
    bool optional = false;  // a missing label is skipped; any other missing label ends the pass
};
struct SectionSpec {
    const char* title;
    const char* tip;
    std::vector<RowSpec> rows;
};
// The DEALER FLOW sections top to bottom.
const std::vector<SectionSpec>& readout_table();

// The refresh of the DEALER FLOW rows from the readout table, its sections bottom-up: GAMMA,
// VANNA, CHARM, NET DEALER LEAN, 0DTE GAMMA, SKEW, IV TERM, EXPECTED MOVE, VRP, the barrier (its
// failure ignored), feed, book, tape, dealer pressure and cross (nothing without its label). A
// null record is an empty one. Other failures end the pass where they happen and reach the
// caller; rows written before keep their new text.
void _update_rows(const DockContext& cx, FlowState& flow, const StripState& strip, const AlertState& alerts);
// The FEED row alone, from the window's chips.
void _update_feed_row(const DockContext& cx, FlowState& flow, const StripState& strip, const AlertState& alerts);
// The EXPECTED MOVE row alone, as the strip now shows the share.
void _update_em_row(const DockContext& cx, FlowState& flow, const StripState& strip, const AlertState& alerts);
// The EXPECTED MOVE row redrawn at once when the strip's share moved from before (a step that may
// redraw the strip ran since); a failure keeps the row's text.
void em_row_follows(const DockContext& cx, FlowState& flow, const StripState& strip, const AlertState& alerts,
                    std::optional<double> before);
// The dealer-pressure row alone.
void _update_tide(const DockContext& cx, FlowState& flow, const StripState& strip, const AlertState& alerts,
                  const LiveAnalytics* lv);
// The ladder plot in the current mode, from the stored ladder; nothing without a ladder price.
void _draw_ladder(const DockContext& cx, FlowState& flow);

}  // namespace tarsel_panels

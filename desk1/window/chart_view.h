#pragma once
// The window side of desk 1's chart drawing: applies the Qt-free results of desk1/chart/ to the
// plot items and the order-flow list. The window's structure pass calls them in their order.
#include <functional>
#include <optional>
#include <vector>

#include "desk1/chart/chart.h"
#include "plotkit/plotkit.h"

class QListWidget;

namespace gex_glowmap {

// ---- Appliers, one per layer ----

// x, heights, width and per-bar brushes in one update, no outline.
void apply_volume_bars(plotkit::Bars& vol_item, const StructureResult& r);
// The VWAP curve and the four band curves (in VWAP_BAND_K order).
void apply_vwap(plotkit::Curve& vwap, const std::vector<plotkit::Curve*>& bands, const StructureResult& r);
// The rejection marks as one spot list; visibility is left alone.
void apply_rejections(plotkit::Scatter& rej, const StructureResult& r);
// Sets pv's y range to (0, top) for p's visible x range; any failure keeps the range.
void apply_vol_fit(const plotkit::Plot& p, plotkit::Plot& pv, const VolXY* vol);
void apply_sessions(const std::vector<plotkit::InfiniteLine*>& lines, const SessionPass& pass);
void apply_reaction_zones(const std::vector<plotkit::Region*>& zones,
                          const std::optional<std::vector<ReactionBand>>& bands);
void apply_reversion(plotkit::InfiniteLine& down, plotkit::InfiniteLine& up, const RevPass& pass);
// The y of the VWAP curve's last point, when it has one.
std::optional<double> vwap_last(const plotkit::Curve& vwap);

// Inserts each row at row 0 (so the last row ends on top) with its colour and weight.
void insert_flow_rows(QListWidget& log, const std::vector<FlowRow>& rows);
// Removes bottom rows until the list holds LOG_ROW_CAP, whoever wrote them.
void trim_log(QListWidget& log);

// ---- Passes ----

// One tape update into the list (bridge source): rows inserted, then the trim.
void run_live_tape(QListWidget& log, TapeState& st, double mono_now,
                   const std::function<std::vector<bridge_feed::PrintTuple>(double)>& recent_prints,
                   const TapeSettings& s);

// One bar-log pass into the list; the cursor moves once every row is in.
void run_bar_log(QListWidget& log, BarsView ohlc, double& last_log_t);

}  // namespace gex_glowmap

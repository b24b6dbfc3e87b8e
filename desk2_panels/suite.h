#pragma once
// Desk 2's panel suite from the inside, for its own files: it builds the flow desk's whole window
// once into its panel state and keeps it current. The window reaches it through its suite
// interface (desk2/window/flow_suite.h), registered by register_suite() (tarsel2_panels.h); the
// operations below are the suite's own, in the order they build on one another. The fourteen
// marked "guarded" swallow every failure of their own (one skipped update, nothing printed); the
// others pass failures to their callers. Each hands a dock its own part of the panel state
// (docks.cpp).
#include <QMainWindow>

#include <optional>
#include <string>

#include "desk2/flow/records.h"
#include "desk2_panels/build/widgets.h"
#include "desk2_panels/format/numbers.h"
#include "desk2_panels/guard/safe.h"
#include "desk2_panels/state.h"

namespace tarsel2_panels {

// ---- build (the widget builders and formats: build/widgets.h, format/numbers.h) -----------
// The whole window into win: plot options, the frame, the linked plots, the docks, the guide
// (hidden), the empty state and the title. t2 must outlive win's widgets.
void install(QMainWindow& win, FlowPanelState& t2);

// ---- guide (class GuideKeys: guide/guide.h) -------------------------------------------------
void guide_fit(FlowPanelState& t2);                                  // guarded
void toggle_guide(FlowPanelState& t2, std::optional<bool> force);    // guarded
bool guide_visible(const FlowPanelState& t2);

// ---- chart follow ---------------------------------------------------------------------------
void set_follow(FlowPanelState& t2, bool on);  // guarded
void reset_view(FlowPanelState& t2);           // guarded
void _apply_follow(FlowPanelState& t2, const tarsel2::SeriesPayload& d);

// ---- header strip and desk read -------------------------------------------------------------
void update_strip(FlowPanelState& t2, const tarsel2::StripPayload& d);  // guarded
void update_read(FlowPanelState& t2);  // guarded
// Keeps room in the read line for the longest reads the desk writes.

// ---- data panels ----------------------------------------------------------------------------
void on_series(FlowPanelState& t2, const tarsel2::SeriesPayload& d);             // guarded
void on_meters(FlowPanelState& t2, const tarsel2::MetersPayload& d);             // guarded
void on_vol(FlowPanelState& t2, const tarsel2::VolSnapshot& d);                  // guarded
void on_forecast(FlowPanelState& t2, const tarsel2::ForecastSnapshot& d);        // guarded
void on_barrier(FlowPanelState& t2, const tarsel2::BoardSnapshot& d);            // guarded
void on_playbook(FlowPanelState& t2, const tarsel2::PlaybookResult& d);          // guarded
void on_trust(FlowPanelState& t2, const tarsel2::TrustStats& d);                 // guarded
void on_touch_marks(FlowPanelState& t2, const tarsel2::TouchMarks& marks);       // guarded

}  // namespace tarsel2_panels

// The data panels' renderers: each rewrites only texts, samples and effects of what the window
// build made. Until they are written, every payload leaves the rows as they stand, but the
// series still places the plots' window.
#include "desk2_panels/tarsel2_panels.h"

namespace tarsel2_panels {

namespace {
void on_series_impl(FlowPanelState& t2, const tarsel2::SeriesPayload& d) { _apply_follow(t2, d); }
}  // namespace

void on_series(FlowPanelState& t2, const tarsel2::SeriesPayload& d) { _safe(on_series_impl)(t2, d); }
void on_meters(FlowPanelState&, const tarsel2::MetersPayload&) {}
void on_touch_marks(FlowPanelState&, const tarsel2::TouchMarks&) {}

}  // namespace tarsel2_panels

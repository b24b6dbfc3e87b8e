// The suite's operations on its panel state: each hands one dock's renderer its own part of it.
#include "desk2_panels/suite.h"

namespace tarsel2_panels {

namespace {

// Builds the view anew for each call. Its flag, plots and frame are references into t2, so what
// set_follow writes through it lands in the panel state itself; rec is copied as a pointer. The
// values stand in the order of FollowView's fields.
FollowView follow_view(FlowPanelState& t2) { return {t2.follow, t2.rec, t2.plots, t2.frame}; }
GuideView guide_view(FlowPanelState& t2) { return {t2.guide, t2.win}; }
// Shared by on_vol and on_forecast: both write rows of the one dock, and each sets its own fields
// of the merged state.
ForecastView forecast_view(FlowPanelState& t2) { return {t2.forecast, t2.state}; }

}  // namespace

// The inner call passes a GuideView, so overload resolution picks the view's function and not this
// one again. The other forwards that build a view rest on the same difference in argument type.
void guide_fit(FlowPanelState& t2) { guide_fit(guide_view(t2)); }
void toggle_guide(FlowPanelState& t2, std::optional<bool> force) { toggle_guide(guide_view(t2), force); }
bool guide_visible(const FlowPanelState& t2) { return guide_visible(t2.guide); }

void set_follow(FlowPanelState& t2, bool on) { set_follow(follow_view(t2), on); }
void reset_view(FlowPanelState& t2) { reset_view(follow_view(t2)); }
void _apply_follow(FlowPanelState& t2, const tarsel2::SeriesPayload& d) {
    _apply_follow(PlotsView{t2.plots, t2.follow}, d);
}

// market() is called again for each strip payload, while the other parts are members of t2 handed
// over as they stand.
void update_strip(FlowPanelState& t2, const tarsel2::StripPayload& d) {
    update_strip(StripView{t2.frame, t2.state, t2.clock, t2.market(), t2.trust_stats}, d);
}
void update_read(FlowPanelState& t2) { update_read(ReadView{t2.frame, t2.state, t2.trust_stats}); }

void on_series(FlowPanelState& t2, const tarsel2::SeriesPayload& d) { on_series(PlotsView{t2.plots, t2.follow}, d); }
void on_meters(FlowPanelState& t2, const tarsel2::MetersPayload& d) {
    on_meters(MetersView{t2.micro, t2.state, t2.clock}, d);
}
void on_vol(FlowPanelState& t2, const tarsel2::VolSnapshot& d) { on_vol(forecast_view(t2), d); }
void on_forecast(FlowPanelState& t2, const tarsel2::ForecastSnapshot& d) { on_forecast(forecast_view(t2), d); }
void on_barrier(FlowPanelState& t2, const tarsel2::BoardSnapshot& d) {
    on_barrier(BoardView{t2.barrier, t2.plots.bar_lines, t2.state}, d);
    // What the docks above the ledger come to need or give up changes the room its rows may take.
    refit_trust(t2.trust);
}
// The refit comes after the update, as in on_barrier, so it runs with this result already handed
// to its rows.
void on_playbook(FlowPanelState& t2, const tarsel2::PlaybookResult& d) {
    on_playbook(t2.lastn, d);
    refit_trust(t2.trust);
}
void on_trust(FlowPanelState& t2, const tarsel2::TrustStats& d) {
    on_trust(TrustView{t2.trust, t2.micro, t2.trust_stats}, d);
}
void on_touch_marks(FlowPanelState& t2, const tarsel2::TouchMarks& marks) { on_touch_marks(t2.plots, marks); }

}  // namespace tarsel2_panels

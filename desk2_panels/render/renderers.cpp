// The data panels' renderers: each rewrites only texts, samples and effects of what the window
// build made. Until they are written, every payload leaves the rows as they stand, but the
// series still places the plots' window.
#include "desk2_panels/tarsel2_panels.h"

namespace tarsel2_panels {

void on_vol(FlowPanelState&, const tarsel2::VolSnapshot&) {}
void on_forecast(FlowPanelState&, const tarsel2::ForecastSnapshot&) {}
void on_barrier(FlowPanelState&, const tarsel2::BoardSnapshot&) {}
std::string _cell_plain(const std::string& cell) { return cell; }
void on_playbook(FlowPanelState&, const tarsel2::PlaybookResult&) {}
void on_trust(FlowPanelState&, const tarsel2::TrustStats&) {}

}  // namespace tarsel2_panels

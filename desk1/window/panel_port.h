#pragma once
// What the desk-1 window knows of its panel suite: the suite registers a factory, the window
// installs it once and calls its hooks; the window reads only the panel-state entries below.
// Without a registered suite the window runs without panels.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk1/events.h"
#include "platform/event_clock/event_clock.h"

class QWidget;

namespace plotkit {
class Item;
}

namespace gex_glowmap {

class Glowmap;
struct LiveAnalytics;

// The ladder's binned gamma: strike bins (ascending, unique), net dealer gamma per bin and its
// same-day part, three sequences of equal length.
struct LadderGex {
    std::vector<double> bins;
    std::vector<double> gamma;
    std::vector<double> zero_day;
};

struct LadderData {
    std::optional<LadderGex> GEX;
    bool empty() const { return !GEX; }
};

// The panel suite's state as the window reads it; the suite owns the items.
struct PanelState {
    std::vector<plotkit::Item*> glv_lines;  // gamma-shelf lines on the price plot
    std::vector<plotkit::Item*> vlv_lines;  // vanna-magnet lines
    plotkit::Item* em_region = nullptr;     // the expected-move band
    plotkit::Item* flags = nullptr;         // the forensic flag marks
    std::optional<bool> glv_on;             // the suite's own line switch; absent counts as on
    LadderData ladder_data;
    QWidget* guide = nullptr;               // the guide overlay, once built
};

// What the window hands the installation besides itself.
struct PanelInstallArgs {
    std::function<std::string(double)> fmt_money;
    std::function<std::string(std::optional<double> trend, std::optional<double> vrp)> market_regime;
    std::function<std::optional<NewsRisk>()> news_risk;
    std::shared_ptr<const event_clock::Calendar> econ;  // the calendar, or none
    std::function<void(const std::string&)> ev;        // the events-log writer
};

class PanelSuite {
public:
    virtual ~PanelSuite() = default;
    // Builds every panel into the window and stores the panel state as the window's tl.
    virtual void install(Glowmap& win, const PanelInstallArgs& args) = 0;
    virtual bool guide_visible(Glowmap& win) = 0;
    // force: absent toggles, true shows, false hides.
    virtual void toggle_guide(Glowmap& win, std::optional<bool> force) = 0;
    virtual void on_gamma(Glowmap& win) = 0;
    virtual void on_tick(Glowmap& win, double px) = 0;
    virtual void on_refs(Glowmap& win) = 0;
    // The analytics hook: lv is the record the window has just stored as its _last_lv. Errors
    // reach the caller, which drops them. A suite without live panels keeps the empty default.
    virtual void on_analytics(Glowmap& /*win*/, double /*px*/, const std::shared_ptr<const LiveAnalytics>& /*lv*/) {}
};

using PanelSuiteFactory = std::function<std::unique_ptr<PanelSuite>()>;
// The suite's library registers itself here (linked in, never loaded by name from a path).
void register_panel_suite(PanelSuiteFactory factory);
// The registered factory, or an empty function.
PanelSuiteFactory registered_panel_suite();

}  // namespace gex_glowmap

#pragma once
// What the desk-1 window knows of its panel suite: the suite registers a factory, the window
// installs it once and calls its hooks; the panels' state stays with the suite. Without a
// registered suite the window runs without panels.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deskkit/panel_suite.h"
#include "desk1/events.h"
#include "platform/event_clock/event_clock.h"

namespace plotkit {
class InfiniteLine;
}

namespace gex_glowmap {

class Glowmap;
struct LiveAnalytics;
struct PanelView;

// What the window hands the installation besides itself.
struct PanelInstallArgs {
    std::function<std::string(double)> fmt_money;
    std::function<std::string(std::optional<double> trend, std::optional<double> vrp)> market_regime;
    std::function<std::optional<NewsRisk>()> news_risk;
    std::shared_ptr<const event_clock::Calendar> econ;  // the calendar, or none
    std::function<void(const std::string&)> ev;        // the events-log writer
};

class PanelSuite : public deskkit::PanelSuite<Glowmap> {
public:
    // Builds every panel into the window; the suite keeps the panels' state.
    virtual void install(Glowmap& win, const PanelInstallArgs& args) = 0;
    // True once an installation has built the panels' state; the window calls the refresh hooks
    // only then.
    virtual bool installed() const = 0;
    // The key G: the suite's gamma shelves on or off.
    virtual void toggle_levels(Glowmap& /*win*/) {}
    // The panel line whose label the window places among its own line labels; none without one.
    virtual plotkit::InfiniteLine* magnet_line() const { return nullptr; }
    // The suite's other labelled lines on the price plot, placed after the magnet line in this
    // order; their labels' first positions are their homes.
    virtual std::vector<plotkit::InfiniteLine*> price_lines() const { return {}; }
    // The refresh hooks. view is what the window shows its panels as it stands at the call
    // (Glowmap::panel_view()): the values the panels draw from.
    virtual void on_gamma(Glowmap& win, const PanelView& view) = 0;
    virtual void on_tick(Glowmap& win, const PanelView& view, double px) = 0;
    virtual void on_refs(Glowmap& win, const PanelView& view) = 0;
    // The chips alone changed (view.integ_chips), scored without an analytics pass: the rows that
    // show them are drawn again.
    virtual void on_feed(Glowmap& /*win*/, const PanelView& /*view*/) {}
    // The analytics hook: lv is the record the window has just stored as its _last_lv. Errors
    // reach the caller, which drops them. A suite without live panels keeps the empty default.
    virtual void on_analytics(Glowmap& /*win*/, const PanelView& /*view*/, double /*px*/,
                              const std::shared_ptr<const LiveAnalytics>& /*lv*/) {}
};

// The suite's library registers itself here (linked in, never loaded by name from a path).
using PanelSuites = deskkit::SuiteRegistry<PanelSuite>;
using PanelSuiteFactory = PanelSuites::Factory;

}  // namespace gex_glowmap

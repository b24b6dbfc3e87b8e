#pragma once
// Desk 1's panel suite: the strip and read line above the chart, the chart overlays, the DEALER
// FLOW dock (ladder plot, hover readout, mode buttons, readout rows), the SCENARIO dock, the flow
// pane under the chart and the dock-width watchdog, installed into the window; the window reaches
// it only through its panel interface (desk1/window/panel_port.h). Each dock folder declares its
// functions in its own header; what the docks share is desk1_panels/shared/panels.h. Every dock
// of a pass is handed the pass's one context (shared/dock_context.h), built here from the view
// the window hands over.
#include <QPointF>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk1/window/panel_port.h"
#include "deskkit/dock_watch.h"
#include "desk1_panels/alerts/alerts.h"
#include "desk1_panels/dealer_flow/dealer_flow.h"
#include "desk1_panels/flow_pane/flow_pane.h"
#include "desk1_panels/magnet/magnet.h"
#include "desk1_panels/scenario/scenario.h"
#include "desk1_panels/scenario/scenario_dock.h"
#include "desk1_panels/shared/panels.h"
#include "desk1_panels/sim/sim_glue.h"
#include "desk1_panels/strip/strip.h"
#include "desk1_panels/suite_state.h"
#include "desk1_panels/tarsel_panels.h"
#include "plotkit/plotkit.h"

class QTimer;

namespace tarsel_panels {

using gex_glowmap::Glowmap;

// The hooks that later panels fill; tests replace them to record the calls. The suite's passes
// run through these, in their order, each handed the pass's one context and the records.
struct Hooks {
    std::function<void(const DockContext&, FlowState&)> _draw_ladder;
    std::function<void(const DockContext&, AlertState&)> _self_test;
    std::function<void(const DockContext&, PanelState&)> _update_score;
    std::function<void(const DockContext&, FlowState&, const GammaLevels&, std::optional<double>)> _update_chart_levels;
    std::function<EmDay(const DockContext&, StripState&)> _em_day;
    std::function<void(const DockContext&, PanelState&)> _update_rows;
    std::function<void(const DockContext&, AlertState&, const GammaLevels&, double)> _vanna_crush_check;
    // The strip's refresh at a price (the last close on a gamma frame, the tick's on a tick), and
    // the readout's EXPECTED MOVE row at once when the strip's share changed.
    std::function<void(const DockContext&, PanelState&, bool force, std::optional<double> px)> _update_strip;
    std::function<void(const DockContext&, PanelState&, bool force)> _update_scenario;
    std::function<bool(Glowmap&)> guide_visible;
    std::function<void(Glowmap&, std::optional<bool>)> toggle_guide;
    // The simulator's step on an analytics pass (lv may be null); empty: no simulator. Errors
    // reach the analytics pass, which reports the first.
    std::function<void(const DockContext&, PanelState&, double px, const std::shared_ptr<const LiveAnalytics>& lv,
                       double now)>
        sim_step;
    // The simulator's closed-trade tallies, loading it on first use; throws when it cannot load.
    // Empty: no simulator.
    std::function<SimStats()> sim_stats;
};
Hooks default_hooks();
// The hooks of the suite installed into the window, else the defaults; the suite calls the docks
// through these, so tests can replace one.
const Hooks& hooks_of(const Glowmap& win);
// The frame of the suite installed into the window, else the process frame.
Frame& frame_of(const Glowmap& win);
class Suite;
// Records suite as the one installed into win (the installation calls it).
void attach(const Glowmap& win, Suite& suite);
// The suite last installed into win; null before any.
Suite* suite_of(const Glowmap& win);
// The environment the installed suite reads its per-call settings from, else the process's.
const common::Env& env_of(const Glowmap& win);

// The analytics hook runs a pass at most this often.
inline constexpr double ANALYTICS_EVERY_S = 0.25;
// Passes that ran within this long keep coming with the ticks; after a longer gap none is
// counted on.
inline constexpr double PASSES_LAPSE_S = 1.0;
// True when the analytics pass of a tick at now will run: one is due and they keep coming.
inline bool pass_follows(const AlertState& alerts, double now) {
    const double since = now - alerts.ana_t;
    return alerts.ana_t > 0.0 && since >= ANALYTICS_EVERY_S && since < PASSES_LAPSE_S;
}

// One gamma frame's refresh through the given hooks on the view the window handed over, every
// hook handed the one context of the pass.
void gamma_refresh(Glowmap& win, const PanelView& view, const Hooks& hooks);
// The guide overlay, built at first use as a child of the window. force: absent toggles, true
// shows (fitted to the window), false hides. Nothing without a panel state.
bool guide_visible(Glowmap& win);
void toggle_guide(Glowmap& win, std::optional<bool> force);

// What the docks of one pass on win are handed: the view the window handed over and the services
// of the suite installed into it (else the defaults).
DockContext dock_context(Glowmap& win, const PanelView& view);
// The same on the window's values now, for a pass the window did not hand a view (the
// installation, a timer, a button).
DockContext dock_context(Glowmap& win);

// TARSEL_HIDE_SIM: exactly "1" hides the simulator line.
bool hide_sim(const common::Env& env);
// The dock-width watchdog's counting.
using deskkit::DockWatch;

// The state of the suite last installed into win; null before an installation built it.
std::shared_ptr<PanelState>& tl_of(const Glowmap& win);

class Suite final : public gex_glowmap::PanelSuite {
public:
    explicit Suite(Frame& frame, Hooks hooks = default_hooks(), const common::Env* env = nullptr);
    ~Suite() override;
    Suite(const Suite&) = delete;
    Suite& operator=(const Suite&) = delete;

    void install(Glowmap& win, const gex_glowmap::PanelInstallArgs& args) override;
    bool guide_visible(Glowmap& win) override;
    void toggle_guide(Glowmap& win, std::optional<bool> force) override;
    // Focus mode on hides the shelf and magnet lines and, like off, sets the band and flags.
    void set_focus(Glowmap& win, bool on) override;
    // The key G flips the gamma shelves (nothing without a panel state).
    void toggle_levels(Glowmap& win) override;
    void on_gamma(Glowmap& win, const PanelView& view) override;
    void on_tick(Glowmap& win, const PanelView& view, double px) override;
    void on_refs(Glowmap& win, const PanelView& view) override;
    void on_feed(Glowmap& win, const PanelView& view) override;
    void on_analytics(Glowmap& win, const PanelView& view, double px,
                      const std::shared_ptr<const LiveAnalytics>& lv) override;
    bool installed() const override { return tl_ != nullptr; }
    plotkit::InfiniteLine* magnet_line() const override { return tl_ ? tl_->magnet.magnet_ln : nullptr; }
    std::vector<plotkit::InfiniteLine*> price_lines() const override;

    // The panels' state, built by the installation.
    std::shared_ptr<PanelState>& tl() { return tl_; }

    Frame& frame() { return frame_; }
    // The environment the suite reads its per-call settings from.
    const common::Env& env() const { return env_ ? *env_ : common::system_env(); }
    Hooks& hooks() { return hooks_; }
    // Test seam: called before each step of the flow-pane build with its number; a throw there
    // stops the build as a failing step would.
    std::function<void(int)> flow_pane_probe;

    // Set by the installation: the self-test timer (a Qt child of the window) and the ladder's
    // hover proxy.
    QTimer* _selftest_timer = nullptr;
    std::unique_ptr<plotkit::MouseProxy> _ladder_hover_proxy;

    // The handlers the installation wires, callable directly.
    void _toggle_glv(Glowmap& win);
    void _mode_click(Glowmap& win, const std::string& mode);
    void _st_tick(Glowmap& win);
    void _ladder_hover(Glowmap& win, QPointF pos);

private:
    struct Built;
    void build_strip_column(Glowmap& win, Built& b);
    void build_chart_overlays(Glowmap& win, Built& b);
    void build_magnet_overlay(Glowmap& win, Built& b);
    void build_ladder_plot(Built& b);
    void build_mode_buttons(Built& b);
    void build_flow_pane(Glowmap& win, Built& b);
    void build_docks(Glowmap& win, Built& b);
    void start_dock_watch(Glowmap& win);

    Frame& frame_;
    Hooks hooks_;
    const common::Env* env_;
    std::shared_ptr<PanelState> tl_;
    // The ladder's plot and hover items, fixed at installation.
    plotkit::Plot* pi_ = nullptr;
    plotkit::TextItem* hover_lbl_ = nullptr;
    plotkit::InfiniteLine* hover_ln_ = nullptr;
};

}  // namespace tarsel_panels

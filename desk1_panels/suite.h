#pragma once
// Desk 1's panel suite: the strip and read line above the chart, the chart overlays, the DEALER
// FLOW dock (ladder plot, hover readout, mode buttons, readout rows), the SCENARIO dock, the flow
// pane under the chart and the dock-width watchdog, installed into the window; the window reaches
// it only through its panel interface (desk1/window/panel_port.h). What its docks share is
// desk1_panels/shared/panels.h.
#include <QPointF>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desk1/window/panel_port.h"
#include "desk1_panels/shared/panels.h"
#include "desk1_panels/tarsel_panels.h"
#include "plotkit/plotkit.h"

class QTimer;

namespace tarsel_panels {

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
    void on_gamma(Glowmap& win) override;
    void on_tick(Glowmap& win, double px) override;
    void on_refs(Glowmap& win) override;
    void on_analytics(Glowmap& win, double px, const std::shared_ptr<const LiveAnalytics>& lv) override;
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

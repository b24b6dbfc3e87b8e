#pragma once
// The window without its worker or companions, offscreen, with a suite of its own frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <memory>
#include <stdexcept>

#include "common/env.h"
#include "desk1/window/glowmap.h"
#include "desk1_panels/suite.h"
#include "desk1_panels/tests/desk_seams.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace panels_testing {

using namespace tarsel_panels;
using gex_glowmap::GlowmapSeams;
using gex_glowmap::PanelInstallArgs;


// Counts the calls into the later panels' hooks.
struct Recorder {
    int draw_ladder = 0;
    int self_test = 0;
    int update_score = 0;
    bool self_test_throws = false;
    Hooks hooks() {
        Hooks h = default_hooks();
        h._draw_ladder = [this](const DockContext&, FlowState&) { ++draw_ladder; };
        h._self_test = [this](const DockContext&, AlertState&) {
            ++self_test;
            if (self_test_throws) throw std::runtime_error("self-test failed");
        };
        h._update_score = [this](const DockContext&, PanelState&) { ++update_score; };
        return h;
    }
};

// How the window reaches the rig's suite: not at all (the rig installs it), through a forwarder
// that the window installs at construction (so its keys reach the suite), or through one whose
// installation fails (the window runs without a panel state).
enum class WindowSuite { None, Forward, Failing };

class ForwardSuite final : public gex_glowmap::PanelSuite {
public:
    ForwardSuite(Suite& s, bool fail) : s_(s), fail_(fail) {}
    void install(Glowmap& win, const PanelInstallArgs& args) override {
        if (fail_) throw std::runtime_error("installation failed");
        s_.install(win, args);
    }
    bool guide_visible(Glowmap& win) override { return s_.guide_visible(win); }
    void toggle_guide(Glowmap& win, std::optional<bool> force) override { s_.toggle_guide(win, force); }
    void set_focus(Glowmap& win, bool on) override { s_.set_focus(win, on); }
    void toggle_levels(Glowmap& win) override { s_.toggle_levels(win); }
    void on_gamma(Glowmap& win, const PanelView& view) override { s_.on_gamma(win, view); }
    void on_tick(Glowmap& win, const PanelView& view, double px) override { s_.on_tick(win, view, px); }
    void on_refs(Glowmap& win, const PanelView& view) override { s_.on_refs(win, view); }
    bool installed() const override { return s_.installed(); }
    plotkit::InfiniteLine* magnet_line() const override { return s_.magnet_line(); }
    std::vector<plotkit::InfiniteLine*> price_lines() const override { return s_.price_lines(); }

private:
    Suite& s_;
    bool fail_;
};

// The window without its worker or companions, offscreen, with a suite of its own frame.
struct Rig {
    testing_support::TempDir dir{"panels"};
    testing_support::FakeClock clock{1.8e9};
    common::MapEnv env;
    Frame frame = make_frame(env, "NQ", dir.path());
    Recorder rec;
    std::unique_ptr<Suite> suite;
    std::unique_ptr<Glowmap> win;

    explicit Rig(common::MapEnv e = {}, WindowSuite via = WindowSuite::None) : env(std::move(e)) {
        app();
        suite = std::make_unique<Suite>(frame, rec.hooks(), &env);
        gex_glowmap::GlowmapSeams seams = panels_testing::desk_seams(clock, dir.path());
        if (via != WindowSuite::None)
            seams.panels = [this, via] { return std::make_unique<ForwardSuite>(*suite, via == WindowSuite::Failing); };
        testing::internal::CaptureStderr();  // "panel suite not installed": the rig installs it
        win = std::make_unique<Glowmap>(seams);
        testing::internal::GetCapturedStderr();
    }
    ~Rig() { win.reset(); }
    void install(const PanelInstallArgs& args = {}) { suite->install(*win, args); }
    // Installed and shown at a size, laid out.
    Glowmap& install_shown(QSize size) {
        install();
        win->resize(size);
        win->show();
        QApplication::processEvents();
        return *win;
    }
    PanelState& tl() { return *tl_of(*win); }
    gex_glowmap::LadderData& ladder() { return win->gamma.ladder_data; }
};

inline void fire(QTimer* t) { QMetaObject::invokeMethod(t, "timeout", Qt::DirectConnection); }

}  // namespace panels_testing

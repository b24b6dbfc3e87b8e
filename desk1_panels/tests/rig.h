#pragma once
// The window without its worker or companions, offscreen, with a suite of its own frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <memory>
#include <stdexcept>

#include "common/env.h"
#include "desk1/window/glowmap.h"
#include "desk1_panels/tarsel_panels.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace panels_testing {

using namespace tarsel_panels;
using gex_glowmap::GlowmapSeams;
using gex_glowmap::PanelInstallArgs;

inline QApplication& app() {
    static int argc = 1;
    static char name[] = "panels_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

// Counts the calls into the later panels' hooks.
struct Recorder {
    int draw_ladder = 0;
    int self_test = 0;
    int update_score = 0;
    bool self_test_throws = false;
    Hooks hooks() {
        Hooks h = default_hooks();
        h._draw_ladder = [this](Glowmap&) { ++draw_ladder; };
        h._self_test = [this](Glowmap&, PanelState&) {
            ++self_test;
            if (self_test_throws) throw std::runtime_error("self-test failed");
        };
        h._update_score = [this](Glowmap&) { ++update_score; };
        return h;
    }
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

    explicit Rig(common::MapEnv e = {}) : env(std::move(e)) {
        app();
        suite = std::make_unique<Suite>(frame, rec.hooks(), &env);
        GlowmapSeams seams;
        seams.clock = &clock;
        seams.data_dir = dir.path();
        seams.px = [](std::optional<double>, bool) { return std::string("NQ"); };
        seams.book_age = [] { return std::optional<double>(1.0); };
        seams.book_depth = [] { return 1500; };
        testing::internal::CaptureStderr();  // "panel suite not installed": the rig installs it
        win = std::make_unique<Glowmap>(seams);
        testing::internal::GetCapturedStderr();
    }
    ~Rig() { win.reset(); }
    void install(const PanelInstallArgs& args = {}) { suite->install(*win, args); }
    PanelState& tl() { return *win->tl; }
};

inline void fire(QTimer* t) { QMetaObject::invokeMethod(t, "timeout", Qt::DirectConnection); }

}  // namespace panels_testing

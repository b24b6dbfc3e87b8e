#pragma once
// A window offscreen whose own panel suite runs over the rig's frame: what the panel tests'
// rigs and the panel benchmarks start from. Free of gtest.
#include <memory>
#include <string>
#include <utility>

#include "common/env.h"
#include "desk1/window/glowmap.h"
#include "desk1_panels/suite.h"
#include "desk1_panels/tests/desk_seams.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace panels_testing {

struct DeskRig {
    testing_support::TempDir dir;
    testing_support::FakeClock clock;
    common::MapEnv env;
    tarsel_panels::Frame frame;
    tarsel_panels::Suite* suite = nullptr;
    std::unique_ptr<gex_glowmap::Glowmap> win;

    DeskRig(const std::string& name, double now, common::MapEnv e = {})
        : dir(name), clock(now), env(std::move(e)), frame(tarsel_panels::make_frame(env, "NQ", dir.path())) {
        app();
    }
    ~DeskRig() { win.reset(); }
    DeskRig(const DeskRig&) = delete;
    DeskRig& operator=(const DeskRig&) = delete;

    gex_glowmap::GlowmapSeams seams() const { return desk_seams(clock, dir.path()); }
    // The window, with a suite on these hooks as its own panel suite.
    void open(gex_glowmap::GlowmapSeams s, tarsel_panels::Hooks h = tarsel_panels::default_hooks()) {
        s.panels = [this, h] {
            auto p = std::make_unique<tarsel_panels::Suite>(frame, h, &env);
            suite = p.get();
            return p;
        };
        win = std::make_unique<gex_glowmap::Glowmap>(s);
    }
    tarsel_panels::PanelState& tl() { return *tarsel_panels::tl_of(*win); }
};

}  // namespace panels_testing

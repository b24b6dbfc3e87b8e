#pragma once
// A window running the suite itself (so hooks_of(win) finds the suite's hooks), on a fake clock
// in Pacific time, a temp data directory and scripted bridge reads.
#include <gtest/gtest.h>

#include <QLabel>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/env.h"
#include "desk1/window/glowmap.h"
#include "desk1_panels/suite.h"
#include "desk1_panels/tests/rig.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace dock_testing {

using namespace tarsel_panels;

// TZ for the life of the object, restored after.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~ScopedTz() {
        if (old_) ::setenv("TZ", old_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    std::optional<std::string> old_;
};

// The epoch of a Pacific wall-clock time (the rig's zone must be in force).
inline double pt(int y, int mo, int d, int h, int mi, int s = 0) { return *common::local_epoch(y, mo, d, h, mi, s); }

struct DockRig {
    ScopedTz tz{"America/Los_Angeles"};
    testing_support::TempDir dir{"dock"};
    testing_support::FakeClock clock{pt(2026, 6, 10, 6, 40)};
    common::MapEnv env;
    Frame frame = make_frame(env, "NQ", dir.path());
    Hooks hooks = default_hooks();
    // What the bridge reads hand out; a set error makes them throw.
    std::vector<bridge_feed::PrintTuple> prints;
    bridge_feed::FlowSeries flow;
    bool bridge_fails = false;
    int prints_calls = 0;
    gex_glowmap::BridgeReads bridge;  // set before build() to read from elsewhere (a client)
    std::string sim;                  // the desk's simulator tag, set before build()
    std::unique_ptr<Glowmap> win;

    DockRig() {
        panels_testing::app();
        bridge.recent_prints = [this](double s) {
            ++prints_calls;
            if (bridge_fails) throw std::runtime_error("bridge down");
            EXPECT_EQ(s, 2700.0);
            return prints;
        };
        bridge.flow_series = [this](int w) {
            if (bridge_fails) throw std::runtime_error("bridge down");
            EXPECT_EQ(w, 300);
            return flow;
        };
    }
    ~DockRig() { win.reset(); }

    // Builds the window, which installs the suite (and so runs its first scorecard refresh).
    void build() {
        gex_glowmap::GlowmapSeams seams = panels_testing::desk_seams(clock, dir.path());
        seams.analytics_bridge = bridge;
        seams.sim = sim;
        seams.panels = [this] { return std::make_unique<Suite>(frame, hooks, &env); };
        win = std::make_unique<Glowmap>(seams);
        ASSERT_TRUE(tl_of(*win)) << "suite not installed";
    }
    Suite& suite() { return *dynamic_cast<Suite*>(win->panels()); }
    PanelState& tl() { return *tl_of(*win); }
    std::filesystem::path file(const std::string& name) const { return dir.path() / name; }
};

inline std::string text_of(QLabel* l) { return l->text().toStdString(); }

}  // namespace dock_testing

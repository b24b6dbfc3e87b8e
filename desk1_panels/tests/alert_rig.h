#pragma once
// A window whose own panel suite is installed at construction (so hooks_of and frame_of reach
// it), with the events log recorded, a fake clock on Pacific time and helpers for the records
// the alerts read.
#include <gtest/gtest.h>

#include <QListWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/env.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1/window/glowmap.h"
#include "desk1_panels/suite.h"
#include "desk1_panels/tests/rig.h"
#include "testing/fake_clock.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace alert_testing {

using namespace tarsel_panels;
using gex_glowmap::BarArray;
using gex_glowmap::GlowmapSeams;

// Epoch of a Pacific wall-clock time.
inline double pt(int y, int mo, int d, int h, int mi, int s = 0) {
    testing_support::pin_local_zone("America/Los_Angeles");
    return common::local_epoch(y, mo, d, h, mi, s).value();
}

struct AlertRig {
    testing_support::TempDir dir{"alerts"};
    testing_support::FakeClock clock{0.0};
    common::MapEnv env;
    Frame frame;
    Suite* suite = nullptr;
    std::unique_ptr<Glowmap> win;
    std::vector<std::string> logged;

    explicit AlertRig(common::MapEnv e = {}, double start = pt(2026, 3, 10, 9, 0),
                      const std::function<void(GlowmapSeams&)>& adjust = {})
        : env(std::move(e)) {
        panels_testing::app();
        clock.set(start);
        frame = make_frame(env, "NQ", dir.path());
        gex_glowmap::GlowmapSeams seams = panels_testing::desk_seams(clock, dir.path());
        seams.ev = [this](const std::string& m) { logged.push_back(m); };
        seams.panels = [this] {
            auto s = std::make_unique<Suite>(frame, default_hooks(), &env);
            suite = s.get();
            return s;
        };
        if (adjust) adjust(seams);
        win = std::make_unique<Glowmap>(seams);
        // The later panels' entry points stay out of these tests unless a test puts them back.
        Hooks& h = suite->hooks();
        h._update_rows = nullptr;
        h._update_scenario = nullptr;
        h._update_score = nullptr;
        h.sim_step = nullptr;
        frame.slots._econ = nullptr;
    }
    ~AlertRig() { win.reset(); }
    PanelState& tl() { return *tl_of(*win); }
    Hooks& hooks() { return suite->hooks(); }

    // n one-minute bars on the grid, flat at price unless changed.
    void bars(std::size_t n, double price = 21000.0) {
        auto a = std::make_shared<BarArray>();
        a->cols = 6;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = 60.0 * static_cast<double>(i + 1);
            a->data.insert(a->data.end(), {x, price, price + 1, price - 1, price, 10});
        }
        win->candles.ohlc = std::move(a);
    }
    void levels(const GammaLevels& L) { win->gamma.levels = std::make_shared<GammaLevels>(L); }

    // One analytics pass at the clock's time, then the clock moves on past the throttle.
    void pass(double px, const LiveAnalytics& lv = {}, double step = 0.3) {
        suite->on_analytics(*win, win->panel_view(), px, std::make_shared<const LiveAnalytics>(lv));
        clock.advance(step);
    }

    // The alert rows' texts, newest first, without their time of day.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (int i = 0; i < win->tape.log->count(); ++i) {
            const std::string t = win->tape.log->item(i)->text().toStdString();
            out.push_back(t.size() > 14 ? t.substr(14) : t);  // "HH:MM:SS  ⚠ "
        }
        return out;
    }
};

}  // namespace alert_testing

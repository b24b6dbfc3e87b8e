#pragma once
// A window that owns a suite over the rig's own frame, on the Pacific clock, with scripted bars,
// a lab database in a temporary directory and captured events-log lines. Free of gtest, so the
// benchmarks build on it too.
#include <QApplication>
#include <QLabel>

#include <memory>
#include <string>
#include <vector>

#include "deskkit/parts.h"
#include "common/clock.h"
#include "common/env.h"
#include "desk1/window/glowmap.h"
#include "desk1_panels/suite.h"
#include "ledgers/gex_store/gex_store.h"
#include "testing/fake_clock.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "desk1_panels/tests/desk_seams.h"

namespace regime_testing {

using namespace tarsel_panels;
using bridge_feed::TimedBar;

using panels_testing::app;

// Epoch of a Pacific wall-clock time on 2026-07-01 plus whole days.
inline double pt(int h, int m, int s = 0, int day_offset = 0) {
    static const bool pinned = [] {
        testing_support::pin_local_zone("America/Los_Angeles");
        return true;
    }();
    (void)pinned;
    return *common::local_epoch(2026, 7, 1 + day_offset, h, m, s);
}

struct RegimeRig {
    testing_support::TempDir dir{"regime"};
    testing_support::FakeClock clock{pt(9, 15, 20)};
    common::MapEnv env;
    Frame frame;
    std::vector<TimedBar> bars;
    int bars_calls = 0;
    bool bars_throw = false;
    std::vector<std::string> logged;
    std::unique_ptr<Glowmap> win;
    std::optional<double> book_age = 1.0;

    explicit RegimeRig(std::string source = "live") {
        testing_support::pin_local_zone("America/Los_Angeles");
        app();
        frame = make_frame(env, "NQ", dir.path());
        gex_glowmap::GlowmapSeams seams;
        seams.clock = &clock;
        seams.data_dir = dir.path();
        seams.px = [](std::optional<double> v, bool) {
            return v && *v != 0.0 ? "NQ <b>" + std::to_string(static_cast<long long>(*v)) + "</b>" : std::string("NQ —");
        };
        seams.source = std::move(source);
        seams.book_age = [this] { return book_age; };
        seams.book_depth = [] { return 1500; };
        seams.analytics_bridge.bars_t = [this] {
            ++bars_calls;
            if (bars_throw) throw std::runtime_error("bridge down");
            return bars;
        };
        seams.panels = [this] {
            Hooks h = default_hooks();
            h._update_score = [](const DockContext&, PanelState&) {};
            return std::make_unique<Suite>(frame, h, &env);
        };
        win = std::make_unique<Glowmap>(seams);
        // What the window handed over is replaced by what each test scripts.
        frame.slots = Slots{};
        frame.slots._ev = [this](const std::string& m) { logged.push_back(m); };
    }
    ~RegimeRig() { win.reset(); }
    PanelState& tl() { return *tl_of(*win); }
    Suite& suite() { return *dynamic_cast<Suite*>(win->panels()); }
    std::filesystem::path db_path() const { return dir / "gex_lab.db"; }
    // The strip's text with its parts' no-break marks read as plain spaces and nothing.
    std::string strip_text() const {
        return tl_of(*win)->strip.strip->text().replace("&nbsp;", " ").remove(deskkit::WORD_JOINER).toStdString();
    }
    void set_levels(const GammaLevels& L) { win->gamma.levels = std::make_shared<const GammaLevels>(L); }
    void set_price(double px) {
        auto a = std::make_shared<gex_glowmap::BarArray>();
        a->data = {0.0, px, px, px, px, 1.0};
        win->candles.ohlc = a;
    }
};

}  // namespace regime_testing

#pragma once
// A window that owns the suite under test (so the panels reach its hooks), offscreen, with a
// scripted magnet fusion, a fake clock at 2027-01-15 00:00:00 Los Angeles, the events log
// captured and a temporary data directory.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/env.h"
#include "common/json.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1/window/glowmap.h"
#include "desk1_panels/scenario/scenario.h"
#include "desk1_panels/suite.h"
#include "desk1_panels/tests/rig.h"
#include "testing/fake_clock.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace magnet_testing {

using namespace tarsel_panels;

inline constexpr double T0 = 1.8e9;  // 2027-01-15 00:00:00 in Los Angeles

inline MagnetResult pick(double target, double conf = 62.3, std::string why = "VWAP+pool", double band = 14.2,
                         std::string regime = "P") {
    MagnetResult r;
    r.target = target;
    r.conf = conf;
    r.why = std::move(why);
    r.extras.band = band;
    r.extras.regime = std::move(regime);
    return r;
}

struct MagnetRig {
    testing_support::TempDir dir{"magnet"};
    testing_support::FakeClock clock{T0};
    common::MapEnv env;
    Frame frame = make_frame(env, "NQ", dir.path());
    std::vector<std::string> events;
    // The scripted fusion: its next answer, or a throw when `fusion_error` is set.
    std::optional<MagnetResult> next;
    std::string fusion_error;
    int fusion_calls = 0;
    std::unique_ptr<Glowmap> win;
    Suite* suite = nullptr;

    MagnetRig() {
        testing_support::pin_local_zone("America/Los_Angeles");
        panels_testing::app();
        Hooks h = default_hooks();
        h._update_score = [](const DockContext&, PanelState&) {};
        h._update_scenario = [this](const DockContext& cx, PanelState& tl, bool force) {
            run_scenario(cx, scenario_records(tl), force, stages());
        };
        gex_glowmap::GlowmapSeams seams = panels_testing::desk_seams(clock, dir.path());
        seams.ev = [this](const std::string& m) { events.push_back(m); };
        seams.panels = [this, h] { return std::make_unique<Suite>(frame, h, &env); };
        win = std::make_unique<Glowmap>(seams);
        suite = dynamic_cast<Suite*>(win->panels());
        if (!suite || !tl_of(*win)) throw std::runtime_error("suite not installed");
    }
    ~MagnetRig() { win.reset(); }
    MagnetRig(const MagnetRig&) = delete;
    MagnetRig& operator=(const MagnetRig&) = delete;

    PanelState& tl() { return *tl_of(*win); }
    std::optional<MagnetResult> fuse() {
        ++fusion_calls;
        if (!fusion_error.empty()) throw std::runtime_error(fusion_error);
        return next;
    }
    // The suite's stage table with the scripted fusion in its magnet stage.
    std::vector<ScenarioStage> stages() {
        std::vector<ScenarioStage> t = scenario_stages();
        for (ScenarioStage& s : t)
            if (s.name == "magnet")
                s.run = [this](const ScenarioRun& r) {
                    _show_magnet(r.cx, r.records.magnet, [this] { return fuse(); }, &r.lv, r.px);
                };
        return t;
    }
    // One chart bar closing at px.
    void price(double px) {
        auto bars = std::make_shared<gex_glowmap::BarArray>();
        bars->data = {0.0, px, px, px, px, 1.0};
        win->candles.ohlc = bars;
    }
    // The report card cache as if loaded from this JSON text.
    void card(const std::string& json) {
        tl().magnet._mstats = std::make_shared<const common::JsonDocument>(common::parse_json(json));
    }
    void magnet(double px, const LiveAnalytics* lv = nullptr) {
        _show_magnet(dock_context(*win), tl().magnet, [this] { return fuse(); }, lv, px);
    }
    std::string label() const { return tl_of(*win)->magnet.magnet_ln->label()->text.toStdString(); }
    std::string file(const std::string& name) const { return testing_support::read_text(dir / name); }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const auto& e : events) n += e.rfind(prefix, 0) == 0;
        return n;
    }
};

}  // namespace magnet_testing

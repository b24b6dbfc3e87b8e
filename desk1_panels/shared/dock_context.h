#pragma once
// What the suite hands its docks on each call: the window's values as they stand at the call and
// the suite's services. A dock reads what it needs here and calls nothing above itself; the
// suite (desk1_panels/suite.h) builds one for every call from the window.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "common/env.h"
#include "desk1/window/seams.h"
#include "desk1/window/state.h"
#include "sim/signals.h"

namespace tarsel_panels {

using gex_glowmap::PanelView;

struct Frame;
struct FlagStyle;
struct MagnetRecords;
struct MagnetResult;
struct MagnetState;

// The panel logger: hands the message to the events-log writer when one is set; a failing
// writer is ignored.
void _log(const Frame& frame, const std::string& msg);

struct DockContext {
    gex_glowmap::PanelView view;              // the window's values at the call
    const gex_glowmap::GlowmapSeams& seams;   // the clock, the data directory, the bridge reads
    Frame& frame;                             // the installed suite's frame, else the process's
    bool has_suite;                           // false on a window without this suite
    const common::Env& env;                   // where per-call settings are read
    const std::map<std::string, FlagStyle>& flag_style;
    const std::string& feed_tip;              // the FEED row's help without a suite's tips

    // The suite's hooks that a dock calls on, bound to the window; an empty one is an absent hook.
    std::function<void(bool force, std::optional<double> px)> update_strip{};
    std::function<std::pair<std::optional<double>, std::optional<double>>()> em_day{};
    std::function<tarsel_sim::SimStats()> sim_stats{};
    std::function<std::optional<MagnetResult>(const MagnetRecords&, const gex_glowmap::GammaLevels&,
                                              const gex_glowmap::LiveAnalytics*, double)>
        compute_magnet{};
    std::function<std::string(MagnetState&)> magnet_report_html{};

    void log(const std::string& msg) const { _log(frame, msg); }
    // The installed suite's frame; null on a window without this suite.
    const Frame* suite_frame() const { return has_suite ? &frame : nullptr; }
};

}  // namespace tarsel_panels

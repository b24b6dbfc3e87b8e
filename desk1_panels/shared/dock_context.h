#pragma once
// What the suite hands its docks on each pass: the view the window handed the suite and the
// suite's services. A dock reads what it needs here and calls nothing above itself; the suite
// (desk1_panels/suite.h) builds one per pass and every dock of the pass shares it.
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

// The panel logger: hands the message to the events-log writer when one is set; a failing
// writer is ignored.
void _log(const Frame& frame, const std::string& msg);

struct DockContext {
    gex_glowmap::PanelView view;              // the window's values as handed to the pass
    const gex_glowmap::GlowmapSeams& seams;   // the clock, the data directory, the bridge reads
    Frame& frame;                             // the installed suite's frame, else the process's
    bool has_suite;                           // false on a window without this suite
    const common::Env& env;                   // where per-call settings are read
    const std::map<std::string, FlagStyle>& flag_style;
    const std::string& feed_tip;              // the FEED row's help without a suite's tips

    // The simulator's closed-trade tallies for the research row; empty: no simulator.
    std::function<tarsel_sim::SimStats()> sim_stats{};

    void log(const std::string& msg) const { _log(frame, msg); }
    // The installed suite's frame; null on a window without this suite.
    const Frame* suite_frame() const { return has_suite ? &frame : nullptr; }
};

}  // namespace tarsel_panels

#pragma once
// What the desk-1 window reaches outside itself, replaceable in tests: the clock, the data
// directory and settings, the bridge queries and the companion factories.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "desk1/analytics/analytics.h"
#include "desk1/window/panel_port.h"
#include "feed/bridge_feed.h"

namespace gex_store {
class GexStore;
class LabWriter;
}
namespace input_audit {
class InputAudit;
}
namespace tide_flow {
class TideFlow;
}

namespace gex_glowmap {

class Worker;

struct GlowmapSeams {
    const common::Clock* clock = &common::system_clock();
    std::filesystem::path data_dir;  // the market's data directory
    std::string code = "NQ";
    double tick = 0.25;              // the market's price step; the liquidity history packs on it
    std::string source = "live";     // price and bar source
    std::string sim;                 // simulator tag, trimmed
    bool show_liq = true;            // the liquidity layer at start
    double liq_view_band = 400.0;    // points around the mid kept for the liquidity heat
    int dom_bands = 10;              // bands of the book readout
    std::function<std::string(std::optional<double>, bool)> px;  // the registry's price text

    // Bridge queries; each may throw, the callers guard as their steps say.
    std::function<std::optional<double>()> book_age;
    std::function<int()> book_depth;
    std::function<std::vector<bridge_feed::PrintTuple>(double)> recent_prints;
    std::function<std::optional<double>()> feed_age;
    std::function<void(double, double)> consume;
    // What the live analytics read of the bridge (their own table of calls).
    BridgeReads analytics_bridge;

    // Companions; a factory that throws leaves its member empty as the wiring says.
    std::function<std::unique_ptr<gex_store::GexStore>()> make_db;
    // Whether this desk holds the data directory's lab-writer claim, taking it when it is free;
    // empty: it holds it. Without the claim the window opens no ledger and asks again every
    // ledger_retry_s until it has it.
    std::function<bool()> take_ledger;
    double ledger_retry_s = 3.0;
    std::function<std::unique_ptr<input_audit::InputAudit>()> make_integ;
    std::function<std::unique_ptr<tide_flow::TideFlow>()> make_tide;
    std::function<Worker*()> make_worker;  // the window parents and starts it
    PanelSuiteFactory panels;              // empty: no panel suite
    std::function<void(const std::string&)> ev;  // the events log

    // Called with an operation's name just before the chart slots call it; a throwing probe
    // stands for a failure of that operation. Empty outside tests.
    std::function<void(const char*)> probe;
};

// The desk's own: the process-wide module settings, registry, bridge client, lab database,
// engines, worker and the registered panel suite.
GlowmapSeams default_seams();

}  // namespace gex_glowmap

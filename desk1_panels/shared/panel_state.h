#pragma once
// The panel suite's records, one per dock, held by the suite from installation on (the record
// joining them, desk1_panels/suite_state.h, sits above the docks). Widgets and items belong to the
// window's widget tree or their plots; the records only refer to them. Times are epoch seconds,
// 0.0 meaning never.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deskkit/feed_stale.h"
#include "common/bounded_queue.h"
#include "common/json.h"
#include "common/keyed.h"
#include "desk1_panels/shared/em_frozen.h"
#include "plotkit/items.h"
#include "sim/signals.h"

class QLabel;
class QPushButton;
class QWidget;

namespace plotkit {
class Axis;
class Bars;
class Curve;
class InfiniteLine;
class Plot;
class PlotGrid;
class Region;
class Scatter;
}

namespace gex_glowmap {
class TimeAxis;
struct LiveAnalytics;
}

namespace tarsel_panels {

using common::BoundedQueue;
using common::Keyed;

// A closed bar as the analytics hook registers it: grid x, open, high, low, close, volume.
using ClosedBar = std::array<double, 6>;

// DEALER FLOW: the ladder plot, its mode buttons, the readout rows, the chart's shelf lines, the
// flow pane under the chart and the guide overlay.
struct FlowState {
    Keyed<QLabel*> rows;                      // readout-row key to its label
    plotkit::PlotGrid* pw = nullptr;          // the ladder plot (one plot)
    plotkit::Bars* bars_call = nullptr;       // net gamma >= 0, drawn right
    plotkit::Bars* bars_put = nullptr;        // net gamma < 0, drawn left
    plotkit::Bars* bars_0dte = nullptr;
    plotkit::Bars* bars_tide = nullptr;
    plotkit::Bars* vbars_pos = nullptr;
    plotkit::Bars* vbars_neg = nullptr;
    plotkit::Curve* smile_curve = nullptr;
    Keyed<QPushButton*> lbtns;                // "GEX", "VANNA", "SMILE"
    std::string ladder_mode = "GEX";
    std::vector<plotkit::InfiniteLine*> glv_lines;  // the four gamma-shelf lines on the price plot
    std::vector<plotkit::InfiniteLine*> vlv_lines;  // the two vanna-magnet lines
    bool glv_on = true;                       // the key G flips it
    plotkit::InfiniteLine* spot_ln = nullptr;  // ladder lines
    plotkit::InfiniteLine* flip_ln = nullptr;
    plotkit::InfiniteLine* hvl_ln = nullptr;
    plotkit::InfiniteLine* vcw_ln = nullptr;
    plotkit::InfiniteLine* vpw_ln = nullptr;
    double rows_t = 0.0;                      // the last readout-rows refresh and web export
    std::shared_ptr<const common::JsonDocument> stats;     // the cached level_stats.json
    double stats_t = 0.0;

    plotkit::Plot* fp = nullptr;              // the flow pane's plot
    std::shared_ptr<gex_glowmap::TimeAxis> fp_axis;  // its bottom time axis
    plotkit::Curve* cvd_curve = nullptr;
    plotkit::Curve* tide_curve = nullptr;     // on hv
    plotkit::Axis* hv = nullptr;              // the flow plot's right axis, with its own range
    plotkit::InfiniteLine* sess_open_ln = nullptr;
    plotkit::InfiniteLine* sess_close_ln = nullptr;
    plotkit::Region* sess_region = nullptr;
    BoundedQueue<std::pair<double, double>> tide_hist{400};  // (time, tide_net)
    double tide_t = 0.0;
    std::optional<std::int64_t> tide_last_n;  // the last print count an analytics pass carried

    QWidget* guide = nullptr;                 // the guide overlay, once built
};

// SCENARIO: bias meter, scenario map, scorecard, THIS HOUR, the block lines and the stages'
// failure times.
struct ScenarioState {
    double scen_t = 0.0;
    QLabel* bias_lbl = nullptr;
    QLabel* scen_lbl = nullptr;
    QLabel* score_lbl = nullptr;
    QLabel* playbook_lbl = nullptr;
    std::shared_ptr<const common::JsonDocument> playbook;  // the cached playbook.json
    std::vector<plotkit::InfiniteLine*> block_lines;
    double blocks_t = 0.0;
    std::map<std::string, double> _stage_err_;  // stage name to its last recorded failure
    struct Research {
        double _t = 0.0;   // when the fragment was computed
        std::string html;
    };
    std::optional<Research> _research;        // the scorecard's research fragment, valid 60 s
};

// The regime strip above the chart with the expected move, the opening verdict, the regime
// ribbon and THE READ.
// THE READ before it has a sentence.
inline constexpr const char* READ_WAITING = "THE READ \xC2\xB7 warming up \xE2\x80\x94 waiting for the options chain\xE2\x80\xA6";

struct StripState {
    QLabel* strip = nullptr;                  // the regime strip above the chart
    double strip_t = 0.0;
    // A tick's timed draw left to the analytics pass that follows it in the same tick: the pass
    // draws the strip once, with its own bias reading, where the two would each draw it.
    bool draw_owed = false;
    std::uint64_t draws = 0;  // the strip's draws so far: the work its ticks and passes cost
    // The lab database's trouble showed at the last draw: a line the reserved form leaves out,
    // whose height the strip gives back once it goes.
    bool ledger_shown = false;
    plotkit::InfiniteLine* em_hi = nullptr;   // expected-move band on the price plot
    plotkit::InfiniteLine* em_lo = nullptr;
    plotkit::Region* em_region = nullptr;
    std::optional<double> em_anchor;
    std::optional<double> em_day;
    // The share of em_day used, as the strip last showed it; THE READ says the same value.
    std::optional<double> em_used;
    // The share THE READ was built with while it shows one: the strip shows it too, so the two
    // agree in every frame (THE READ is rebuilt at most every few seconds).
    std::optional<double> read_em_used;
    // Set by the strip while the bridge feed is stale: the header price greys, THE READ says so.
    deskkit::StaleSince stale;
    bool read_held = false;  // THE READ last led with the stale feed
    // The analytics record of the feed's last live moment: what the panels show while it is stale.
    std::shared_ptr<const gex_glowmap::LiveAnalytics> held_lv;
    // The bias reading of the last analytics pass: the strip's BIAS and the meter both show it.
    std::shared_ptr<const gex_glowmap::LiveAnalytics> bias_lv;
    std::string bias_seg;  // the strip's BIAS part as last drawn
    // The used share as the strip last drew it: every other place that shows it reads this.
    std::optional<double> em_shown;
    std::optional<EmFrozen> em_frozen;
    std::shared_ptr<common::JsonDocument> _em_disk;  // em_state.json as first read; null before
    std::optional<std::vector<double>> _em_ivq;      // the last opening-IV query's values
    double _em_ivq_t = 0.0;
    std::optional<std::pair<double, std::vector<double>>> _gexp;  // (read time, ascending gamma totals)
    // The opening verdict: a label, "n/a", or none; it belongs to the local date beside it.
    std::optional<std::string> open_type;
    std::string open_type_day;
    double _rib_t = 0.0;
    struct RibbonSegment {
        std::string regime;
        plotkit::Region* band = nullptr;
        double x0 = 0.0;  // fixed at creation
    };
    std::optional<RibbonSegment> _rib_cur;
    std::deque<plotkit::Region*> _rib_items;  // oldest first, at most 40
    QLabel* read_lbl = nullptr;               // THE READ
};

// The forensics alerts of the analytics pass: flags, cooldowns, the bar memory, the A+ and
// vanna-crush lines and the self-test's memory.
struct AlertState {
    plotkit::Scatter* flags = nullptr;        // forensics flags on the price plot
    BoundedQueue<plotkit::Spot> spots{60};
    std::map<std::string, double> cool;       // alert kind to the time it last fired
    double ana_t = 0.0;
    BoundedQueue<ClosedBar> bars{60};
    int bar_n = 0;
    std::optional<double> bar_ts;               // grid x of the newest bar taken into bars
    BoundedQueue<std::optional<double>> bar_cvd{60};  // the CVD taken with each entry of bars
    std::optional<double> last_px;            // the last analytics pass's price
    QLabel* aplus_lbl = nullptr;
    double aplus_until = 0.0;
    std::optional<double> aplus_px;
    QLabel* vanna_lbl = nullptr;
    double vanna_until = 0.0;
    BoundedQueue<std::pair<double, double>> iv_hist{720};   // (time, implied volatility)
    struct EmEdgeArm {
        std::string day;  // local "%Y-%m-%d"
        bool up = true;   // the edge above the anchor may fire
        bool dn = true;   // the edge below
    };
    std::optional<EmEdgeArm> em_edge_arm;
    std::optional<double> st_boot_t;            // the self-test's first call
    bool st_boot_done = false;
    std::optional<std::string> st_open_day;     // local date of the last open run
};

// The magnet: its chart line and band, the fusion's memory, the mirror price and forward log.
struct MagnetState {
    plotkit::InfiniteLine* magnet_ln = nullptr;
    double magnet_log_t = 0.0;
    plotkit::Region* magnet_band_it = nullptr;
    std::optional<tarsel_sim::MagnetPick> magnet_now;  // absent while no pick is shown
    std::shared_ptr<const common::JsonDocument> _mstats;  // the cached magnet_stats.json
    std::optional<double> _mag_prev_g;   // the ladder's summed gamma at the last computation
    std::optional<double> _mag_pick;     // the level of the last pick
    std::optional<double> _mag_lastpx;   // the price at the last computation that reached the pick
    std::shared_ptr<const common::JsonDocument> _pbk;  // the magnet's cached playbook.json
    plotkit::InfiniteLine* mirror_ln = nullptr;  // made at the first pick, then kept
    std::optional<double> _mirror_for;          // the target the mirror price was worked out for
    std::optional<double> _mirror_px;
    bool _mirror_ok_logged = false;             // each events-log line once per panel life
    bool _mirror_gate_logged = false;
    bool _mirror_err_logged = false;
    double _magerr_t = 0.0;                     // last magnet entry attempt in magnet_err.txt
};

// What the simulator glue keeps between passes.
struct SimGlueState {
    QLabel* sim_lbl = nullptr;
    std::optional<tarsel_sim::AplusSignal> aplus_sig;  // taken (and cleared) by the simulator
    bool _sim_err = false;                      // the first simulator failure was reported
};

// What the magnet fusion keeps in its own record and reads from the docks beside it.
struct MagnetRecords {
    MagnetState& magnet;
    const StripState& strip;
    const AlertState& alerts;
    const FlowState& flow;
};

// What one scenario refresh writes: its own record and those of the docks its stages draw.
struct ScenarioRecords {
    ScenarioState& scenario;
    StripState& strip;
    const AlertState& alerts;
    FlowState& flow;
    MagnetState& magnet;
};

}  // namespace tarsel_panels

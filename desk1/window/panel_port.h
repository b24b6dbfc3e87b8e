#pragma once
// What the desk-1 window knows of its panel suite: the suite registers a factory, the window
// installs it once and calls its hooks; the window reads only the panel-state entries below.
// Without a registered suite the window runs without panels.
#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/bounded_queue.h"
#include "common/json.h"
#include "common/keyed.h"
#include "plotkit/items.h"

#include "deskkit/panel_suite.h"
#include "desk1/chart/ladder.h"
#include "desk1/events.h"
#include "sim/signals.h"
#include "platform/event_clock/event_clock.h"

class QLabel;
class QPushButton;
class QWidget;

namespace plotkit {
class Axis;
class Bars;
class Curve;
class InfiniteLine;
class Item;
class Plot;
class PlotGrid;
class Region;
class Scatter;
}

namespace gex_glowmap {

using tarsel_sim::AplusSignal;
using tarsel_sim::MagnetPick;
using tarsel_sim::SetupTally;
using tarsel_sim::SimStats;

class Glowmap;
class TimeAxis;
struct LiveAnalytics;

using common::BoundedQueue;
using common::Keyed;
using common::keyed_at;

// A closed bar as the analytics hook registers it: grid x, open, high, low, close, volume.
using ClosedBar = std::array<double, 6>;

// The panel suite's state, attached to the window as `tl` by the installation. Widgets and items
// belong to the window's widget tree or their plots; the state only refers to them. Times are
// epoch seconds, 0.0 meaning never. Members follow the installation's key order; later panels
// add their own.
struct PanelState {
    QLabel* strip = nullptr;                  // the regime strip above the chart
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
    plotkit::InfiniteLine* magnet_ln = nullptr;
    double magnet_log_t = 0.0;
    plotkit::Region* magnet_band_it = nullptr;
    plotkit::InfiniteLine* spot_ln = nullptr;  // ladder lines
    plotkit::InfiniteLine* flip_ln = nullptr;
    plotkit::InfiniteLine* hvl_ln = nullptr;
    plotkit::InfiniteLine* vcw_ln = nullptr;
    plotkit::InfiniteLine* vpw_ln = nullptr;
    plotkit::InfiniteLine* em_hi = nullptr;   // expected-move band on the price plot
    plotkit::InfiniteLine* em_lo = nullptr;
    plotkit::Region* em_region = nullptr;
    double strip_t = 0.0;
    std::optional<double> em_anchor;
    std::optional<double> em_day;
    plotkit::Scatter* flags = nullptr;        // forensics flags on the price plot
    BoundedQueue<plotkit::Spot> spots{60};
    std::map<std::string, double> cool;       // alert kind to the time it last fired
    double ana_t = 0.0;
    double scen_t = 0.0;
    BoundedQueue<ClosedBar> bars{60};
    int bar_n = 0;
    QLabel* bias_lbl = nullptr;
    QLabel* scen_lbl = nullptr;
    QLabel* score_lbl = nullptr;
    QLabel* playbook_lbl = nullptr;
    std::shared_ptr<const common::JsonDocument> playbook;  // the cached playbook.json
    QLabel* sim_lbl = nullptr;
    std::shared_ptr<const common::JsonDocument> stats;     // the cached level_stats.json
    double stats_t = 0.0;
    QLabel* aplus_lbl = nullptr;
    double aplus_until = 0.0;
    std::optional<double> aplus_px;
    QLabel* vanna_lbl = nullptr;
    double vanna_until = 0.0;
    BoundedQueue<std::pair<double, double>> iv_hist{720};   // (time, implied volatility)
    plotkit::Plot* fp = nullptr;              // the flow pane's plot
    std::shared_ptr<TimeAxis> fp_axis;        // its bottom time axis
    plotkit::Curve* cvd_curve = nullptr;
    plotkit::Curve* tide_curve = nullptr;     // on hv
    plotkit::Axis* hv = nullptr;              // the flow plot's right axis, with its own range
    plotkit::InfiniteLine* sess_open_ln = nullptr;
    plotkit::InfiniteLine* sess_close_ln = nullptr;
    plotkit::Region* sess_region = nullptr;
    QLabel* read_lbl = nullptr;               // THE READ
    std::vector<plotkit::InfiniteLine*> block_lines;
    BoundedQueue<std::pair<double, double>> tide_hist{400};  // (time, tide_net)
    double tide_t = 0.0;
    std::optional<std::int64_t> tide_last_n;  // the last print count an analytics pass carried
    double blocks_t = 0.0;

    QWidget* guide = nullptr;                 // the guide overlay, once built

    // ---- Shared between the later panels ----
    std::optional<double> last_px;            // the last analytics pass's price
    std::optional<AplusSignal> aplus_sig;     // taken (and cleared) by the simulator
    std::optional<MagnetPick> magnet_now;     // absent while no pick is shown
    struct EmFrozen {
        std::string day;  // local "%Y-%m-%d"
        double anchor = 0.0;
        double em = 0.0;
        double iv = 0.0;  // opening implied volatility; 0.0 when none was stored
    };
    std::optional<EmFrozen> em_frozen;
    std::shared_ptr<const common::JsonDocument> _mstats;  // the cached magnet_stats.json

    // ---- Regime strip and expected move ----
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

    // ---- Forensics alerts and the read ----
    double rows_t = 0.0;                        // the last readout-rows refresh and web export
    std::optional<double> bar_ts;               // grid x of the newest bar taken into bars
    BoundedQueue<std::optional<double>> bar_cvd{60};  // the CVD taken with each entry of bars
    struct EmEdgeArm {
        std::string day;  // local "%Y-%m-%d"
        bool up = true;   // the edge above the anchor may fire
        bool dn = true;   // the edge below
    };
    std::optional<EmEdgeArm> em_edge_arm;
    bool _sim_err = false;                      // the first simulator failure was reported
    std::optional<double> st_boot_t;            // the self-test's first call
    bool st_boot_done = false;
    std::optional<std::string> st_open_day;     // local date of the last open run

    // ---- Simulator glue ----

    // ---- Magnet ----
    std::optional<double> _mag_prev_g;   // the ladder's summed gamma at the last computation
    std::optional<double> _mag_pick;     // the level of the last pick
    std::optional<double> _mag_lastpx;   // the price at the last computation that reached the pick
    std::shared_ptr<const common::JsonDocument> _pbk;  // the magnet's cached playbook.json

    // ---- Magnet display and forward log ----
    plotkit::InfiniteLine* mirror_ln = nullptr;  // made at the first pick, then kept
    std::optional<double> _mirror_for;          // the target the mirror price was worked out for
    std::optional<double> _mirror_px;
    bool _mirror_ok_logged = false;             // each events-log line once per panel life
    bool _mirror_gate_logged = false;
    bool _mirror_err_logged = false;
    double _magerr_t = 0.0;                     // last magnet entry attempt in magnet_err.txt
    std::map<std::string, double> _stage_err_;  // stage name to its last recorded failure

    // ---- Scenario dock ----
    struct Research {
        double _t = 0.0;   // when the fragment was computed
        std::string html;
    };
    std::optional<Research> _research;        // the scorecard's research fragment, valid 60 s

    // ---- Readout rows ----
};

// What the window hands the installation besides itself.
struct PanelInstallArgs {
    std::function<std::string(double)> fmt_money;
    std::function<std::string(std::optional<double> trend, std::optional<double> vrp)> market_regime;
    std::function<std::optional<NewsRisk>()> news_risk;
    std::shared_ptr<const event_clock::Calendar> econ;  // the calendar, or none
    std::function<void(const std::string&)> ev;        // the events-log writer
};

class PanelSuite : public deskkit::PanelSuite<Glowmap> {
public:
    // Builds every panel into the window and stores the panel state as the window's tl.
    virtual void install(Glowmap& win, const PanelInstallArgs& args) = 0;
    virtual void on_gamma(Glowmap& win) = 0;
    virtual void on_tick(Glowmap& win, double px) = 0;
    virtual void on_refs(Glowmap& win) = 0;
    // The analytics hook: lv is the record the window has just stored as its _last_lv. Errors
    // reach the caller, which drops them. A suite without live panels keeps the empty default.
    virtual void on_analytics(Glowmap& /*win*/, double /*px*/, const std::shared_ptr<const LiveAnalytics>& /*lv*/) {}
};

// The suite's library registers itself here (linked in, never loaded by name from a path).
using PanelSuites = deskkit::SuiteRegistry<PanelSuite>;
using PanelSuiteFactory = PanelSuites::Factory;

}  // namespace gex_glowmap

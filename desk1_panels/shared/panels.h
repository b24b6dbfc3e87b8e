#pragma once
// Inside desk 1's panel suite: what the suite's docks, its own files and its tests share, below
// the docks (the suite itself, desk1_panels/suite.h, sits above them). The program sees only
// desk1_panels/tarsel_panels.h.
#include <QPointF>
#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/env.h"
#include "desk1/palette.h"
#include "deskkit/dock_watch.h"
#include "deskkit/labels.h"
#include "deskkit/tip_table.h"
#include "sim/signals.h"
#include "desk1/chart/ladder.h"
#include "desk1/window/panel_port.h"
#include "desk1_panels/shared/dock_context.h"
#include "desk1_panels/shared/panel_state.h"
#include "desk1/worker_core/records.h"
#include "platform/alert_tone/alert_tone.h"
#include "plotkit/plotkit.h"
#include "registry/data_files.h"

class QLabel;
class QTimer;

namespace gex_glowmap {
struct LiveAnalytics;
struct SessionRefs;
}

namespace tarsel_panels {

using tarsel_sim::AplusSignal;
using gex_glowmap::LiveAnalytics;
using tarsel_sim::MagnetPick;
using gex_glowmap::SessionRefs;
using tarsel_sim::SimStats;
using gex_glowmap::GammaLevels;
using gex_glowmap::LadderData;

// ---- Colours and flag styles ----
namespace palette = gex_glowmap::palette;

struct FlagStyle {
    plotkit::Symbol symbol;
    double size;  // pixels
    const char* color;
};
const std::map<std::string, FlagStyle>& FLAG_STYLE();

inline constexpr double DAYS_PER_YEAR = 252.0;

// ---- Tooltip table ----
using deskkit::TipTable;

// The 29 texts of a process whose instrument code is `code` (it goes into the strip text).
TipTable build_tips(const std::string& code);
// The FEED row's help text, added at installation when absent.
const std::string& feed_tip();
// The guide overlay's rich text.
const std::string& GUIDE_TEXT();

// ---- Module frame ----
// "$" and the value rounded to whole units (ties to even) with comma groups: 999.5 -> "$1,000",
// -2500 -> "$-2,500". Throws std::invalid_argument on a value that is not finite.
std::string fallback_fmt_money(double v);
// TL_SOUND, default "1": exactly "1" turns the alert sounds on.
bool sound_on(const common::Env& env);

// What the window hands over, stored once by install; empty functions are "absent".
struct Slots {
    std::function<std::string(double)> _fmt_money = fallback_fmt_money;
    std::function<std::string(std::optional<double>, std::optional<double>)> _market_regime;
    std::function<std::optional<gex_glowmap::NewsRisk>()> _news_risk;
    std::shared_ptr<const event_clock::Calendar> _econ;
    std::function<void(const std::string&)> _ev;
};

// Everything the module holds from load on. The process has one (module_frame()); tests make
// their own.
struct Frame {
    Slots slots;
    std::filesystem::path DIR;
    std::filesystem::path STATS_JSON;
    bool SOUND_ON = true;
    TipTable TIP;
};
Frame make_frame(const common::Env& env, const std::string& code, const std::filesystem::path& data_dir);
// Built at first use from the process environment and the registry; throws when the registry
// cannot load.
Frame& module_frame();

// ---- Labels ----
using deskkit::_dot;
using deskkit::_lbl;

// ---- Ladder ----
// The money axis of the ladder: 1,250,000,000 -> "1.2B", 2,500,000 -> "2M", 999,999 -> "1000K".
std::string money_tick(double v);
class MoneyAxis final : public plotkit::AxisLabels {
public:
    std::vector<QString> tick_strings(const std::vector<double>& values, double spacing) override;
};

struct HoverRow {
    std::string text;
    double price;
};
// The row of `mode` nearest to the price y (at most 12 points away; the first on a tie), with its
// readout text; none without a row. Throws on malformed entries or a failing formatter.
std::optional<HoverRow> hover_row(const LadderData& data, const std::string& mode, double y,
                                  const std::function<std::string(double)>& fmt_money);

// ---- Dealer-flow ladder ----
using gex_glowmap::chart::Binned;
using gex_glowmap::chart::LADDER_BIN;
using gex_glowmap::chart::_bin;
using gex_glowmap::chart::build_ladder;
// The analytics record the panels show: the window's latest, or while the feed is stale the one
// of its last live moment (the read line says the readings are held: they are). Null: none.
std::shared_ptr<const LiveAnalytics> shown_lv(const DockContext& cx, const StripState& strip);
// A chart-line amount: "+2.3B" from a billion up, else whole millions "+340M" / "-0M".
std::string _fmt_gm(double v);
// The chart's gamma shelves and vanna magnets near px. Never throws.
void _update_chart_levels(const DockContext& cx, FlowState& flow, const GammaLevels& L, std::optional<double> px);

// ---- Readout rows and docks ----
// What one readout pass hands each row. L and lv may be null; frame is null on a window without
// this suite (the module's defaults then).
struct RowPass {
    const DockContext& cx;
    FlowState& flow;
    const StripState& strip;
    const AlertState& alerts;
    const GammaLevels* L;
    const LiveAnalytics* lv;
    const Frame* frame;
};
// One readout row: its key, its tip key and what writes it. The installation makes the rows from
// this table and the refresh writes them from it, so a key is written once.
struct RowSpec {
    const char* key;
    const char* tip;
    void (*fill)(const RowPass& pass, QLabel* row);
    bool guarded = false;   // a failure keeps the row's text and the pass goes on
    bool optional = false;  // a missing label is skipped; any other missing label ends the pass
};
struct SectionSpec {
    const char* title;
    const char* tip;
    std::vector<RowSpec> rows;
};
// The DEALER FLOW sections top to bottom.
const std::vector<SectionSpec>& readout_table();

// TARSEL_HIDE_SIM: exactly "1" hides the simulator line.
bool hide_sim(const common::Env& env);

// The dock-width watchdog's counting.
using deskkit::DockWatch;

// ---- Level clustering ----
struct LevelCandidate {
    double price = 0.0;
    std::string tag;
    std::string note;
};
struct LevelCluster {
    double price = 0.0;  // mean of the members' prices
    std::string tags;    // distinct tags in run order joined by " + "
    std::string note;    // first non-empty note in run order
};
// Merges neighbours no more than tol points apart (each compared with the one just below it)
// into clusters in ascending price order.
std::vector<LevelCluster> _cluster_levels(const std::vector<LevelCandidate>& cands, double tol = 8.0);

// ---- Magnet ----
struct MagnetExtras {
    double band = 0.0;    // half-width of the band to draw, points
    std::string regime;   // "P" when the summed dealer gamma is positive, else "N"
    std::optional<double> vrp;
};
struct MagnetResult {
    double target = 0.0;
    double conf = 0.0;    // percent
    std::string why;      // reason tags joined by "+"
    MagnetExtras extras;
};
// The magnet fusion: none when the forces give no pick. Failures reach the caller.
std::optional<MagnetResult> _compute_magnet(const DockContext& cx, const MagnetRecords& records, const GammaLevels& L,
                                            const LiveAnalytics* lv, double px);

// ---- Readout rows ----
// The refresh of the DEALER FLOW rows from the readout table, its sections bottom-up: GAMMA,
// VANNA, CHARM, NET DEALER LEAN, 0DTE GAMMA, SKEW, IV TERM, EXPECTED MOVE, VRP, the barrier (its
// failure ignored), feed, book, tape, dealer pressure and cross (nothing without its label). A
// null record is an empty one. Other failures end the pass where they happen and reach the
// caller; rows written before keep their new text.
void _update_rows(const DockContext& cx, FlowState& flow, const StripState& strip, const AlertState& alerts);
// The EXPECTED MOVE row alone, as the strip now shows the share.
void _update_em_row(const DockContext& cx, FlowState& flow, const StripState& strip, const AlertState& alerts);
// The EXPECTED MOVE row redrawn at once when the strip's share moved from before (a step that may
// redraw the strip ran since); a failure keeps the row's text.
void em_row_follows(const DockContext& cx, FlowState& flow, const StripState& strip, const AlertState& alerts,
                    std::optional<double> before);
// The dealer-pressure row alone.
void _update_tide(const DockContext& cx, FlowState& flow, const StripState& strip, const AlertState& alerts,
                  const LiveAnalytics* lv);
// ---- Magnet display, forward log and report card ----
// The MAGNET fragment of the scorecard label ("<br>..."), or "" when there is nothing to show,
// from magnet_stats.json in dir through the file-change cache magnet._mstats. Never throws.
std::string _magnet_report_html(MagnetState& magnet, const std::filesystem::path& dir);
// ---- Forensics alerts and the read ----
// The tones of an alert kind; a kind without its own plays one 800 Hz tone of 100 ms.
alert_tone::Sequence tone_of(const std::string& kind);
// The alert primitives. _beep plays the kind's tones on a thread of their own unless the sound is
// off; _alert_ui puts "HH:MM:SS  ⚠ msg" in bold yellow on top of the tape list; both swallow
// every error, as _log does. _cool answers whether key may fire at now (stamping it when so;
// exactly secs after the last firing fires). _flag marks the newest bar at price y (nothing
// without y or bars) and shows the 60 newest flags; it throws without a flag layer.
void _beep(const Frame& frame, const std::string& kind);
void _alert_ui(const DockContext& cx, const std::string& msg);
bool _cool(AlertState& alerts, const std::string& key, double secs, double now);
void _flag(const DockContext& cx, AlertState* alerts, const std::string& kind, std::optional<double> y);
// The A+ reversion check of one analytics pass: banner expiry, then the four factors, then the
// banner, the signal for the simulator, the flag, the tone and the alert.
void _aplus_check(const DockContext& cx, double px, const LiveAnalytics& lv, const GammaLevels& L, AlertState& alerts,
                  const StripState& strip, SimGlueState& sim, double now);
// The bias meter's row from the tick's record; throws without its label.
void _update_bias(ScenarioState& scenario, const LiveAnalytics& lv);
// The trust gate of one trust-ledger cell: none mutes it, "" voices it, " (collecting)" voices it
// as still collecting. Throws on a malformed ledger.
std::optional<std::string> _ok(const common::JsonValue& stats, const std::string& cell, int hard_n = 30);
// ---- Regime strip and expected move ----
// Places the +-1 sigma lines and band around anchor and shows them (the band stays hidden in
// focus mode).
void show_em_band(const DockContext& cx, StripState& strip, double anchor, double em);
inline constexpr const char* EM_STATE_FILE = data_files::EM_STATE_JSON;
inline constexpr const char* LAB_DB_FILE = data_files::GEX_LAB_DB;
// The prior regular session's close from the lab database's one-minute bars (the newest bar
// stamped before 06:25 of day, "%Y-%m-%d", whose time lies in 06:30..13:00); none on any failure.
std::optional<double> _db_prior_settle(const std::filesystem::path& dir, const std::string& day);
// The day's first five recorded ATM implied volatilities from 06:25 on, in time order, keeping
// those strictly inside (0.03, 1.0); empty on any failure.
std::vector<double> _db_open_ivs(const std::filesystem::path& dir, const std::string& day);
// Percentile (0..100) of total among the last 30 days' gamma totals, read at most every 600 s;
// none with fewer than 500 values, without a total or on any failure. Never throws.
std::optional<double> _gex_pctile(StripState& strip, const std::filesystem::path& dir, std::optional<double> total,
                                  double now);
// The opening half hour's verdict for the local date of now ("DRIVE ↑", "TEST+GO ↓", "BALANCE",
// "ROTATION" or "n/a"), announced once; none before 07:00, from 15:00 or without bars.
std::optional<std::string> _opening_type(const DockContext& cx, StripState& strip, double now);
// Where the opening announcement's alert row goes (the alert list by default); empty: no row.
std::function<void(const DockContext&, const std::string&)>& opening_alert_row();
// The gamma regime as vertical bands under the candles, at most every 2 s; L null: no levels.
void _regime_ribbon(const DockContext& cx, StripState& strip, const GammaLevels* L, double now);
inline constexpr std::size_t RIBBON_ITEMS = 40;

// The ladder plot in the current mode, from the stored ladder; nothing without a ladder price.
void _draw_ladder(const DockContext& cx, FlowState& flow);
// The later panels' entry points; their own changes fill these bodies.
void _self_test(const DockContext& cx, AlertState& alerts);
void _update_score(const DockContext& cx, ScenarioState& scenario, FlowState& flow, MagnetState& magnet);
// The expected move as (anchor, one-sigma move); (none, none) until known.
using EmDay = std::pair<std::optional<double>, std::optional<double>>;
EmDay _em_day(const DockContext& cx, StripState& strip);
void _vanna_crush_check(const DockContext& cx, AlertState& alerts, const GammaLevels& L, double now);
// The strip at the price px (the last close, or the tick's price).
void _update_strip(const DockContext& cx, StripState& strip, std::optional<double> px, bool force = false);
// The analytics pass's bias reading for both its places: a reading the strip does not show yet
// redraws the strip at once.
void take_bias_reading(const DockContext& cx, StripState& strip);
// The strip's part of new session references: the expected-move band at em, as the pass found it.
void on_refs(const DockContext& cx, StripState& strip, const EmDay& em);
// The scenario dock's stages after the read; the refresh guards each.
void _update_scen_map(const DockContext& cx, ScenarioState& scenario, const StripState& strip, const GammaLevels& L,
                      const SessionRefs& refs, double px);
void _update_blocks(const DockContext& cx, ScenarioState& scenario, double px);
void _update_flow_pane(const DockContext& cx, FlowState& flow);
void _update_magnet(const DockContext& cx, const MagnetRecords& records, const GammaLevels& L, const LiveAnalytics* lv, double px);
// The magnet line, band, mirror and forward log from one fusion's outcome: none hides the pick, a
// failure is logged and hides it too.
using MagnetFuse = std::function<std::optional<MagnetResult>()>;
void _show_magnet(const DockContext& cx, MagnetState& magnet, const MagnetFuse& fuse, const LiveAnalytics* lv, double px);
// ---- Scenario dock: scorecard, THIS HOUR and research rows ----
// The THIS HOUR row from playbook.json; every failure ends in the builder hint.
void _update_playbook(const DockContext& cx, ScenarioState& scenario);
// The scorecard label's RESEARCH fragment ("<br>..."), cached 60 s in scenario._research; "" when a
// computation fails.
std::string _research_html(const DockContext& cx, ScenarioState& scenario);
// One counter of the research row: "<tag> <b style='color:...'>n</b><span ...>/goal</span>".
std::string _p(long long n, long long goal, const std::string& tag);
// The read (THE READ line), the scenario dock's first stage.
void _update_read(const DockContext& cx, double px, const GammaLevels& L, const LiveAnalytics* lv, StripState& strip,
                  const AlertState& alerts);
// A line label's options.
plotkit::LineLabel line_label(const QString& text, double position, const char* color, const QColor& fill);
}  // namespace tarsel_panels

#pragma once
// Desk 1's paper-trading simulator: one paper position at a time in the market's micro contract,
// taken from the desk's reads (the A+ signal, the magnet pick, first wall touches, sweeps), with
// slipped fills, a break-even ratchet, cool-downs and funded-account day rules. It keeps its state
// file, trade ledger, sweep shadow tape and log in the market's data directory and writes the SIM
// label through a text sink. Runs on desk 1's GUI thread only; no Qt, no thread, no lock.
//
// Units: times in epoch seconds (0.0 means never), prices and distances in points, money in
// dollars of the micro contract; sides are +1 long and -1 short.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/clock.h"
#include "common/eastern.h"
#include "common/env.h"
#include "deskkit/colors.h"
#include "sim/signals.h"

namespace tarsel_instruments {
struct InstrumentSpec;
}

namespace tarsel_sim {

// ---- Settings and constants ----
struct Settings {
    bool ENABLED = true;        // TL_SIM exactly "1" (default)
    int CONTRACTS = 5;          // TL_SIM_CONTRACTS, a whole number of at least 1
    double START_BAL = 50000.0; // TL_SIM_BAL
    bool EVAL_RULES = true;     // TL_EVAL_RULES exactly "1" (default)
    std::string TAG;            // GEX_SIM, trimmed: the desk's tag, only [A-Za-z0-9_-]; "" untagged
};
// Throws std::invalid_argument naming the variable on a value of the wrong kind, a contract
// count below 1, a balance that is not finite or a tag that cannot go into a file name.
Settings read_settings(const common::Env& env);

// The market's values, from the registry record.
struct Market {
    double PT_VALUE = 2.0;    // dollars per point of one micro contract
    double SLIP_ENTRY = 0.5;  // points an entry fills worse than its price
    double SLIP_STOP = 1.0;   // points a stop fills worse than its price
    double WALL_TOUCH = 5.0;  // touch distance of a gamma wall
    double WALL_REARM = 22.0; // distance that arms a wall again
};
Market market_of(const tarsel_instruments::InstrumentSpec& spec);

// Far above a saved state (a few kilobytes of tallies and days): a larger file is damaged and set
// aside unread.
inline constexpr std::uintmax_t SIM_STATE_CAP = 4u << 20;
inline constexpr double COMMISSION_RT = 1.52;  // dollars per contract, round trip
inline constexpr double COOLDOWN_S = 180.0;
inline constexpr double STOP_COOLDOWN_S = 420.0;
inline constexpr double BE_FRAC = 0.6;
inline constexpr double PULL_FRAC = 0.78;
inline constexpr double SV2_COOL_S = 60.0;
inline constexpr double EVAL_DAILY_LOSS = 600.0;
inline constexpr double EVAL_GREEN_LOCK = 500.0;
inline constexpr double EVAL_TRAIL = 2000.0;
inline constexpr std::size_t SV2_HIST_CAP = 1800;  // depth samples kept
inline constexpr std::size_t DAY_HIST_CAP = 60;    // booked trade dates kept

// The trade ledger's 22 columns and the shadow tape's 16, in file order.
const std::vector<std::string>& COLUMNS();
const std::vector<std::string>& SV2_COLUMNS();
// The keys a resumed position and a resumed shadow item must hold.
const std::vector<std::string>& POS_KEYS();
const std::vector<std::string>& _sv2k();

struct Paths {
    std::filesystem::path DIR;
    std::filesystem::path TRADES_CSV;
    std::filesystem::path LOG_FILE;
    std::filesystem::path STATE_JSON;
    std::filesystem::path SV2_CSV;
};
// A tagged desk keeps its own paper account: its state, trades and log carry "_" + tag before
// the extension, as its heartbeat does. The shadow log is the data directory's one row log.
Paths paths_in(const std::filesystem::path& dir, const std::string& tag = "");

// America/New_York, else a fixed UTC-5 zone named "ET~".
common::TimeZone sim_zone();

// ---- Records ----
// A loosely typed value: what the state file may hold beside the typed fields, and the shadow
// tape's cells. Raw is a JSON text kept as read.
struct RawJson {
    std::string text;
    bool operator==(const RawJson&) const = default;
};
using Value = std::variant<std::monostate, bool, std::int64_t, double, std::string, RawJson>;
using Members = std::vector<std::pair<std::string, Value>>;

// The open paper position. A position restored from the state file may lack the optional fields.
struct SimPosition {
    std::string setup;
    int dir = 1;
    std::string dir_s = "long";
    double entry = 0.0;
    double stop = 0.0;
    double target = 0.0;
    double t0 = 0.0;
    bool be = false;
    std::optional<double> mfe = 0.0;
    std::optional<double> mae = 0.0;
    std::optional<std::int64_t> contracts;
    std::optional<std::string> regime;
    std::optional<double> em_used;
    std::optional<double> vrp;
    std::optional<double> bias;
    std::optional<double> bf;
    std::optional<std::string> tags;
    std::optional<double> pull_tgt;
    std::optional<bool> pull_hit;
    Members extra;  // members of a restored position that no field names, kept for the next save
};

// One recorded sweep: the shadow tape's columns plus `t`, in recording order; a restored item
// keeps its further members.
struct Sv2Item {
    Members cells;
    const Value* get(std::string_view key) const;
    void set(std::string_view key, Value v);
    double num(std::string_view key) const;  // a number member; throws when absent or not one
};

struct Sv2State {
    double cool = 0.0;
    std::vector<Sv2Item> pend;
    std::vector<double> hist;  // depth samples, oldest first
    double hist_t = 0.0;
};

// The entry context copied into the position and the ledger.
struct EntryCtx {
    std::string regime;
    std::optional<double> em_used;
    std::optional<double> vrp;
    std::optional<double> bias;
    std::optional<double> bf;
};

struct SimState {
    bool loaded = false;
    double bal = 0.0;
    std::optional<SimPosition> pos;
    double cool_until = 0.0;
    std::map<std::string, std::optional<double>> armed;
    double sweep_cool = 0.0;
    SimStats stats;
    double ui_t = 0.0;
    Sv2State sv2;
    // The evaluation-day fields, grouped as "eval" in the state file.
    std::optional<std::string> day;
    double day_pnl = 0.0;
    std::map<std::string, double> day_hist;
    double peak_eod = 0.0;
    bool halted = false;
    bool locked = false;
    double blown_t = 0.0;
    // Added at run time.
    std::optional<double> mag_cool;
    std::optional<double> _spark_t;
    std::optional<std::vector<double>> _spark;
    bool _sv2_err = false;
    bool _ev_err = false;
    bool _sig_err = false;
};

// ---- What one step reads ----
// The gamma levels' keys; regime is none when the window has no levels record.
struct LevelsIn {
    std::optional<std::string> regime;
    std::optional<double> atm_iv;
    std::optional<double> call_wall;
    std::optional<double> near_cw;
    std::optional<double> put_wall;
    std::optional<double> near_pw;
};
// The live analytics record's keys; a missing key is none.
struct LiveIn {
    std::optional<double> em_scalp;
    std::optional<double> rv;
    std::optional<double> mkt_bias;
    std::optional<double> mkt_bias_dir;
    std::optional<double> mkt_bias_conv;
    std::optional<double> of_buyfrac;
    std::optional<double> sweep;
    std::optional<double> sweep_sz;
    std::optional<double> depth_topn;
    std::optional<double> mins_to_close;
};
// The panel state's entries; the A+ slot is the panel state's own, cleared when read.
struct PanelIn {
    std::optional<double> em_anchor;
    std::optional<double> em_day;
    std::optional<AplusSignal>* aplus_sig = nullptr;
    std::optional<MagnetPick> magnet_now;
};
struct StepInput {
    bool has_tl = false;  // the window has a panel state
    LevelsIn levels;
    LiveIn lv;
    PanelIn panel;
    // The shadow rows are the data directory's, appended only by the desk that writes its lab
    // database, so two desks never log a row twice.
    bool logs_rows = true;
};
// Receives the SIM label's whole rich text; empty: the panel state has no label (an error).
using LabelSink = std::function<void(const std::string&)>;

// ---- The simulator ----
class Simulator {
public:
    Simulator(Settings settings, Market market, Paths paths, common::TimeZone zone,
              const common::Clock& clock = common::system_clock());

    // One analytics pass. The restore and the label are not guarded: their failures reach the
    // caller; every trading stage runs inside its own guard.
    void step(const StepInput& in, std::optional<double> px, double now, const LabelSink& label);

    const Settings& settings() const { return settings_; }
    const Market& market() const { return market_; }
    const Paths& paths() const { return paths_; }
    const common::TimeZone& ET() const { return zone_; }
    SimState& state() { return S_; }
    const SimState& state() const { return S_; }
    // The closed-trade tallies (a copy).
    SimStats stats() const { return S_.stats; }

    // The stages and their helpers, under their own names.
    void _signals(const StepInput& in, double now, double px);
    void _open(double now, const std::string& setup, int side, double px, double stop_pts, double tgt_pts,
               const EntryCtx& ctx, const std::string& tags);
    void _manage(double now, double px);
    void _close(double now, double xp, const std::string& reason);
    void _append(const std::map<std::string, std::string>& row);
    void _save();
    void _load();
    void _log(std::string_view msg);
    std::string _trade_date(double now) const;
    double _trail_floor() const;
    void _eval_roll(double now, std::optional<double> px);
    void _sv2(double now, double px, const LiveIn& lv, const std::optional<std::string>& reg);
    void _ui(bool has_tl, double now, double px, const LabelSink& label);
    std::string _spark(double now);

    // The state file's text for the current state.
    std::string state_text() const;

    // Test seam: called with a stage name ("sv2", "eval", "manage", "signals", "close") as each
    // starts; a throw there acts as a failure of that stage.
    std::function<void(std::string_view)> fault_probe;

private:
    // Moves an unreadable state file aside and logs why (the restore's failure path).
    void keep_aside(const std::string& why);
    void close_checks(double now);
    void probe(std::string_view stage) const {
        if (fault_probe) fault_probe(stage);
    }

    Settings settings_;
    bool logs_rows_ = true;  // the last step's StepInput::logs_rows
    Market market_;
    Paths paths_;
    common::TimeZone zone_;
    const common::Clock& clock_;
    SimState S_;
};

// A block meter of n cells, the filled ones in col.
std::string _meter(double frac, int n = 8, const std::string& col = deskkit::colors::GRN);

// A simulator built from the environment, the market record and its data directory.
std::unique_ptr<Simulator> make_simulator(const common::Env& env, const tarsel_instruments::InstrumentSpec& spec,
                                          const std::filesystem::path& dir,
                                          const common::Clock& clock = common::system_clock());
// The process-wide simulator, built at first use from the process environment and the registry;
// a failed build throws and is tried again at the next call.
Simulator& simulator();
// Its closed-trade tallies, loading it on first use.
SimStats sim_stats();

}  // namespace tarsel_sim

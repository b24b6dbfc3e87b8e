// Settings, constants, the process-wide simulator and the tick driver.
#include <cctype>
#include <exception>
#include <stdexcept>
#include <cmath>

#include "common/format.h"
#include "common/json.h"
#include "registry/data_files.h"
#include "registry/tarsel_instruments.h"
#include "sim/internal.h"
#include "sim/tarsel_sim.h"

namespace tarsel_sim {

namespace {

// Takes trimmed text made of one optional sign and decimal digits, and throws invalid_argument
// with the variable's name for anything else.
int parse_whole(const std::string& raw, const char* name) {
    const std::string_view s = common::trim(raw);
    std::size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    // Blank text and a sign on its own both end here.
    if (i == s.size()) throw std::invalid_argument(std::string(name) + " is not a whole number: '" + raw + "'");
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9')
            throw std::invalid_argument(std::string(name) + " is not a whole number: '" + raw + "'");
        v = v * 10 + (s[i] - '0');
        // Tested after each digit, so v never goes past 10,000,000,009 before the throw. That
        // rules out overflow in long long, and the final value fits an int with either sign.
        if (v > 1'000'000'000) throw std::invalid_argument(std::string(name) + " is out of range: '" + raw + "'");
    }
    return static_cast<int>(neg ? -v : v);
}

}  // namespace

Settings read_settings(const common::Env& env) {
    Settings s;
    // Compared without trimming: any set value other than exactly "1" turns the simulator off, and
    // EVAL_RULES below works the same way.
    s.ENABLED = env.get_or("TL_SIM", "1") == "1";
    const std::string cts = env.get_or("TL_SIM_CONTRACTS", "5");
    s.CONTRACTS = parse_whole(cts, "TL_SIM_CONTRACTS");
    // A count below one would zero or invert every simulated result.
    if (s.CONTRACTS < 1) throw std::invalid_argument("TL_SIM_CONTRACTS must be at least 1: '" + cts + "'");
    const std::string bal = env.get_or("TL_SIM_BAL", "50000");
    const auto b = common::read_decimal(common::trim(bal));
    // The finite test keeps NaN and infinity out of the balance, where they would spread into
    // every later sum.
    if (!b || !std::isfinite(*b)) throw std::invalid_argument("TL_SIM_BAL is not a decimal number: '" + bal + "'");
    s.START_BAL = *b;
    s.EVAL_RULES = env.get_or("TL_EVAL_RULES", "1") == "1";
    s.TAG = std::string(common::trim(env.get_or("GEX_SIM", "")));
    // The tag becomes part of file names in paths_in, so it is checked before any path is built.
    if (!data_files::file_tag_ok(s.TAG))
        throw std::invalid_argument("GEX_SIM may hold only letters, digits, '_' and '-': '" + s.TAG + "'");
    if (s.TAG.size() > data_files::FILE_TAG_MAX)
        throw std::invalid_argument("GEX_SIM may hold at most " + std::to_string(data_files::FILE_TAG_MAX) +
                                    " characters, not " + std::to_string(s.TAG.size()));
    return s;
}

Market market_of(const tarsel_instruments::InstrumentSpec& spec) {
    Market m;
    // Results are counted in micro contracts, so a point is worth 2 dollars for NQ, 5 for ES and
    // 10 for GC.
    m.PT_VALUE = spec.micro_mult;
    m.SLIP_ENTRY = spec.pts.sim_slip_entry;
    m.SLIP_STOP = spec.pts.sim_slip_stop;
    m.WALL_TOUCH = spec.pts.sim_wall_touch;
    m.WALL_REARM = spec.pts.sim_wall_rearm;
    return m;
}

const std::vector<std::string>& COLUMNS() {
    static const std::vector<std::string> c = {"time",   "setup", "dir",     "entry",    "exit",     "reason",
                                               "contracts", "pts", "pnl",    "balance",  "hold_min", "regime",
                                               "em_used", "vrp",  "bias",    "bf",       "tags",     "mfe",
                                               "mae",    "capture", "pull_pts", "pull_hit"};
    return c;
}

const std::vector<std::string>& SV2_COLUMNS() {
    static const std::vector<std::string> c = {"time", "side",   "px",        "regime",   "sweep_sz", "depth",
                                               "ofi",  "depth_r", "tod",      "bias_dir", "bias_conv", "old_fire",
                                               "pts_1m", "pts_5m", "mfe_5m",  "mae_5m"};
    return c;
}

const std::vector<std::string>& POS_KEYS() {
    static const std::vector<std::string> k = {"target", "dir", "setup", "stop", "entry", "be", "dir_s", "t0"};
    return k;
}

const std::vector<std::string>& _sv2k() {
    static const std::vector<std::string> k = {"t", "side", "px", "pts_1m", "pts_5m", "mfe_5m", "mae_5m"};
    return k;
}

Paths paths_in(const std::filesystem::path& dir, const std::string& tag) {
    // "tarsel_sim_state.json" -> "tarsel_sim_state_b.json"
    const auto tagged = [&](const char* name) { return dir / data_files::tagged(name, tag); };
    Paths p;
    p.DIR = dir;
    p.TRADES_CSV = tagged(data_files::SIM_TRADES_CSV);
    p.LOG_FILE = tagged(data_files::SIM_LOG);
    p.STATE_JSON = tagged(data_files::SIM_STATE_JSON);
    // This file carries no tag, so simulators with different tags in one directory share it.
    p.SV2_CSV = dir / data_files::SWEEP_SHADOW_CSV;
    return p;
}

common::TimeZone sim_zone() {
    try {
        if (auto z = common::TimeZone::new_york()) return *z;
    } catch (...) {
    }
    // Used when the New York zone is absent or fails to load: 18,000 seconds is five hours behind
    // UTC, with no daylight saving, so in summer it runs an hour behind New York.
    return common::TimeZone::fixed(-18000, "ET~");
}

// The pointer leads into cells, and a later set may overwrite or move that entry, so it should not
// be held across one.
const Value* Sv2Item::get(std::string_view key) const {
    for (const auto& [k, v] : cells)
        if (k == key) return &v;
    return nullptr;
}

// Replaces an existing value in its place and appends a new key at the end, which keeps keys
// unique and their order stable.
void Sv2Item::set(std::string_view key, Value v) {
    for (auto& [k, old] : cells)
        if (k == key) {
            old = std::move(v);
            return;
        }
    cells.emplace_back(std::string(key), std::move(v));
}

// Whole numbers are converted too. A missing key throws out_of_range and a cell of another type
// invalid_argument, so neither reads as zero.
double Sv2Item::num(std::string_view key) const {
    const Value* v = get(key);
    if (v == nullptr) throw std::out_of_range("shadow item without " + std::string(key));
    if (const auto* d = std::get_if<double>(v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
    throw std::invalid_argument("shadow item " + std::string(key) + " is not a number");
}

Simulator::Simulator(Settings settings, Market market, Paths paths, common::TimeZone zone, const common::Clock& clock)
    : settings_(settings), market_(market), paths_(std::move(paths)), zone_(std::move(zone)), clock_(clock) {
    // The balance and its end-of-day peak start equal; _load runs later, from the first step that
    // has a price.
    S_.bal = settings_.START_BAL;
    S_.peak_eod = settings_.START_BAL;
}

// Runs one tick in a fixed order: _sv2, _eval_roll, then either _manage or _signals, then _ui. The
// stages before _ui have their own try blocks, so an error in one does not keep the next from
// running. The branch is chosen before _manage runs, so a position closed there is not replaced
// within the same tick.
void Simulator::step(const StepInput& in, std::optional<double> px_in, double now, const LabelSink& label) {
    if (!settings_.ENABLED || !px_in) return;
    const double px = *px_in;
    // Loading comes before the has_tl test, so it does not wait for a panel.
    if (!S_.loaded) _load();
    if (!in.has_tl) return;
    logs_rows_ = in.logs_rows;

    try {
        probe("sv2");
        _sv2(now, px, in.lv, in.levels.regime);
    } catch (const std::exception& e) {
        if (!S_._sv2_err) {
            // The flag is set before the log call, so an error that repeats on every tick is
            // written once. The eval and signal stages do the same with their own flags.
            S_._sv2_err = true;
            _log("SV2 ERROR (once): " + describe(e));
        }
    }
    try {
        probe("eval");
        _eval_roll(now, px);
    } catch (const std::exception& e) {
        if (!S_._ev_err) {
            S_._ev_err = true;
            _log("EVAL ERROR (once): " + describe(e));
        }
    }
    if (S_.pos) {
        try {
            probe("manage");
            _manage(now, px);
        } catch (const std::exception& e) {
            // Logged each time, unlike the other stages, because each such error also ends a
            // position.
            _log("MANAGE ERROR — flattening: " + describe(e));
            try {
                _close(now, px, "error_flat");
            } catch (...) {
                // When the close fails as well, the position is dropped directly; left in place,
                // it would go through _manage again on the next tick.
                S_.pos.reset();
                _save();
            }
        }
    } else if (now >= S_.cool_until) {
        try {
            probe("signals");
            _signals(in, now, px);
        } catch (const std::exception& e) {
            if (!S_._sig_err) {
                S_._sig_err = true;
                _log("SIGNAL ERROR (once): " + describe(e));
            }
        }
    }
    // Outside the try blocks, so an exception while drawing the label reaches the caller of step.
    _ui(in.has_tl, now, px, label);
}

std::unique_ptr<Simulator> make_simulator(const common::Env& env, const tarsel_instruments::InstrumentSpec& spec,
                                          const std::filesystem::path& dir, const common::Clock& clock) {
    Settings settings = read_settings(env);
    // TAG is read here, before settings is moved into the simulator below.
    Paths paths = paths_in(dir, settings.TAG);
    return std::make_unique<Simulator>(std::move(settings), market_of(spec), std::move(paths), sim_zone(), clock);
}

Simulator& simulator() {
    // Desk 1's GUI thread is the only caller; never destroyed, like the other process-wide modules.
    static Simulator* sim = nullptr;
    // When the settings or the registry throw, sim stays null and the next call starts over. There
    // is no lock, so a second calling thread could build a second simulator.
    if (sim == nullptr) {
        const auto& reg = tarsel_instruments::registry();
        sim = make_simulator(common::system_env(), reg.I, reg.DATA_DIR).release();
    }
    return *sim;
}

// Builds the simulator when called first, so it can throw for a bad setting just as simulator()
// can.
SimStats sim_stats() { return simulator().stats(); }

}  // namespace tarsel_sim

#pragma once
// The market of the process (NQ, ES or GC), fixed once at first use: contract facts, point
// thresholds, data directory and primary bridge port. Read-only afterwards, from any thread.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/env.h"

namespace tarsel_instruments {

// Distances in points of the market.
struct PointThresholds {
    double liq_zone;
    double liq_min_show;
    double liq_band;
    double dom_range;
    double dom_touch;
    double liq_tgt_range;
    double liq_pool_zone;
    double sweep_pts;
    double sc_touch;
    double sc_arm;
    double sc_reject;
    double sc_break;
    double sim_wall_touch;
    double sim_wall_rearm;
    double sim_slip_entry;
    double sim_slip_stop;
};

// What a value of the market can plausibly be: a factor of ten around every price the contract
// has traded, ten times its largest real print. Outside it a value is unusable, as a non-finite one is.
struct PlausibleBand {
    double px_lo = 0.0;          // prices at or below are unusable
    double px_hi = 0.0;          // prices above are unusable
    double max_print = 0.0;      // lots: prints and book levels above are unusable
    double max_opt_print = 0.0;  // lots: option prints above are unusable

    bool price_ok(double x) const { return x > px_lo && x <= px_hi; }
    bool size_ok(double x) const { return x >= 0.0 && x <= max_print; }
    // Strikes stand where the futures trade.
    bool strike_ok(double x) const { return price_ok(x); }
    bool opt_size_ok(double x) const { return x >= 0.0 && x <= max_opt_print; }
    // An option's bid, ask or print price: never negative, never above the dearest futures price.
    bool premium_ok(double x) const { return x >= 0.0 && x <= px_hi; }
};

struct InstrumentSpec {
    std::string code;
    std::string name;
    int port;
    double tick;         // price units
    double point_value;  // dollars per point, full contract
    double micro_mult;   // dollars per point, micro contract
    std::string micro;
    double strike_step;  // points
    int px_dec;
    int chain_min;
    std::string fut_ticker;
    std::string flow_ticker;
    bool proxy_chain;
    bool chain2;
    bool has_0dte;
    PointThresholds pts;
    PlausibleBand band;
};

// The markets in table order: NQ, ES, GC.
const std::vector<InstrumentSpec>& INSTRUMENTS();
// The threshold row of a code; nullptr for an unknown code.
const PointThresholds* PTS(std::string_view code);
// The plausible band of a code; nullptr for an unknown code.
const PlausibleBand* band_of(std::string_view code);
// The record of a code in INSTRUMENTS; nullptr for an unknown code.
const InstrumentSpec* find_instrument(std::string_view code);

// An instrument code as typed: surrounding white space removed, upper case ("" stays "").
std::string normalize_code(std::string_view text);

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A QW_PORT value: a whole number in 1..65535, blanks around it and a leading "+" allowed.
// Throws RegistryError.
int parse_port(const std::string& raw);

// The resolved market of one process.
struct Registry {
    std::filesystem::path BASE;
    std::string CODE;
    InstrumentSpec I;
    bool IS_NQ = true;
    std::filesystem::path DATA_DIR;
    int PORT = 0;

    // base for NQ; base + " [" + CODE + "]" otherwise.
    std::string label(std::string_view base) const;
    // Banner price fragment: CODE + " —" when v is absent or zero, else CODE with the price
    // in px_dec decimals and comma groups, in <b>...</b> when bold.
    std::string px(std::optional<double> v, bool bold = true) const;
};

// Resolves the market from the environment and a base data directory (creating the ES/GC
// subdirectory). Throws RegistryError.
Registry load(const common::Env& env, const std::filesystem::path& base);

// The process-wide registry, loaded from the process environment and tarsel_paths at first
// use. Throws RegistryError (or tarsel_paths::PathsError) when it cannot load; programs catch
// it in main and exit with one clear line.
const Registry& registry();

// Shorthands for the process-wide values.
inline const std::string& CODE() { return registry().CODE; }
inline const InstrumentSpec& I() { return registry().I; }
inline bool IS_NQ() { return registry().IS_NQ; }
inline const std::filesystem::path& DATA_DIR() { return registry().DATA_DIR; }
inline int PORT() { return registry().PORT; }
inline std::string label(std::string_view base) { return registry().label(base); }
inline std::string px(std::optional<double> v, bool bold = true) { return registry().px(v, bold); }

// For programs: runs body() and turns a load failure into one line on stderr and exit code 1,
// like any other error that ends a program.
// program: put with ": " before the line, for a program whose every stderr line is named.
int run_guarded(int (*body)(int, char**), int argc, char** argv, const char* program = nullptr);

}  // namespace tarsel_instruments

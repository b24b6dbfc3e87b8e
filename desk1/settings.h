#pragma once
// Desk 1's settings: fixed constants, the environment and the active market's registry record.
// The environment and the registry are read once; Settings is made by a pure function so tests
// build their own from a map.
#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "common/env.h"
#include "registry/tarsel_instruments.h"

namespace gex_glowmap {

// ---- Fixed settings ---------------------------------------------------------------------------

// Price and bar sources.
inline constexpr int INTERNAL_WINDOW = 1500;  // newest replay bars taken for the candles
inline constexpr const char* INTERVAL = "1m";  // bar interval asked of Yahoo Finance
inline constexpr int WINDOW_MIN = 30000;       // one-minute bars asked of the broker feed / kept
inline constexpr int BAR_SEC = 60;

// Worker cadences.
inline constexpr int POLL_MS = 50;
inline constexpr double REST_EVERY_S = 2.5;
inline constexpr int REST_MS = 200;
inline constexpr int PRICE_SEC = 1;
inline constexpr int GAMMA_SEC = 60;
inline constexpr int CANDLE_SEC = 60;

// Gamma price grid: half-width and smearing as fractions of spot.
inline constexpr double SPAN = 0.065;
inline constexpr int NBINS = 480;
inline constexpr double SMEAR = 0.001;

// Chart drawing.
inline constexpr int INIT_VIEW_BARS = 300;
inline constexpr int DRAW_BARS = 2500;
inline constexpr double DRAW_THROTTLE = 0.05;  // seconds between full candle rebuilds
inline constexpr int STRUCT_BARS = 1500;
inline constexpr double BOOST = 1.35;

// Book readout and liquidity heat.
inline constexpr double DOM_DRAW_S = 0.12;
inline constexpr double LIQ_DRAW_S = 0.4;
inline constexpr double LIQ_BRIDGE_S = 240.0;  // longest snapshot gap the heat bridges

// Live analytics.
inline constexpr int VWAP_BARS = 390;
inline constexpr int IV_HORIZON_MIN = 20;
inline constexpr double MINS_PER_YEAR = 525600.0;
inline constexpr int IV_RV_BARS = 30;
inline constexpr double DOM_WALL_MULT = 3.0;
inline constexpr int OBI_TOPN = 12;
inline constexpr double ABSORB_FRAC = 0.4;
inline constexpr int SWEEP_LOOKBACK = 60;
inline constexpr int SWEEP_EXCL = 5;

// Regime labels: the expansion bound of realised over implied volatility.
inline constexpr double IV_VRP_HI = 1.2;

// ---- Colour stops -----------------------------------------------------------------------------

struct ColorStop3 {
    double pos;
    unsigned char r, g, b;
};
struct ColorStop4 {
    double pos;
    unsigned char r, g, b, a;
};

// Gamma heat: near-black through purple, red, orange and yellow to pale cream; opaque.
inline constexpr std::array<ColorStop3, 7> HEAT_STOPS = {{
    {0.0, 6, 6, 14},
    {0.1, 40, 16, 70},
    {0.28, 118, 26, 112},
    {0.5, 200, 58, 92},
    {0.7, 236, 116, 30},
    {0.86, 255, 202, 70},
    {1.0, 255, 246, 205},
}};

// Liquidity heat: one cool family, translucent throughout, so it reads against the warm gamma.
inline constexpr std::array<ColorStop4, 8> LIQ_STOPS = {{
    {0.0, 0, 0, 0, 0},
    {0.12, 10, 30, 80, 55},
    {0.3, 16, 70, 160, 100},
    {0.5, 20, 130, 210, 135},
    {0.7, 40, 200, 235, 170},
    {0.86, 140, 240, 250, 190},
    {0.94, 190, 250, 255, 210},
    {1.0, 225, 252, 255, 230},
}};

// ---- Settings from the environment and the registry -------------------------------------------

class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Settings {
    // First group.
    std::string SOURCE = "live";             // GEX_SOURCE, lower-cased, not trimmed
    std::filesystem::path INTERNAL_PARQUET;  // the replay file, the same for every market
    int GAMMA_SEC_LIVE = 5;                  // GEX_GAMMA_SEC_LIVE
    int DOM_BANDS = 10;                      // GEX_DOM_BANDS
    double LIQ_VIEW_BAND = 0.0;              // GEX_LIQ_BAND, default registry liq_band
    bool SHOW_LIQ = true;                    // GEX_LIQ exactly "1"; the window owns the live flag
    std::string FUT_TICKER;                  // registry fut_ticker

    // Second group.
    std::string SIM;                 // GEX_SIM, trimmed; only [A-Za-z0-9_-]
    std::string SFX;                 // "_" + SIM, or ""
    std::filesystem::path DIR;       // the market's data directory
    std::filesystem::path PT_STATUS_JSON;
    double NEARGEX_EM = 3.0;         // GEX_NEARGEX_EM
    std::string MACRO_MODE = "on";   // GEX_MACRO, trimmed, lower-cased
    double PT_TREND_BLOCK = 45.0;    // GEX_TRENDBLOCK
    double DOM_RANGE = 0.0;          // registry dom_range
    double DOM_TOUCH = 0.0;          // registry dom_touch
    double LIQ_TGT_RANGE = 0.0;      // registry liq_tgt_range
    double LIQ_POOL_ZONE = 0.0;      // registry liq_pool_zone
    double TL_SWEEP_SZ = 90.0;       // TL_SWEEP_SZ
    double TL_SWEEP_PTS = 0.0;       // TL_SWEEP_PTS, default registry sweep_pts
    double TAPE_MIN_LOTS = 2.0;      // TL_TAPE_MIN
    double TAPE_BIG_LOTS = 10.0;     // TL_TAPE_BIG
    std::string GEX_CHAIN_MODE = "shadow";  // GEX_CHAIN, trimmed, lower-cased
    double DX_IV_ENTER_LO = 0.06;
    double DX_IV_ENTER_HI = 0.45;
    double DX_IV_EXIT_LO = 0.04;
    double DX_IV_EXIT_HI = 0.50;

    // Third group.
    std::filesystem::path NEWSRISK_FILE;
    std::filesystem::path TARSEL_EVENTS_LOG;
};

// The three groups, in the order the module computes them; each reads what earlier ones set.
// paths_base is the base data directory of tarsel_paths (the replay file sits beside it).
// Throws SettingsError naming the variable when an integer or number does not convert, or
// when GEX_SIM holds a character that cannot go into a file name.
void settings_group1(Settings& s, const common::Env& env, const tarsel_instruments::Registry& ti,
                     const std::filesystem::path& paths_base);
void settings_group2(Settings& s, const common::Env& env, const tarsel_instruments::Registry& ti);
void settings_group3(Settings& s);

// All three groups at once.
Settings make_settings(const common::Env& env, const tarsel_instruments::Registry& ti,
                       const std::filesystem::path& paths_base);

// The conversions of environment texts. parse_int: decimal, optional sign, blanks around
// ignored, no fraction. parse_number: finite decimal with optional exponent (inf, nan and
// a magnitude beyond a double refused), blanks around ignored. Both throw SettingsError naming `name`.
int parse_int(const std::string& text, const std::string& name);
double parse_number(const std::string& text, const std::string& name);

}  // namespace gex_glowmap

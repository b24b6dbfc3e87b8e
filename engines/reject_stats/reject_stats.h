#pragma once
// The level scorecard: grades every first touch of desk 1's call wall, put wall, gamma flip and
// HVL in the gamma log of gex_lab.db as a hold, a break or a time-out, shrinks the last 30 days'
// hold rate toward the all-history rate, and writes level_stats.json, which both desks read.
// Distances are in points of the market, times in epoch seconds, rates in percent.
// The member names, their order and their types in the file are a contract with its readers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/json.h"
#include "registry/data_files.h"
#include "registry/tarsel_instruments.h"

namespace reject_stats {

inline constexpr std::string_view DB_FILE = data_files::GEX_LAB_DB;
inline constexpr std::string_view OUT_FILE = data_files::LEVEL_STATS_JSON;
// The level kinds: the walk's order, the file's order and the gamma log's column names.
inline constexpr std::array<std::string_view, 4> KINDS = {"call_wall", "put_wall", "flip", "hvl"};
// The regime labels that own a cell, in the file's order.
inline constexpr std::array<std::string_view, 2> REGIMES = {"POSITIVE", "NEGATIVE"};
// Fewer rows than this give no run, and fewer recent rows no recent walk.
inline constexpr std::size_t MIN_ROWS = 50;

// The scorecard's settings. The barrier board takes the thresholds from here too, so the live
// board and the offline scorecard grade touches alike.
struct Settings {
    std::filesystem::path DB;
    std::filesystem::path OUT;
    double TOUCH_PTS = 0.0;   // within this of a level is a touch
    double ARM_PTS = 0.0;     // this far from the last touched value re-arms a kind
    double REJECT_PTS = 0.0;  // this far back away is a hold
    double BREAK_PTS = 0.0;   // this far through is a break
    int WINDOW_MIN = 20;      // minutes a touch waits for its grade
    std::array<std::string_view, 4> LEVELS = KINDS;
    int RECENT_DAYS = 30;
    double PRIOR_N = 20.0;      // prior weight of a kind, in pseudo-touches
    double PRIOR_N_REG = 12.0;  // prior weight of a regime cell
    // The market's plausible band: a row whose price or level lies outside is junk.
    tarsel_instruments::PlausibleBand band{0.0, 1e9, 1e9, 1e9};
};

// Pure: the settings of a resolved market. Opens no file.
Settings settings_from(const tarsel_instruments::Registry& reg);
// The process's settings, built once at first use from the process-wide registry (throws its
// error when it cannot load). Opens no file.
const Settings& settings();

// One gamma-log row, oldest first in a list.
struct GammaLogRow {
    double ep = 0.0;                              // the stored local stamp as epoch seconds
    double px = 0.0;                              // price, above 0
    std::string reg;                              // regime text as stored; "" when missing
    std::array<std::optional<double>, 4> lvls{};  // in KINDS order; nullopt where NULL
};

// Every gex_log row with a positive price whose stamp reads, in stored stamp order. The file is
// opened read-only on its plain path and never created. Throws when it cannot be opened or read,
// and when a price or level column holds text.
std::vector<GammaLogRow> _rows(const std::filesystem::path& db);
// The same, leaving out (and counting in junk) every row whose price or a present level is not
// finite or lies outside the settings' band, or whose stamp lies ahead of the clock by more than
// a clock change.
std::vector<GammaLogRow> _rows(const std::filesystem::path& db, const Settings& s, std::size_t& junk,
                               const common::Clock& clock = common::system_clock());

struct RegimeCell {
    std::int64_t n = 0;
    std::int64_t reject = 0;
    std::int64_t brk = 0;
    double reject_pct = 0.0;
    // Added by the recency layer.
    std::optional<double> shrunk_pct{};
    std::optional<std::array<double, 2>> ci90{};
    std::optional<bool> no_read{};
};

struct RecentCell {
    std::int64_t days = 0;
    std::int64_t n = 0;
    std::int64_t reject = 0;
    std::int64_t brk = 0;
    // nullopt when there was no recent walk: written as the integer 0.
    std::optional<double> reject_pct{};
};

struct KindStats {
    std::int64_t n = 0;
    std::int64_t reject = 0;
    std::int64_t brk = 0;
    std::int64_t timeout = 0;
    std::array<RegimeCell, 2> by_regime{};  // in REGIMES order
    double reject_pct = 0.0;
    double avg_bounce = 0.0;  // points
    // Added by the recency layer.
    std::optional<RecentCell> recent{};
    std::optional<double> shrunk_pct{};
    std::optional<std::array<double, 2>> ci90{};
    std::optional<bool> no_read{};
};

struct LevelStats {
    std::array<KindStats, 4> kinds{};  // in KINDS order
    // Added by the run.
    std::optional<std::string> since{};  // local date "%Y-%m-%d" of the oldest row
    std::optional<std::int64_t> rows{};
    std::optional<std::int64_t> recent_days{};
    std::optional<std::string> generated{};  // local "%Y-%m-%dT%H:%M:%S" of the run
};

// The first-touch walk over rows in list order.
LevelStats analyze(std::span<const GammaLogRow> rows, const Settings& s);

// The central interval [lo, hi] of Beta(a, b) in percent, one decimal each; the normal
// approximation when the exact quantile is unavailable.
std::pair<double, double> _beta_ci(double a, double b, double lo = 0.05, double hi = 0.95);

struct Shrunk {
    double shrunk_pct = 0.0;
    double lo = 0.0;
    double hi = 0.0;
    bool no_read = false;
};
// Recent holds and breaks shrunk toward a prior rate with weight prior_n. An absent or zero
// prior counts as 50 %; the prior is clipped to 2-98 %.
Shrunk _shrink(std::optional<double> prior_pct, double prior_n, std::int64_t rej, std::int64_t brk);

// Adds the recency fields to stats (the result of analyze on rows): a fresh walk of the rows of
// the last RECENT_DAYS days before the clock's time, when there are at least MIN_ROWS of them.
LevelStats& add_shrunk(LevelStats& stats, std::span<const GammaLogRow> rows, const Settings& s,
                       const common::Clock& clock);

// The record as a JSON document in the file's member order, integers kept as integers.
common::JsonDocument to_document(const LevelStats& stats, const Settings& s);
// The file's text: one member per line, one blank of indent per level, the platform's line ending.
std::string level_text(const LevelStats& stats, const Settings& s);
// The console summary of a finished record.
void print_report(const LevelStats& stats, const std::filesystem::path& out_path, std::ostream& out);

// One scorecard run: reads the rows, scores them, writes OUT through an atomic replace and prints
// the summary on out. Returns 0 after a run or the too-few-rows message; 1 after any failure,
// with one line on err and the old file left as it was.
int run(const Settings& s, const common::Clock& clock, std::ostream& out, std::ostream& err);

}  // namespace reject_stats

#pragma once
// Desk 2's barrier board: where its gamma levels come from (desk 1's newest gamma-log row, the
// own recompute handed in as a callable, or nothing fresh), the scorecard's first-touch odds of
// each level, the scorecard's first-touch state machine run forward on live prices, the board
// of the nearest levels with one plain-language line, and the conditional playbook matched
// against desk 1's state history. No threads and no locks: desk 2's flow worker calls everything
// from its slow thread.
//
// Units: prices and distances in futures points, times in epoch seconds, odds in percent.
// Stored stamps of gex_lab.db are machine-local text; the playbook's hours are New York hours.
// gex_lab.db is only ever opened read-only on its plain path and never created.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/eastern.h"
#include "common/json.h"
#include "engines/reject_stats/reject_stats.h"
#include "engines/touch_odds/barrier_levels.h"
#include "ledgers/sqlite/tarsel_sqlite.h"
#include "registry/tarsel_instruments.h"

namespace touch_odds {

// ---- Settings -----------------------------------------------------------------------------------

inline constexpr double STATS_REFRESH_S = 300.0;     // level_stats.json is re-read at most this often
inline constexpr double PLAYBOOK_RELOAD_S = 3600.0;  // state_minutes is re-read at most this often
inline constexpr std::size_t PLAYBOOK_MIN_ROWS = 500;
inline constexpr double PLAYBOOK_ACCEPT_S = 300.0;   // latest a forward price may come after its mark
inline constexpr std::size_t BOARD_SIDE_ROWS = 3;

// The module's settings. The first-touch thresholds are not here: they are the scorecard's own
// (reject_stats::settings()), held by reference wherever they are used.
struct Settings {
    std::filesystem::path DIR;         // the market's data directory
    std::filesystem::path GEX_STORE;   // DIR / "gex_lab.db"
    std::filesystem::path STATS_JSON;  // DIR / "level_stats.json"
    double LV_STALE_S = 120.0;         // greatest age of desk 1's newest gamma row still fresh
    std::int64_t MIN_CELL_N = 15;      // decided touches a regime cell needs to be served
    double VRP_SPLIT = 1.1;            // vrp at or above this is the high-volatility bucket
    // The market's plausible band: a gamma row or a minute whose price lies outside is unusable.
    tarsel_instruments::PlausibleBand band{0.0, 1e9, 1e9, 1e9};
    // America/New_York; empty when the zone database cannot be loaded (then UTC minus 4 hours).
    std::optional<common::TimeZone> ET;
};

// Pure: the settings on a data directory. Opens no file.
Settings settings_from(const std::filesystem::path& dir,
                       std::optional<common::TimeZone> et = common::TimeZone::new_york());
// The process's settings, built once at first use from the registry's DATA_DIR. Loading them
// also loads the scorecard's settings; either failure throws.
const Settings& settings();

// ---- Level source -------------------------------------------------------------------------------

enum class LevelSource { TARSEL, OWN, STALE };
// "TARSEL", "OWN" or "STALE".
std::string_view to_text(LevelSource s);

// A stored stamp as epoch seconds: the first 19 characters of text in "%Y-%m-%dT%H:%M:%S" read
// as machine-local time; nullopt for anything else (NULL, numbers, malformed text).
std::optional<double> _ep(std::string_view text);
inline std::optional<double> _ep(const std::string& text) { return _ep(std::string_view(text)); }
inline std::optional<double> _ep(const char* text) { return _ep(std::string_view(text)); }
std::optional<double> _ep(const tarsel_sqlite::Value& v);

// Desk 1's newest gex_log row (by id) and its age in seconds against the clock; (none, none)
// when the file, the table or a row with a readable stamp is missing, when a level or price
// column of the row holds text that is not a number, or when any read fails.
std::pair<std::optional<BarrierLevels>, std::optional<double>> read_gex_log_tail(
    const Settings& s = settings(), const common::Clock& clock = common::system_clock());

// The recompute the caller hands in: (levels or none, error text); the error text is unused.
using OwnFallback = std::function<std::pair<std::optional<BarrierLevels>, std::optional<std::string>>()>;

// The level source: desk 1's row while it is at most LV_STALE_S old (TARSEL); else the
// fallback's levels (OWN); else desk 1's old row with stale_s set, or none (STALE). The
// fallback runs at most once, only when desk 1's row is missing or stale, and its exceptions
// reach the caller.
std::pair<std::optional<BarrierLevels>, LevelSource> read_levels(
    const OwnFallback& own_fallback = {}, const Settings& s = settings(),
    const common::Clock& clock = common::system_clock());

// ---- Level odds ---------------------------------------------------------------------------------

// The odds of one level kind. Absent (std::nullopt) is the empty record: no odds.
struct LevelOdds {
    std::optional<double> pct;  // the cell's reject_pct as stored; none when it has none
    std::int64_t n = 0;         // the cell's decided touches (reject + brk)
    std::string cell;           // "POS", "NEG" or "ALL"
    std::optional<bool> grey;   // only for "ALL": n below MIN_CELL_N
    // The recent-weighted reading; no_read is set exactly when shrunk is, ci90 may then be none.
    std::optional<double> shrunk;
    std::optional<std::array<double, 2>> ci90;
    std::optional<bool> no_read;
    bool operator==(const LevelOdds&) const = default;
};

// The cache of level_stats.json and the lookups on it. One process-wide instance (odds());
// tests make their own.
class OddsCache {
public:
    explicit OddsCache(Settings s = settings(), const common::Clock& clock = common::system_clock());

    struct Stats {
        double t = 0.0;         // time of the last read attempt
        common::JsonDocument d;  // the document of that attempt; the empty object after a failure
        // Why a file that is there could not be used, in a row's words; empty when it was read
        // or is missing.
        std::string refused;
    };
    Stats STATS;

    // The cached document, re-read when the last attempt is more than STATS_REFRESH_S old. Always
    // an object: a failed read or a document that is not an object leaves the empty object, and
    // STATS.refused says why when the file is there.
    const common::JsonValue& _stats();

    // The odds of level_key in regime ("POS..." or "NEG..." in any case; none, "" or other text
    // means no regime). Never throws on the file's content: values of the wrong type count as
    // missing (counts as 0).
    std::optional<LevelOdds> odds_for(std::string_view level_key, const std::optional<std::string>& regime);

private:
    Settings s_;
    const common::Clock* clock_;
};

// The process-wide cache on settings() and the system clock.
OddsCache& odds();
std::optional<LevelOdds> odds_for(std::string_view level_key, const std::optional<std::string>& regime);

// ---- Barrier touch state machine and board ------------------------------------------------------

// A small map keyed by level key that keeps insertion order (the board's maps list the levels in
// LEVELS order).
template <class T>
class LevelMap {
public:
    using Entry = std::pair<std::string, T>;
    T* find(std::string_view key) {
        for (auto& e : items_)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    const T* find(std::string_view key) const {
        for (const auto& e : items_)
            if (e.first == key) return &e.second;
        return nullptr;
    }
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // The entry of key, appended with T{} when missing.
    T& operator[](std::string_view key) {
        if (T* v = find(key)) return *v;
        items_.emplace_back(std::string(key), T{});
        return items_.back().second;
    }
    void erase(std::string_view key) {
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (it->first == key) {
                items_.erase(it);
                return;
            }
    }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<Entry> items_;
};

// A touch of a level that has no verdict yet.
struct TouchEpisode {
    double t0 = 0.0;    // clock of the touching pass
    double lvl0 = 0.0;  // the level's value at the touch; the verdict is judged against it
    int approach = 1;   // +1 when price was at or above the level, -1 below
};

// One touch or verdict, with the member names of the desk-2 ledger's flow events.
struct BarrierEvent {
    std::string kind;     // "TOUCH", "REJECT", "BREAK" or "TIMEOUT"
    std::int64_t side = 1;  // the episode's approach
    double px = 0.0;      // the level's value at the touch
    std::string details;  // the level key; for a verdict "<key> touched 988, reject after 3.0min"
    bool operator==(const BarrierEvent&) const = default;
};

struct BoardRow {
    std::string key;
    double px = 0.0;                // the level's value
    double dist = 0.0;              // value minus price, one decimal (ties to even, -0.0 kept)
    std::string state;              // the state machine's text for the level
    std::optional<LevelOdds> odds;  // empty when the scorecard has nothing for the level
};

struct BarrierBoardView {
    std::vector<BoardRow> above;  // at most 3, nearest first (dist >= 0 unrounded)
    std::vector<BoardRow> below;  // at most 3, nearest first
    std::string line;             // the playbook line about the nearest level, or ""
    std::string odds_refused;     // the odds file's refusal (OddsCache::Stats::refused), or ""
};

class BarrierBoard {
public:
    // The scorecard's thresholds are held, never copied, so the live board judges touches as
    // the scorecard that produced the odds does.
    explicit BarrierBoard(const reject_stats::Settings& thresholds = reject_stats::settings(),
                          OddsCache& odds_cache = odds(), const common::Clock& clock = common::system_clock());
    // The thresholds are held by reference: a temporary would not outlive the board.
    BarrierBoard(const reject_stats::Settings&&, OddsCache& = odds(),
                 const common::Clock& = common::system_clock()) = delete;

    LevelMap<bool> armed;
    LevelMap<double> last_touch;
    LevelMap<TouchEpisode> open_ep;
    LevelMap<std::string> state;  // "" until the first touch, then TOUCHED/REJECT/BREAK/TIMEOUT/ARMED
    std::vector<BarrierEvent> _events;

    // One pass of the state machine. Nothing happens without a finite non-zero price or without
    // a level record; a level that is missing, zero or not finite sits the pass out. A now that
    // is absent or zero reads the clock.
    void update(std::optional<double> px, const std::optional<BarrierLevels>& levels,
                std::optional<double> now = std::nullopt);
    // The queued events, oldest first; empties the queue.
    std::vector<BarrierEvent> poll_events();

    // The board view; nullopt (the empty map) without a finite non-zero price or a level record.
    std::optional<BarrierBoardView> board(std::optional<double> px, const std::optional<BarrierLevels>& levels,
                                          const std::optional<std::string>& regime);

    const reject_stats::Settings& thresholds() const { return th_; }

private:
    const reject_stats::Settings& th_;
    OddsCache* odds_;
    const common::Clock* clock_;
};

// The value of a LEVELS key in a level record; nullopt for another key.
std::optional<double> level_value(const BarrierLevels& levels, std::string_view key);

// ---- Conditional playbook -----------------------------------------------------------------------

// (gamma 1/0, volatility 1/0, two-hour New York block 0..11, flow 1/0).
using StateCode = std::array<std::int8_t, 4>;

// Empty (no cell) while no history is loaded; a horizon's four members are set together.
struct PlaybookResult {
    std::optional<std::string> cell{};  // "POS·hiV·h14·flow+" (middle dots)
    std::optional<std::int64_t> n30{};
    std::optional<double> med30{};  // points, one decimal
    std::optional<double> mad30{};  // points, one decimal
    std::optional<double> pup30{};  // percent of moves above 0, whole
    std::optional<std::int64_t> n60{};
    std::optional<double> med60{};
    std::optional<double> mad60{};
    std::optional<double> pup60{};
    bool empty() const { return !cell; }
    bool operator==(const PlaybookResult&) const = default;
};

class Playbook {
public:
    explicit Playbook(Settings s = settings(), const common::Clock& clock = common::system_clock());

    double _t = 0.0;  // wall time of the last load attempt
    // The history, all empty until a load kept at least PLAYBOOK_MIN_ROWS rows; in id order.
    std::vector<double> ep;
    std::vector<double> px;
    std::vector<StateCode> feat;
    std::vector<double> fwd30;  // NaN where no forward price is accepted
    std::vector<double> fwd60;

    // Reloads when the last attempt is more than PLAYBOOK_RELOAD_S old, then matches the present
    // state exactly against the history. Throws what a reload throws (a stored price that is
    // not a finite number).
    PlaybookResult compute(const std::optional<std::string>& regime, std::optional<double> vrp,
                           std::optional<double> flow);

    static StateCode _code(const std::optional<std::string>& regime, std::optional<double> vrp, int et_hour,
                           std::optional<double> flow, double vrp_split = 1.1);
    static std::string cell_text(const StateCode& code);

    // Rebuilds the history from state_minutes. A missing file or table, a read failure or too few
    // rows leaves the history as it was; a px that is not a finite number throws
    // std::runtime_error (also leaving it).
    void _load();

    bool loaded() const { return !feat.empty(); }

private:
    int et_hour(double epoch) const;

    Settings s_;
    const common::Clock* clock_;
    common::TimeZone fallback_;
};

}  // namespace touch_odds

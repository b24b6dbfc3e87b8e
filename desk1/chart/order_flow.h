#pragma once
// Rows of desk 1's order-flow list: the trade tape (bridge prints merged into same-side bursts)
// and the bar volume log (one row per closed one-minute bar) for the other sources. Both insert
// their rows at the top of one shared list and trim it to LOG_ROW_CAP from the bottom.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desk1/chart/bars.h"
#include "desk1/palette.h"

// Kept out of this header: the feed's headers use names that Qt's keyword macros take.
namespace bridge_feed {
struct PrintTuple;
}

namespace gex_glowmap {

inline constexpr std::size_t LOG_ROW_CAP = 300;
inline constexpr const char* FLOW_BUY_COLOR = palette::GRN;
inline constexpr const char* FLOW_SELL_COLOR = palette::RED;

// How many bottom rows a list of `count` rows loses to the cap, whoever wrote them.
std::size_t rows_over_cap(std::size_t count, std::size_t cap = LOG_ROW_CAP);

// One row to insert at the top of the list.
struct FlowRow {
    std::string text;  // UTF-8
    bool buy = true;   // FLOW_BUY_COLOR, else FLOW_SELL_COLOR
    bool bold = false;
    bool operator==(const FlowRow&) const = default;
};

// ---- Trade tape ----

inline constexpr double TAPE_THROTTLE_S = 0.5;
inline constexpr double TAPE_WINDOW_S = 2.5;
inline constexpr double TAPE_BURST_GAP_S = 0.08;  // inclusive
inline constexpr std::size_t TAPE_MAX_ROWS = 12;  // newest bursts per update

struct TapeGroup {
    double first_t = 0.0;
    double price = 0.0;  // of the latest print
    double size = 0.0;   // summed lots
    int side = 1;
    double last_t = 0.0;
    int count = 1;
};

// Same-side prints, each at most TAPE_BURST_GAP_S after the one before, merged in order.
std::vector<TapeGroup> merge_bursts(std::span<const bridge_feed::PrintTuple> prints);

// "%H:%M:%S" local time of the first print, side, the truncated size (at least four wide), the
// price with two decimals and grouping, and "  ·<count>f" for a burst of several prints.
std::string tape_row_text(const TapeGroup& g);

struct TapeSettings {
    double min_lots = 2.0;   // TAPE_MIN_LOTS: smaller bursts are hidden
    double big_lots = 10.0;  // TAPE_BIG_LOTS: bursts at least this big are bold
};

// The tape's stamps. The throttle runs on monotonic time; the cursor is a print time.
struct TapeState {
    std::optional<double> _tape_ui_t;  // monotonic time of the last update past the throttle
    double _tape_ui_last = 0.0;        // t of the newest print taken
};

// One update at monotonic time mono_now. nullopt: leave the list alone (throttled, the print
// query failed, or no print newer than the cursor). Otherwise the rows to insert at row 0, in
// insertion order (the newest burst last, so it ends on top), possibly none; then trim.
std::optional<std::vector<FlowRow>> tape_update(
    TapeState& st, double mono_now, const std::function<std::vector<bridge_feed::PrintTuple>(double)>& recent_prints,
    const TapeSettings& s);

// ---- Bar volume log ----

inline constexpr std::size_t BAR_LOG_MAX_ROWS = 60;
inline constexpr double BAR_LOG_HEAVY_PCT = 80.0;
inline constexpr std::size_t BAR_LOG_HEAVY_MIN_CLOSED = 6;

// "%H:%M" local time, heavy mark, side, the truncated volume (five wide) and the close rounded
// with grouping.
std::string bar_log_text(double t, bool up, bool heavy, double v, double c);

struct BarLogPass {
    std::vector<FlowRow> rows;             // insertion order: the newest closed bar last
    std::optional<double> next_last_log_t; // set once every row is in
};

// nullopt for fewer than two rows (no rows, no trim). The log cursor advances only when the
// caller has inserted every row.
std::optional<BarLogPass> bar_log(BarsView ohlc, double last_log_t);

}  // namespace gex_glowmap

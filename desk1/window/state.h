#pragma once
// The data the desk-1 window keeps between signals, grouped by topic. Every member is read and
// written on the GUI thread only; records handed over by the worker are shared, immutable values
// (null while the window has none).
#include <array>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desk1/book/intake.h"
#include "desk1/chart/heartbeat.h"
#include "desk1/chart/ladder.h"
#include "desk1/chart/order_flow.h"
#include "desk1/chart/structure.h"
#include "desk1/worker_core/records.h"
#include "desk1/chart/chart_core.h"
#include "engines/input_audit/input_audit.h"
#include "feed/bridge_feed.h"

class QListWidget;
namespace gex_store {
class LabWriter;
}
namespace plotkit {
class Plot;
}
namespace tide_flow {
class TideFlow;
}

namespace gex_glowmap {

// Gamma frame and its derived view.
struct GammaState {
    std::shared_ptr<const std::vector<double>> grid;         // 480 prices; null before the first frame
    std::shared_ptr<const std::vector<double>> inten;
    std::shared_ptr<const std::vector<double>> dollar_prof;
    std::shared_ptr<const GammaLevels> levels;               // null: the empty map
    std::optional<double> _gamma_seen_t;
    std::optional<std::string> _bg_mode;                     // "ladder" or "lut"
    std::optional<std::pair<double, double>> _bg_span;
    LadderData ladder_data;  // rebuilt by the window's gamma handler; filled in place for the window's life
    struct LadderBuild {
        bool built = false;        // the last frame rebuilt ladder_data (it had strikes and a price)
        std::exception_ptr error;  // why that rebuild stopped part way; null when it did not
    } ladder_build;                // the panels' gamma refresh reads it
    struct LevelStatsCache {
        std::optional<double> t;  // monotonic time of the last load attempt; none before the first
        std::shared_ptr<const chart::LevelStats> d;  // null: the empty map
    } _lvl_stats;
};

// Bars on the gap-free grid and the display state of the candles.
struct CandleState {
    std::shared_ptr<const BarArray> ohlc;                    // rows [grid x, o, h, l, c, v]
    std::shared_ptr<const std::vector<double>> _real_ts;     // absent until a bridge history load
    int _tf = 1;
    bool _inited = false;
    // The view keeps the forming candle in sight: on at start, off at the user's own pan or zoom;
    // A flips it, R turns it on.
    bool follow = true;
    bool _focus_mode = false;
    std::optional<long long> _cur_min;
    bool _live_started = false;
    bool _ohlc_init = false;
    bool _hist_stale = false;
    double _hist_end_rt = 0.0;
    std::optional<double> _last_good_px;
    int _px_rejects = 0;
    double _vol_t = 0.0;
    double _last_struct = 0.0;
    int _drawn_n = -1;
    int _drawn_tf = 0;
    // The arrays above when the window built them itself: the tick path changes those in place
    // and copies any other before its first change.
    std::shared_ptr<BarArray> _own_ohlc;
    std::shared_ptr<std::vector<double>> _own_real_ts;
    double _drawn_t = 0.0;  // monotonic
};

// The latest book and the liquidity heat's state (desk1/book/intake.h).
using BookState = book::BookState;

// The chart drawing's own stamps and the volume bars it last drew.
struct ChartDrawState {
    std::optional<VolXY> _vol_xy;
    TapeState tape;                        // _tape_ui_t, _tape_ui_last
    std::unique_ptr<StatusWriter> status;  // the heartbeat writer, made at its first call
};

// Records of the live analytics and the chart passes; they are defined with the code that
// builds them.
struct LiveAnalytics;
struct FlowDeskSignals;
struct RevZones;
class Analytics;

// What the analytics and the panels share through the window.
struct AnalyticsState {
    std::shared_ptr<const SessionRefs> refs;              // null: the empty map
    std::shared_ptr<const LiveAnalytics> _last_lv;        // null: the empty map
    std::vector<input_audit::IntegrityChip> _integ_chips;
    std::shared_ptr<const FlowDeskSignals> _t2sig;        // null: the empty map
    std::shared_ptr<const RevZones> _rev_zones;
    double _last_log_t = 0.0;  // open time of the last bar written to the tape list
    std::shared_ptr<Analytics> _ana;  // the analytics' own stamps and caches; made on first use
};

// What the window shows its panels of the state it keeps as its own: read-only, as it stands at
// the call (Glowmap::panel_view()). The panels read these here, never the members.
struct PanelView {
    std::shared_ptr<const LiveAnalytics> last_lv;         // the latest analytics record; null: none
    const std::vector<input_audit::IntegrityChip>& integ_chips;
    std::shared_ptr<const FlowDeskSignals> t2sig;         // desk 2's signals; null: none
    std::shared_ptr<const RevZones> rev_zones;            // null: none
    const bridge_feed::BookLadder& dom;                   // the last book ladder, whole
    std::shared_ptr<const std::vector<double>> real_ts;   // absent until a bridge history load
    bool focus_mode;
    std::shared_ptr<const GammaLevels> levels;            // the gamma frame's levels; null: the empty map
    const LadderData& ladder;                             // rebuilt from the gamma frame
    const GammaState::LadderBuild& ladder_build;          // how that rebuild went
    std::shared_ptr<const BarArray> ohlc;                 // the chart bars; null: none
    std::optional<double> last_close;                     // the last bar's close; none without bars
    std::shared_ptr<const SessionRefs> refs;              // null: the empty map
    // What the panels draw into or read: the price plot, the tape list, the dealer-pressure
    // engine and the lab database's writer (its status); null when absent.
    plotkit::Plot* price_plot;
    QListWidget* tape_log;
    tide_flow::TideFlow* tide;
    const gex_store::LabWriter* ledger;
    // This desk writes the data directory's lab database and its row logs; false while another
    // desk 1 holds the writer's claim (nothing is recorded then).
    bool records_rows;
};

}  // namespace gex_glowmap

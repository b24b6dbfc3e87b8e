#pragma once
// Desk 1's book state and the operations that drive it: the intake of each book ladder (profile,
// history snapshots, periodic save, throttled redraws), the traded-through check, the key-L reset
// and the zoom settle. Pure of Qt: each operation reads time from the injected clock and says
// which redraws are due; the window applies them to its items.
//
// Throttle and warm-up stamps are the clock's monotonic seconds (absent: never); a snapshot's time
// is wall-clock epoch seconds, because it is placed against real bar times.
#include <array>
#include <functional>
#include <optional>

#include "common/clock.h"
#include "desk1/book/dom_readout.h"
#include "desk1/book/heat.h"
#include "desk1/book/liq_hist.h"
#include "desk1/book/profile.h"
#include "feed/bridge_feed.h"

namespace gex_glowmap::book {

inline constexpr double LIQ_WARMUP_S = 9.0;   // no snapshot before this after the first ladder
inline constexpr double LIQ_CAP_S = 3.0;      // least time between two snapshots
inline constexpr double LIQ_SAVE_S = 60.0;    // least time between two periodic saves
inline constexpr double DOM_DRAW_S = 0.12;    // least time between two readouts from the intake
inline constexpr double LIQ_DRAW_S = 0.4;     // least time between two heat passes from the intake
inline constexpr double ZOOM_MOVE = 0.1;      // share of the view an edge must move to redraw
inline constexpr double ZOOM_MIN_SPAN = 1e-9;

// Everything the window keeps about the book, named as the window's attributes.
struct BookState {
    bridge_feed::BookLadder _dom;  // the last ladder, whole
    LiqProfile liq_profile;
    LiqHistory liq_hist;
    std::optional<double> _last_px_bin;
    std::optional<double> _dom_seen_t;  // monotonic; set once, by the first ladder with the layer on
    std::optional<double> _liq_cap_t;
    std::optional<double> _liq_save_t;
    std::optional<double> _dom_draw_t;
    std::optional<double> _liq_draw_t;
    std::optional<std::array<double, 4>> _zoom_last;  // x lo, x hi, y lo, y hi of the last settle redraw
    DomSmoothing dom_smoothing;
    std::optional<LiqNorm> _liq_norm;
    HeatCache _liq_cache;  // what the last heat pass built, for the next one
};

struct IntakeSettings {
    bool show_liq = true;        // SHOW_LIQ, the liquidity layer
    double liq_view_band = 0.0;  // LIQ_VIEW_BAND, points around the mid kept
};

// What one intake did and what it asks for, each stamp already set.
struct IntakeSteps {
    bool snapshot = false;       // a snapshot was appended
    bool save_started = false;   // a periodic save was handed to the saver
    bool draw_dom = false;       // run the readout now
    bool draw_liquidity = false; // run the heat pass now
};

// One ladder. The periodic save goes to saver (none: no saving); a save that falls due while the
// saver still runs one waits for the first snapshot after it.
IntakeSteps take_in(BookState& st, bridge_feed::BookSide bids, bridge_feed::BookSide asks,
                    const IntakeSettings& settings, const common::Clock& clock, LiqSaver* saver);

// take_in, then the due redraws, each in its own guard that drops any failure.
IntakeSteps on_dom(BookState& st, bridge_feed::BookSide bids, bridge_feed::BookSide asks,
                   const IntakeSettings& settings, const common::Clock& clock, LiqSaver* saver,
                   const std::function<void()>& draw_dom, const std::function<void()>& draw_liquidity);

// The traded-through check on a tick at px: removes the profile bins between the previous tick's
// bin and this one (both included) and, when the price changed bins and consume is given (the
// bridge source), calls consume(lo - 0.25, hi + 0.25), dropping its failure.
struct ThroughSteps {
    double lo = 0.0;
    double hi = 0.0;
    std::size_t removed = 0;
    bool consumed = false;  // consume was called and returned
};
ThroughSteps fill_through(BookState& st, double px, const std::function<void(double, double)>& consume);

// Key L switched the liquidity layer. Turning it off forgets the last tick's bin: the first tick
// after it returns would otherwise consume the whole range crossed while it was off, hiding live
// levels for seconds.
void liq_layer_switched(BookState& st, bool on);

// The zoom settle decision: true (and the view recorded) when there is no earlier redraw or one edge
// moved at least a tenth of the current width (x) or height (y) since it.
bool zoom_settle_due(BookState& st, const View& view);

struct SettleSteps {
    bool redraw = false;
    bool draw_liquidity = false;  // its stamp already set
};
// The whole settle: an unreadable view (absent) does nothing; a due redraw stamps the heat when
// the layer is on, then runs the heat, the readout and the volume axis fit, each guarded.
SettleSteps on_zoom_settle(BookState& st, const std::optional<View>& view, bool show_liq,
                           const common::Clock& clock, const std::function<void()>& draw_liquidity,
                           const std::function<void()>& draw_dom, const std::function<void()>& fit_vol_y);

}  // namespace gex_glowmap::book

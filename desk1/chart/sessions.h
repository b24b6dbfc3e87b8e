#pragma once
// Session markers on the gap-free axis: the cash open (09:30 New York) and the futures open
// (18:00 New York) of the newest bar's date and the three dates before it, inside the span of the
// loaded bars.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "common/eastern.h"
#include "desk1/chart/bars.h"
#include "desk1/palette.h"

namespace gex_glowmap {

inline constexpr std::size_t SESSION_LINES = 8;  // line items the window keeps
inline constexpr std::size_t SESSION_MIN_TIMES = 10;
inline constexpr const char* SESSION_CASH_PEN = palette::SESSION_CASH;        // brighter
inline constexpr const char* SESSION_FUTURES_PEN = palette::SESSION_FUTURES;  // dim

enum class SessionKind { cash_open, futures_open };

struct SessionMark {
    double epoch = 0.0;
    double x = 0.0;  // on the gap-free axis
    SessionKind kind = SessionKind::cash_open;
};

struct SessionPass {
    enum class Action {
        unchanged,  // every line keeps its state
        hide_all,
        draw,       // line i shows marks[i], the lines beyond are hidden
    };
    Action action = Action::unchanged;
    std::vector<SessionMark> marks;  // oldest first, at most SESSION_LINES
};

// One pass. Focus mode or no bars: unchanged. Real times absent, fewer than SESSION_MIN_TIMES,
// out of step with the bars or not finite: hide all. No New York zone from the database (a
// fixed-offset zone counts as none): unchanged.
SessionPass session_marks(bool focus_mode, std::optional<BarsView> ohlc, const std::vector<double>* real_ts,
                          const std::optional<common::TimeZone>& et);

}  // namespace gex_glowmap

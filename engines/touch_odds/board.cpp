// The scorecard's first-touch state machine run forward on live prices, and the board view.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/format.h"
#include "engines/touch_odds/touch_odds.h"

namespace touch_odds {

namespace {

std::string fixed(double v, int decimals) { return common::shown_fixed(v, {decimals, false, false}); }

// A level that takes part in a pass: present, non-zero and finite (a NaN would pass every
// distance test and count as a touch).
std::optional<double> usable_level(const BarrierLevels& levels, std::string_view key) {
    const auto v = level_value(levels, key);
    if (!v || *v == 0.0 || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// Zero counts as no price, like zero for a level, so both callers return before computing any
// distance.
bool usable_price(std::optional<double> px) { return px && *px != 0.0 && std::isfinite(*px); }

}  // namespace

// An unknown key reads as an absent level, which the board's passes skip.
std::optional<double> level_value(const BarrierLevels& levels, std::string_view key) {
    if (key == "call_wall") return levels.call_wall;
    if (key == "put_wall") return levels.put_wall;
    if (key == "flip") return levels.flip;
    if (key == "hvl") return levels.hvl;
    return std::nullopt;
}

// Both the cache and the clock are kept by pointer, so they must outlive the board.
BarrierBoard::BarrierBoard(const reject_stats::Settings& thresholds, OddsCache& odds_cache, const common::Clock& clock)
    : th_(thresholds), odds_(&odds_cache), clock_(&clock) {
    // Every level starts armed, so its first touch counts without the price having to move away
    // beforehand.
    for (const auto key : th_.LEVELS) {
        armed[key] = true;
        state[key] = "";
    }
}

// Runs one price through each level in a fixed order: settle an open episode, re-arm, then look
// for a new touch. An unusable price or absent levels leave all state as it was.
void BarrierBoard::update(std::optional<double> px_in, const std::optional<BarrierLevels>& levels,
                          std::optional<double> now_in) {
    if (!usable_price(px_in) || !levels) return;
    const double px = *px_in;
    const double now = now_in && *now_in != 0.0 ? *now_in : clock_->now();

    for (const auto key : th_.LEVELS) {
        const auto value = usable_level(*levels, key);
        if (!value) continue;  // an open episode waits for the level to come back
        const double level = *value;
        const double dist = px - level;

        // An episode is judged against lvl0, the level as it stood at the touch, so a level that
        // moves later cannot change the verdict.
        if (const TouchEpisode* ep = open_ep.find(key)) {
            const double el_min = (now - ep->t0) / 60.0;
            // Positive m is movement back to the side the price came from. Touched from above at
            // 5000 (approach 1), a price of 5006 gives +6 and 4994 gives -6; touched from below
            // (approach -1) the signs swap.
            const double m = (px - ep->lvl0) * ep->approach;
            std::string_view verdict;
            // Time is tested first: once the window has passed the verdict is TIMEOUT, however far
            // the price has moved. An elapsed time equal to the window can still reject or break.
            if (el_min > th_.WINDOW_MIN) {
                verdict = "TIMEOUT";
            } else if (m >= th_.REJECT_PTS) {
                verdict = "REJECT";
            } else if (m <= -th_.BREAK_PTS) {
                verdict = "BREAK";
            }
            if (!verdict.empty()) {
                state[key] = std::string(verdict);
                _events.push_back({std::string(verdict), ep->approach, ep->lvl0,
                                   std::string(key) + " touched " + fixed(ep->lvl0, 0) + ", " + common::lower_ascii(verdict) +
                                       " after " + fixed(el_min, 1) + "min"});
                // Comes after the event is built, because ep points at the entry being erased.
                open_ep.erase(key);
            }
        }

        // Distance is taken from the level recorded at the last touch, not from today's value, so
        // a shifting level does not re-arm itself while the price stands still.
        if (const double* last = last_touch.find(key); last && std::fabs(px - *last) >= th_.ARM_PTS) {
            bool& is_armed = armed[key];
            if (!is_armed) state[key] = "ARMED";
            is_armed = true;
        }

        if (open_ep.contains(key)) continue;
        const double ad = std::fabs(dist);
        // Needs an armed level with the price within TOUCH_PTS, that bound included. The touch
        // disarms the level below, so a price hovering there raises one event rather than one per
        // update.
        if (ad >= th_.ARM_PTS || !armed[key] || ad > th_.TOUCH_PTS) continue;
        // A price exactly on the level counts as arriving from above.
        const int side = dist >= 0.0 ? 1 : -1;
        armed[key] = false;
        last_touch[key] = level;
        open_ep[key] = TouchEpisode{now, level, side};
        state[key] = "TOUCHED";
        _events.push_back({"TOUCH", side, level, std::string(key)});
    }
}

// The swap empties the queue as it hands it over, so each event is delivered once.
std::vector<BarrierEvent> BarrierBoard::poll_events() {
    std::vector<BarrierEvent> out;
    out.swap(_events);
    return out;
}

// Builds the view from the given price and levels plus the states left by update; it changes no
// touch state, though an odds lookup may refresh the cache.
std::optional<BarrierBoardView> BarrierBoard::board(std::optional<double> px_in,
                                                    const std::optional<BarrierLevels>& levels,
                                                    const std::optional<std::string>& regime) {
    if (!usable_price(px_in) || !levels) return std::nullopt;
    const double px = *px_in;

    BarrierBoardView view;
    for (const auto key : th_.LEVELS) {
        const auto value = usable_level(*levels, key);
        if (!value) continue;
        // Level minus price, the opposite sign to dist in update: level 5010 at price 5000 gives
        // +10 and goes above. A level at the price also goes above.
        const double d = *value - px;
        const std::string* st = state.find(key);
        BoardRow row{std::string(key), *value, common::round_to(d, 1), st ? *st : std::string(),
                     odds_->odds_for(key, regime)};
        (d >= 0.0 ? view.above : view.below).push_back(std::move(row));
    }
    // Read after the loop because the lookups there may reload the statistics and reset this text.
    view.odds_refused = odds_->STATS.refused;
    // Both sides are ordered nearest first. Distances are compared as rounded, and the stable sort
    // keeps levels that tie in LEVELS order.
    std::stable_sort(view.above.begin(), view.above.end(),
                     [](const BoardRow& a, const BoardRow& b) { return a.dist < b.dist; });
    std::stable_sort(view.below.begin(), view.below.end(),
                     [](const BoardRow& a, const BoardRow& b) { return -a.dist < -b.dist; });

    std::string reg = regime.value_or("");
    // The length test guards the three index reads; the match ignores case, as the odds lookup
    // does.
    const bool neg = reg.size() >= 3 && std::toupper(static_cast<unsigned char>(reg[0])) == 'N' &&
                     std::toupper(static_cast<unsigned char>(reg[1])) == 'E' &&
                     std::toupper(static_cast<unsigned char>(reg[2])) == 'G';

    // The front row of each side is its nearest, so comparing the two is enough. With +4 above and
    // -4 below, the tie goes to the level above.
    const BoardRow* nearest = nullptr;
    if (!view.above.empty() &&
        (view.below.empty() || std::fabs(view.above.front().dist) <= std::fabs(view.below.front().dist))) {
        nearest = &view.above.front();
    } else if (!view.below.empty()) {
        nearest = &view.below.front();
    }

    // The line is written only when the nearest level has a percentage; it does not fall back to
    // the next nearest.
    if (nearest && nearest->odds && nearest->odds->pct) {
        const LevelOdds& o = *nearest->odds;
        const std::string head = nearest->key + " " + fixed(nearest->px, 0);
        const std::string n = std::to_string(o.n);
        if (o.no_read.value_or(false)) {
            const std::array<double, 2> ci = o.ci90.value_or(std::array<double, 2>{0.0, 0.0});
            view.line = head + ": NO READ \u2014 recent hold odds " + fixed(ci[0], 0) + "\u2013" + fixed(ci[1], 0) +
                        "% straddle 50/50 (n=" + n + "). Trade the tape, not this level's history.";
        } else {
            // The recent-weighted figure wins over the raw percentage when the cell has one.
            const double q = o.shrunk ? *o.shrunk : *o.pct;
            const std::string hold =
                fixed(q, 0) + "% holds on first touch (n=" + n + ", " + o.cell + ", recent-weighted)";
            view.line = neg ? "NEG gamma: if " + head + " BREAKS, hedging feeds the move \u2014 continuation. History: " +
                                  hold + "."
                            : "POS gamma: " + head + " is fade-first \u2014 " + hold + "; breaks tend to stall.";
        }
    }

    // Trimmed last, after sorting, so the rows dropped are the farthest ones.
    if (view.above.size() > BOARD_SIDE_ROWS) view.above.resize(BOARD_SIDE_ROWS);
    if (view.below.size() > BOARD_SIDE_ROWS) view.below.resize(BOARD_SIDE_ROWS);
    return view;
}

}  // namespace touch_odds

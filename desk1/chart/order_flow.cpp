/*
 * Turns bridge prints into tape rows and closed bars into log rows. tape_update throttles itself,
 * takes the prints newer than the mark in TapeState, joins them with merge_bursts, drops small
 * groups and formats the rest with tape_row_text. bar_log keeps no state: it takes the mark as
 * last_log_t and returns the next one with its rows. Both keep the newest rows when there are too
 * many, and their marks move past the ones cut off.
 */
#include "desk1/chart/order_flow.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>

#include "common/clock.h"
#include "common/format.h"
#include "common/numeric.h"
#include "feed/bridge_feed.h"

namespace gex_glowmap {

namespace {

// Whole part toward zero, without a "-0".
double whole(double v) {
    const double t = std::trunc(v);
    return t == 0.0 ? 0.0 : t;
}

}  // namespace

std::size_t rows_over_cap(std::size_t count, std::size_t cap) { return count > cap ? count - cap : 0; }

std::vector<TapeGroup> merge_bursts(std::span<const bridge_feed::PrintTuple> prints) {
    std::vector<TapeGroup> out;
    for (const auto& p : prints) {
        if (!out.empty()) {
            TapeGroup& g = out.back();
            // The gap runs from the group's latest print, not its first, so a steady run on one
            // side stays one group however long it lasts. The group shows the summed size and the
            // latest price.
            if (g.side == p.side && p.t - g.last_t <= TAPE_BURST_GAP_S) {
                g.size += p.size;
                g.price = p.price;
                g.last_t = p.t;
                ++g.count;
                continue;
            }
        }
        out.push_back({p.t, p.price, p.size, p.side, p.t, 1});
    }
    return out;
}

std::string tape_row_text(const TapeGroup& g) {
    const std::tm tm = common::local_time(g.first_t);
    std::string s = fmt::format("{:02}:{:02}:{:02}  {} {:>4.0f}  {}", tm.tm_hour, tm.tm_min, tm.tm_sec,
                                g.side > 0 ? "BUY " : "SELL", whole(g.size), common::format_spec(g.price, ",.2f"));
    if (g.count > 1) s += fmt::format("  \u00b7{}f", g.count);
    return s;
}

std::optional<std::vector<FlowRow>> tape_update(
    TapeState& st, double mono_now, const std::function<std::vector<bridge_feed::PrintTuple>(double)>& recent_prints,
    const TapeSettings& s) {
    if (st._tape_ui_t && mono_now - *st._tape_ui_t < TAPE_THROTTLE_S) return std::nullopt;
    st._tape_ui_t = mono_now;  // before the work, so a failing update also waits
    std::vector<bridge_feed::PrintTuple> prints;
    try {
        prints = recent_prints(TAPE_WINDOW_S);
    } catch (...) {
        return std::nullopt;
    }
    std::vector<bridge_feed::PrintTuple> fresh;
    for (const auto& p : prints)
        if (p.t > st._tape_ui_last) fresh.push_back(p);
    if (fresh.empty()) return std::nullopt;
    // The mark moves before the size filter, so groups under min_lots are not looked at again. If
    // that filter drops everything, the result is an empty list, distinct from the nullopt of a
    // throttled, failed or printless update.
    st._tape_ui_last = fresh.back().t;

    std::vector<TapeGroup> shown;
    for (const TapeGroup& g : merge_bursts(fresh))
        if (g.size >= s.min_lots) shown.push_back(g);
    const std::size_t from = shown.size() > TAPE_MAX_ROWS ? shown.size() - TAPE_MAX_ROWS : 0;
    std::vector<FlowRow> rows;
    for (std::size_t i = from; i < shown.size(); ++i)
        rows.push_back({tape_row_text(shown[i]), shown[i].side > 0, shown[i].size >= s.big_lots});
    return rows;
}

std::string bar_log_text(double t, bool up, bool heavy, double v, double c) {
    const std::tm tm = common::local_time(t);
    return fmt::format("{:02}:{:02} {}{} {:>5.0f}  {}", tm.tm_hour, tm.tm_min, heavy ? "*" : " ", up ? "BUY " : "SELL",
                       whole(v), common::format_spec(c, ",.0f"));
}

std::optional<BarLogPass> bar_log(BarsView ohlc, double last_log_t) {
    const std::size_t n = ohlc.rows();
    if (n < 2 || ohlc.cols < 6) return std::nullopt;
    // The last row is the bar still forming, so it is neither logged nor counted in the
    // percentile.
    const std::size_t closed = n - 1;
    std::vector<std::size_t> fresh;
    for (std::size_t i = 0; i < closed; ++i)
        if (ohlc.at(i, 0) > last_log_t) fresh.push_back(i);
    BarLogPass out;
    if (fresh.empty()) return out;
    std::optional<double> heavy_at;
    // The threshold comes from all closed bars in the view, not just the fresh ones; with too few
    // of them heavy_at stays unset and no bar is marked heavy.
    if (closed >= BAR_LOG_HEAVY_MIN_CLOSED) {
        std::vector<double> vols(closed);
        for (std::size_t i = 0; i < closed; ++i) vols[i] = ohlc.at(i, 5);
        heavy_at = common::percentile(vols, BAR_LOG_HEAVY_PCT);
    }
    const std::size_t from = fresh.size() > BAR_LOG_MAX_ROWS ? fresh.size() - BAR_LOG_MAX_ROWS : 0;
    for (std::size_t k = from; k < fresh.size(); ++k) {
        const std::size_t i = fresh[k];
        const double o = ohlc.at(i, 1), c = ohlc.at(i, 4), v = ohlc.at(i, 5);
        const bool up = c >= o;
        const bool heavy = heavy_at && v >= *heavy_at;
        out.rows.push_back({bar_log_text(ohlc.at(i, 0), up, heavy, v, c), up, heavy});
    }
    // Taking the newest closed bar's x means the next pass, given this mark, starts with the bar
    // after it.
    out.next_last_log_t = ohlc.at(closed - 1, 0);
    return out;
}

}  // namespace gex_glowmap

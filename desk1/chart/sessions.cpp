/*
 * Finds the opening times that fall within the loaded bars and places them on the chart's x axis.
 * session_marks first settles whether the lines stay, hide or are redrawn, then works in real
 * epochs, and converts to x last, for the marks that survive the cut.
 */
#include "desk1/chart/sessions.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "common/numeric.h"

namespace gex_glowmap {

SessionPass session_marks(bool focus_mode, std::optional<BarsView> ohlc, const std::vector<double>* real_ts,
                          const std::optional<common::TimeZone>& et) {
    SessionPass out;
    if (focus_mode || !ohlc) return out;
    // The null test must come first, as the later ones dereference real_ts. Equal sizes matter
    // because times and x positions are paired by index below.
    const bool bad_times =
        real_ts == nullptr || real_ts->size() < SESSION_MIN_TIMES || real_ts->size() != ohlc->rows() ||
        !std::all_of(real_ts->begin(), real_ts->end(), [](double t) { return std::isfinite(t); });
    if (bad_times) {
        out.action = SessionPass::Action::hide_all;
        return out;
    }
    if (!et || et->is_fixed()) return out;

    const std::vector<double>& rt = *real_ts;
    const common::CivilDate d = et->wall(rt.back()).date;
    for (int back = 0; back < 4; ++back) {
        const common::CivilDate day = common::add_days(d, -back);
        for (const auto& [h, m, kind] : {std::tuple{9, 30, SessionKind::cash_open},
                                         std::tuple{18, 0, SessionKind::futures_open}}) {
            const double e = et->epoch_of(day, h, m, 0);
            if (rt.front() <= e && e <= rt.back()) out.marks.push_back({e, 0.0, kind});
        }
    }
    // The days were collected newest first; the cut below drops from the front, so the oldest
    // marks must stand there.
    std::stable_sort(out.marks.begin(), out.marks.end(),
                     [](const SessionMark& a, const SessionMark& b) { return a.epoch < b.epoch; });
    // Four dates with two opens each give at most 8 marks, just what fits; the cut matters once
    // either number changes.
    if (out.marks.size() > SESSION_LINES)
        out.marks.erase(out.marks.begin(), out.marks.end() - static_cast<std::ptrdiff_t>(SESSION_LINES));
    const std::vector<double> xs = ohlc->column(0);
    for (SessionMark& mk : out.marks) mk.x = common::interp(mk.epoch, rt, xs);
    out.action = SessionPass::Action::draw;
    return out;
}

}  // namespace gex_glowmap

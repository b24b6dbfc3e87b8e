// The first-touch walk.
#include "engines/reject_stats/walk.h"

#include <cmath>

#include "common/format.h"

namespace reject_stats {

namespace {

// Grades how price behaves after it first comes near a level. analyze passes pointers to its rows
// to _walk, which keeps an armed flag and the last touched value per kind, scans forward from a
// touch for its outcome and adds it to the totals. Percentages and means are formed after the last
// row, with 0 where nothing was decided. Rows must be in ascending time order, because the forward
// scan stops at the first one past the window.
double pct(std::int64_t reject, std::int64_t decided) {
    if (decided <= 0) return 0.0;
    return common::round_to(100.0 * static_cast<double>(reject) / static_cast<double>(decided), 1);
}

}  // namespace

LevelStats _walk(std::span<const GammaLogRow* const> rows, const Settings& s) {
    LevelStats out;
    std::array<double, 4> bounce_pts{};  // summed excursions of the holds; never leaves the walk
    std::array<bool, 4> armed{true, true, true, true};
    std::array<std::optional<double>, 4> last_touch{};
    const double window_s = static_cast<double>(s.WINDOW_MIN) * 60.0;
    const std::size_t n_rows = rows.size();

    for (std::size_t i = 0; i < n_rows; ++i) {
        const GammaLogRow& row = *rows[i];
        for (std::size_t k = 0; k < KINDS.size(); ++k) {
            const auto& v = row.lvls[k];
            // A row without the level skips the kind and leaves its armed state as it was.
            if (!v || *v == 0.0) continue;
            const double dist = row.px - *v;
            if (!last_touch[k]) {
                if (std::fabs(dist) >= s.ARM_PTS) armed[k] = true;
            } else if (std::fabs(row.px - *last_touch[k]) >= s.ARM_PTS) {
                // Measured from the touched value, so a level that drifts can't re-arm itself.
                // With 500 touched and the level now 530, a price of 526 re-arms here (26 away)
                // and touches 530 on the same row.
                armed[k] = true;
            }
            if (std::fabs(dist) >= s.ARM_PTS) continue;
            if (!armed[k] || std::fabs(dist) > s.TOUCH_PTS) continue;

            armed[k] = false;
            // Makes a hold positive from both sides: touched from below at 497 with level 500, a
            // later 485 gives d2 = -15 and m = 15. A price exactly on the level counts as from
            // above.
            const double approach = dist >= 0.0 ? 1.0 : -1.0;
            const double lvl0 = *v;
            last_touch[k] = lvl0;
            enum class Outcome { timeout, reject, brk } outcome = Outcome::timeout;
            double excursion = 0.0;
            // Starts after the touching row, so a touch on the last row times out.
            for (std::size_t j = i + 1; j < n_rows; ++j) {
                const GammaLogRow& fwd = *rows[j];
                if (fwd.ep - row.ep > window_s) break;
                const double d2 = fwd.px - lvl0;
                const double m = d2 * approach;
                // Must come before the outcome tests, or the deciding row's own distance would be
                // lost from the bounce.
                if (m > 0.0) excursion = std::fmax(excursion, std::fabs(d2));
                if (m >= s.REJECT_PTS) {
                    outcome = Outcome::reject;
                    break;
                }
                if (m <= -s.BREAK_PTS) {
                    outcome = Outcome::brk;
                    break;
                }
            }

            KindStats& ks = out.kinds[k];
            ++ks.n;
            switch (outcome) {
                case Outcome::reject:
                    ++ks.reject;
                    bounce_pts[k] += excursion;
                    break;
                case Outcome::brk: ++ks.brk; break;
                case Outcome::timeout: ++ks.timeout; break;
            }
            for (std::size_t c = 0; c < REGIMES.size(); ++c) {
                // The regime is that of the touching row, matched by exact text.
                if (row.reg != REGIMES[c]) continue;
                RegimeCell& cell = ks.by_regime[c];
                ++cell.n;
                if (outcome == Outcome::reject) ++cell.reject;
                if (outcome == Outcome::brk) ++cell.brk;
            }
        }
    }

    for (std::size_t k = 0; k < KINDS.size(); ++k) {
        KindStats& ks = out.kinds[k];
        ks.reject_pct = pct(ks.reject, ks.reject + ks.brk);
        ks.avg_bounce = ks.reject > 0 ? common::round_to(bounce_pts[k] / static_cast<double>(ks.reject), 1) : 0.0;
        for (auto& cell : ks.by_regime) cell.reject_pct = pct(cell.reject, cell.reject + cell.brk);
    }
    return out;
}

LevelStats analyze(std::span<const GammaLogRow> rows, const Settings& s) {
    std::vector<const GammaLogRow*> refs;
    refs.reserve(rows.size());
    for (const auto& r : rows) refs.push_back(&r);
    return _walk(refs, s);
}

}  // namespace reject_stats

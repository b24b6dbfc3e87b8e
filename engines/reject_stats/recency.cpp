// The recency layer: a fresh walk of the last days, shrunk toward the all-history rate.
#include <algorithm>
#include <cmath>

#include "common/format.h"
#include "common/numeric.h"
#include "engines/reject_stats/walk.h"

namespace reject_stats {

namespace {

constexpr double SECONDS_PER_DAY = 86400.0;
constexpr double Z90 = 1.6449;  // standard-normal quantile of the fallback interval

}  // namespace

std::pair<double, double> _beta_ci(double a, double b, double lo, double hi) {
    const double qlo = common::beta_ppf(lo, a, b);
    const double qhi = common::beta_ppf(hi, a, b);
    if (std::isfinite(qlo) && std::isfinite(qhi))
        return {common::round_to(100.0 * qlo, 1), common::round_to(100.0 * qhi, 1)};
    const double m = a / (a + b);
    const double sd = std::sqrt(a * b / ((a + b) * (a + b) * (a + b + 1.0)));
    // The normal curve can run past 0 or 1, so each side is clipped: Beta(19.6, 0.4) reaches about
    // 1.03 and reports 100.0.
    return {common::round_to(100.0 * std::max(0.0, m - Z90 * sd), 1),
            common::round_to(100.0 * std::min(1.0, m + Z90 * sd), 1)};
}

Shrunk _shrink(std::optional<double> prior_pct, double prior_n, std::int64_t rej, std::int64_t brk) {
    // A 0 % prior is also what the walk writes for a cell without decided touches.
    const double pct = prior_pct && *prior_pct != 0.0 ? *prior_pct : 50.0;
    const double p0 = std::max(0.02, std::min(0.98, pct / 100.0));
    // The prior enters as pseudo-touches: 74 % at weight 20 with 6 holds and 14 breaks gives a =
    // 14.8 + 6 and b = 5.2 + 14, so 52.0 %.
    const double a = p0 * prior_n + static_cast<double>(rej);
    const double b = (1.0 - p0) * prior_n + static_cast<double>(brk);
    const auto [lo, hi] = _beta_ci(a, b);
    // The test uses the rounded bounds and includes both ends, so an upper bound of exactly 50.0
    // is still no read.
    return {common::round_to(100.0 * a / (a + b), 1), lo, hi, lo <= 50.0 && 50.0 <= hi};
}

LevelStats& add_shrunk(LevelStats& stats, std::span<const GammaLogRow> rows, const Settings& s,
                       const common::Clock& clock) {
    const double cut = clock.now() - static_cast<double>(s.RECENT_DAYS) * SECONDS_PER_DAY;
    // These point into the caller's rows, which must stay in place until the walk is done.
    std::vector<const GammaLogRow*> recent;
    for (const auto& r : rows)
        if (r.ep >= cut) recent.push_back(&r);
    std::optional<LevelStats> rstats;
    if (recent.size() >= MIN_ROWS) rstats = _walk(recent, s);

    for (std::size_t k = 0; k < KINDS.size(); ++k) {
        KindStats& ks = stats.kinds[k];
        // Without a recent walk all counts are zero, so the shrinkage below returns the clipped
        // prior.
        const KindStats r = rstats ? rstats->kinds[k] : KindStats{};
        RecentCell cell;
        cell.days = s.RECENT_DAYS;
        cell.n = r.n;
        cell.reject = r.reject;
        cell.brk = r.brk;
        if (rstats) cell.reject_pct = r.reject_pct;
        ks.recent = cell;

        const Shrunk sh = _shrink(ks.reject_pct, s.PRIOR_N, r.reject, r.brk);
        ks.shrunk_pct = sh.shrunk_pct;
        ks.ci90 = std::array<double, 2>{sh.lo, sh.hi};
        ks.no_read = sh.no_read;

        for (std::size_t c = 0; c < REGIMES.size(); ++c) {
            RegimeCell& rc = ks.by_regime[c];
            const RegimeCell& rr = r.by_regime[c];
            // Each cell shrinks toward its own all-history rate, not the kind's.
            const Shrunk sc = _shrink(rc.reject_pct, s.PRIOR_N_REG, rr.reject, rr.brk);
            rc.shrunk_pct = sc.shrunk_pct;
            rc.ci90 = std::array<double, 2>{sc.lo, sc.hi};
            rc.no_read = sc.no_read;
        }
    }
    return stats;
}

}  // namespace reject_stats

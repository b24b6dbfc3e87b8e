// Fixed-strike firming against the day's opening grid, and the heat row across strikes.
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "common/format.h"
#include "common/numeric.h"
#include "common/usable.h"
#include "engines/surface_watch/internal.h"
#include "engines/surface_watch/surface_watch.h"

namespace surface_watch {

namespace {

// Keeps one opening volatility grid a day and measures later grids against it, option by option.
// maybe_snap and compute first go through _roll_day, which clears the state on a new date and
// reloads a stored opening; maybe_snap then takes a new one in the morning window if none exists.
// compute returns the median change with a label for where price sits in the session range.
// heat_row is const and doesn't roll the day, so it reads whatever opening the other two last
// left.
constexpr std::size_t SNAP_MIN_OPTIONS = 40;
constexpr std::size_t READ_MIN_MATCHES = 10;
constexpr double FIRM_EPS = 0.005;  // half a volatility point
// Positions in the session range, 0 at the low and 1 at the high: with a range of 100 to 110,
// prices up to 101 count as on the lows.
constexpr double LOWS_POS = 0.1;
constexpr double HIGHS_POS = 0.9;

bool usable_px(std::optional<double> px) { return px && *px != 0.0 && std::isfinite(*px); }

// Days to expiry of an opening key within [0, FS_MAX_DTE] and a strike inside the band.
bool in_read_set(const OptionKey& key, double spot, std::int64_t today) {
    // Written as "not within" so a NaN strike from the ledger is left out too.
    if (!(std::fabs(key.strike - spot) / spot <= FS_BAND)) return false;
    // An expiry that can't be read as a date leaves the option out. One expiring today has dte 0
    // and stays in.
    const auto exp_day = detail::date10_days(key.exp);
    if (!exp_day) return false;
    const std::int64_t dte = *exp_day - today;
    return dte >= 0 && dte <= FS_MAX_DTE;
}

}  // namespace

void T2dbOpenIv::save_open_iv(const std::string& day, const std::vector<tarsel2_db::OpenIvRow>& rows) {
    db_->save_open_iv(day, rows);
}

std::optional<tarsel2_db::OpenIvMap> T2dbOpenIv::try_load_open_iv(const std::string& day) {
    auto m = db_->try_load_open_iv(day);
    // An absent map is passed on as it is, because _roll_day treats it differently from an empty
    // one: absent means retry, empty means nothing is stored and a snapshot may be taken.
    if (!m) return m;
    // A row no grid could have written (a volatility outside the solver's band, a strike that is
    // no price) is left out alone.
    std::erase_if(*m, [](const auto& row) {
        // Each limit is moved one representable double inward, so a stored volatility equal to
        // either end of the band is dropped as well.
        const double lo = std::nextafter(IV_SOLVED.first, 1.0), hi = std::nextafter(IV_SOLVED.second, 0.0);
        return !common::usable(row.second, lo, hi) ||
               !(std::isfinite(row.first.k) && row.first.k > 0.0);
    });
    return m;
}

// The store is borrowed and must outlive this object.
FixedStrike::FixedStrike(OpenIvStore& db, EtClock et) : db_(&db), et_(std::move(et)) {}

// db_ points into owned_, so owned_ has to be declared before db_ in the class: members are
// initialised in declaration order, not in the order written here.
FixedStrike::FixedStrike(tarsel2_db::T2Sink& db, EtClock et)
    : owned_(std::make_unique<T2dbOpenIv>(db)), db_(owned_.get()), et_(std::move(et)) {}

void FixedStrike::_roll_day() {
    const std::string today = common::iso_date(et_.now().date);
    if (day_ != today) {
        day_ = today;
        open_grid_.clear();
        sess_hi_.reset();
        sess_lo_.reset();
        // Kept apart from day_ so that a failed load is retried on later calls of the same day,
        // without clearing the session range again.
        reload_pending_ = true;
    }
    if (!reload_pending_) return;
    const auto stored = db_->try_load_open_iv(today);
    if (!stored) return;  // unreadable: try again on the next call, and take no snapshot meanwhile
    reload_pending_ = false;
    IvGrid grid;
    grid.reserve(stored->size());
    for (const auto& [key, iv] : *stored) grid[OptionKey{key.exp, key.k, key.cp}] = iv;
    open_grid_ = std::move(grid);
}

void FixedStrike::maybe_snap(const IvGrid& grid) {
    _roll_day();
    // While a reload is pending the store may already hold an opening, so none is taken. Once
    // open_grid_ is filled, later grids don't replace it.
    if (reload_pending_ || !open_grid_.empty() || grid.empty()) return;
    const common::WallTime now = et_.now();
    if (now.weekday >= 5) return;
    if (!detail::in_window(now, 9, 30, 10, 30)) return;
    // A thin grid is passed over without being remembered, so a fuller one later in the window can
    // still become the opening.
    if (grid.size() < SNAP_MIN_OPTIONS) return;
    std::vector<tarsel2_db::OpenIvRow> rows;
    rows.reserve(grid.size());
    for (const auto& [key, iv] : grid) rows.push_back({key.exp, key.strike, key.cp, iv});
    // Saved before it is kept in memory: if the save throws, open_grid_ stays empty and the next
    // call in the window tries again.
    db_->save_open_iv(*day_, rows);
    open_grid_ = grid;
}

std::optional<FixedStrikeRead> FixedStrike::compute(const IvGrid& grid, std::optional<double> spot,
                                                    std::optional<double> px) {
    _roll_day();
    const common::WallTime now = et_.now();
    // Runs before the early returns below, so the range grows even while there is no opening or
    // live grid. It covers the prices passed to this object and isn't reloaded after a restart.
    if (usable_px(px) && detail::regular_hours(now)) {
        sess_hi_ = sess_hi_ ? std::max(*sess_hi_, *px) : *px;
        sess_lo_ = sess_lo_ ? std::min(*sess_lo_, *px) : *px;
    }
    if (open_grid_.empty() || grid.empty() || !spot || *spot == 0.0) return std::nullopt;
    const std::int64_t today = detail::day_number(now);

    std::vector<double> changes;
    for (const auto& [key, open_iv] : open_grid_) {
        const auto live = grid.find(key);
        if (live == grid.end()) continue;
        if (!in_read_set(key, *spot, today)) continue;
        changes.push_back(live->second - open_iv);
    }
    if (changes.size() < READ_MIN_MATCHES) return std::nullopt;
    const double med = common::median_high(changes);

    std::string label;
    // Needs two different prices, which also keeps the division below from being by zero.
    // Otherwise the label stays empty.
    if (usable_px(px) && sess_hi_ && sess_lo_ && *sess_hi_ > *sess_lo_) {
        const double pos = (*px - *sess_lo_) / (*sess_hi_ - *sess_lo_);
        if (pos <= LOWS_POS) {
            // Uses the unrounded median: at the lows +0.01 gives FIRM_ON_LOWS, -0.01 gives
            // SOFT_ON_LOWS, and +0.004 gives no label.
            label = med > FIRM_EPS ? "FIRM_ON_LOWS" : med < -FIRM_EPS ? "SOFT_ON_LOWS" : "";
        } else if (pos >= HIGHS_POS) {
            label = med > FIRM_EPS ? "FIRM_ON_HIGHS" : med < -FIRM_EPS ? "SOFT_ON_HIGHS" : "";
        }
    }
    return FixedStrikeRead{common::round_to(med, 4), static_cast<std::int64_t>(changes.size()), std::move(label)};
}

HeatRow FixedStrike::heat_row(const IvGrid& grid, std::optional<double> spot, int n_cells) const {
    if (n_cells < 1) throw std::invalid_argument("heat_row: n_cells must be at least 1, got " + std::to_string(n_cells));
    if (open_grid_.empty() || grid.empty() || !spot || *spot == 0.0) return {};
    const std::int64_t today = detail::day_number(et_.now());

    std::map<double, std::vector<double>> pool;  // strike ascending
    for (const auto& [key, open_iv] : open_grid_) {
        const auto live = grid.find(key);
        if (live == grid.end()) continue;
        if (!in_read_set(key, *spot, today)) continue;
        // Calls, puts and different expiries at one strike share an entry.
        pool[key.strike].push_back(live->second - open_iv);
    }
    if (pool.empty()) return {};

    std::vector<const std::pair<const double, std::vector<double>>*> strikes;
    strikes.reserve(pool.size());
    for (const auto& entry : pool) strikes.push_back(&entry);
    const std::size_t count = strikes.size();
    const auto cells = static_cast<std::size_t>(n_cells);
    // Rounded up so the row has at most n_cells cells: 25 strikes in 10 cells gives groups of 3,
    // hence 9 cells, the last with one strike.
    const std::size_t group = std::max<std::size_t>(1, (count + cells - 1) / cells);

    HeatRow row;
    std::vector<double> pooled;
    for (std::size_t start = 0; start < count; start += group) {
        const std::size_t len = std::min(group, count - start);
        pooled.clear();
        for (std::size_t i = start; i < start + len; ++i)
            pooled.insert(pooled.end(), strikes[i]->second.begin(), strikes[i]->second.end());
        // The cell is named by its middle strike, the upper of the two middle ones when the group
        // is even.
        row.emplace_back(strikes[start + len / 2]->first, common::median_high(pooled));
    }
    return row;
}

}  // namespace surface_watch

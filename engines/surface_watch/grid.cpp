// The implied-volatility grid and the two ATM readings.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <numeric>
#include <string_view>

#include "common/numeric.h"
#include "engines/surface_watch/internal.h"
#include "engines/surface_watch/surface_watch.h"

namespace surface_watch {

namespace {

// Turns an option chain into a volatility per option and offers two at-the-money readings. iv_grid
// solves the usable mid prices in one batch and notes the relative spreads; atm_iv_from_grid takes
// that grid, and optionally those spreads, and returns the median of the nearest expiry with
// enough quotes. atm_blend doesn't use the grid: it goes from the raw rows through to_gex_rows to
// a gex table and averages the rows nearest spot. All three give an empty result when the input is
// empty or spot is missing or zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Anything else, an empty side included, is keyed and solved as a put by iv_grid.
bool is_call_side(std::string_view cp) { return !cp.empty() && (cp[0] == 'C' || cp[0] == 'c'); }

// An expiry needs this many liquid quotes near spot before its median counts.
constexpr std::size_t ATM_MIN_QUOTES = 6;
// The mean is over exactly this many rows; a smaller table gives no blend.
constexpr std::size_t BLEND_ROWS = 8;

}  // namespace

IvGridResult iv_grid(std::span<const ChainRow> rows, std::optional<double> spot, const EtClock& et) {
    IvGridResult out;
    if (rows.empty() || !spot || *spot == 0.0) return out;
    const std::int64_t today = detail::day_number(et.now());
    const std::size_t n = rows.size();

    IvGridMeta meta;
    meta.spot = *spot;
    // dte and k have one entry per input row, in input order, including rows that are never
    // solved. spread is keyed by option and covers solved ones alone.
    meta.dte.resize(n);
    meta.k.resize(n);
    // Input index of each row handed to the solver. The solver's arrays are shorter than the
    // input, so this is what leads a result back to its row.
    std::vector<std::size_t> pass;
    pass.reserve(n);
    std::vector<double> price, strike, years;
    std::vector<std::uint8_t> call;
    price.reserve(n);
    strike.reserve(n);
    years.reserve(n);
    call.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ChainRow& r = rows[i];
        const auto exp_day = detail::date10_days(r.exp);
        const double dte = exp_day ? static_cast<double>(*exp_day - today) : kNaN;
        meta.dte[i] = dte;
        meta.k[i] = r.strike;
        const double mid = 0.5 * (r.bid + r.ask);
        // NaN dte fails dte >= 0, so a row without a date never reaches the solver.
        if (!(dte >= 0.0 && mid > 0.0 && r.ask > 0.0)) continue;
        pass.push_back(i);
        price.push_back(mid);
        strike.push_back(r.strike);
        // An option expiring today is given half a day, 0.5 / 365 or about 0.00137 years, so that
        // the solver isn't handed a time of zero.
        years.push_back(std::max(dte, 0.5) / 365.0);
        call.push_back(is_call_side(r.cp) ? 1 : 0);
    }

    std::vector<double> iv(n, kNaN);
    if (!pass.empty()) {
        const std::vector<double> solved = gex::implied_vol_vec(price, *spot, strike, years, call);
        for (std::size_t j = 0; j < pass.size(); ++j) iv[pass[j]] = solved[j];
    }

    out.grid.reserve(pass.size());
    meta.spread.reserve(pass.size());
    for (std::size_t i : pass) {
        // Covers rows that were not passed on as well as those the solver gave no finite value
        // for.
        if (!std::isfinite(iv[i])) continue;
        const ChainRow& r = rows[i];
        OptionKey key{r.exp, r.strike, is_call_side(r.cp) ? "C" : "P"};
        const double mid = 0.5 * (r.bid + r.ask);
        // Relative to the mid, which is above zero for rows that got here: a bid of 0 and an ask
        // of 1 give 1 / 0.5 = 2. This has to precede the next statement, which moves the key away.
        // If an option occurs twice, the later row replaces both entries.
        meta.spread[key] = (r.ask - r.bid) / mid;
        out.grid[std::move(key)] = iv[i];
    }
    meta.n = static_cast<std::int64_t>(out.grid.size());
    out.meta = std::move(meta);
    return out;
}

std::optional<double> atm_iv_from_grid(const IvGrid& grid, std::optional<double> spot, const SpreadMap* spreads,
                                       const EtClock& et) {
    if (grid.empty() || !spot || *spot == 0.0) return std::nullopt;
    const common::WallTime now = et.now();
    const bool rth = detail::regular_hours(now);
    const std::int64_t today = detail::day_number(now);

    // Expiry text ascending, which is chronological for ISO dates.
    std::map<std::string_view, std::vector<std::pair<double, double>>> by_exp;
    for (const auto& [key, iv] : grid) {
        if (spreads != nullptr) {
            const auto it = spreads->find(key);
            // An option with no recorded spread is kept, and a null map turns the filter off.
            if (it != spreads->end() && it->second > ATM_MAX_SPREAD) continue;
        }
        // The map's keys are views of text held in the grid, valid for as long as the grid is left
        // unchanged.
        by_exp[key.exp].emplace_back(std::fabs(key.strike - *spot), iv);
    }
    for (auto& [exp, pairs] : by_exp) {
        const auto exp_day = detail::date10_days(exp);
        if (!exp_day) continue;
        const std::int64_t dte = *exp_day - today;
        // Today's expiry counts during regular hours only; outside them the reading moves on to
        // the next date.
        if (dte < 0 || (dte == 0 && !rth)) continue;
        // Nearest first; at equal distance the lower volatility takes the place.
        const std::size_t keep = std::min<std::size_t>(pairs.size(), ATM_N);
        std::partial_sort(pairs.begin(), pairs.begin() + static_cast<std::ptrdiff_t>(keep), pairs.end());
        // Too few quotes passes the turn to the next expiry instead of ending the search.
        if (keep < ATM_MIN_QUOTES) continue;
        std::vector<double> ivs;
        ivs.reserve(keep);
        for (std::size_t i = 0; i < keep; ++i) ivs.push_back(pairs[i].second);
        return common::median_high(ivs);
    }
    return std::nullopt;
}

// Fields are filled by position, so the order here must match the declaration of gex::ChainRow.
std::vector<gex::ChainRow> to_gex_rows(std::span<const ChainRow> rows) {
    std::vector<gex::ChainRow> out;
    out.reserve(rows.size());
    for (const ChainRow& r : rows) out.push_back({r.exp, r.strike, r.cp, r.bid, r.ask, r.oi});
    return out;
}

std::optional<double> atm_blend(std::span<const ChainRow> rows, std::optional<double> spot,
                                const common::Clock& clock) {
    if (rows.empty() || !spot || *spot == 0.0) return std::nullopt;
    // An exception while the table is built or read becomes no reading, so the caller sees the
    // same result as for too few rows.
    try {
        const std::vector<gex::ChainRow> quotes = to_gex_rows(rows);
        gex::QuoteTableOptions opt;
        opt.clock = &clock;
        const gex::OptionChainTable df = gex::chain_df_from_quotes(quotes, *spot, opt);
        if (df.size() < BLEND_ROWS) return std::nullopt;
        // Sorts row numbers and leaves the table's columns as they are, so strike and iv stay
        // aligned.
        std::vector<std::size_t> idx(df.size());
        std::iota(idx.begin(), idx.end(), std::size_t{0});
        const double s = *spot;
        // Stable: of rows tied for the last places the earlier ones are taken.
        std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
            return std::fabs(df.strike[a] - s) < std::fabs(df.strike[b] - s);
        });
        double sum = 0.0;
        for (std::size_t i = 0; i < BLEND_ROWS; ++i) sum += df.iv[idx[i]];
        const double value = sum / static_cast<double>(BLEND_ROWS);
        // A NaN mean fails this comparison too and is reported as no reading.
        if (value > 0.0) return value;
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace surface_watch

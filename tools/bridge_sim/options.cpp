/*
 * Builds a chain of options around a starting spot and prices it on demand. Expiries, strikes and
 * open interest are fixed at construction, while quote() refreshes bid and ask from the current
 * spot. Both the round-robin requote() and trade() go through it, so a print is priced against a
 * fresh quote. Expired contracts stay in the vector and are skipped, which keeps indices valid.
 */
#include "tools/bridge_sim/options.h"

#include <algorithm>
#include <cmath>

#include "common/eastern.h"
#include "tools/bridge_sim/pricer.h"

namespace bridge_sim {

namespace {

bool business_day(std::int64_t days) {
    return common::weekday_of(common::civil_from_days(days)) < 5;
}

bool is_friday(std::int64_t days) { return common::weekday_of(common::civil_from_days(days)) == 4; }

// The first Friday falls on the 1st to the 7th, so 14 days later is the third: a first Friday on
// the 3rd gives the 17th.
std::int64_t third_friday(int year, int month) {
    std::int64_t d = common::days_from_civil({year, month, 1});
    while (!is_friday(d)) ++d;
    return d + 14;
}

int dte_of(const Contract& c, std::int64_t today_days) {
    return static_cast<int>(c.exp_days - today_days);
}

}  // namespace

// Called on a Wednesday with same-day options, this gives Wednesday, Thursday, Friday and Monday,
// the next two Fridays after those, and the third Friday of next month. Weekends are skipped;
// holidays are not considered.
std::vector<std::int64_t> OptionChain::expiries(std::int64_t today_days, bool same_day) {
    std::vector<std::int64_t> out;
    // Dailies: four business days from today (today itself only where same-day options list).
    std::int64_t d = same_day ? today_days : today_days + 1;
    while (same_day && static_cast<int>(out.size()) < 4) {
        if (business_day(d)) out.push_back(d);
        ++d;
    }
    // Two weeklies past the dailies (three where there are no dailies).
    int fridays = same_day ? 2 : 3;
    for (; fridays > 0; ++d) {
        if (is_friday(d) && (out.empty() || d > out.back())) {
            out.push_back(d);
            --fridays;
        }
    }
    // The next month's standard expiry.
    const common::CivilDate today = common::civil_from_days(today_days);
    const int ny = today.month == 12 ? today.year + 1 : today.year;
    const int nm = today.month == 12 ? 1 : today.month + 1;
    out.push_back(third_friday(ny, nm));
    // The monthly can equal the last weekly: from Wednesday the 31st both fall on the 16th.
    // Without removing duplicates its contracts would be listed twice. The constructor also relies
    // on the order to find the monthly at the back.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

OptionChain::OptionChain(const OptionParams& p, std::uint64_t seed, double spot,
                         std::int64_t today_days)
    : p_(p), rng_(mix_seed(seed, "options")), spot0_(spot) {
    const std::vector<std::int64_t> exps = expiries(today_days, p_.same_day);
    // Strikes are centred on the grid point nearest the spot. Spot 5012, step 5 and range 0.05
    // give centre 5010 and n = 50, so 101 strikes per expiry, each with a call and a put.
    const double k0 = std::round(spot / p_.strike_step) * p_.strike_step;
    const int n = static_cast<int>(std::floor(p_.range * spot / p_.strike_step));
    const std::int64_t monthly = exps.back();
    // Contracts are stored by rising expiry, and trade() depends on this to see the nearest expiry
    // first.
    for (const std::int64_t e : exps) {
        const int dte = static_cast<int>(e - today_days);
        double weight = e == monthly ? 2.0 : (is_friday(e) ? 1.3 : 0.8);
        if (dte == 0) weight = 1.0;
        // Open interest spreads wider for later expiries: 0.028 in log terms at one day, 0.06 at
        // 25 days.
        const double width = 0.02 + 0.008 * std::sqrt(static_cast<double>(std::max(dte, 1)));
        for (int i = -n; i <= n; ++i) {
            const double k = k0 + i * p_.strike_step;
            const long long units = std::llround(k / p_.strike_step);
            // Rounder strikes draw more interest: with step 5, 5020 is unit 1004 and gets 2.5,
            // 5010 gets 1.4 and 5005 gets 1.0.
            const double round = units % 4 == 0 ? 2.5 : (units % 2 == 0 ? 1.4 : 1.0);
            const double x = std::log(k / spot) / width;
            for (const bool call : {true, false}) {
                double oi = p_.oi_base * weight * round * std::exp(-0.5 * x * x);
                // Out-of-the-money contracts get the larger factor on both sides.
                oi *= call ? (k > spot ? 1.2 : 0.8) : (k < spot ? 1.3 : 0.7);
                oi *= rng_.uniform(0.6, 1.4);
                Contract c;
                c.exp_days = e;
                c.exp = common::iso_date(common::civil_from_days(e));
                c.k = k;
                c.call = call;
                c.oi = static_cast<int>(std::lround(oi));
                contracts_.push_back(std::move(c));
            }
        }
    }
}

double OptionChain::model_vol(double k, double T, int dte, double spot) const {
    // Short expiries run hotter, and the whole surface lifts when the market falls.
    const double level = std::clamp(std::exp(-4.0 * (spot / spot0_ - 1.0)), 0.7, 1.5);
    const double atm = p_.atm_vol * level * (1.0 + 0.25 * std::exp(-dte / 3.0));
    // Distance from the spot in standard deviations; T must be above zero, even on expiry day.
    const double m = std::log(k / spot) / (atm * std::sqrt(T));
    const double v = atm * (1.0 + p_.skew * m + p_.curvature * m * m);
    // The bounds keep the quadratic smile from going negative or running away at far strikes.
    return std::clamp(v, 0.4 * atm, 3.0 * atm);
}

bool OptionChain::quote(std::size_t i, double spot, std::int64_t today_days) {
    Contract& c = contracts_[i];
    const int dte = dte_of(c, today_days);
    // An expired contract keeps its last quote, and false tells the caller not to publish it.
    if (dte < 0) return false;
    const double T = year_fraction(dte);
    const double price = bs_price(spot, c.k, T, model_vol(c.k, T, dte, spot), c.call);
    const double disc_k = c.k * std::exp(-RATE * T);
    const double floor_value = std::max(0.0, c.call ? spot - disc_k : disc_k - spot);
    const double tick = p_.tick;
    double mid = std::round(price / tick) * tick;
    // The mid must stay above the discounted intrinsic value, or it has no volatility.
    while (mid <= floor_value + 0.001) mid += tick;
    // Half the spread is about 1.2 % of the price in whole ticks, at least one: price 10 and tick
    // 0.05 give 2.4, rounded to two ticks, or 0.10.
    const double half = tick * std::max(1.0, std::round(0.012 * price / tick));
    if (mid - half >= tick * 0.5) {
        c.bid = mid - half;
        c.ask = mid + half;
    } else {
        c.bid = 0.0;
        // With no room for a bid, the ask is doubled so the midpoint stays put: a mid of 0.05
        // becomes 0 bid, 0.10 ask.
        c.ask = std::max(tick, std::round(2.0 * mid / tick) * tick);
    }
    c.u = spot;
    c.quoted = true;
    return true;
}

// Continues where the last call stopped, so the whole chain is covered in turn. Capping n stops a
// contract from being quoted twice in one call. Expired contracts use up a turn without being
// reported. Indices are appended, so the caller clears out.
void OptionChain::requote(std::size_t n, double spot, std::int64_t today_days,
                          std::vector<std::size_t>& out) {
    if (contracts_.empty()) return;
    n = std::min(n, contracts_.size());
    for (std::size_t j = 0; j < n; ++j) {
        const std::size_t i = cursor_;
        cursor_ = (cursor_ + 1) % contracts_.size();
        if (quote(i, spot, today_days)) out.push_back(i);
    }
}

std::optional<OptionPrintOut> OptionChain::trade(double spot, std::int64_t today_days) {
    if (contracts_.empty()) return std::nullopt;
    // Prints cluster at the money and in the nearest expiries, within 5 % of the spot.
    const double off = rng_.normal() * 0.015 * spot;
    if (std::abs(off) > 0.05 * spot) return std::nullopt;
    const double k = std::round((spot + off) / p_.strike_step) * p_.strike_step;
    const bool call = rng_.chance(0.5);
    std::vector<std::size_t> cands;
    std::int64_t first_exp = -1;
    for (std::size_t i = 0; i < contracts_.size(); ++i) {
        const Contract& c = contracts_[i];
        // Exact comparison of strikes works only while this grid and the constructor's give the
        // same double, as whole-number steps do.
        if (c.k != k || c.call != call || dte_of(c, today_days) < 0) continue;
        if (first_exp < 0) first_exp = c.exp_days;
        cands.push_back(i);
    }
    if (cands.empty()) return std::nullopt;
    std::size_t pick = cands[0];
    // Stays with the nearest expiry 55 % of the time, otherwise moves one further and draws again
    // until the candidates run out.
    for (std::size_t j = 1; j < cands.size() && rng_.chance(0.45); ++j) pick = cands[j];
    if (!quote(pick, spot, today_days)) return std::nullopt;
    const Contract& c = contracts_[pick];
    const double tick = p_.tick;
    const double u = rng_.uniform();
    double px;
    // Cumulative cuts: 38 % at the ask, 32 % at the bid, 18 % at the midpoint, and 6 % each one
    // tick beyond either side.
    if (u < 0.38)
        px = c.ask;
    else if (u < 0.70)
        px = c.bid;
    else if (u < 0.88)
        px = std::round(0.5 * (c.bid + c.ask) / tick) * tick;
    else if (u < 0.94)
        px = c.ask + tick;
    else
        px = c.bid - tick;
    // A zero bid would otherwise give a price of zero or minus one tick.
    if (px < tick) px = tick;
    int size = rng_.size(3.0);
    if (rng_.chance(0.03)) size = 25 + static_cast<int>(rng_.below(176));
    return OptionPrintOut{pick, px, size};
}

}  // namespace bridge_sim

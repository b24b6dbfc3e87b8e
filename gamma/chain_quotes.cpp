// The option-chain table from live bridge quotes, and the open-interest fallback map.
#include <cctype>
#include <cmath>
#include <ctime>
#include <limits>

#include "common/clock.h"
#include "common/eastern.h"
#include "gamma/gex.h"
#include "gamma/kernels.h"

namespace gex {

namespace {

// Builds an option-chain table from live quotes, with a map that supplies open interest the quotes
// lack. The map is filled first, entry by entry or from an existing table, and reaches the builder
// through its options. The builder works in three passes: it dates, fills and tests each quote,
// solves the volatilities of the accepted ones in one call, then writes out the rows whose
// volatility is finite. Storing and looking up expiries go through the same date parser, so texts
// that differ only in time of day share a key.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    // This check lets callers probe a string that may be too short.
    if (pos + n > s.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        out = out * 10 + (s[i] - '0');
    }
    return true;
}

// m must be 1 to 12, since it indexes the table; parse_expiry_days checks that first.
int days_in_month(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// "HH:MM[:SS[.fff]]" from pos to the end.
bool valid_time_of_day(std::string_view s, std::size_t pos) {
    int h = 0, m = 0, sec = 0;
    // Two digits at pos only prove that pos + 2 <= size, so the separator needs its own bound
    // check before it is read.
    if (!digits(s, pos, 2, h) || pos + 2 >= s.size() || s[pos + 2] != ':' ||
        !digits(s, pos + 3, 2, m) || h > 23 || m > 59)
        return false;
    pos += 5;
    if (pos == s.size()) return true;
    if (s[pos] != ':' || !digits(s, pos + 1, 2, sec) || sec > 59) return false;
    pos += 3;
    if (pos == s.size()) return true;
    // A point needs at least one digit after it: "09:30:00." is refused.
    if (s[pos] != '.' || pos + 1 == s.size()) return false;
    for (std::size_t i = pos + 1; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

}  // namespace

std::optional<std::int64_t> parse_expiry_days(std::string_view s) {
    int y = 0, m = 0, d = 0;
    // The size test must come before s[4] and s[7] are read; digits checks its own bounds.
    if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, m) ||
        s[7] != '-' || !digits(s, 8, 2, d))
        return std::nullopt;
    if (m < 1 || m > 12 || d < 1 || d > days_in_month(y, m)) return std::nullopt;
    // The time is checked but not used: "2025-01-17T16:00" gives the same day as "2025-01-17".
    if (s.size() > 10 && !((s[10] == 'T' || s[10] == ' ') && valid_time_of_day(s, 11)))
        return std::nullopt;
    return common::days_from_civil({y, m, d});
}

std::int64_t local_day_number(double epoch) {
    const std::tm tm = common::local_time(epoch);
    // std::tm counts years from 1900 and months from 0.
    return common::days_from_civil({tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday});
}

void OptionChainTable::validate() const {
    const std::size_t n = strike.size();
    if (kind.size() != n || oi.size() != n || iv.size() != n || T.size() != n ||
        cgamma.size() != n || vol.size() != n || (exp && exp->size() != n))
        throw std::invalid_argument("option chain table: columns differ in length");
}

// ---- Open-interest fallback -------------------------------------------------------------------

void OiMap::add(const std::optional<std::string>& exp, double strike, std::string_view kind,
                std::optional<double> oi) {
    // A NaN strike would break the ordering the map keys depend on.
    if (!std::isfinite(strike)) return;
    if (exp) {
        // A repeated expiry, strike and kind overwrites the earlier value.
        if (const auto days = parse_expiry_days(*exp))
            exact_[{*days, strike, std::string(kind)}] = oi;
    }
    Loose& l = by_strike_[{strike, std::string(kind)}];
    l.oi = oi;
    // Every add counts, even one without open interest or a repeat of the same expiry, so a second
    // entry closes the fallback in lookup.
    ++l.count;
}

std::optional<double> OiMap::lookup(const std::optional<std::string>& exp, double strike,
                                    std::string_view kind) const {
    if (!std::isfinite(strike)) return std::nullopt;
    if (exp) {
        if (const auto days = parse_expiry_days(*exp)) {
            const auto it = exact_.find({*days, strike, std::string(kind)});
            // An exact entry ends the search even when its value is empty.
            if (it != exact_.end()) return it->second;
        }
    }
    const auto it = by_strike_.find({strike, std::string(kind)});
    // If 450 calls were added for two expiries, count is 2 and a quote of a third expiry gets
    // nothing.
    if (it == by_strike_.end() || it->second.count != 1) return std::nullopt;
    return it->second.oi;
}

OiMap oi_map_from_table(const OptionChainTable& table) {
    table.validate();
    OiMap m;
    for (std::size_t i = 0; i < table.size(); ++i) {
        std::optional<double> oi;
        // NaN becomes an absent value, yet the row is still added and counted.
        if (!std::isnan(table.oi[i])) oi = table.oi[i];
        m.add(table.exp ? std::optional<std::string>((*table.exp)[i]) : std::nullopt,
              table.strike[i], table.kind[i], oi);
    }
    return m;
}

// ---- Live quotes to table ---------------------------------------------------------------------

OptionChainTable chain_df_from_quotes(std::span<const ChainRow> rows, double spot,
                                      const QuoteTableOptions& opt) {
    OptionChainTable out;
    if (rows.empty()) return out;

    const common::Clock& clock = opt.clock ? *opt.clock : common::system_clock();
    // Read once, so all rows are dated against the same day.
    const std::int64_t today = local_day_number(clock.now());
    const std::size_t n = rows.size();

    std::vector<double> strike(n), bid(n), ask(n), oi(n), mid(n), T(n);
    std::vector<std::uint8_t> is_call(n), valid(n);
    for (std::size_t i = 0; i < n; ++i) {
        const ChainRow& row = rows[i];
        const auto exp_days = parse_expiry_days(row.exp);
        const bool dated = exp_days.has_value();
        // The 0 for an undated quote is only a filler; the dated test below drops the row.
        const std::int64_t dte = dated ? *exp_days - today : 0;
        strike[i] = row.strike;
        // Only the first letter counts, in either case; anything else, including empty text, is a
        // put. The cast is needed because toupper is undefined for negative char values.
        is_call[i] = !row.cp.empty() && std::toupper(static_cast<unsigned char>(row.cp[0])) == 'C';
        bid[i] = row.bid;
        ask[i] = row.ask;
        oi[i] = row.oi ? *row.oi : kNaN;
        mid[i] = (bid[i] + ask[i]) * 0.5;
        T[i] = std::max(static_cast<double>(dte), 0.5) / 365.0;
        // Only missing open interest is looked up. A reported 0 stays 0 and drops the row below.
        if (opt.oi_map && std::isnan(oi[i]))
            oi[i] = opt.oi_map->lookup(row.exp, strike[i], is_call[i] ? "call" : "put").value_or(kNaN);
        // Comparisons with NaN are false, so a NaN bid or ask fails here. A zero bid passes if the
        // ask is positive.
        bool ok = dated && dte >= 0 && dte <= opt.horizon && mid[i] > 0.0 && ask[i] > 0.0 &&
                  std::isfinite(oi[i]) && oi[i] > 0.0;
        // The 0.1 floor spares cheap options: with a fraction of 0.25, an ask of 0.20 allows a
        // spread of 0.1 instead of 0.05, while an ask of 4.00 allows 1.00.
        if (ok && opt.max_spread_frac)
            ok = (ask[i] - bid[i]) <= std::max(*opt.max_spread_frac * ask[i], 0.1);
        valid[i] = ok;
    }

    std::vector<double> iv(n, kNaN);
    std::vector<double> vp, vk, vt;
    std::vector<std::uint8_t> vc;
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < n; ++i) {
        if (!valid[i]) continue;
        vp.push_back(mid[i]);
        vk.push_back(strike[i]);
        vt.push_back(T[i]);
        vc.push_back(is_call[i]);
        // Remembers the input row of each packed entry: if rows 0 and 2 are valid, at is {0, 2}
        // and solved[1] goes back to iv[2].
        at.push_back(i);
    }
    if (!at.empty()) {
        const std::vector<double> solved = implied_vol_vec(vp, spot, vk, vt, vc);
        for (std::size_t j = 0; j < at.size(); ++j) iv[at[j]] = solved[j];
    }

    if (opt.keep_exp) out.exp.emplace();
    for (std::size_t i = 0; i < n; ++i) {
        // The solver marks quotes it cannot solve with NaN, so a valid quote can still drop out
        // here.
        if (!valid[i] || !std::isfinite(iv[i])) continue;
        out.strike.push_back(strike[i]);
        out.kind.emplace_back(is_call[i] ? "call" : "put");
        out.oi.push_back(oi[i]);
        out.iv.push_back(iv[i]);
        out.T.push_back(T[i]);
        out.cgamma.push_back(0.0);
        out.vol.push_back(0.0);
        // Keeps the quote's own expiry text, including any time of day.
        if (opt.keep_exp) out.exp->push_back(rows[i].exp);
    }
    return out;
}

}  // namespace gex

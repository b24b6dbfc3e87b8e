/*
 * Reduces one option chain to a few volatility numbers: the level near spot, the difference
 * between a lower put and a higher call, and the difference between the nearest and the farthest
 * expiry. Both entry points work on row indices into borrowed columns: they pick rows by distance
 * from spot, then average the iv of those rows. Rows whose distance is NaN are dropped before the
 * pick, rows without iv after it. Failures of shape or value end in an empty result instead of an
 * exception.
 */
#include "desk1/vol_features.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace gex_glowmap {

namespace {

// The n rows (of `rows`) nearest spot by strike; ties keep table order.
std::vector<std::size_t> nearest(const std::vector<std::size_t>& rows, std::span<const double> strike,
                                 double spot, std::size_t n) {
    std::vector<std::size_t> v;
    // A NaN distance compares false with everything, which would break the ordering that the sort
    // below requires.
    for (std::size_t i : rows)
        if (!std::isnan(std::fabs(strike[i] - spot))) v.push_back(i);
    std::stable_sort(v.begin(), v.end(), [&](std::size_t a, std::size_t b) {
        return std::fabs(strike[a] - spot) < std::fabs(strike[b] - spot);
    });
    if (v.size() > n) v.resize(n);
    return v;
}

// Mean iv over the rows that have one; NaN when none has.
double mean_iv(const std::vector<std::size_t>& rows, std::span<const double> iv) {
    double sum = 0.0;
    std::size_t n = 0;
    for (std::size_t i : rows) {
        // Skipped rows do not count in the divisor: ivs of 0.20, NaN and 0.30 give 0.25.
        if (std::isnan(iv[i])) continue;
        sum += iv[i];
        ++n;
    }
    return n == 0 ? std::nan("") : sum / static_cast<double>(n);
}

// The first row of `rows` whose strike is nearest target; nullopt when none is comparable.
std::optional<std::size_t> nearest_one(const std::vector<std::size_t>& rows,
                                       std::span<const double> strike, double target) {
    std::optional<std::size_t> best;
    double best_d = 0.0;
    for (std::size_t i : rows) {
        const double d = std::fabs(strike[i] - target);
        if (std::isnan(d)) continue;
        // The strict comparison keeps the earlier row on a tie. The first comparable row is taken
        // whatever its distance, so the initial best_d is not compared.
        if (!best || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

std::vector<std::size_t> all_rows(std::size_t n) {
    std::vector<std::size_t> v(n);
    std::iota(v.begin(), v.end(), std::size_t{0});
    return v;
}

}  // namespace

// The view borrows the table's columns, so the table must outlive it and keep its size while it is
// in use.
ChainView chain_view(const gex::OptionChainTable& t) { return {t.strike, t.kind, t.iv, t.T}; }

IvFeatures iv_features(double spot, const ChainView& dfc) {
    const IvFeatures failure{std::nullopt, 0.0, std::nullopt, std::nullopt};
    try {
        const std::size_t n = dfc.strike.size();
        // The length of T is not checked because nothing here reads it.
        if (dfc.kind.size() != n || dfc.iv.size() != n || std::isnan(spot)) return failure;

        const double atm = mean_iv(nearest(all_rows(n), dfc.strike, spot, 8), dfc.iv);
        std::vector<std::size_t> calls;
        std::vector<std::size_t> puts;
        for (std::size_t i = 0; i < n; ++i) {
            if (dfc.kind[i] == "call") calls.push_back(i);
            else if (dfc.kind[i] == "put") puts.push_back(i);
        }
        // Written as a negated comparison so that a NaN atm, from rows without iv, takes this
        // branch too.
        if (calls.empty() || puts.empty() || !(atm > 0.0))
            return {atm > 0.0 ? std::optional<double>(atm) : std::nullopt, 0.0, std::nullopt,
                    std::nullopt};

        // With spot 20,000 the targets are a call at 21,000 and a put at 19,000. The nearest
        // listed strike is taken, however far away it is.
        const auto cw = nearest_one(calls, dfc.strike, 1.05 * spot);
        const auto pw = nearest_one(puts, dfc.strike, 0.95 * spot);
        if (!cw || !pw) return failure;
        const double put_iv = dfc.iv[*pw];
        const double call_iv = dfc.iv[*cw];
        // A put iv of 0.24 and a call iv of 0.18 over an atm of 0.20 give a skew of 0.3.
        return {atm, (put_iv - call_iv) / atm, put_iv, call_iv};
    } catch (...) {
        return failure;
    }
}

std::optional<TermFeatures> term_features(double spot, const ChainView& dfc) {
    try {
        const std::size_t n = dfc.strike.size();
        if (dfc.iv.size() != n || dfc.T.size() != n) return std::nullopt;
        std::vector<double> buckets;
        for (double t : dfc.T)
            if (!std::isnan(t)) buckets.push_back(t);
        std::sort(buckets.begin(), buckets.end());
        // unique removes neighbours only, so the sort has to come first.
        buckets.erase(std::unique(buckets.begin(), buckets.end()), buckets.end());
        if (buckets.size() < 2) return std::nullopt;

        auto atm_of = [&](double t) {
            std::vector<std::size_t> rows;
            for (std::size_t i = 0; i < n; ++i)
                if (dfc.T[i] == t) rows.push_back(i);
            return mean_iv(nearest(rows, dfc.strike, spot, 6), dfc.iv);
        };
        const double front = atm_of(buckets.front());
        const double back = atm_of(buckets.back());
        // A NaN spot also ends here: it leaves no comparable row, so both means are NaN.
        if (!(front > 0.0) || !(back > 0.0)) return std::nullopt;
        return TermFeatures{front, back, front - back};
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace gex_glowmap

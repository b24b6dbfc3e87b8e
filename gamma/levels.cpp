// Gamma levels and the advanced gamma state from per-strike net dealer gamma.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/numeric.h"
#include "gamma/gex.h"

namespace gex {

namespace {

using Entry = std::pair<double, double>;  // (strike, net gamma)

// Both comparisons are strict, so a strike exactly at spot lands on neither side. Entries keep the
// map's ascending strike order.
std::vector<Entry> side(const ByStrike& bs, double spot, bool above) {
    std::vector<Entry> out;
    for (const auto& e : bs)
        if (above ? e.first > spot : e.first < spot) out.push_back(e);
    return out;
}

// NaN sorts after every number, so the sort is well defined on any input.
bool less_nan_last(double a, double b) {
    // Testing a first makes two NaNs compare equal, which std::sort's strict weak ordering
    // requires.
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

}  // namespace

// Rows sharing a strike add up: +3 and -1 at strike 100 give one entry of 2. If the spans differ
// in length, the surplus rows of the longer one are ignored.
ByStrike net_by_strike(std::span<const double> strikes, std::span<const double> per_row) {
    ByStrike out;
    for (std::size_t j = 0; j < strikes.size() && j < per_row.size(); ++j) {
        if (!std::isfinite(strikes[j])) continue;  // such a row has no strike to group by
        // The entry is created before the value is checked, so a strike whose rows are all
        // non-finite still appears, with a sum of 0.
        double& sum = out[strikes[j]];
        if (std::isfinite(per_row[j])) sum += per_row[j];
    }
    return out;
}

ByStrike gex_by_strike(double spot, const OptionChainTable& df) {
    return net_by_strike(df.strike, signed_gex(spot, df));
}

// Returns nullopt for an empty range. Under largest_abs the sizes are compared without sign, so
// {100: -5, 105: 5} is a tie and yields 100.
std::optional<double> extreme_strike(ByStrike::const_iterator first, ByStrike::const_iterator last,
                                     Extreme which) {
    const auto key = [which](double v) { return which == Extreme::largest_abs ? std::fabs(v) : v; };
    std::optional<double> k;
    double best = 0.0;
    for (auto it = first; it != last; ++it) {
        const double v = key(it->second);
        // Strictly better only: the first (lowest) strike keeps a tie.
        if (!k || (which == Extreme::smallest ? v < best : v > best)) k = it->first, best = v;
    }
    return k;
}

Walls walls_of(const ByStrike& bs, double spot) {
    Walls w;
    // upper_bound starts past spot and lower_bound stops before it, so a strike equal to spot can
    // be neither a call nor a put wall, though it can still be the hvl.
    const auto above = bs.upper_bound(spot);
    const auto below_end = bs.lower_bound(spot);
    w.call = extreme_strike(above, bs.end(), Extreme::largest);
    w.put = extreme_strike(bs.begin(), below_end, Extreme::smallest);
    // Takes its map by value, so erasing the wall leaves bs intact. With two or more entries
    // extreme_strike has found a wall, so the dereference always has a value.
    const auto runner_up = [](ByStrike rest, std::optional<double> wall, Extreme which) {
        if (rest.size() < 2) return std::optional<double>();
        rest.erase(*wall);
        return extreme_strike(rest.begin(), rest.end(), which);
    };
    w.call2 = runner_up(ByStrike(above, bs.end()), w.call, Extreme::largest);
    w.put2 = runner_up(ByStrike(bs.begin(), below_end), w.put, Extreme::smallest);
    w.hvl = extreme_strike(bs.begin(), bs.end(), Extreme::largest_abs);
    return w;
}

GexLevels levels_from_df(double spot, const OptionChainTable& df) {
    const ByStrike bs = gex_by_strike(spot, df);
    // Past this check walls_of has at least one strike to choose from, which the dereference of
    // w.hvl below relies on.
    if (bs.empty()) throw std::runtime_error("option chain table has no strikes");
    GexLevels lv;
    lv.spot = spot;
    for (const auto& e : bs) lv.total += e.second;
    lv.flip = gamma_flip(spot, df);
    const Walls w = walls_of(bs, spot);
    lv.call_wall = w.call;
    lv.put_wall = w.put;
    lv.hvl = *w.hvl;
    return lv;
}

GexLevels Session::compute(std::string_view ticker, int horizon) {
    const auto [spot, df] = fetch_chain(ticker, horizon);
    GexLevels lv = levels_from_df(spot, df);
    // levels_from_df fills only the first walls; the second ones come from regrouping the same
    // fetched chain, so both pairs describe one snapshot.
    const Walls w = walls_of(gex_by_strike(spot, df), spot);
    lv.call_wall2 = w.call2;
    lv.put_wall2 = w.put2;
    return lv;
}

GexAdvanced gex_advanced(double spot, const OptionChainTable& df, const ByStrike* by_strike) {
    GexAdvanced out;
    try {
        // A map passed by the caller is used in place and df is then not read; otherwise built
        // holds the map that bs refers to.
        const ByStrike built = by_strike ? ByStrike{} : gex_by_strike(spot, df);
        const ByStrike& bs = by_strike ? *by_strike : built;
        std::vector<double> gv, ks;
        for (const auto& [k, v] : bs) {
            ks.push_back(k);
            gv.push_back(v);
        }
        double net = 0.0, gross = 0.0;
        for (double v : gv) {
            net += v;
            gross += std::fabs(v);
        }
        out.gamma_intensity = gross != 0.0 ? common::clip(net / gross, -1.0, 1.0) : 0.0;
        // With no gamma at all these three members stay unset. For +3 at strike 100 and -1 at 110,
        // the shares 0.75 and 0.25 give a pin of 0.625 and a centre of 410 / 4 = 102.5.
        if (gross > 0.0) {
            double pin = 0.0, moment = 0.0;
            for (std::size_t i = 0; i < gv.size(); ++i) {
                const double share = std::fabs(gv[i]) / gross;
                pin += share * share;
                moment += ks[i] * std::fabs(gv[i]);
            }
            out.pin_strength = pin;
            out.gamma_com = moment / gross;
            out.gravity_pts = *out.gamma_com - spot;
        }

        auto values = [&](bool above) {
            std::vector<double> v;
            for (const auto& e : side(bs, spot, above)) v.push_back(e.second);
            std::sort(v.begin(), v.end(), less_nan_last);
            return v;
        };
        if (std::vector<double> a = values(true); a.size() >= 2) {
            std::reverse(a.begin(), a.end());  // descending
            // Largest over second largest: 6 and 2 give 3. When the runner-up is not positive the
            // ratio is replaced by the fixed 9.9.
            out.wall_dom_call = a[1] > 0.0 ? a[0] / a[1] : 9.9;
        }
        if (const std::vector<double> b = values(false); b.size() >= 2)
            out.wall_dom_put = b[1] < 0.0 ? b[0] / b[1] : 9.9;

        // Needs at least five strikes. Gammas -2, -1, 4, 1, -3 run up to -2, -3, 1, 2, -1, so the
        // result is the distance between the second and fourth strikes.
        if (gv.size() > 4) {
            std::vector<double> cum(gv.size());
            double run = 0.0;
            for (std::size_t i = 0; i < gv.size(); ++i) cum[i] = run += gv[i];
            std::size_t lo = 0, hi = 0;
            for (std::size_t i = 1; i < cum.size(); ++i) {
                if (cum[i] < cum[lo]) lo = i;
                if (cum[i] > cum[hi]) hi = i;
            }
            if (cum[hi] - cum[lo] > 0.0) out.gamma_range_pts = std::fabs(ks[hi] - ks[lo]);
        }
    } catch (const std::exception&) {
        // The members set so far stand.
    }
    return out;
}

}  // namespace gex

// Gamma levels and the advanced gamma state from per-strike net dealer gamma.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/numeric.h"
#include "gamma/gex.h"

namespace gex {

namespace {

using Entry = std::pair<double, double>;  // (strike, net gamma)

std::vector<Entry> side(const ByStrike& bs, double spot, bool above) {
    std::vector<Entry> out;
    for (const auto& e : bs)
        if (above ? e.first > spot : e.first < spot) out.push_back(e);
    return out;
}

// The strike of the extreme value; the first (lowest strike) on ties.
template <typename Better>
std::optional<double> extreme(const std::vector<Entry>& v, Better better) {
    if (v.empty()) return std::nullopt;
    std::size_t best = 0;
    for (std::size_t i = 1; i < v.size(); ++i)
        if (better(v[i].second, v[best].second)) best = i;
    return v[best].first;
}

std::optional<double> runner_up(std::vector<Entry> v, std::optional<double> wall, bool largest) {
    if (v.size() < 2 || !wall) return std::nullopt;
    std::erase_if(v, [&](const Entry& e) { return e.first == *wall; });
    if (largest) return extreme(v, [](double a, double b) { return a > b; });
    return extreme(v, [](double a, double b) { return a < b; });
}

// NaN sorts after every number, so the sort is well defined on any input.
bool less_nan_last(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

}  // namespace

ByStrike gex_by_strike(double spot, const OptionChainTable& df) {
    const std::vector<double> g = signed_gex(spot, df);
    ByStrike out;
    for (std::size_t j = 0; j < df.size(); ++j) {
        if (!std::isfinite(df.strike[j])) continue;  // such a row has no strike to group by
        double& sum = out[df.strike[j]];
        if (!std::isnan(g[j])) sum += g[j];
    }
    return out;
}

GexLevels levels_from_df(double spot, const OptionChainTable& df) {
    const ByStrike bs = gex_by_strike(spot, df);
    if (bs.empty()) throw std::runtime_error("option chain table has no strikes");
    GexLevels lv;
    lv.spot = spot;
    for (const auto& e : bs) lv.total += e.second;
    lv.flip = gamma_flip(spot, df);
    const auto above = side(bs, spot, true);
    const auto below = side(bs, spot, false);
    lv.call_wall = extreme(above, [](double a, double b) { return a > b; });
    lv.put_wall = extreme(below, [](double a, double b) { return a < b; });
    const std::vector<Entry> all(bs.begin(), bs.end());
    lv.hvl = *extreme(all, [](double a, double b) { return std::fabs(a) > std::fabs(b); });
    return lv;
}

GexLevels Session::compute(std::string_view ticker, int horizon) {
    const auto [spot, df] = fetch_chain(ticker, horizon);
    GexLevels lv = levels_from_df(spot, df);
    const ByStrike bs = gex_by_strike(spot, df);
    lv.call_wall2 = runner_up(side(bs, spot, true), lv.call_wall, true);
    lv.put_wall2 = runner_up(side(bs, spot, false), lv.put_wall, false);
    return lv;
}

GexAdvanced gex_advanced(double spot, const OptionChainTable& df, const ByStrike* by_strike) {
    GexAdvanced out;
    try {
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
            out.wall_dom_call = a[1] > 0.0 ? a[0] / a[1] : 9.9;
        }
        if (const std::vector<double> b = values(false); b.size() >= 2)
            out.wall_dom_put = b[1] < 0.0 ? b[0] / b[1] : 9.9;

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

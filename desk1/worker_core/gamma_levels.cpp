// The gamma pass's middle: futures scale, grid and smeared profile, walls, flip and HVL with
// their hold, and the divergence line against the live chain.
#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "desk1/worker_core/gamma_pass.h"
#include "feed/measures/price_rules.h"

namespace gex_glowmap {

std::optional<double> _steady(HoldTable& hold, const std::string& key, std::optional<double> v,
                              double tol) {
    HoldEntry& e = hold[key];
    if (!v) {
        e.none += 1;
        if (e.none >= 3) e.cur.reset();
        return e.cur;
    }
    e.none = 0;
    if (!e.cur || std::abs(*v - *e.cur) <= tol) {
        if (!e.cur) e.cur = v;
        e.cand.reset();
        e.n = 0;
        e.miss = 0;
        return e.cur;
    }
    e.miss += 1;
    if (e.cand && std::abs(*v - *e.cand) <= tol) {
        e.n += 1;
    } else {
        e.cand = v;
        e.n = 1;
    }
    if (e.n >= 2 || e.miss >= 3) {
        e.cur = v;
        e.cand.reset();
        e.n = 0;
        e.miss = 0;
    }
    return e.cur;
}

namespace {

std::optional<double> pts(std::optional<double> k, double scale) {
    if (!k || *k == 0.0) return std::nullopt;
    return *k * scale;
}

// A live price the bad-print rule would refuse (against the last bar close) is never a
// gamma pass's spot: one wild quote would move every level off the chart.
bool believable_spot(std::optional<double> live, const std::optional<BarArray>& ohlc) {
    if (!live || !std::isfinite(*live) || !(*live > 0.0)) return false;
    if (!ohlc || ohlc->rows() == 0 || ohlc->cols < 5) return true;
    const double ref = ohlc->at(ohlc->rows() - 1, 4);
    return !std::isfinite(ref) || !bridge_feed::bad_print(*live, ref);
}

// The price grid around the futures price, its last bin exactly at the top.
std::vector<double> price_grid(double nq_spot) {
    std::vector<double> grid(NBINS);
    const double g0 = nq_spot * (1.0 - SPAN), g1 = nq_spot * (1.0 + SPAN);
    for (int i = 0; i < NBINS; ++i)
        grid[static_cast<std::size_t>(i)] = i == NBINS - 1 ? g1 : g0 + (g1 - g0) * i / (NBINS - 1);
    return grid;
}

// Absolute gamma per strike smeared over the grid by a normal of width sigma; strikes more than
// five widths off the grid are left out.
std::vector<double> smeared_profile(const std::vector<double>& grid, const gex::ByStrike& by_strike, double scale,
                                    double sigma) {
    std::vector<double> dollar(grid.size(), 0.0);
    const double lo = grid.front() - 5.0 * sigma, hi = grid.back() + 5.0 * sigma;
    for (const auto& [k, g] : by_strike) {
        const double c = k * scale;
        if (!(lo <= c && c <= hi)) continue;
        const double a = std::abs(g);
        for (std::size_t i = 0; i < grid.size(); ++i) {
            const double z = (grid[i] - c) / sigma;
            dollar[i] += a * std::exp(-0.5 * z * z);
        }
    }
    return dollar;
}

// The profile scaled to its peak (as it is when the peak is not positive).
std::vector<double> intensity_of(const std::vector<double>& dollar) {
    double m = 0.0;
    for (const double d : dollar) m = std::max(m, d);
    std::vector<double> inten = dollar;
    if (m > 0.0)
        for (double& v : inten) v /= m;
    return inten;
}

}  // namespace

void WorkerCore::levels_stage(ChainPass& p, GammaFrame& frame) {
    futures_scale(p);

    std::vector<double> grid = price_grid(p.nq_spot);
    grid_ = grid;
    const double sigma = p.nq_spot * SMEAR;
    std::vector<double> dollar = smeared_profile(grid, p.by_strike, p.scale, sigma);
    std::vector<double> inten = intensity_of(dollar);

    p.total = 0.0;
    for (const auto& kv : p.by_strike) p.total += kv.second;
    p.fq = gex::gamma_flip(p.spot, p.table, 0.1);

    // Walls, second walls and the global HVL (before the divergence line, which reads hvlk).
    const gex::Walls walls = gex::walls_of(p.by_strike, p.spot);
    p.cwk = walls.call;
    p.pwk = walls.put;
    p.cwk2 = walls.call2;
    p.pwk2 = walls.put2;
    if (!walls.hvl) throw std::runtime_error(config_.CODE + " options chain has no strikes");
    p.hvlk = *walls.hvl;

    divergence_line(p);
    p.near_levels(settings().NEARGEX_EM);
    hold_levels(p);
    p.publish(frame.levels);

    frame.grid = std::move(grid);
    frame.inten = std::move(inten);
    frame.dollar = std::move(dollar);
}

// The futures price and the factor from chain units to it: the live price when believable, else
// the proxy's scale pair, else the chain's own spot (never for a proxy chain).
void WorkerCore::futures_scale(ChainPass& p) {
    const std::optional<double> live = _live_price();
    double nq_now = 0.0;
    if (believable_spot(live, ohlc_)) {
        nq_now = *live;
    } else {
        if (config_.proxy_chain) {
            const gex::ScalePair sp = seams_.nq_scale();
            if (sp.nq && *sp.nq != 0.0) nq_now = *sp.nq;
            else if (sp.scale && *sp.scale != 0.0) nq_now = p.spot * *sp.scale;
        }
        if (nq_now == 0.0) {
            // Proxy dollars published as points would put every level far off the chart.
            if (p.space == PriceSpace::proxy)
                throw std::runtime_error(config_.CODE + " no futures price for the proxy scale");
            nq_now = p.spot;
        }
    }
    p.nq_spot = nq_now;
    p.scale = p.nq_spot / p.spot;
}

void WorkerCore::ChainPass::near_levels(double near_em) {
    const auto above = by_strike.upper_bound(spot);
    const auto below_end = by_strike.lower_bound(spot);
    ncw_k.reset();
    npw_k.reset();
    hvl_near_k = hvlk;
    try {
        const double band_q = 0.0025 * spot * near_em;
        const auto near_hi = by_strike.upper_bound(spot + band_q);
        if (above != by_strike.end() && std::distance(above, near_hi) > 0) {
            const auto k = gex::extreme_strike(above, near_hi, gex::Extreme::largest);
            if (k && by_strike.at(*k) > 0.0) ncw_k = k;
        }
        const auto near_lo = by_strike.lower_bound(spot - band_q);
        if (std::distance(near_lo, below_end) > 0) {
            const auto k = gex::extreme_strike(near_lo, below_end, gex::Extreme::smallest);
            if (k && by_strike.at(*k) < 0.0) npw_k = k;
        }
        if (const auto k = gex::extreme_strike(near_lo, near_hi, gex::Extreme::largest_abs)) hvl_near_k = k;
    } catch (const std::exception&) {
    }
}

// The walls, the near levels and the flip through their hold.
void WorkerCore::hold_levels(ChainPass& p) {
    p.cwk = _steady(lvl_hold_, "cwk", p.cwk);
    p.pwk = _steady(lvl_hold_, "pwk", p.pwk);
    p.hvl_near_k = _steady(lvl_hold_, "hvl", p.hvl_near_k);
    p.ncw_k = _steady(lvl_hold_, "ncw", p.ncw_k);
    p.npw_k = _steady(lvl_hold_, "npw", p.npw_k);
    p.fq = _steady(lvl_hold_, "flip", p.fq, 0.15);
}

void WorkerCore::ChainPass::publish(GammaLevels& L) const {
    L.call_wall = pts(cwk, scale);
    L.put_wall = pts(pwk, scale);
    L.call_wall_2 = pts(cwk2, scale);
    L.put_wall_2 = pts(pwk2, scale);
    L.hvl = (hvl_near_k && *hvl_near_k != 0.0 ? *hvl_near_k : hvlk) * scale;
    L.hvl_far = hvlk * scale;
    L.flip = fq ? std::optional<double>(*fq * scale) : std::nullopt;
    L.regime = total > 0.0 ? "POSITIVE" : "NEGATIVE";
    L.total = total;
    L.call_wall_val = bsv(cwk);
    L.put_wall_val = bsv(pwk);
    L.near_cw_val = bsv(ncw_k);
    L.near_pw_val = bsv(npw_k);
    L.near_cw = pts(ncw_k, scale);
    L.near_pw = pts(npw_k, scale);
    L.nq_spot = nq_spot;
}

void WorkerCore::divergence_line(const ChainPass& p) {
    if (!dx_lv_) return;
    const double now = clock_->monotonic();
    if (gexdiv_t_ && now - *gexdiv_t_ < GEXDIV_SEC) return;
    gexdiv_t_ = now;
    try {
        const LiveChainLevels& d = *dx_lv_;
        // Each side in its own space: the live levels in bridge points, the pass's in chain units.
        if (!(d.lv.spot > 0.0)) return;
        const double f_live = p.nq_spot / d.lv.spot;
        const auto side = [](std::optional<double> k, double f) { return k && *k != 0.0 ? *k * f : 0.0; };
        const double dcw = side(d.lv.call_wall, f_live) - side(p.cwk, p.scale);
        const double dpw = side(d.lv.put_wall, f_live) - side(p.pwk, p.scale);
        const double dhvl = d.lv.hvl * f_live - p.hvlk * p.scale;
        std::string suffix;
        if (d.iv.atm_iv && *d.iv.atm_iv != 0.0) suffix = fmt::format("  dxATM {:.1f}%", *d.iv.atm_iv * 100.0);
        seams_.ev(fmt::format(
            "GEXDIV dx_n={}  dCW {:+.0f}  dPW {:+.0f}  dHVL {:+.0f} (NQ pts)  dx_tot {:+.2f}Bn cboe_tot {:+.2f}Bn{}",
            d.n, dcw, dpw, dhvl, d.lv.total / 1e9, p.total / 1e9, suffix));
    } catch (const std::exception&) {
    }
}

GammaFrame WorkerCore::_gamma() {
    ChainPass p;
    chain_stage(p);
    GammaFrame frame;
    levels_stage(p, frame);
    extras_stage(p, frame);
    return frame;
}

}  // namespace gex_glowmap

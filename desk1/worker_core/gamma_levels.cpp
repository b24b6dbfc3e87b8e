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

}  // namespace

void WorkerCore::levels_stage(ChainPass& p, GammaFrame& frame) {
    const Settings& s = settings();
    // 1. Futures price and scale.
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

    // 2. Grid.
    std::vector<double> grid(NBINS);
    const double g0 = p.nq_spot * (1.0 - SPAN), g1 = p.nq_spot * (1.0 + SPAN);
    for (int i = 0; i < NBINS; ++i)
        grid[static_cast<std::size_t>(i)] = i == NBINS - 1 ? g1 : g0 + (g1 - g0) * i / (NBINS - 1);
    grid_ = grid;
    const double sigma = p.nq_spot * SMEAR;

    // 3. Smeared profiles.
    std::vector<double> dollar(grid.size(), 0.0);
    const double lo = grid.front() - 5.0 * sigma, hi = grid.back() + 5.0 * sigma;
    for (const auto& [k, g] : p.by_strike) {
        const double c = k * p.scale;
        if (!(lo <= c && c <= hi)) continue;
        const double a = std::abs(g);
        for (std::size_t i = 0; i < grid.size(); ++i) {
            const double z = (grid[i] - c) / sigma;
            dollar[i] += a * std::exp(-0.5 * z * z);
        }
    }
    double m = 0.0;
    for (const double d : dollar) m = std::max(m, d);
    std::vector<double> inten = dollar;
    if (m > 0.0)
        for (double& v : inten) v /= m;

    // 4. Total and sides.
    p.total = 0.0;
    for (const auto& kv : p.by_strike) p.total += kv.second;
    const auto above = p.by_strike.upper_bound(p.spot);
    const auto below_end = p.by_strike.lower_bound(p.spot);

    // 5. Flip.
    p.fq = gex::gamma_flip(p.spot, p.table, 0.1);

    // 6. Walls; 8. second walls and the global HVL (before the divergence line, which reads hvlk).
    const gex::Walls walls = gex::walls_of(p.by_strike, p.spot);
    p.cwk = walls.call;
    p.pwk = walls.put;
    p.cwk2 = walls.call2;
    p.pwk2 = walls.put2;
    if (!walls.hvl) throw std::runtime_error(config_.CODE + " options chain has no strikes");
    p.hvlk = *walls.hvl;

    // 7. Divergence line.
    divergence_line(p);

    // 9. Near levels.
    p.ncw_k.reset();
    p.npw_k.reset();
    p.hvl_near_k = p.hvlk;
    try {
        const double band_q = 0.0025 * p.spot * s.NEARGEX_EM;
        const auto near_hi = p.by_strike.upper_bound(p.spot + band_q);
        if (above != p.by_strike.end() && std::distance(above, near_hi) > 0) {
            const auto k = gex::extreme_strike(above, near_hi, gex::Extreme::largest);
            if (k && p.by_strike.at(*k) > 0.0) p.ncw_k = k;
        }
        const auto near_lo = p.by_strike.lower_bound(p.spot - band_q);
        if (std::distance(near_lo, below_end) > 0) {
            const auto k = gex::extreme_strike(near_lo, below_end, gex::Extreme::smallest);
            if (k && p.by_strike.at(*k) < 0.0) p.npw_k = k;
        }
        if (const auto k = gex::extreme_strike(near_lo, near_hi, gex::Extreme::largest_abs)) p.hvl_near_k = k;
    } catch (const std::exception&) {
    }

    // 10. Hold.
    p.cwk = _steady(lvl_hold_, "cwk", p.cwk);
    p.pwk = _steady(lvl_hold_, "pwk", p.pwk);
    p.hvl_near_k = _steady(lvl_hold_, "hvl", p.hvl_near_k);
    p.ncw_k = _steady(lvl_hold_, "ncw", p.ncw_k);
    p.npw_k = _steady(lvl_hold_, "npw", p.npw_k);
    p.fq = _steady(lvl_hold_, "flip", p.fq, 0.15);

    // 11. Level keys.
    GammaLevels& L = frame.levels;
    L.call_wall = pts(p.cwk, p.scale);
    L.put_wall = pts(p.pwk, p.scale);
    L.call_wall_2 = pts(p.cwk2, p.scale);
    L.put_wall_2 = pts(p.pwk2, p.scale);
    L.hvl = (p.hvl_near_k && *p.hvl_near_k != 0.0 ? *p.hvl_near_k : p.hvlk) * p.scale;
    L.hvl_far = p.hvlk * p.scale;
    L.flip = p.fq ? std::optional<double>(*p.fq * p.scale) : std::nullopt;
    L.regime = p.total > 0.0 ? "POSITIVE" : "NEGATIVE";
    L.total = p.total;
    L.call_wall_val = p.bsv(p.cwk);
    L.put_wall_val = p.bsv(p.pwk);
    L.near_cw_val = p.bsv(p.ncw_k);
    L.near_pw_val = p.bsv(p.npw_k);
    L.near_cw = pts(p.ncw_k, p.scale);
    L.near_pw = pts(p.npw_k, p.scale);
    L.nq_spot = p.nq_spot;

    frame.grid = std::move(grid);
    frame.inten = std::move(inten);
    frame.dollar = std::move(dollar);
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

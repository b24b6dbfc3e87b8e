/*
 * Turns the newest bars into volume bars, a running VWAP with bands and wick rejection marks, and
 * fits the volume axis. structure_pass aggregates candles for the volume part alone; VWAP, ranges
 * and wicks use the one-minute rows. The typical range must be known before the wick loops, since
 * it scales both their thresholds and the marks' offset. fit_vol_top works later on the stored
 * volume bars.
 */
#include "desk1/chart/structure.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"
#include "desk1/settings.h"

namespace gex_glowmap {

const char* vol_color(VolTone t) {
    switch (t) {
        case VolTone::spike: return VOL_SPIKE;
        case VolTone::up: return VOL_UP;
        case VolTone::down: return VOL_DOWN;
    }
    return VOL_DOWN;
}

namespace {

void volume_bars(const BarTable& disp, StructureResult& r) {
    const std::size_t m = disp.rows();
    const bool has_v = disp.cols > 5;
    r.vol.x.resize(m);
    r.vol.v.resize(m);
    r.tone.resize(m);
    double e = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const double v = has_v ? disp.at(i, 5) : 0.0;
        if (i == 0) e = v;  // seeded with the first candle: its baseline is its own volume
        const double base = e;  // candles 0..i-1 only; the candle never enters its own baseline
        r.vol.x[i] = disp.at(i, 0);
        r.vol.v[i] = v;
        // A zero baseline never gives a spike, and neither does the first candle, which is
        // measured against itself. With a baseline of 100, a volume of 301 is a spike and 300 is
        // not.
        if (base > 0.0 && v > VOL_SPIKE_X * base)
            r.tone[i] = VolTone::spike;
        else
            r.tone[i] = disp.at(i, 4) >= disp.at(i, 1) ? VolTone::up : VolTone::down;
        // A spike lifts the baseline for its successors: 100 followed by a volume of 310 becomes
        // about 106.9, so the next spike needs more than about 320.
        e = (1.0 - VOL_ALPHA) * e + VOL_ALPHA * v;
    }
    if (m >= 2) {
        std::vector<double> dx(m - 1);
        for (std::size_t i = 1; i < m; ++i) dx[i - 1] = r.vol.x[i] - r.vol.x[i - 1];
        // The median keeps a few wide gaps between candles from fattening the bars. A single
        // candle has no spacing and falls back to BAR_SEC.
        r.vol_width = VOL_WIDTH_FRAC * common::median(dx);
    } else {
        r.vol_width = VOL_WIDTH_FRAC * BAR_SEC;
    }
}

}  // namespace

std::optional<StructureResult> structure_pass(BarsView ohlc, int tf) {
    if (ohlc.empty() || ohlc.cols < 6) return std::nullopt;
    const BarsView w = ohlc.tail(STRUCT_BARS);
    const std::size_t n = w.rows();
    StructureResult r;
    volume_bars(tf_agg(w, ohlc.rows() - n, tf <= 0 ? 1 : tf), r);

    // VWAP anchored at the oldest row, no session reset; each row's deviation term is taken
    // against that row's own running VWAP.
    r.xs.resize(n);
    r.vwap.resize(n);
    for (auto& b : r.bands) b.resize(n);
    std::vector<double> range(n);
    double sw = 0.0, spw = 0.0, sdev = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double h = w.at(i, 2), l = w.at(i, 3), c = w.at(i, 4), v = w.at(i, 5);
        const double tp = (h + l + c) / 3.0;
        // A row without volume counts with weight 1, which keeps sw above zero for the divisions
        // below.
        const double wt = v > 0.0 ? v : 1.0;
        sw += wt;
        spw += tp * wt;
        const double vw = spw / sw;
        // Earlier terms are not revised when the VWAP moves. Typical prices 100 (weight 1) and 104
        // (weight 3) give VWAP 103 and sdev 0 + 3 = 3, so sd is sqrt(3 / 4) = 0.87.
        sdev += wt * (tp - vw) * (tp - vw);
        const double sd = std::sqrt(std::max(sdev / sw, 0.0));
        r.xs[i] = w.at(i, 0);
        r.vwap[i] = vw;
        for (std::size_t k = 0; k < 4; ++k) r.bands[k][i] = vw + VWAP_BAND_K[k] * sd;
        range[i] = std::max(h - l, 1e-9);
    }

    // With more than 8 rows the median of the newest 60 ranges resists single outsized bars;
    // shorter windows use the plain mean.
    if (n > 8) {
        const std::size_t from = n > 60 ? n - 60 : 0;
        r.avg = common::median(std::span<const double>(range).subspan(from));
    } else {
        r.avg = common::mean(range);
    }
    r.avg = std::max(r.avg, 1e-9);

    // The neighbourhood is two rows each side, clamped to the window. The indices are unsigned, so
    // i - 2 would wrap around for the first two rows.
    const auto lo_i = [](std::size_t i) { return i >= 2 ? i - 2 : 0; };
    const auto hi_i = [n](std::size_t i) { return std::min(n - 1, i + 2); };
    std::vector<std::size_t> up, dn;
    for (std::size_t i = 0; i < n; ++i) {
        const double o = w.at(i, 1), h = w.at(i, 2), l = w.at(i, 3), c = w.at(i, 4);
        const double body = std::abs(c - o);
        const double uw = h - std::max(o, c), lw = std::min(o, c) - l;
        const double a = r.avg;
        // The wick must be long against the typical range, its own bar and its body. With avg 4
        // and a bar of open 100, high 105, low 100, close 101, the wick of 4 beats 3.4, 2.75 and
        // 1.5. Two wicks cannot both exceed 55% of one range, so no row lands in both lists.
        if (uw > 0.85 * a && uw > 0.55 * range[i] && uw > 1.5 * body) up.push_back(i);
        if (lw > 0.85 * a && lw > 0.55 * range[i] && lw > 1.5 * body) dn.push_back(i);
    }
    for (std::size_t i : up) {
        double top = w.at(i, 2);
        for (std::size_t j = lo_i(i); j <= hi_i(i); ++j) top = std::max(top, w.at(j, 2));
        // Neighbours count whether or not they have a long wick themselves. Equal highs pass
        // together, so a double top can give two marks.
        if (w.at(i, 2) >= top - 1e-9) {
            r.spots.push_back({w.at(i, 0), w.at(i, 2) + 0.3 * r.avg, true});
            // The bare high is stored, without the drawing offset of the mark.
            r.rprices.push_back(w.at(i, 2));
        }
    }
    for (std::size_t i : dn) {
        double bot = w.at(i, 3);
        for (std::size_t j = lo_i(i); j <= hi_i(i); ++j) bot = std::min(bot, w.at(j, 3));
        if (w.at(i, 3) <= bot + 1e-9) {
            r.spots.push_back({w.at(i, 0), w.at(i, 3) - 0.3 * r.avg, false});
            r.rprices.push_back(w.at(i, 3));
        }
    }
    return r;
}

std::optional<double> fit_vol_top(const VolXY* vol, double x_lo, double x_hi) {
    if (vol == nullptr || vol->x.empty() || vol->v.size() != vol->x.size()) return std::nullopt;
    std::vector<double> vis;
    for (std::size_t i = 0; i < vol->x.size(); ++i)
        if (vol->x[i] >= x_lo && vol->x[i] <= x_hi && vol->v[i] > 0.0) vis.push_back(vol->v[i]);
    if (vis.empty()) return std::nullopt;
    double top = VOL_FIT_HEAD * common::percentile(vis, VOL_FIT_PCT);
    // The newest bars are taken from the whole series, even when they lie outside the visible
    // range.
    const std::size_t from = vol->v.size() > VOL_FIT_NEWEST ? vol->v.size() - VOL_FIT_NEWEST : 0;
    const double newest = *std::max_element(vol->v.begin() + static_cast<std::ptrdiff_t>(from), vol->v.end());
    // The percentile lets a lone old spike run off the top, while the newest bars still fit. A
    // percentile of 200 gives 250, but a newest volume of 400 raises the top to 420.
    top = std::max({top, VOL_FIT_NEWEST_HEAD * newest, VOL_FIT_FLOOR});
    if (!std::isfinite(top)) return std::nullopt;
    return top;
}

}  // namespace gex_glowmap

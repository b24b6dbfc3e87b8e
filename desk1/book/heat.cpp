#include "desk1/book/heat.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "common/format.h"
#include "common/numeric.h"

namespace gex_glowmap::book {

namespace {

constexpr double MIN_BIN = 1e-9;

double bin_x(const View& v) { return std::max((v.x_hi - v.x_lo) / LIQ_NX, MIN_BIN); }
double bin_y(const View& v) { return std::max((v.y_hi - v.y_lo) / LIQ_NY, MIN_BIN); }

// Truncation toward zero of a column position. The value is clamped in double first: a tiny bin
// or a raw epoch on the grid would otherwise overflow the integer. The bounds lie just outside the
// raster, and every caller clamps or range-checks the result again, so nothing else changes.
int trunc_col(double v) { return std::isnan(v) ? -1 : static_cast<int>(std::clamp(v, -1.0, LIQ_NX + 1.0)); }

// The thinning compares columns left of the view too, so its clamp keeps every distinct column
// distinct: doubles beyond 2^53 are whole already.
long long trunc_wide(double v) {
    if (std::isnan(v)) return -1;
    return static_cast<long long>(std::clamp(v, -1e18, LIQ_NX + 1.0));
}

// Order statistics of the lit (positive) cells without copying and selecting all ~10^5 of them:
// positive doubles order as their bit patterns do, so a histogram of the top 12 bits places each
// rank in one bucket, a histogram of the next 12 bits inside it in a smaller one, and a selection
// among that bucket's few cells gives the value exactly.
class LitRanks {
public:
    explicit LitRanks(const std::vector<double>& cells) : cells_(cells), top_(BUCKETS, 0) {
        for (double v : cells)
            if (v > 0.0) ++top_[bits(v) >> 52], ++count_;
    }
    std::size_t count() const { return count_; }

    // The values at ranks (0-based, each below count()).
    std::vector<double> at(const std::vector<std::size_t>& ranks) const {
        struct Want {
            std::size_t b1 = 0, b2 = 0, k = 0;  // buckets, then the rank inside the second
        };
        std::vector<Want> want(ranks.size());
        for (std::size_t i = 0; i < ranks.size(); ++i) want[i].k = ranks[i], want[i].b1 = bucket(top_, want[i].k);
        // One pass for the second digit of every first-level bucket asked for.
        std::vector<std::size_t> firsts;
        for (const Want& w : want)
            if (std::find(firsts.begin(), firsts.end(), w.b1) == firsts.end()) firsts.push_back(w.b1);
        std::vector<std::vector<std::uint32_t>> second(firsts.size(), std::vector<std::uint32_t>(BUCKETS, 0));
        for (double v : cells_) {
            if (!(v > 0.0)) continue;
            const std::uint64_t u = bits(v);
            for (std::size_t f = 0; f < firsts.size(); ++f)
                if ((u >> 52) == firsts[f]) ++second[f][(u >> 40) & (BUCKETS - 1)];
        }
        std::vector<std::uint64_t> keys;
        for (Want& w : want) {
            const auto f = static_cast<std::size_t>(std::find(firsts.begin(), firsts.end(), w.b1) - firsts.begin());
            w.b2 = bucket(second[f], w.k);
            const std::uint64_t key = (static_cast<std::uint64_t>(w.b1) << 12) | w.b2;
            if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
        }
        // One pass gathering the cells of every bucket asked for.
        std::vector<std::vector<double>> members(keys.size());
        for (double v : cells_) {
            if (!(v > 0.0)) continue;
            const std::uint64_t u = bits(v) >> 40;
            for (std::size_t j = 0; j < keys.size(); ++j)
                if (u == keys[j]) members[j].push_back(v);
        }
        std::vector<double> out(ranks.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            const std::uint64_t key = (static_cast<std::uint64_t>(want[i].b1) << 12) | want[i].b2;
            auto& m = members[static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin())];
            const auto nth = m.begin() + static_cast<std::ptrdiff_t>(want[i].k);
            std::nth_element(m.begin(), nth, m.end());
            out[i] = *nth;
        }
        return out;
    }

private:
    static constexpr std::size_t BUCKETS = 4096;
    static std::uint64_t bits(double v) {
        std::uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    }
    // The bucket holding rank k of a histogram; k becomes the rank inside it.
    static std::size_t bucket(const std::vector<std::uint32_t>& hist, std::size_t& k) {
        std::size_t b = 0;
        while (k >= hist[b]) k -= hist[b++];
        return b;
    }

    const std::vector<double>& cells_;
    std::vector<std::uint32_t> top_;
    std::size_t count_ = 0;
};

// The linearly interpolated percentiles of common::percentile (position q / 100 x (m - 1)
// between order statistics) of the lit cells, q ascending.
std::vector<double> lit_percentiles(const LitRanks& lit, const std::vector<double>& qs) {
    const std::size_t m = lit.count();
    std::vector<std::size_t> ranks;
    std::vector<double> fracs;
    for (double q : qs) {
        const double pos = (q / 100.0) * static_cast<double>(m - 1);
        const auto lo = static_cast<std::size_t>(std::floor(pos));
        fracs.push_back(pos - static_cast<double>(lo));
        ranks.push_back(lo);
        ranks.push_back(std::min(lo + 1, m - 1));
    }
    const std::vector<double> v = lit.at(ranks);
    std::vector<double> out;
    for (std::size_t i = 0; i < qs.size(); ++i) {
        const double a = v[2 * i], b = v[2 * i + 1];
        out.push_back(fracs[i] <= 0.0 ? a : a + (b - a) * fracs[i]);
    }
    return out;
}

// gaussian_filter1d's reach on each side, at its truncation of 4 standard deviations.
int blur_radius(double sigma) { return static_cast<int>(4.0 * sigma + 0.5); }

// The blur of the columns from first on, from logged through across (along time) into blurred.
// A column's blur along time reads a radius to each side, and the filter reflects at the ends of
// what it is given: the rows are filtered from two radii left of first, and the outputs kept from
// one radius on, where that left end no longer reaches; every term is then the full raster's.
void blur_from(HeatCache& c, int first) {
    const int rx = blur_radius(LIQ_BLUR_X);
    const int from = std::max(first - rx, 0);
    const int s = std::max(from - rx, 0);
    std::vector<double> row(static_cast<std::size_t>(LIQ_NX - s));
    for (int r = 0; r < LIQ_NY; ++r) {
        for (int k = s; k < LIQ_NX; ++k) row[k - s] = c.logged[k * LIQ_NY + r];
        const std::vector<double> out = common::gaussian_filter1d(row, LIQ_BLUR_X, 4.0);
        for (int k = from; k < LIQ_NX; ++k) c.across[k * LIQ_NY + r] = out[k - s];
    }
    for (int k = from; k < LIQ_NX; ++k) {
        const std::span<const double> col(c.across.data() + k * LIQ_NY, LIQ_NY);
        const std::vector<double> out = common::gaussian_filter1d(col, LIQ_BLUR_Y, 4.0);
        std::copy(out.begin(), out.end(), c.blurred.begin() + k * LIQ_NY);
    }
}

void scale_column(std::vector<double>& cells, int c, double f) {
    for (int r = 0; r < LIQ_NY; ++r) cells[c * LIQ_NY + r] *= f;
}

}  // namespace

std::vector<double> liq_x(std::span<const double> ts, std::span<const double> grid_x,
                          std::span<const double> real_ts) {
    std::vector<double> x(ts.begin(), ts.end());
    if (grid_x.size() < 2 || real_ts.size() != grid_x.size()) return x;
    std::vector<double> y = common::interp(x, real_ts, grid_x);
    const double T = real_ts.back(), X = grid_x.back();
    for (std::size_t i = 0; i < x.size(); ++i)
        if (x[i] > T) y[i] = X + std::min(x[i] - T, 2.0 * LIQ_BAR_SEC);
    return y;
}

std::vector<HeatSource> place_snapshots(std::span<const HeatSource> history, const View& view,
                                        std::span<const double> grid_x, std::span<const double> real_ts) {
    std::vector<double> ts(history.size());
    for (std::size_t i = 0; i < history.size(); ++i) ts[i] = history[i].t;
    const std::vector<double> gx = liq_x(ts, grid_x, real_ts);
    std::vector<HeatSource> placed;
    for (std::size_t i = 0; i < history.size(); ++i)
        if (view.x_lo - LIQ_PLACE_MARGIN <= gx[i] && gx[i] <= view.x_hi)
            placed.push_back({gx[i], history[i].prices, history[i].sizes, history[i].packed});
    if (placed.size() <= static_cast<std::size_t>(LIQ_NX)) return placed;

    const double binx = bin_x(view);
    std::vector<HeatSource> kept;
    long long last = -1;
    for (const HeatSource& s : placed) {
        const long long c = trunc_wide((s.t - view.x_lo) / binx);
        if (c != last || view.x_hi - s.t < LIQ_THIN_EDGE) {
            kept.push_back(s);
            last = c;
        }
    }
    return kept;
}

HeatPaint paint_heat(std::span<const HeatSource> placed, const View& view) {
    HeatPaint out;
    out.cells.assign(static_cast<std::size_t>(LIQ_NX) * LIQ_NY, 0.0);
    paint_heat_from(placed, view, 0, out);
    return out;
}

void paint_heat_from(std::span<const HeatSource> placed, const View& view, int first, HeatPaint& out) {
    first = std::clamp(first, 0, LIQ_NX);
    std::fill(out.cells.begin() + static_cast<std::ptrdiff_t>(first) * LIQ_NY, out.cells.end(), 0.0);
    out.lead_cols.reset();
    out.bridges.clear();
    const double binx = bin_x(view), biny = bin_y(view);
    const double width = view.x_hi - view.x_lo;
    const double reach = std::max({5.0, 1.2 * binx, std::min(1.5 * binx, 45.0)});
    const double lead = std::min({std::max(3.0 * LIQ_BAR_SEC, 0.03 * width), 12.0 * LIQ_BAR_SEC, 0.1 * width});

    std::array<double, LIQ_NY> prof{};
    std::vector<double> unpacked_p, unpacked_s;
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const double ts = placed[i].t;
        const bool newest = i + 1 == placed.size();
        double t_next;
        if (!newest) {
            const double nts = placed[i + 1].t;
            t_next = std::min(nts, ts + reach);
            if (t_next < nts && nts <= ts + LIQ_BRIDGE_S) {
                const int b0 = std::max(trunc_col((t_next - view.x_lo) / binx), 0);
                const int b1 = std::min(trunc_col((nts - view.x_lo) / binx), LIQ_NX);
                if (b1 > b0) out.bridges.emplace_back(b0, b1);
                t_next = nts;
            }
        } else {
            t_next = std::min(ts + lead, view.x_hi);
        }
        const int c0 = std::max(trunc_col((ts - view.x_lo) / binx), 0);
        const int c1 = std::min(std::max(trunc_col((t_next - view.x_lo) / binx) + 1, c0 + 1), LIQ_NX);
        if (c1 <= 0 || c0 >= LIQ_NX || c0 >= c1) continue;
        if (newest) out.lead_cols = std::make_pair(c0, c1);
        if (c1 <= first) continue;  // its columns are kept from the last pass

        // Per row the largest size among its levels: one level's trail, never a sum.
        int rmin = LIQ_NY, rmax = -1;
        std::size_t n = std::min(placed[i].prices.size(), placed[i].sizes.size());
        const double* pr = placed[i].prices.data();
        const double* sz = placed[i].sizes.data();
        if (const PackedSnapshot* pk = placed[i].packed) {
            n = pk->levels();
            unpacked_p.resize(n);
            unpacked_s.resize(n);
            pk->unpack(unpacked_p.data(), unpacked_s.data());
            pr = unpacked_p.data();
            sz = unpacked_s.data();
        }
        for (std::size_t k = 0; k < n; ++k) {
            // Truncation toward zero lands in 0..299 exactly when the position lies in (-1, 300);
            // testing that first keeps the cast defined (and skips NaN).
            const double q = (pr[k] - view.y_lo) / biny;
            if (!(q > -1.0 && q < LIQ_NY)) continue;
            const int r = static_cast<int>(q);
            if (sz[k] > prof[r]) prof[r] = sz[k];
            rmin = std::min(rmin, r);
            rmax = std::max(rmax, r);
        }
        for (int c = std::max(c0, first); c < c1 && rmin <= rmax; ++c) {
            double* col = out.cells.data() + static_cast<std::size_t>(c) * LIQ_NY;
            for (int r = rmin; r <= rmax; ++r)
                if (prof[r] > 0.0) col[r] = std::max(col[r], prof[r]);
        }
        for (int r = rmin; r <= rmax; ++r) prof[r] = 0.0;
    }
}

void normalise_heat(std::vector<double>& cells, const View& view, std::optional<LiqNorm>& norm) {
    const LitRanks lit(cells);
    if (lit.count() == 0) return;  // nothing painted: no bounds, and every cell already 0
    const std::vector<double> bounds = lit_percentiles(lit, {10.0, 99.5});
    double lo = bounds[0];
    double hi = bounds[1];

    const std::pair<double, double> key{common::round_to(bin_x(view), 3), common::round_to(bin_y(view), 3)};
    if (norm && norm->key == key) {
        lo = LIQ_MEMORY * norm->lo + (1.0 - LIQ_MEMORY) * lo;
        hi = LIQ_MEMORY * norm->hi + (1.0 - LIQ_MEMORY) * hi;
    }
    norm = LiqNorm{key, lo, hi};
    if (hi <= lo) {
        lo = 0.0;
        hi = std::max(hi, 1e-9);
    }
    const double span = hi - lo;
    for (double& v : cells) {
        const double t = std::clamp((v - lo) / span, 0.0, 1.0);
        v = (t == 0.0 || t == 1.0) ? t : std::pow(t, LIQ_GAMMA);
    }
}

void shade_heat(std::vector<double>& cells, const HeatPaint& paint) {
    if (paint.lead_cols) {
        const auto [c0, c1] = *paint.lead_cols;
        const int n = c1 - c0;
        if (n > 2)
            for (int k = 0; k < n; ++k) {
                const double f = std::clamp((1.0 - static_cast<double>(k) / (n - 1)) / 0.75, 0.0, 1.0);
                scale_column(cells, c0 + k, std::pow(f, 0.8));
            }
    }
    for (const auto& [b0, b1] : paint.bridges) {
        const int n = b1 - b0;
        for (int k = 0; k < n; ++k)
            scale_column(cells, b0 + k, n == 1 ? 0.75 : 0.75 + (0.45 - 0.75) * static_cast<double>(k) / (n - 1));
    }
}

HeatRaster draw_liquidity(const HeatInputs& in, std::optional<LiqNorm>& norm) {
    HeatCache fresh;
    return draw_liquidity(in, norm, fresh);
}

HeatRaster draw_liquidity(const HeatInputs& in, std::optional<LiqNorm>& norm, HeatCache& cache) {
    // Whatever ends this pass early leaves nothing to build on.
    const bool had = cache.valid;
    cache.valid = false;

    std::vector<HeatSource> work;
    std::vector<SnapshotPtr> hold;
    if (in.hist) {
        work.reserve(in.hist->size() + 1);
        hold.reserve(in.hist->size());
        for (const SnapshotPtr& s : *in.hist) {
            work.push_back({s->t, {}, {}, s.get()});
            hold.push_back(s);
        }
    }
    const double* live = nullptr;
    if (in.profile && !in.profile->empty()) {
        work.push_back({in.now, in.profile->bins(), in.profile->sizes()});
        live = in.profile->bins().data();
    }
    if (work.empty()) return {};

    if (!in.view) throw std::runtime_error("the view range cannot be read");
    const View v = *in.view;
    // A view that is not finite is as degenerate as a collapsed one.
    if (!(v.x_hi > v.x_lo) || !(v.y_hi > v.y_lo) || !std::isfinite(v.x_hi - v.x_lo) || !std::isfinite(v.y_hi - v.y_lo))
        return {};

    const std::vector<HeatSource> placed = place_snapshots(work, v, in.grid_x, in.real_ts);
    std::vector<HeatCache::Key> keys;
    keys.reserve(placed.size());
    for (const HeatSource& s : placed) {
        const bool is_live = !s.packed && live && s.prices.data() == live;
        const void* id = s.packed ? static_cast<const void*>(s.packed) : s.prices.data();
        keys.push_back({s.t, is_live ? nullptr : id, s.packed ? s.packed->levels() : s.prices.size()});
    }

    const std::size_t n_cells = static_cast<std::size_t>(LIQ_NX) * LIQ_NY;
    const bool same = had && cache.painted.size() == n_cells && cache.view.x_lo == v.x_lo && cache.view.x_hi == v.x_hi &&
                      cache.view.y_lo == v.y_lo && cache.view.y_hi == v.y_hi &&
                      std::equal(cache.grid_x.begin(), cache.grid_x.end(), in.grid_x.begin(), in.grid_x.end()) &&
                      std::equal(cache.real_ts.begin(), cache.real_ts.end(), in.real_ts.begin(), in.real_ts.end());
    int first = 0;
    if (same) {
        // From the first snapshot that changed, and the one before it, whose strip runs up to it:
        // columns left of where either list starts to differ keep what they hold.
        const std::size_t m = std::min(keys.size(), cache.placed.size());
        std::size_t i = 0;
        while (i < m && keys[i] == cache.placed[i]) ++i;
        first = LIQ_NX;
        if (i < keys.size() || i < cache.placed.size()) {
            const double binx = bin_x(v);
            auto col = [&](double t) { return std::max(trunc_col((t - v.x_lo) / binx), 0); };
            for (std::size_t k = i > 0 ? i - 1 : 0; k < keys.size(); ++k) first = std::min(first, col(keys[k].t));
            for (std::size_t k = i > 0 ? i - 1 : 0; k < cache.placed.size(); ++k)
                first = std::min(first, col(cache.placed[k].t));
        }
    } else {
        cache.painted.assign(n_cells, 0.0);
        cache.logged.assign(n_cells, 0.0);
        cache.across.assign(n_cells, 0.0);
        cache.blurred.assign(n_cells, 0.0);
        cache.grid_x.assign(in.grid_x.begin(), in.grid_x.end());
        cache.real_ts.assign(in.real_ts.begin(), in.real_ts.end());
        cache.view = v;
    }

    HeatPaint paint;
    paint.cells = std::move(cache.painted);
    paint_heat_from(placed, v, first, paint);
    cache.painted = std::move(paint.cells);
    if (std::all_of(cache.painted.begin(), cache.painted.end(), [](double c) { return c == 0.0; })) return {};

    for (std::size_t k = static_cast<std::size_t>(first) * LIQ_NY; k < n_cells; ++k)
        cache.logged[k] = std::log1p(cache.painted[k]);
    std::vector<double> cells;
    try {
        if (first < LIQ_NX) blur_from(cache, first);
        cells = cache.blurred;
    } catch (...) {
        // Unblurred is still a picture; the next pass blurs afresh.
        cells = cache.logged;
        hold.clear();
        keys.clear();
        cache.painted.clear();
    }
    cache.placed = std::move(keys);
    cache.hold = std::move(hold);
    cache.first_dirty = first;
    cache.valid = !cache.painted.empty();

    normalise_heat(cells, v, norm);
    shade_heat(cells, paint);
    HeatRaster out;
    out.clear = false;
    out.cells = std::move(cells);
    out.rect = v;
    return out;
}

}  // namespace gex_glowmap::book

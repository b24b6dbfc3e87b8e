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
// positive doubles order as their bit patterns do, so a histogram of the top 16 bits places each
// rank in one bucket, and a selection among that bucket's cells gives the value exactly.
class LitRanks {
public:
    explicit LitRanks(const std::vector<double>& cells) : cells_(cells), hist_(BUCKETS + 1, 0) {
        // Unlit cells (0, negative, NaN) count in the spare bucket: no branch per cell. Neighbours
        // mostly share a bucket, so runs are counted first: an increment per cell would wait on
        // the one before it.
        std::size_t run_slot = BUCKETS;
        std::uint32_t run = 0;
        for (double v : cells) {
            const std::size_t s = slot(bits(v));
            if (s != run_slot) {
                hist_[run_slot] += run;
                run_slot = s;
                run = 0;
            }
            ++run;
        }
        hist_[run_slot] += run;
        count_ = cells.size() - hist_[BUCKETS];
    }
    std::size_t count() const { return count_; }

    // The values at ranks (0-based, each below count()).
    std::vector<double> at(const std::vector<std::size_t>& ranks) const {
        // One walk up the histogram, taking the ranks in ascending order.
        std::vector<std::size_t> buckets(ranks.size()), inside(ranks.size()), order(ranks.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
        std::size_t b = 0, below = 0;  // cells in the buckets before b
        for (std::size_t i : order) {
            while (ranks[i] >= below + hist_[b]) below += hist_[b++];
            buckets[i] = b;
            inside[i] = ranks[i] - below;
        }
        std::vector<std::size_t> keys;
        for (std::size_t k : buckets)
            if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
        // One pass gathering the cells of every bucket asked for. Those are few, so four cells
        // at a time are looked up in a bitmap of the buckets (by their top 16 bits, lit or not)
        // with one branch, nearly always not taken; a hit is sorted out cell by cell.
        std::vector<std::vector<double>> members(keys.size());
        for (std::size_t j = 0; j < keys.size(); ++j) members[j].reserve(hist_[keys[j]]);
        std::array<std::uint64_t, 1024> wanted{};
        for (std::size_t k : keys) wanted[k >> 6] |= std::uint64_t{1} << (k & 63);
        auto maybe = [&](double v) {
            const std::uint64_t t = bits(v) >> 48;
            return (wanted[t >> 6] >> (t & 63)) & 1;
        };
        auto take = [&](double v) {
            const std::size_t s = slot(bits(v));
            for (std::size_t j = 0; j < keys.size(); ++j)
                if (s == keys[j]) members[j].push_back(v);
        };
        const double* c = cells_.data();
        const std::size_t n = cells_.size();
        std::size_t q = 0;
        for (; q + 4 <= n; q += 4)
            if (maybe(c[q]) | maybe(c[q + 1]) | maybe(c[q + 2]) | maybe(c[q + 3]))
                for (std::size_t k = q; k < q + 4; ++k) take(c[k]);
        for (; q < n; ++q) take(c[q]);
        std::vector<double> out(ranks.size());
        for (std::size_t i = 0; i < ranks.size(); ++i) {
            auto& m = members[static_cast<std::size_t>(std::find(keys.begin(), keys.end(), buckets[i]) - keys.begin())];
            const auto nth = m.begin() + static_cast<std::ptrdiff_t>(inside[i]);
            std::nth_element(m.begin(), nth, m.end());
            out[i] = *nth;
        }
        return out;
    }

private:
    // A lit pattern's top 16 bits are at most 0x7FF0.
    static constexpr std::size_t BUCKETS = 1 << 15;
    static std::uint64_t bits(double v) {
        std::uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        return u;
    }
    // Lit is 0 < v <= +inf: the patterns 1 .. 0x7FF0000000000000.
    static std::size_t slot(std::uint64_t u) {
        return u - 1 < 0x7FF0000000000000ULL ? static_cast<std::size_t>(u >> 48) : BUCKETS;
    }

    const std::vector<double>& cells_;
    std::vector<std::uint32_t> hist_;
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

// t^LIQ_GAMMA for 0 < t < 1 within a unit in the last place of std::pow (nearly always the same
// double) at a fraction of its cost, as a pass shapes every cell: with t = 2^e m and c the centre
// of m's 1/128 of [1, 2), t^g = 2^(g e) c^g (1 + d)^g, d = (m - c) / c. 2^(g e) c^g comes from a
// table as a pair of doubles; the binomial series of (1 + d)^g, |d| <= 2^-8, is cut where its
// terms fall far below a unit.
class GammaCurve {
public:
    GammaCurve() : pow_(static_cast<std::size_t>(MAX_E + 1) * PARTS) {
        const long double g = LIQ_GAMMA;
        for (int i = 0; i < PARTS; ++i) {
            const long double c = 1.0L + (i + 0.5L) / PARTS;
            centre_[i] = static_cast<double>(c);
            inv_centre_[i] = static_cast<double>(1.0L / c);
            const long double cg = std::pow(c, g);
            for (int k = 0; k <= MAX_E; ++k) {
                const long double v = std::exp2(-g * k) * cg;
                Pair& p = pow_[static_cast<std::size_t>(k) * PARTS + i];
                p.hi = static_cast<double>(v);
                p.lo = static_cast<double>(v - p.hi);
            }
        }
        long double b = 1.0L;
        for (int k = 1; k <= TERMS; ++k) {
            b *= (g - (k - 1)) / k;
            binom_[k] = static_cast<double>(b);
        }
    }

    double operator()(double t) const {
        std::uint64_t u;
        std::memcpy(&u, &t, sizeof u);
        const int k = 1023 - static_cast<int>(u >> 52);  // t = 2^-k m
        if (k < 1 || k > MAX_E) return std::pow(t, LIQ_GAMMA);
        const std::uint64_t mu = (u & 0x000FFFFFFFFFFFFFULL) | 0x3FF0000000000000ULL;
        double m;
        std::memcpy(&m, &mu, sizeof m);
        const auto i = static_cast<std::size_t>((u >> 45) & (PARTS - 1));
        const double d = (m - centre_[i]) * inv_centre_[i];  // m - c is exact
        double p = binom_[TERMS];
        for (int j = TERMS - 1; j >= 1; --j) p = p * d + binom_[j];
        p *= d;  // (1 + d)^g - 1
        const Pair& a = pow_[static_cast<std::size_t>(k) * PARTS + i];
        return a.hi + (a.hi * p + a.lo);
    }

private:
    static constexpr int MAX_E = 64;  // below 2^-64 std::pow takes over
    static constexpr int PARTS = 128;
    static constexpr int TERMS = 6;
    struct Pair {
        double hi = 0.0, lo = 0.0;
    };
    std::vector<Pair> pow_;
    std::array<double, PARTS> centre_{}, inv_centre_{};
    std::array<double, TERMS + 1> binom_{};
};

const GammaCurve& gamma_curve() {
    static const GammaCurve curve;
    return curve;
}

// gaussian_filter1d's reach on each side, at its truncation of 4 standard deviations.
int blur_radius(double sigma) { return static_cast<int>(4.0 * sigma + 0.5); }

// The blur of the columns from first on, from logged through across (along time) into blurred.
// A column's blur along time reads a radius to each side, and the filter reflects at the ends of
// what it is given: the rows are filtered from two radii left of first, and the outputs kept from
// one radius on, where that left end no longer reaches; every term is then the full raster's.
void blur_from(HeatCache& c, int first) {
    // One kernel each way for every pass, and the runs filtered through buffers kept here.
    static const std::vector<double> wx = common::gaussian_weights(LIQ_BLUR_X, 4.0);
    static const std::vector<double> wy = common::gaussian_weights(LIQ_BLUR_Y, 4.0);
    const int rx = blur_radius(LIQ_BLUR_X);
    const int from = std::max(first - rx, 0);
    const int s = std::max(from - rx, 0);
    std::vector<double> row(static_cast<std::size_t>(LIQ_NX - s)), out(row.size());
    for (int r = 0; r < LIQ_NY; ++r) {
        for (int k = s; k < LIQ_NX; ++k) row[k - s] = c.logged[k * LIQ_NY + r];
        common::gaussian_filter1d(row, wx, out);
        for (int k = from; k < LIQ_NX; ++k) c.across[k * LIQ_NY + r] = out[k - s];
    }
    for (int k = from; k < LIQ_NX; ++k) {
        const std::span<const double> col(c.across.data() + k * LIQ_NY, LIQ_NY);
        common::gaussian_filter1d(col, wy, std::span<double>(c.blurred.data() + k * LIQ_NY, LIQ_NY));
    }
}

// The history into c.hold and c.hold_t. The records are immutable and c.hold keeps those of the
// last pass alive, so one still at the same address is the same record: the history only drops
// its oldest and appends, so only the new records are read. Three hours of them lie spread over
// the heap, and reading each (and counting a reference to it) misses the cache.
void hold_history(const LiqHistory& hist, HeatCache& c) {
    if (c.hold_t.size() != c.hold.size()) c.hold.clear(), c.hold_t.clear();
    const std::size_t n = hist.size();
    std::size_t d = 0;  // dropped from the front
    if (n > 0)
        while (d < c.hold.size() && c.hold[d].get() != hist.begin()->get()) ++d;
    std::size_t m = 0;  // after them, the records still in place
    auto it = hist.begin();
    while (d + m < c.hold.size() && m < n && c.hold[d + m].get() == it->get()) ++m, ++it;
    c.hold.erase(c.hold.begin(), c.hold.begin() + static_cast<std::ptrdiff_t>(d));
    c.hold_t.erase(c.hold_t.begin(), c.hold_t.begin() + static_cast<std::ptrdiff_t>(d));
    c.hold.resize(m);
    c.hold_t.resize(m);
    c.hold.reserve(n);
    c.hold_t.reserve(n);
    for (; it != hist.end(); ++it) {
        c.hold.push_back(*it);
        c.hold_t.push_back((*it)->t);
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

namespace {

// normalise_heat from in into out (which may be in itself): a pass reads the cache's raster
// without copying it first.
void normalise_into(const std::vector<double>& in, std::vector<double>& out, const View& view,
                    std::optional<LiqNorm>& norm) {
    const LitRanks lit(in);
    if (lit.count() == 0) {  // nothing painted: no bounds, and every cell already 0
        if (&out != &in) out = in;
        return;
    }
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
    // The scaling runs apart from the curve, which only cells strictly inside 0..1 take.
    out.resize(in.size());
    const double* src = in.data();
    double* dst = out.data();
    for (std::size_t k = 0; k < out.size(); ++k) dst[k] = std::clamp((src[k] - lo) / span, 0.0, 1.0);
    const GammaCurve& curve = gamma_curve();
    for (double& t : out)
        if (t > 0.0 && t < 1.0) t = curve(t);
}

}  // namespace

void normalise_heat(std::vector<double>& cells, const View& view, std::optional<LiqNorm>& norm) {
    normalise_into(cells, cells, view, norm);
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
    if (in.hist) {
        hold_history(*in.hist, cache);
        work.reserve(cache.hold.size() + 1);
        for (std::size_t i = 0; i < cache.hold.size(); ++i) work.push_back({cache.hold_t[i], {}, {}, cache.hold[i].get()});
    } else {
        cache.hold.clear();
        cache.hold_t.clear();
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

    // Most cells hold no paint, and log1p(0) is 0.
    for (std::size_t k = static_cast<std::size_t>(first) * LIQ_NY; k < n_cells; ++k)
        cache.logged[k] = cache.painted[k] == 0.0 ? cache.painted[k] : std::log1p(cache.painted[k]);
    const std::vector<double>* shown = &cache.blurred;
    try {
        if (first < LIQ_NX) blur_from(cache, first);
    } catch (...) {
        // Unblurred is still a picture; the next pass blurs afresh.
        shown = &cache.logged;
        cache.hold.clear();
        cache.hold_t.clear();
        keys.clear();
        cache.painted.clear();
    }
    cache.placed = std::move(keys);
    cache.first_dirty = first;
    cache.valid = !cache.painted.empty();

    std::vector<double> cells;
    normalise_into(*shown, cells, v, norm);
    shade_heat(cells, paint);
    HeatRaster out;
    out.clear = false;
    out.cells = std::move(cells);
    out.rect = v;
    return out;
}

}  // namespace gex_glowmap::book

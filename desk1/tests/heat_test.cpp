// The heat raster, pure, on the view x 0..900, y 100..130: binx 2.5, biny 0.1, reach 5, lead 90.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/numeric.h"
#include "desk1/book/heat.h"

using namespace gex_glowmap::book;

namespace {

// At these bins the raster is 900 / 2.5 = 360 columns by 30 / 0.1 = 300 rows, and the column and
// row numbers below follow from that.
const View V{0.0, 900.0, 100.0, 130.0};

struct Level {
    std::vector<double> prices, sizes;
};

// Cells are stored column by column: column c fills LIQ_NY cells in a row, starting at c * LIQ_NY.
double cell(const std::vector<double>& cells, int c, int r) { return cells[static_cast<std::size_t>(c) * LIQ_NY + r]; }

// Columns of row r that hold paint.
std::vector<int> painted_cols(const HeatPaint& p, int r) {
    std::vector<int> out;
    for (int c = 0; c < LIQ_NX; ++c)
        if (cell(p.cells, c, r) > 0) out.push_back(c);
    return out;
}

// Half-open like the bridge and lead pairs: b itself is not included.
std::vector<int> range(int a, int b) {
    std::vector<int> out;
    for (int i = a; i < b; ++i) out.push_back(i);
    return out;
}

TEST(Heat, StripsFollowersBridgesAndTheLead) {
    // (115.04 - 100) / 0.1 = 150.4 gives row 150. The follower is painted in row 50, so row 150
    // shows the first snapshot's strip alone.
    const Level at115{{115.04}, {10}}, at105{{105.0}, {10}};  // rows 150 and 50
    struct Case {
        const char* name;
        double follower;
        std::vector<int> cols;  // of the first snapshot, row 150
        std::vector<std::pair<int, int>> bridges;
    };
    // 300 / 2.5 is column 120. A follower at 303 ends the strip in column 121. At 400 the strip
    // runs on to column 160, and what lies beyond the reach of 5 (305, column 122) is recorded as
    // a bridge. At 600 the gap is too long, so the strip stops at its reach.
    const std::vector<Case> cases = {
        {"within reach", 303, {120, 121}, {}},
        {"gap bridged", 400, range(120, 161), {{122, 160}}},
        {"gap longer than the bridge", 600, {120, 121, 122}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<HeatSource> placed = {{300, at115.prices, at115.sizes}, {c.follower, at105.prices, at105.sizes}};
        const HeatPaint p = paint_heat(placed, V);
        EXPECT_EQ(painted_cols(p, 150), c.cols);
        EXPECT_EQ(p.bridges, c.bridges);
    }

    // The newest at 875 leads to the right edge and fades.
    const std::vector<HeatSource> lead = {{875, at115.prices, at115.sizes}};
    HeatPaint p = paint_heat(lead, V);
    // 875 / 2.5 = 350. The lead would run to 965 but is cut at the view's edge, which leaves ten
    // columns.
    EXPECT_EQ(painted_cols(p, 150), range(350, 360));
    ASSERT_TRUE(p.lead_cols);
    EXPECT_EQ(*p.lead_cols, std::make_pair(350, 360));
    // Shading multiplies, so a raster of ones turns each cell into the factor itself.
    std::vector<double> ones(p.cells.size(), 1.0);
    shade_heat(ones, p);
    // The first three columns keep full strength, then the factor falls to 0 in the last.
    const double fade[] = {1, 1, 1, 0.91, 0.787, 0.658, 0.523, 0.378, 0.217, 0};
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(cell(ones, 350 + k, 7), fade[k], 5e-4) << k;
    EXPECT_EQ(cell(ones, 349, 7), 1.0);

    // The bridge's 38 columns dim evenly from 0.75 to 0.45.
    HeatPaint b;
    // Built by hand without lead_cols, so only the bridge is dimmed. 38 columns are 37 steps, and
    // column 141 is 19 steps in.
    b.bridges = {{122, 160}};
    std::vector<double> dim(ones.size(), 1.0);
    shade_heat(dim, b);
    EXPECT_DOUBLE_EQ(cell(dim, 122, 0), 0.75);
    EXPECT_DOUBLE_EQ(cell(dim, 159, 0), 0.45);
    EXPECT_NEAR(cell(dim, 141, 0), 0.75 - 0.3 * 19 / 37, 1e-12);
    EXPECT_EQ(cell(dim, 160, 0), 1.0);
}

TEST(Heat, RowsTruncateTowardZeroAndTakeTheLargestSize) {
    // The rows before truncation are 150.4, -0.5, -1.5, 300.5, 200 and 200.5. Rounding down
    // instead would turn -0.5 into -1 and lose the level at 99.95, while 300 is one past the last
    // row.
    const std::vector<double> prices = {115.04, 99.95, 99.85, 130.05, 120.0, 120.05};
    const std::vector<double> sizes = {5, 6, 7, 8, 40, 25};
    const HeatPaint p = paint_heat(std::vector<HeatSource>{{300, prices, sizes}}, V);
    EXPECT_EQ(cell(p.cells, 120, 150), 5);
    EXPECT_EQ(cell(p.cells, 120, 0), 6) << "99.95 is row 0, truncated toward zero";
    EXPECT_EQ(cell(p.cells, 120, 200), 40) << "two levels in one row: the larger, not the sum";
    int lit = 0;
    for (double v : p.cells) lit += v > 0;
    // Three rows are lit: 0, 150 and 200. The lead runs from 300 to 390, columns 120 to 156
    // inclusive, which is 37.
    EXPECT_EQ(lit, 3 * 37) << "99.85 and 130.05 are left out; the lone snapshot leads 90 s";
}

TEST(Heat, LeftMarginAndRightEdge) {
    const std::vector<double> pr = {115.0}, sz = {1.0};
    // -60 followed by -57 still reaches column 0.
    const HeatPaint p = paint_heat(std::vector<HeatSource>{{-60, pr, sz}, {-57, pr, sz}}, V);
    EXPECT_GT(cell(p.cells, 0, 150), 0);

    // Placement keeps 90 grid seconds on the left, none on the right.
    const std::vector<HeatSource> hist = {{-90.5, pr, sz}, {-90, pr, sz}, {900, pr, sz}, {900.5, pr, sz}};
    const auto placed = place_snapshots(hist, V, {}, {});
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].t, -90);
    EXPECT_EQ(placed[1].t, 900);
    // 900 / 2.5 = 360, one past the last column.
    const HeatPaint edge = paint_heat(std::vector<HeatSource>{{900, pr, sz}}, V);
    EXPECT_FALSE(edge.lead_cols) << "a snapshot at x high paints nothing, so there is no lead";
    EXPECT_TRUE(painted_cols(edge, 150).empty());
}

TEST(Heat, ThinningKeepsTheEarliestOfAColumnAwayFromTheRightEdge) {
    const std::vector<double> pr = {115.0}, sz = {1.0};
    std::vector<HeatSource> hist;
    // One snapshot per column, half a second in, except that columns 80 and 338 get two each: 200
    // and 201 give 80 and 80.4, 845 and 846 give 338 and 338.4. They are added in time order, 362
    // in all.
    for (int k = 0; k < 360; ++k) {
        if (k == 80) hist.insert(hist.end(), {{200.0, pr, sz}, {201.0, pr, sz}});
        if (k == 338) hist.insert(hist.end(), {{845.0, pr, sz}, {846.0, pr, sz}});
        if (k != 80 && k != 338) hist.push_back({2.5 * k + 0.5, pr, sz});
    }
    ASSERT_EQ(hist.size(), 362u);
    auto has = [](const std::vector<HeatSource>& v, double t) {
        for (const auto& s : v)
            if (s.t == t) return true;
        return false;
    };
    const auto thinned = place_snapshots(hist, V, {}, {});
    EXPECT_TRUE(has(thinned, 200.0));
    EXPECT_FALSE(has(thinned, 201.0));
    EXPECT_TRUE(has(thinned, 845.0));
    EXPECT_TRUE(has(thinned, 846.0));
    // Of the two doubled columns only 80 loses its second snapshot; 338 is near enough to the
    // right edge to keep both.
    EXPECT_EQ(thinned.size(), 361u);

    hist.erase(hist.begin());  // 361 placed: thinned
    hist.erase(hist.begin());  // exactly 360: none dropped
    // Thinning starts only above one snapshot per column, so at 360 even 201 stays beside 200.
    EXPECT_EQ(place_snapshots(hist, V, {}, {}).size(), 360u);
}

TEST(Heat, NormalisationMemoryAndFlatRasters) {
    // 500 cells at 1.0 and 500 at 4.0: bounds 1.0 (10th) and 4.0 (99.5th).
    auto raster = [] {
        std::vector<double> c(static_cast<std::size_t>(LIQ_NX) * LIQ_NY, 0.0);
        // Cells left at 0 do not count towards the percentiles; if they did, both bounds would
        // come out as 0 with so few cells lit.
        for (int i = 0; i < 500; ++i) c[i] = 1.0, c[1000 + i] = 4.0;
        return c;
    };
    const std::pair<double, double> key{2.5, 0.1};
    // The memory holds for one pair of column width and row height; the key here matches V, so the
    // old bounds are blended with the new ones.
    std::optional<LiqNorm> norm = LiqNorm{key, 2.0, 8.0};
    std::vector<double> c = raster();
    normalise_heat(c, V, norm);
    ASSERT_TRUE(norm);
    // The bounds move a quarter of the way: 2 + 0.25 * (1 - 2) = 1.75 and 8 + 0.25 * (4 - 8) = 7.
    // Scaling then uses the blended bounds, hence the divisor of 5.25.
    EXPECT_DOUBLE_EQ(norm->lo, 1.75);
    EXPECT_DOUBLE_EQ(norm->hi, 7.0);
    EXPECT_DOUBLE_EQ(c[1000], std::pow((4.0 - 1.75) / 5.25, 1.35));
    EXPECT_EQ(c[0], 0.0) << "at or below lo: invisible";

    norm = LiqNorm{{2.5, 0.2}, 2.0, 8.0};  // another row height: starts afresh
    c = raster();
    normalise_heat(c, V, norm);
    EXPECT_EQ(norm->lo, 1.0);
    EXPECT_EQ(norm->hi, 4.0);
    EXPECT_EQ(norm->key, key);
    EXPECT_EQ(c[1000], 1.0);

    // All painted cells alike: hi <= lo, so they show at full strength and the rest at 0.
    norm.reset();
    c.assign(c.size(), 0.0);
    // Both percentiles are 2.0, so an unadjusted scale would divide 0 by 0 and leave NaN in the
    // painted cells.
    c[5] = c[6] = 2.0;
    normalise_heat(c, V, norm);
    EXPECT_EQ(c[5], 1.0);
    EXPECT_EQ(c[7], 0.0);
    EXPECT_EQ(norm->lo, 2.0) << "the memory keeps the bounds before the adjustment";
}

// The shaping curve agrees with std::pow to a unit in the last place over the whole of (0, 1),
// the tiniest fractions and those just below 1 included.
TEST(Heat, TheCurveIsThePowerOfTheScaledCell) {
    std::vector<double> c(static_cast<std::size_t>(LIQ_NX) * LIQ_NY, 0.0);
    // The 10th percentile far below every probe, the 99.5th at 1.
    for (std::size_t i = 0; i < 20000; ++i) c[i] = std::ldexp(1.0, -100);
    for (std::size_t i = 20000; i < 21000; ++i) c[i] = 1.0;
    std::vector<std::size_t> at;
    // A fixed seed gives the same probes on every run; the unsigned product wraps by definition.
    unsigned x = 777;
    for (std::size_t i = 21000; i + 2 < c.size(); i += 3) {
        x = x * 1103515245u + 12345u;
        // x >> 8 leaves 24 bits, so the first factor is in [1, 2), and the exponent spreads the
        // probes over 70 powers of two.
        c[i] = std::ldexp(1.0 + (x >> 8) / 16777216.0, -static_cast<int>(1 + x % 70));  // 2^-70 .. 1
        at.push_back(i);
    }
    // Two probes are set by hand: the largest double below 1, and 0.5.
    c[at[0]] = std::nextafter(1.0, 0.0);
    c[at[1]] = 0.5;
    // normalise_heat works in place, so the inputs are needed again to compute the expected
    // values.
    const std::vector<double> before = c;
    std::optional<LiqNorm> norm;
    normalise_heat(c, V, norm);
    ASSERT_EQ(norm->lo, std::ldexp(1.0, -100));
    ASSERT_EQ(norm->hi, 1.0);
    int off = 0;
    for (std::size_t i : at) {
        const double t = std::clamp((before[i] - norm->lo) / (norm->hi - norm->lo), 0.0, 1.0);
        ASSERT_TRUE(t > 0.0 && t < 1.0);
        const double want = std::pow(t, LIQ_GAMMA);
        // nextafter(want, 2.0) - want is the gap to the next double, which is the whole tolerance.
        EXPECT_LE(std::abs(c[i] - want), std::nextafter(want, 2.0) - want) << "t = " << t;
        off += c[i] != want;
    }
    // One unit off is accepted, but only in fewer than 1% of the probes, that is fewer than 290 of
    // 29,000.
    EXPECT_LT(off, static_cast<int>(at.size()) / 100) << "nearly always the same double";
}

TEST(Heat, BoundsAreTheInterpolatedPercentilesOfTheLitCells) {
    std::vector<double> c(static_cast<std::size_t>(LIQ_NX) * LIQ_NY, 0.0);
    std::vector<double> lit;
    unsigned x = 12345;
    for (std::size_t i = 0; i < c.size(); i += 3) {
        x = x * 1103515245u + 12345u;
        // The 0.001 keeps each chosen cell above zero, so all of them count as lit and lit holds
        // the same set. The two cells skipped each time stay unlit.
        c[i] = 0.001 + (x >> 8) % 10007 / 997.0;
        lit.push_back(c[i]);
    }
    std::optional<LiqNorm> norm;
    normalise_heat(c, V, norm);
    // norm starts empty, so no blending takes place, and equality to the bit requires the same
    // interpolation as common::percentile.
    EXPECT_EQ(norm->lo, common::percentile(lit, 10.0));
    EXPECT_EQ(norm->hi, common::percentile(lit, 99.5));
}

TEST(Heat, EpochToGridAcrossAHalt) {
    const double T = 1.8e9, X = 6000.0;
    // An hour passes between the last two bars, but on the grid it is one step of 60.
    const std::vector<double> real = {T - 3660, T - 3600, T}, grid = {X - 120, X - 60, X};
    const std::vector<double> ts = {T - 1800, T + 30, T + 500, T - 5000, T - 3660};
    // T - 1800 is halfway through the halt and lands halfway through the step, at X - 30. Past the
    // last bar time runs one to one up to X + 120, so T + 500 stops there. Times before the first
    // bar stop at X - 120.
    EXPECT_EQ(liq_x(ts, grid, real), (std::vector<double>{X - 30, X + 30, X + 120, X - 120, X - 120}));
    using Bars = std::pair<std::vector<double>, std::vector<double>>;
    // No bars, a single bar, and lists of different lengths: none of them allows interpolation.
    const std::vector<Bars> unusable = {{{}, {}}, {{X}, {T}}, {grid, {T - 60, T}}};
    for (const auto& [g, r] : unusable) EXPECT_EQ(liq_x(ts, g, r), ts) << "no usable bars: times unchanged";
}

TEST(Heat, WholePass) {
    std::optional<LiqNorm> norm;
    LiqHistory hist;
    LiqProfile none;
    HeatInputs in{&hist, &none, 1.8e9, V, {}, {}};
    EXPECT_TRUE(draw_liquidity(in, norm).clear) << "nothing to paint";
    // A pass with nothing to paint must not create bounds that the next real pass would blend
    // with.
    EXPECT_FALSE(norm);

    // The live book alone, placed at the live edge of the grid.
    const std::vector<double> real = {1.8e9 - 60, 1.8e9}, grid = {780.0, 840.0};
    const std::vector<double> pr = {115.04, 120.0}, sz = {10.0, 30.0};
    const LiqProfile live = LiqProfile::from_levels(pr, sz);
    in = HeatInputs{&hist, &live, 1.8e9, V, grid, real};
    HeatRaster r = draw_liquidity(in, norm);
    ASSERT_FALSE(r.clear);
    ASSERT_EQ(r.cells.size(), static_cast<std::size_t>(LIQ_NX) * LIQ_NY);
    EXPECT_EQ(r.rect.x_hi, 900.0);
    EXPECT_GT(cell(r.cells, 337, 200), 0.5) << "the strongest level shows from its column";
    EXPECT_EQ(cell(r.cells, 330, 200), 0.0);
    EXPECT_EQ(cell(r.cells, 359, 200), 0.0) << "faded out at the end of the lead";
    for (double v : r.cells) ASSERT_TRUE(v >= 0.0 && v <= 1.0);
    EXPECT_TRUE(norm);

    // Zero width, an upside-down price range and a NaN edge. The live book is still supplied, so
    // the view alone makes these passes clear.
    for (const View bad : {View{5, 5, 100, 130}, View{0, 900, 130, 100}, View{0, NAN, 100, 130}}) {
        in.view = bad;
        EXPECT_TRUE(draw_liquidity(in, norm).clear);
    }
    in.view.reset();
    // A view that is absent altogether is an error of the caller and throws, unlike a view that is
    // present but unusable.
    EXPECT_THROW(draw_liquidity(in, norm), std::runtime_error);
}

// A column bin of 1e-9 against raw epochs would overflow a plain cast; the clamp keeps it defined
// (run under UBSan) and the result is the same: the snapshot reaches column 0.
TEST(Heat, TinyColumnsAndRawEpochsStayDefined) {
    const double E = 1.8e9;
    const View tiny{E, E + 3.6e-7, 100.0, 130.0};
    const std::vector<double> pr = {115.0}, sz = {1.0};
    // Fifty seconds over columns of about 1e-9 is some 5e10 columns, well past the range of an
    // int.
    const HeatPaint p = paint_heat(std::vector<HeatSource>{{E - 50.0, pr, sz}, {E - 10.0, pr, sz}}, tiny);
    EXPECT_EQ(painted_cols(p, 150), (std::vector<int>{0}));
    EXPECT_TRUE(p.bridges.empty());

    LiqHistory hist;
    // 400 snapshots are more than the 360 that pass unthinned, and they lie 40 to 80 seconds left
    // of the view; the whole pass must still paint.
    for (int i = 0; i < 400; ++i) hist.push(make_snapshot(E - 80.0 + 0.1 * i, {115.0}, {2.0}));
    LiqProfile none;
    std::optional<LiqNorm> norm;
    const HeatRaster r = draw_liquidity({&hist, &none, E, tiny, {}, {}}, norm);
    EXPECT_FALSE(r.clear);
}

}  // namespace

// A pass that reuses the last one's columns gives the raster and the memory of a full rebuild, to
// the bit, while the book adds snapshots, the live edge moves, gaps bridge, thinning sets in, the
// history loses its oldest records, and the view or the bars change.
TEST(Heat, ReusedColumnsMatchAFullRebuild) {
    const double T = 1.8e9;
    std::vector<double> real, grid;
    // Forty bars a minute apart without a halt, the last at T, which is 2340 on the grid.
    for (int k = 0; k < 40; ++k) {
        real.push_back(T - 60.0 * (39 - k));
        grid.push_back(60.0 * k);
    }
    LiqHistory hist;
    // Each pass blends into its memory, so the two ways of drawing need one each; a shared one
    // would be blended twice per pass.
    std::optional<LiqNorm> norm_full, norm_reused;
    // Kept across all passes together with norm_reused, since it is the state under test.
    HeatCache cache;
    View view{1500.0, 2400.0, 100.0, 130.0};
    double now = T - 900.0;
    // 120 levels a quarter apart, shifted by up to 1.5 and given other sizes from pass to pass, so
    // a column wrongly kept shows up as a difference.
    auto book = [](int i) {
        std::vector<double> p, s;
        for (int k = 0; k < 120; ++k) {
            p.push_back(100.0 + 0.25 * k + 0.25 * (i % 7));
            s.push_back(1.0 + (k * 13 + i * 5) % 31);
        }
        return std::make_pair(p, s);
    };
    int reused = 0;
    for (int pass = 0; pass < 140; ++pass) {
        now += pass % 9 == 0 ? 200.0 : 2.0;  // every ninth pass a gap the heat bridges
        // On odd passes the history stands still while the time and the live book move on.
        if (pass % 2 == 0) {
            auto [p, s] = book(pass);
            hist.push(make_snapshot(now, std::move(p), std::move(s)));
        }
        if (pass == 60) {
            LiqHistory trimmed;  // the oldest records dropped
            // The kept entries are the same shared snapshots; only their indexes move by five, so
            // reuse must not depend on position alone.
            for (std::size_t i = 5; i < hist.size(); ++i) trimmed.push(hist.ptr(i));
            hist = trimmed;
        }
        if (pass == 70) {
            LiqHistory copied;  // the same snapshots in records of their own (a restore)
            for (const SnapshotPtr& r : hist) copied.push(make_snapshot(r->t, r->unpack().prices, r->unpack().sizes));
            hist = copied;
        }
        // Half a unit moves the edges of all columns, so nothing painted before can be kept.
        if (pass == 80) view.x_lo += 0.5;
        if (pass == 100) {
            real.push_back(T + 60.0);
            grid.push_back(60.0 * 40);
        }
        if (pass == 120) view = View{2000.0, 2300.0, 100.0, 130.0};  // more snapshots than columns
        auto [lp, ls] = book(pass + 1);
        const LiqProfile live = LiqProfile::from_levels(lp, ls);
        const HeatInputs in{&hist, &live, now, view, grid, real};
        const HeatRaster full = draw_liquidity(in, norm_full);
        const HeatRaster again = draw_liquidity(in, norm_reused, cache);
        ASSERT_EQ(full.clear, again.clear) << "pass " << pass;
        // Compares each double exactly. first_dirty is the leftmost column painted anew; what lies
        // to its left was taken from the cache.
        ASSERT_TRUE(full.cells == again.cells) << "pass " << pass << ", recomputed from column " << cache.first_dirty;
        ASSERT_EQ(norm_full->lo, norm_reused->lo);
        ASSERT_EQ(norm_full->hi, norm_reused->hi);
        if (cache.first_dirty > 0) ++reused;
        if (pass == 80 || pass == 100 || pass == 120) {
            EXPECT_EQ(cache.first_dirty, 0) << "pass " << pass;
        }
    }
    // Without this count a cache that rebuilt everything on each of the 140 passes would meet all
    // the checks above.
    EXPECT_GT(reused, 100) << "most passes repaint only the right edge";
}

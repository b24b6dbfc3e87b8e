/*
 * Checks the chart's arithmetic without drawing: grouping bars, framing the view, shaping
 * intensity, wording wall labels and painting the gamma ladder. Most bar tests start from a
 * synthetic ramp whose values reveal their row number, so a wrong row in a group shows up in the
 * expected figures. Label tests pass JSON through the parser and then the suffix builder, as the
 * two work in sequence. Empty or unusable input is expected to give an empty optional or an empty
 * string, while mismatched ladder lengths throw.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "desk1/chart/chart_core.h"

using namespace gex_glowmap;
using namespace gex_glowmap::chart;

namespace {

// Row i: x = 60 i, open 100 + i, high 200 + i, low 50 - i, close 150 + i, volume i + 1.
BarArray ramp(std::size_t n, int cols = 6) {
    BarArray b;
    b.cols = cols;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(i);
        const double row[] = {60 * d, 100 + d, 200 + d, 50 - d, 150 + d, d + 1};
        // Copies the first cols values, so cols may be at most 6; with 5 the volume is left off.
        b.data.insert(b.data.end(), row, row + cols);
    }
    return b;
}

std::vector<double> row(const BarArray& b, std::size_t i) {
    return {b.data.begin() + static_cast<long>(i) * b.cols, b.data.begin() + static_cast<long>(i + 1) * b.cols};
}

}  // namespace

TEST(ChartCore, TimeframeBucketsFollowTheStoredRowNumbers) {
    const BarArray b = ramp(15);
    // The newest 12 rows of a 12-row history: rows 0-4, 5-9, 10-11.
    BarArray a = tf_agg(b.data.data(), 12, 6, 5, 0);
    ASSERT_EQ(a.rows(), 3u);
    // A group takes the x and close of its last row, the open of its first, the extreme high and
    // low, and the summed volume: rows 0-4 give x 240, open 100, close 154 and volume 1+2+3+4+5 =
    // 15.
    EXPECT_EQ(row(a, 0), (std::vector<double>{240, 100, 204, 46, 154, 15}));
    EXPECT_EQ(row(a, 2), (std::vector<double>{660, 110, 211, 39, 161, 23}));
    // The newest 12 rows of a 15-row history (s0 = 3): input rows 0-1, 2-6, 7-11.
    a = tf_agg(b.data.data() + 3 * 6, 12, 6, 5, 3);
    ASSERT_EQ(a.rows(), 3u);
    // Grouping goes by stored row number, s0 + i, not by position in the input. Here stored rows 3
    // and 4 finish the group 0-4, so bars don't regroup as the loaded window slides along the
    // history.
    EXPECT_EQ(row(a, 0), (std::vector<double>{240, 103, 204, 46, 154, 4 + 5}));
    EXPECT_EQ(row(a, 1), (std::vector<double>{540, 105, 209, 41, 159, 6 + 7 + 8 + 9 + 10}));
    EXPECT_EQ(row(a, 2), (std::vector<double>{840, 110, 214, 36, 164, 11 + 12 + 13 + 14 + 15}));
    // Five columns in, five out: no volume.
    const BarArray f = ramp(4, 5);
    a = tf_agg(f.data.data(), 4, 5, 2, 0);
    EXPECT_EQ(a.cols, 5);
    EXPECT_EQ(row(a, 1), (std::vector<double>{180, 102, 203, 47, 153}));
}

TEST(ChartCore, FormingCandleIsTheNewestGroup) {
    EXPECT_EQ(forming_candle(ramp(12), 5), (std::array<double, 5>{660, 110, 211, 39, 161}));
    // Ten rows divide evenly by five, so the newest group is the full one, rows 5-9, and not an
    // empty group after it.
    EXPECT_EQ(forming_candle(ramp(10), 5), (std::array<double, 5>{540, 105, 209, 41, 159}));
    EXPECT_EQ(forming_candle(ramp(3), 1), (std::array<double, 5>{120, 102, 202, 48, 152}));
    // A timeframe of 0 acts as 1, which also keeps the grouping from dividing by zero.
    EXPECT_EQ(forming_candle(ramp(3), 0), forming_candle(ramp(3), 1));
}

TEST(ChartCore, FirstViewFramesTheNewestBars) {
    BarArray b = ramp(1000);
    const double origin = 1.7e9;
    for (std::size_t i = 0; i < 1000; ++i) {
        b.data[i * 6] = origin + 60.0 * static_cast<double>(i);
        // Bars before 700 get extreme highs and lows, so framing even one bar beyond the newest
        // 300 would throw the price range far off.
        b.data[i * 6 + 2] = i >= 700 ? 18050.0 + (i == 900 ? 50.0 : 0.0) : 30000.0;
        b.data[i * 6 + 3] = i >= 700 ? 18020.0 - (i == 800 ? 20.0 : 0.0) : 1.0;
    }
    ViewRange v = *first_view(b);
    const double t0 = origin + 700 * 60.0;
    const double t1 = origin + 999 * 60.0;
    // The margins are shares of the 299 * 60 = 17940 s between first and last framed bar: 2 % on
    // the left is 358.8 and 10 % on the right is 1794.
    EXPECT_DOUBLE_EQ(v.x0, t0 - 358.8);
    EXPECT_DOUBLE_EQ(v.x1, t1 + 1794.0);
    // Highs reach 18100 and lows 18000, so 15 % of that 100-point range pads each side by 15.
    EXPECT_DOUBLE_EQ(v.y0, 17985.0);
    EXPECT_DOUBLE_EQ(v.y1, 18115.0);

    BarArray one;
    one.data = {6000, 100, 100, 100, 100, 0};
    v = *first_view(one);
    // A single bar has no time span, so the margins come out as they would for a span of 600 s: 2
    // % is 12 and 10 % is 60.
    EXPECT_DOUBLE_EQ(v.x0, 6000 - 12.0);
    EXPECT_DOUBLE_EQ(v.x1, 6000 + 60.0);
    EXPECT_DOUBLE_EQ(v.y0, 99.0) << "flat: 1 % of the price";
    EXPECT_DOUBLE_EQ(v.y1, 101.0);
    EXPECT_FALSE(first_view(BarArray{}));
}

// The followed view keeps its width and puts the newest bar where the first view puts it; the
// price range is fitted to the bars inside it, and only when the view moves or the forming bar
// leaves it.
TEST(ChartCore, FollowViewTracksTheNewestBarAtTheViewsWidth) {
    const BarArray b = ramp(1000);
    const ViewRange first = *first_view(b);
    EXPECT_FALSE(follow_view(b, first)) << "the first view already is the followed one";

    // Flat bars with one tall bar near the end and one deep dip far back.
    BarArray more = ramp(1010);
    for (std::size_t i = 0; i < 1010; ++i) {
        more.data[i * 6 + 2] = i == 1000 ? 5000.0 : 1000.0;
        more.data[i * 6 + 3] = i == 10 ? -3000.0 : 900.0;
    }
    const double t1 = 1009 * 60.0;
    const struct {
        const char* name;
        double width;
        double lo;  // the dip is in view only when zoomed out that far
    } cases[] = {{"first", first.x1 - first.x0, 900.0}, {"zoomed in", 3000.0, 900.0}, {"zoomed out", 90000.0, -3000.0}};
    for (const auto& c : cases) {
        const ViewRange cur{first.x1 - c.width, first.x1, first.y0, first.y1};
        const std::optional<ViewRange> v = follow_view(more, cur);
        ASSERT_TRUE(v) << c.name;
        EXPECT_NEAR(v->x1 - v->x0, c.width, 1e-6) << c.name;
        // A view's width is 1.12 times its bar span (0.02 + 1 + 0.1), so the right margin is width
        // * 0.1 / 1.12. For a width of 3000 that is about 267.9 s past the newest bar.
        EXPECT_NEAR(v->x1 - t1, c.width * 0.1 / 1.12, 1e-6) << c.name;
        // With the dip out of view the pad is 0.15 * 4100 = 615, giving 285 to 5615; with it in
        // view the pad is 0.15 * 8000 = 1200, giving -4200 to 6200.
        const double pad = 0.15 * (5000.0 - c.lo);
        EXPECT_DOUBLE_EQ(v->y0, c.lo - pad) << c.name;
        EXPECT_DOUBLE_EQ(v->y1, 5000.0 + pad) << c.name;
        // Feeding the result back must give no new view, otherwise each refresh would move the
        // chart again.
        EXPECT_FALSE(follow_view(more, *v)) << c.name << ": followed, it stays";
    }

    // The forming bar runs past the top: the price range is fitted again, the time range stays.
    const ViewRange followed = *follow_view(more, first);
    BarArray spike = more;
    spike.data[1009 * 6 + 2] = followed.y1 + 100.0;
    const std::optional<ViewRange> up = follow_view(spike, followed);
    ASSERT_TRUE(up);
    // Compared exactly, since a price refit has to hand back the same time range rather than a
    // recomputed one that differs by rounding.
    EXPECT_EQ(up->x0, followed.x0);
    EXPECT_EQ(up->x1, followed.x1);
    EXPECT_GT(up->y1, followed.y1 + 100.0);

    // No width to keep: the first view; no bars: nothing.
    const std::optional<ViewRange> none_wide = follow_view(more, {5.0, 5.0, 0.0, 1.0});
    ASSERT_TRUE(none_wide);
    EXPECT_DOUBLE_EQ(none_wide->x1, first_view(more)->x1);
    EXPECT_FALSE(follow_view(BarArray{}, first));
}

TEST(ChartCore, IntensityClippedThenBoosted) {
    const std::vector<double> in = {-0.5, 0.0, 0.25, 1.0, 3.0};
    // Clipping to 0..1 has to come before the power: a negative base with a fractional exponent
    // gives NaN, and 3.0 would come out above 1.
    const std::vector<double> out = boost_intensity(in, 1.35);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_DOUBLE_EQ(out[2], std::pow(0.25, 1.35));
    EXPECT_EQ(out[3], 1.0);
    EXPECT_EQ(out[4], 1.0);
}

TEST(ChartCore, WallLabelsByteExact) {
    const LevelStats stats = parse_level_stats(
        R"({"call_wall": {"shrunk_pct": 71.4, "reject": 54, "brk": 22, "reject_pct": 10}, "flip": {"no_read": true, "reject": 3, "brk": 4, "shrunk_pct": 60}})");
    // The distance is 21500 - 21380.25 = 119.75, shown as +120. The suffix prefers shrunk_pct
    // (71.4) to reject_pct (10), and 76 is reject plus brk, 54 + 22.
    EXPECT_EQ(wall_label("Call Wall", 21500.0, 1.23e9, 21380.25, wall_suffix(stats, wall_kind("near_cw"))),
              "Call Wall  21,500  \xC2\xB7  $1.2B  \xC2\xB7  +120  \xC2\xB7  71% rej (76)");
    // A zero dollar amount and a missing close each drop their part of the label, and no_read wins
    // over the percentage and counts beside it.
    EXPECT_EQ(wall_label("Gamma Flip", 21300.25, 0.0, std::nullopt, wall_suffix(stats, wall_kind("flip"))),
              "Gamma Flip  21,300  \xC2\xB7  no read");
    // A distance that rounds to zero carries no sign, either way.
    EXPECT_EQ(wall_label("far PW", 20000.0, 0.0, 20000.0, ""), "far PW  20,000  \xC2\xB7  0");
    // The difference is -0.3, which would print as -0 if the sign were taken before rounding.
    EXPECT_EQ(wall_label("Gamma Flip", 6901.0, 0.0, 6901.3, ""), "Gamma Flip  6,901  \xC2\xB7  0");
    EXPECT_EQ(wall_label("far PW", 20000.0, -3.5e8, 0.0, ""), "far PW  20,000  \xC2\xB7  $-350M") << "a close of 0 drops the distance";
    EXPECT_EQ(wall_suffix(stats, wall_kind("call_wall")), wall_suffix(stats, wall_kind("near_cw")));
    EXPECT_EQ(wall_kind("bogus"), "");
}

TEST(ChartCore, ScorecardSuffixTable) {
    // A shrunk_pct key that is present decides the result even when null; reject_pct is read just
    // when the key is absent. A missing or null brk counts as 0, and a zero percentage or a zero
    // total of reject and brk leaves the suffix empty.
    struct Case {
        const char* json;
        const char* want;
    } cases[] = {
        {R"({"hvl": {"no_read": true, "shrunk_pct": 70, "reject": 5, "brk": 5}})", "  \xC2\xB7  no read"},
        {R"({"hvl": {"reject_pct": 62.5, "reject": 5, "brk": 3}})", "  \xC2\xB7  62% rej (8)"},  // halves to even
        {R"({"hvl": {"shrunk_pct": null, "reject_pct": 62.5, "reject": 5, "brk": 3}})", ""},
        {R"({"hvl": {"shrunk_pct": 71.4, "reject": 1}})", "  \xC2\xB7  71% rej (1)"},
        {R"({"hvl": {"shrunk_pct": 71.6, "reject": 1, "brk": null}})", "  \xC2\xB7  72% rej (1)"},
        {R"({"hvl": {"shrunk_pct": 0, "reject": 5, "brk": 3}})", ""},
        {R"({"hvl": {"shrunk_pct": 55, "reject": 0, "brk": 0}})", ""},
        {R"({"hvl": {"shrunk_pct": 55}})", ""},
        {R"({"hvl": {"no_read": false, "shrunk_pct": 55, "reject": 2, "brk": 2}})", "  \xC2\xB7  55% rej (4)"},
        // Wrong types make the entry unusable.
        {R"({"hvl": {"shrunk_pct": "71", "reject": 5, "brk": 3}})", ""},
        {R"({"hvl": {"shrunk_pct": 71, "reject": "5", "brk": 3}})", ""},
        {R"({"hvl": {"no_read": "yes", "shrunk_pct": 71, "reject": 5}})", ""},
        {R"({"hvl": [1, 2]})", ""},
        {R"({"hvl": {}})", ""},
        {R"([1, 2])", ""},
        {R"({"hvl": )", ""},
        {"", ""},
    };
    // Parsing and wording run together, so truncated or empty JSON must pass through the parser
    // without throwing and end as an empty suffix.
    for (const Case& c : cases) EXPECT_EQ(wall_suffix(parse_level_stats(c.json), "hvl"), c.want) << c.json;
}

TEST(ChartCore, LadderImageWorkedExample) {
    const std::vector<double> bins = {500, 510, 520};
    const std::vector<double> g = {2.0, -1.0, 0.5};
    const LadderImage img = *ladder_image(bins, g);
    EXPECT_EQ(img.ny, 30);
    // The image reaches 5 beyond the outer bins, so 495 to 525 at one row per point makes 30 rows.
    EXPECT_EQ(img.y0, 495.0);
    EXPECT_EQ(img.y1, 525.0);
    auto px = [&](int j) {
        const auto* p = &img.rgba[static_cast<std::size_t>(j) * 4];
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    for (int j = 0; j < 30; ++j) {
        // Rows are judged at their centre, so row 0 stands for 495.5.
        const double yc = 495.5 + j;
        SCOPED_TRACE(yc);
        // Each bin paints 3.5 points either way, ends included: eight rows from 496.5 to 503.5,
        // then two clear rows at 504.5 and 505.5. Alpha peaks at 235 for the largest magnitude and
        // falls faster than linearly, with half the peak giving 58.
        if (yc >= 496.5 && yc <= 503.5)
            EXPECT_EQ(px(j), (std::array<int, 4>{255, 107, 107, 235}));
        else if (yc >= 506.5 && yc <= 513.5)
            EXPECT_EQ(px(j), (std::array<int, 4>{60, 233, 138, 58}));
        else if (yc >= 516.5 && yc <= 523.5)
            EXPECT_EQ(px(j), (std::array<int, 4>{255, 107, 107, 15}));
        else
            EXPECT_EQ(px(j)[3], 0);
    }
    // All zero: transparent, still an image.
    const LadderImage zero = *ladder_image(bins, std::vector<double>{0, 0, 0});
    for (int j = 0; j < zero.ny; ++j) EXPECT_EQ(zero.rgba[static_cast<std::size_t>(j) * 4 + 3], 0);
    EXPECT_EQ(zero.rgba[0], 255) << "a zero bin counts as positive";
    // A tiny value still shows.
    const LadderImage tiny = *ladder_image(bins, std::vector<double>{1.0, 1.0, 1e-6});
    // Row 22 is centred on 517.5, inside the band around 520. A millionth of the peak would round
    // to an alpha of 0, so a nonzero value is held at a floor of 4.
    EXPECT_EQ(tiny.rgba[static_cast<std::size_t>(22) * 4 + 3], 4);
    EXPECT_FALSE(ladder_image(std::vector<double>{500, 510}, std::vector<double>{1, 2}));
    EXPECT_THROW(ladder_image(bins, std::vector<double>{1, 2}), std::invalid_argument);
}

TEST(ChartCore, LadderImageOfAbsurdBinsStaysBounded) {
    // One huge price reaching a gamma pass spreads its bins over a billion points.
    std::vector<double> bins, g;
    for (int i = 0; i < 200; ++i) {
        bins.push_back(-1e9 + i * 1e7);
        g.push_back(i % 2 ? 1.0 : -1.0);
    }
    const LadderImage img = *ladder_image(bins, g);
    // At one row per point this span of about two billion would need close to 8 GB of pixels, so
    // the row count is capped and each row covers more price.
    EXPECT_EQ(img.ny, LADDER_MAX_ROWS);
    EXPECT_EQ(img.rgba.size(), static_cast<std::size_t>(LADDER_MAX_ROWS) * 4);
    // The margin stays 5 although the bins are 1e7 apart, so it does not scale with the spacing.
    EXPECT_EQ(img.y0, bins.front() - 5.0);
    int shown = 0;
    for (int j = 0; j < img.ny; ++j) shown += img.rgba[static_cast<std::size_t>(j) * 4 + 3] > 0;
    EXPECT_GT(shown, 0) << "coarse rows still carry the bins";
    EXPECT_EQ(ladder_image(bins, g, 64)->ny, 64);
    // One NaN bin rejects the whole image, as no sensible price range can be built from it.
    bins[3] = std::nan("");
    EXPECT_FALSE(ladder_image(bins, g));
}

TEST(ChartCore, LadderImageNearestBinWalkMatchesAFullSearch) {
    // Irregular gaps, a tie between 530 and 541 at 535.5, and the same bins out of order.
    const std::vector<double> bins = {500, 503, 530, 541, 600, 605};
    const std::vector<double> g = {1, -2, 3, -4, 5, -6};
    const LadderImage img = *ladder_image(bins, g);
    for (int j = 0; j < img.ny; ++j) {
        const double yc = img.y0 + j + 0.5;
        std::size_t best = 0;
        // The strict comparison keeps the earlier bin on a tie, which is the rule the image has to
        // match.
        for (std::size_t i = 1; i < bins.size(); ++i)
            if (std::fabs(yc - bins[i]) < std::fabs(yc - bins[best])) best = i;
        // Red alone tells the sign, 255 for positive and 60 for negative. Neighbouring bins
        // alternate in sign, so picking the wrong neighbour shows, and clear rows between bands
        // carry their nearest bin's colour too.
        EXPECT_EQ(img.rgba[static_cast<std::size_t>(j) * 4], g[best] >= 0 ? 255 : 60) << yc;
    }
    const std::vector<double> shuffled = {541, 500, 605, 530, 503, 600};
    const std::vector<double> gs = {-4, 1, -6, 3, -2, 5};
    const LadderImage other = *ladder_image(shuffled, gs);
    // Row 40 is centred on 535.5, which is 5.5 from both 530 and 541, so list order decides.
    EXPECT_EQ(other.rgba[static_cast<std::size_t>(535 - 495) * 4], 60) << "a tie goes to the bin listed first (541)";
    EXPECT_EQ(img.rgba[static_cast<std::size_t>(535 - 495) * 4], 255) << "ascending: the lower bin (530)";
}

/*
 * Checks the readout's footer text, the crosshair's text and box position, and the lookups that
 * feed the crosshair. The footer tests fill one BannerInputs, change a field at a time and compare
 * the whole HTML string or a part of it, so a field left set carries into the later checks of that
 * test. The crosshair tests do the same with CrossInputs, while placement, gamma, bar and VWAP
 * lookups are called directly with small hand-made arrays.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desk1/readout/readout.h"

using namespace gex_glowmap;

namespace {

// A std::string, so that literals on either side of it can be joined with +.
const std::string SEP = FOOTER_SEP;

// Stores the addresses of both book sides, so the caller must keep them alive for as long as the
// result is used; a temporary passed here would dangle.
BannerInputs live_inputs(const bridge_feed::BookSide& bids, const bridge_feed::BookSide& asks) {
    BannerInputs in;
    in.last = 20000.0;
    in.source = "quantower";
    in.bids = &bids;
    in.asks = &asks;
    in.code = "NQ";
    in.px_text = "NQ <b>20,000.00</b>";
    in.clock = "09:31:05";
    return in;
}

}  // namespace

TEST(Footer, LiveFormBookAndDepthCases) {
    // At a last price of 20000 the reach is 40 points: the bid at 19960 is just inside and shows,
    // the ask at 20040.25 is 40.25 away and becomes a dash. The size 12.7 prints as x12, its
    // fraction dropped.
    const bridge_feed::BookSide bids = {{19960.0, 12.7}, {19959.75, 3}};  // exactly 0.2 % below
    const bridge_feed::BookSide asks = {{20040.25, 5}};                    // a little beyond 0.2 %
    BannerInputs in = live_inputs(bids, asks);
    const std::string tail = SEP + "GEX <b style='color:#ff6b6b'>\xE2\x80\x94</b> <span style='color:#ff6b6b'></span>" +
                             SEP + "LIVE Quantower 09:31:05";
    EXPECT_EQ(banner_html(in), "NQ <b>20,000.00</b>" + SEP +
                                   "bid <b style='color:#3ce98a'>19,960.00x12</b>   ask <b style='color:#ff6b6b'>\xE2\x80\x94</b>" +
                                   tail);
    // A stale feed (the window applies the desks' one rule) says so in its book and its source.
    const std::string stale_tail =
        SEP + "GEX <b style='color:#ff6b6b'>\xE2\x80\x94</b> <span style='color:#ff6b6b'></span>" + SEP +
        "<b style='color:#ffb43d'>STALE</b> Quantower 09:31:05";
    in.stale = true;
    in.book_age = 30.9;
    EXPECT_EQ(banner_html(in), "NQ <b>20,000.00</b>" + SEP + "book <b style='color:#ffb43d'>STALE 30s</b>" + stale_tail);
    // Without a known age the word STALE stands alone, with no seconds.
    in.book_age.reset();
    EXPECT_EQ(banner_html(in), "NQ <b>20,000.00</b>" + SEP + "book <b style='color:#ffb43d'>STALE</b>" + stale_tail);
    EXPECT_EQ(banner_html(in).find("LIVE"), std::string::npos);
    in.stale = false;
    // A crossed book shows no inside market, whatever its cut at the last price left.
    in.crossed = true;
    // Crossing replaces only the book part; the tail still says LIVE, because the feed itself is
    // not stale.
    EXPECT_EQ(banner_html(in), "NQ <b>20,000.00</b>" + SEP +
                                   "bid \xE2\x80\x94   ask \xE2\x80\x94   book <b style='color:#ffb43d'>CROSSED</b>" + tail);
    in.crossed = false;

    struct Depth { int n; const char* colour; };
    // Both limits are inclusive: 400 levels are still green and 150 still amber, one fewer drops
    // to the next colour.
    for (const Depth d : {Depth{400, "#3ce98a"}, Depth{399, "#ffb43d"}, Depth{150, "#ffb43d"}, Depth{149, "#ff6b6b"}}) {
        in.book_depth = d.n;
        EXPECT_NE(banner_html(in).find(SEP + "L2 <b style='color:" + d.colour + "'>" + std::to_string(d.n) + " lvls</b>"),
                  std::string::npos)
            << d.n;
    }
    // Zero depth leaves the L2 part out altogether instead of printing 0 in red.
    in.book_depth = 0;
    EXPECT_EQ(banner_html(in).find("L2"), std::string::npos);

    const bridge_feed::BookSide empty;
    // An empty side gives the same dash as a side whose best price is out of reach.
    in.asks = &empty;
    in.regime = "POSITIVE";
    in.tf = 5;
    const std::string s = banner_html(in);
    EXPECT_NE(s.find("ask <b style='color:#ff6b6b'>\xE2\x80\x94</b>"), std::string::npos);
    EXPECT_NE(s.find("GEX <b style='color:#3ce98a'>POSITIVE</b> <span style='color:#3ce98a'>(vol dampened \xE2\x86\x92 fade / mean-revert)</span>" +
                     SEP + "TF <b style='color:#22d3ee'>5m</b>" + SEP + "LIVE"),
              std::string::npos);
}

TEST(Footer, ReplayAndGammaForms) {
    BannerInputs in;
    in.last = 21034.5;
    in.code = "NQ";
    in.clock = "10:00:00";
    in.source = "internal";
    in.regime = "POSITIVE";
    in.tf = 15;
    // Regime and timeframe are set above, yet the internal form prints neither. The price 21034.5
    // reads 21,034, so a half is not always rounded up.
    EXPECT_EQ(banner_html(in), "NQ <b>21,034</b>" + SEP + "<b style='color:#c79bff'>INTERNAL DATA</b> (Databento 1m)" + SEP +
                                   "rejections \xC2\xB7 VWAP \xC2\xB7 PDH/PDL");
    in.source = "live";
    in.regime.reset();
    // No total has been set, so the default prints as $0, and the missing regime becomes a dash
    // followed by an empty span.
    EXPECT_EQ(banner_html(in), "NQ <b>21,034</b>" + SEP + "total GEX <b>$0</b>/1%" + SEP +
                                   "regime <b style='color:#ff6b6b'>\xE2\x80\x94</b> <span style='color:#ff6b6b'></span>" +
                                   SEP + "10:00:00");
    in.regime = "NEGATIVE";
    in.total = -3.5e8;
    EXPECT_NE(banner_html(in).find("total GEX <b>$-350M</b>/1%" + SEP +
                                   "regime <b style='color:#ff6b6b'>NEGATIVE</b> <span style='color:#ff6b6b'>(vol amplified \xE2\x86\x92 ride / trend)</span>"),
              std::string::npos);
}

TEST(Crosshair, WorkedExampleAndItsEdges) {
    CrossInputs in;
    in.y = 21234.6;
    in.gamma = 1.234e9;
    EXPECT_EQ(crosshair_text(in), " 21,235   $1.2B/1% ") << "before the first candles";
    in.bar = CrossBar{21230.25, 21241.50, 21228.00, 21238.75};
    in.vwap = 21220.40;
    in.levels = {{"near_cw", 21300.0}, {"near_pw", 21150.0}, {"flip", 21180.0}, {"hvl", 21250.0}};
    // The two distances start from different prices. VWAP is taken from the bar's close, 21238.75
    // - 21220.40 = 18.35, hence +18. The level is taken from the pointer, 21250 - 21234.6 = 15.4,
    // hence +15; it is chosen because flip, near_cw and near_pw lie 54.6, 65.4 and 84.6 away.
    EXPECT_EQ(crosshair_text(in),
              " 21,235 \xC2\xB7 \xCE\xB3 $1.2B/1%\n O 21,230 H 21,242 L 21,228 C 21,239\n vs VWAP +18 \xC2\xB7 hvl +15 ");
    in.vwap.reset();
    in.levels = {{"near_cw", std::nullopt}, {"near_pw", 0.0}, {"flip", 21234.3}, {"hvl", 21234.9}};
    // Only the last line is compared. With no VWAP its text goes, but the dot before the level
    // stays.
    EXPECT_EQ(crosshair_text(in).substr(crosshair_text(in).rfind('\n')), "\n \xC2\xB7 flip -0 ")
        << "equally near: the earlier key; 0.3 below reads minus zero";
    // A level at 0 counts as unset. With no VWAP either, the last line is empty, though its
    // newline remains.
    in.levels = {{"near_cw", 0.0}};
    EXPECT_TRUE(crosshair_text(in).ends_with(" C 21,239\n"));
}

// The box stays whole inside the data area wherever the pointer is: at every edge and corner, and
// beyond the area (over an axis or the title band) where the pointer still counts.
TEST(Crosshair, BoxPlacementKeepsTheBoxWhole) {
    // The area is 450 by 300. At x 200 the box ends at 440 and fits; at 540 it would end at 780,
    // so it flips to 540 - 240 = 300. At x 320 it would end at 560 or start at 80, so neither side
    // fits. Vertically, 200 - 48 = 152 fits above, while 60 - 48 = 12 does not and the box starts
    // at 60.
    const double L = 100, T = 50, R = 550, B = 350, w = 240, h = 48;
    struct Case {
        const char* where;
        double x, y, left, top;
    };
    const Case cases[] = {
        {"middle: right of and above the pointer", 200, 200, 200, 152},
        {"right edge: to its left", 540, 200, 300, 152},
        {"top edge: below it", 200, 60, 200, 60},
        {"top right corner", 540, 60, 300, 60},
        {"left edge", 101, 200, 101, 152},
        {"left of the area, over the axis", 80, 200, 100, 152},
        {"bottom edge", 200, 349, 200, 301},
        {"bottom left corner", 100, 350, 100, 302},
        {"above the area, in the title band", 200, 44, 200, 50},
        {"below the area", 200, 380, 200, 302},
        // Too little room either side of the pointer: pressed against the left edge, not cut there.
        {"too narrow both ways", 320, 200, 100, 152},
        {"right of the area", 600, 200, 310, 152},
    };
    for (const Case& c : cases) {
        const BoxSpot b = cross_box_at(c.x, c.y, w, h, L, T, R, B);
        EXPECT_EQ(b.left, c.left) << c.where;
        EXPECT_EQ(b.top, c.top) << c.where;
        // Bounds checked apart from the table, so a mistaken expected value cannot hide a box that
        // sticks out.
        EXPECT_GE(b.left, L) << c.where;
        EXPECT_GE(b.top, T) << c.where;
        EXPECT_LE(b.left + w, R) << c.where;
        EXPECT_LE(b.top + h, B) << c.where;
    }
    // A box larger than the area keeps its top-left corner in.
    const BoxSpot big = cross_box_at(300, 200, 900, 600, L, T, R, B);
    EXPECT_EQ(big.left, L);
    EXPECT_EQ(big.top, T);
}

TEST(Crosshair, GammaBinsBarsAndVwap) {
    const std::vector<double> bins = {21220.0, 21230.0, 21240.0}, gam = {1.0, 2.0, 3.0};
    const std::vector<double> grid = {21000.0, 21500.0}, prof = {0.0, 500.0};
    EXPECT_EQ(crosshair_gamma(21235.0, bins, gam, grid, prof), 2.0) << "equally near: the first bin";
    EXPECT_EQ(crosshair_gamma(21245.0, bins, gam, grid, prof), 3.0) << "exactly 5 points";
    // The profile would give about 245 here, but it is consulted only when there are no bins at
    // all.
    EXPECT_EQ(crosshair_gamma(21245.01, bins, gam, grid, prof), 0.0) << "beyond reach: no profile either";
    // Without bins the profile is interpolated linearly: halfway between 0 and 500 is 250. Beyond
    // the grid the end value holds, as the next two checks show.
    EXPECT_EQ(crosshair_gamma(21250.0, {}, {}, grid, prof), 250.0);
    EXPECT_EQ(crosshair_gamma(20000.0, {}, {}, grid, prof), 0.0);
    EXPECT_EQ(crosshair_gamma(22000.0, {}, {}, grid, prof), 500.0);
    EXPECT_EQ(crosshair_gamma(21250.0, {}, {}, {}, {}), 0.0);

    const std::vector<double> xs = {60, 120, 180};
    // The first bar at or after x is picked; before the first bar that is index 0, and past the
    // last one the index stays at the end.
    EXPECT_EQ(bar_under(xs, 0), 0u);
    EXPECT_EQ(bar_under(xs, 120), 1u);
    EXPECT_EQ(bar_under(xs, 121), 2u) << "between two bars: the right-hand one";
    EXPECT_EQ(bar_under(xs, 999), 2u);
    EXPECT_FALSE(bar_under({}, 5));
    const std::vector<double> rows = {60, 1, 120, 2, 180, 3};  // two columns, x first
    // The interleaved form, given its column count, must agree with the plain one before, on,
    // between and beyond the bars.
    for (double x : {0.0, 120.0, 121.0, 999.0}) EXPECT_EQ(bar_under(rows, 2, x), bar_under(xs, x)) << x;

    const std::vector<double> vx = {60, 120}, vy = {10, 20};
    EXPECT_EQ(vwap_at(vx, vy, 120), 20.0);
    EXPECT_EQ(vwap_at(vx, vy, 180), 20.0) << "beyond the last point: the end";
    EXPECT_EQ(vwap_at(vx, vy, 0), 10.0);
    // No points gives no value rather than 0, which would read as a price.
    EXPECT_FALSE(vwap_at({}, {}, 60));
}

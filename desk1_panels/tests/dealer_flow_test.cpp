#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "desk1_panels/tests/rig.h"

using namespace panels_testing;
using gex_glowmap::BarArray;
using gex_glowmap::GammaLevels;
using gex_glowmap::LadderData;
using gex_glowmap::LadderGex;
using gex_glowmap::LadderSmile;
using gex_glowmap::LadderVanna;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::shared_ptr<const BarArray> bars(std::vector<double> data, int cols = 6) {
    auto b = std::make_shared<BarArray>();
    b->cols = cols;
    b->data = std::move(data);
    return b;
}

}  // namespace

TEST(LadderData, BinsRoundToTheNearestTenTiesToEvenAndSum) {
    const Binned b = _bin({{21018, 1.0}, {21022, 2.0}, {21025, 4.0}, {21035, 8.0}, {21075, 16.0}, {20995, 32.0}});
    EXPECT_EQ(b.bins, (std::vector<double>{21000, 21020, 21040, 21080}));
    EXPECT_EQ(b.sums, (std::vector<double>{32.0, 7.0, 8.0, 16.0}));
    EXPECT_TRUE(_bin({}).bins.empty());
    EXPECT_THROW(_bin({{21000, 1.0}, {NaN, 1.0}}), std::invalid_argument);
    EXPECT_THROW(_bin({{std::numeric_limits<double>::infinity(), 1.0}}), std::invalid_argument);
}

TEST(LadderData, BuildReplacesWholeEntriesAndKeepsMissingLists) {
    LadderData d;
    GammaLevels L;
    L.strikes = {{21018, 1.0e9, 2.0e8}, {21022, -3.0e8, 0.0}, {21075, 5.0, 1.0}};
    L.vanna_strikes = std::vector<gex_glowmap::StrikeValue>{{21018, 3.0}, {21031, 4.0}};
    L.smile = std::vector<gex_glowmap::StrikeValue>{{21100, 0.20}, {21000, 0.18}, {21050, 0.19}, {21000, 0.17}};
    build_ladder(d, L, 21030.0);
    ASSERT_TRUE(d.GEX && d.VANNA && d.SMILE && d.px);
    EXPECT_EQ(d.GEX->bins, (std::vector<double>{21020, 21080}));
    EXPECT_EQ(d.GEX->gamma, (std::vector<double>{7.0e8, 5.0}));
    EXPECT_EQ(d.GEX->zero_day, (std::vector<double>{2.0e8, 1.0}));
    EXPECT_EQ(d.VANNA->bins, (std::vector<double>{21020, 21030}));
    EXPECT_EQ(d.SMILE->strikes, (std::vector<double>{21000, 21000, 21050, 21100}));
    // Equal strikes are both kept, their volatilities moved along.
    EXPECT_EQ(d.SMILE->iv[2], 0.19);
    EXPECT_EQ(d.SMILE->iv[3], 0.20);
    EXPECT_DOUBLE_EQ(d.SMILE->iv[0] + d.SMILE->iv[1], 0.35);
    EXPECT_EQ(*d.px, 21030.0);

    // Empty and absent lists keep the previous vanna and smile; GEX and px are replaced.
    GammaLevels L2;
    L2.strikes = {{21500, 1.0, 0.0}};
    L2.vanna_strikes = std::vector<gex_glowmap::StrikeValue>{};
    build_ladder(d, L2, 21490.0);
    EXPECT_EQ(d.GEX->bins, (std::vector<double>{21500}));
    EXPECT_EQ(d.VANNA->bins, (std::vector<double>{21020, 21030}));
    EXPECT_EQ(d.SMILE->strikes.size(), 4u);
    EXPECT_EQ(*d.px, 21490.0);

    // A non-finite strike ends the build before GEX is written.
    GammaLevels bad;
    bad.strikes = {{NaN, 1.0, 0.0}};
    EXPECT_THROW(build_ladder(d, bad, 1.0), std::invalid_argument);
    EXPECT_EQ(d.GEX->bins, (std::vector<double>{21500}));
    EXPECT_EQ(*d.px, 21490.0);
    // A bad smile strike stops after GEX: the new GEX stands next to the old px.
    bad.strikes = {{21600, 1.0, 0.0}};
    bad.smile = std::vector<gex_glowmap::StrikeValue>{{NaN, 0.2}};
    EXPECT_THROW(build_ladder(d, bad, 21600.0), std::invalid_argument);
    EXPECT_EQ(d.GEX->bins, (std::vector<double>{21600}));
    EXPECT_EQ(d.SMILE->strikes.size(), 4u);
    EXPECT_EQ(*d.px, 21490.0);
}

TEST(LadderData, PriceIsTheLastClose) {
    Rig rig;
    Glowmap& w = *rig.win;
    EXPECT_FALSE(_px_of(w));
    w.candles.ohlc = bars({});
    EXPECT_FALSE(_px_of(w));
    w.candles.ohlc = bars({1, 2, 3, 4, 21000, 9, 2, 2, 3, 4, 21010.25, 9});
    EXPECT_EQ(_px_of(w), 21010.25);
    w.candles.ohlc = bars({1, 2, 3, 4, 0, 9});
    EXPECT_EQ(_px_of(w), 0.0);
    w.candles.ohlc = bars({1, 2, 3, 4}, 4);
    EXPECT_FALSE(_px_of(w));
    w.candles.ohlc = bars({1, 2, 3, 4, NaN, 9});
    EXPECT_FALSE(_px_of(w));
}

namespace {

std::string label_of(const plotkit::InfiniteLine* l) { return l->label() ? l->label()->text.toStdString() : ""; }

struct Shown {
    double pos;
    std::string label;
};
// The shown lines in order, with their positions and labels.
std::vector<Shown> shown(const std::vector<plotkit::InfiniteLine*>& lines) {
    std::vector<Shown> out;
    for (auto* l : lines)
        if (l->visible()) out.push_back({l->pos(), label_of(l)});
    return out;
}

// One installed window around price 21,000.
struct ShelfRig {
    Rig rig;
    GammaLevels L;
    ShelfRig() { rig.install(); }
    PanelState& tl() { return rig.tl(); }
    void gex(std::vector<double> ks, std::vector<double> gs) {
        tl().ladder_data.GEX = LadderGex{ks, gs, std::vector<double>(ks.size(), 0.0)};
    }
    void vanna(std::vector<double> ks, std::vector<double> vs) { tl().ladder_data.VANNA = LadderVanna{ks, vs}; }
    void run(std::optional<double> px = 21000.0) { _update_chart_levels(*rig.win, tl(), L, px); }
};

}  // namespace

TEST(Shelves, AmountLabels) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {{2.34e9, "+2.3B"}, {-1e9, "-1.0B"}, {999999999, "+1000M"}, {-3.4e8, "-340M"},
                 {4e5, "+0M"},      {-4e5, "-0M"},  {2.5e6, "+2M"},        {3.5e7, "+35M"}};
    for (const auto& c : cases) EXPECT_EQ(_fmt_gm(c.v), c.text) << c.v;
}

TEST(Shelves, ChoiceOrderSpacingMajorsAndMerge) {
    ShelfRig s;
    s.L.call_wall = 21112;
    s.L.flip = 20950;
    // 21010 is too near the first shelf, 20955 too near the flip; 21015 (15 from a shelf) and
    // 21100 (12 from the call wall) pass the strict tests; 20800 comes fifth; 21270 lies outside
    // the window with the largest gamma of all.
    s.gex({20800, 20900, 20955, 21000, 21010, 21015, 21100, 21270}, {4e8, -5e8, 7e8, 1e9, 9e8, 8e8, 6e8, 9e9});
    // 21008 joins both 21000 and 21015; 20760 stands alone; 20700 is outside the window.
    s.vanna({20700, 20760, 21008}, {9e9, 3.5e7, 5e7});
    s.tl().vlv_lines[1]->show();
    s.run();
    const auto g = shown(s.tl().glv_lines);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].pos, 21000);
    EXPECT_EQ(g[0].label, "γ 21,000  +1.0B ·V");
    EXPECT_EQ(g[1].label, "γ 21,015  +800M ·V");
    EXPECT_EQ(g[2].label, "γ 21,100  +600M");
    EXPECT_EQ(g[3].label, "γ 20,900  -500M");
    EXPECT_EQ(g[3].pos, 20900);
    // Colour: the line's pen at alpha 150, dotted, and the opaque label.
    const plotkit::InfiniteLine& red = *s.tl().glv_lines[3];
    EXPECT_EQ(red.pen().color(), QColor(0xff, 0x6b, 0x6b, 150));
    EXPECT_EQ(red.pen().style(), Qt::DotLine);
    EXPECT_EQ(red.label()->color, QColor(0xff, 0x6b, 0x6b));
    EXPECT_EQ(s.tl().glv_lines[0]->pen().color(), QColor(0x3c, 0xe9, 0x8a, 150));
    EXPECT_EQ(s.tl().glv_lines[0]->label()->color, QColor(0x3c, 0xe9, 0x8a));
    // The merged magnet's line is not refilled.
    const auto v = shown(s.tl().vlv_lines);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].pos, 20760);
    EXPECT_EQ(v[0].label, "V 20,760  +35M");
    EXPECT_TRUE(s.tl().vlv_lines[0]->visible());
    EXPECT_FALSE(s.tl().vlv_lines[1]->visible());
}

TEST(Shelves, ShareBoundAndWindowEnds) {
    ShelfRig s;
    // Exactly 0.3 x gmax is chosen; the first bin below ends the choice although 21200 would pass.
    s.gex({20740, 20800, 21000, 21100, 21200, 21260}, {1e8, 2.9e8, 1e9, 3e8, 2.9e8, -1e8});
    s.run();
    auto g = shown(s.tl().glv_lines);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].pos, 21000);
    EXPECT_EQ(g[1].pos, 21100);
    // Both window ends take part: equal gamma goes lower strike first.
    s.gex({20730, 20740, 21260, 21270}, {9e9, 1e9, -1e9, 9e9});
    s.run();
    g = shown(s.tl().glv_lines);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].label, "γ 20,740  +1.0B");
    EXPECT_EQ(g[1].label, "γ 21,260  -1.0B");
}

TEST(Shelves, WorkedLabels) {
    ShelfRig s;
    s.gex({21450}, {2.34e9});
    s.run(21450);
    EXPECT_EQ(shown(s.tl().glv_lines).at(0).label, "γ 21,450  +2.3B");
    s.gex({21450}, {-3.4e8});
    s.vanna({21455, 21500}, {5e7, 3.5e7});
    s.run(21450);
    EXPECT_EQ(shown(s.tl().glv_lines).at(0).label, "γ 21,450  -340M ·V");
    const auto v = shown(s.tl().vlv_lines);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].label, "V 21,500  +35M");
}

TEST(Shelves, ZeroGammaEmptyWindowAndNothingTouched) {
    ShelfRig s;
    PanelState& tl = s.tl();
    // All-zero gamma: no shelf, the magnets still drawn.
    tl.glv_lines[0]->show();
    s.gex({20990, 21000}, {0.0, 0.0});
    s.vanna({21000}, {-2e6});
    s.run();
    EXPECT_TRUE(shown(tl.glv_lines).empty());
    ASSERT_EQ(shown(tl.vlv_lines).size(), 1u);
    EXPECT_EQ(shown(tl.vlv_lines)[0].label, "V 21,000  -2M");
    // No bin in the window: all six hidden.
    for (auto* l : tl.glv_lines) l->show();
    s.gex({22000}, {1e9});
    s.run();
    EXPECT_TRUE(shown(tl.glv_lines).empty());
    EXPECT_TRUE(shown(tl.vlv_lines).empty());

    // Each of these leaves every line as it was.
    auto mark = [&] {
        tl.glv_lines[0]->set_pos(123);
        tl.glv_lines[0]->set_label_text("kept");
        tl.glv_lines[0]->show();
        tl.vlv_lines[0]->set_pos(456);
        tl.vlv_lines[0]->show();
    };
    auto untouched = [&](const char* why) {
        EXPECT_TRUE(tl.glv_lines[0]->visible()) << why;
        EXPECT_EQ(tl.glv_lines[0]->pos(), 123) << why;
        EXPECT_EQ(label_of(tl.glv_lines[0]), "kept") << why;
        EXPECT_TRUE(tl.vlv_lines[0]->visible()) << why;
        EXPECT_EQ(tl.vlv_lines[0]->pos(), 456) << why;
    };
    s.gex({21000}, {1e9});
    mark();
    s.run(std::nullopt);
    untouched("no price");
    tl.glv_on = false;
    s.run();
    untouched("G off");
    tl.glv_on = true;
    s.rig.win->candles._focus_mode = true;
    s.run();
    untouched("focus mode");
    s.rig.win->candles._focus_mode = false;
    tl.ladder_data.GEX.reset();
    s.run();
    untouched("no GEX");
    // Malformed arrays are swallowed.
    tl.ladder_data.GEX = LadderGex{{21000, 21010}, {1e9}, {0.0}};
    EXPECT_NO_THROW(s.run());
    untouched("malformed");
}

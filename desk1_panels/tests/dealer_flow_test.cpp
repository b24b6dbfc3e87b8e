#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "desk1/window/gamma_view.h"
#include "desk1_panels/tests/rig.h"
#include "engines/tide_flow/tide_flow.h"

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

TEST(LadderData, PriceIsTheLastClose) {
    Rig rig;
    Glowmap& w = *rig.win;
    EXPECT_FALSE(w.panel_view().last_close);
    w.candles.ohlc = bars({});
    EXPECT_FALSE(w.panel_view().last_close);
    w.candles.ohlc = bars({1, 2, 3, 4, 21000, 9, 2, 2, 3, 4, 21010.25, 9});
    EXPECT_EQ(w.panel_view().last_close, 21010.25);
    w.candles.ohlc = bars({1, 2, 3, 4, 0, 9});
    EXPECT_EQ(w.panel_view().last_close, 0.0);
    w.candles.ohlc = bars({1, 2, 3, 4}, 4);
    EXPECT_FALSE(w.panel_view().last_close);
    w.candles.ohlc = bars({1, 2, 3, 4, NaN, 9});
    EXPECT_FALSE(w.panel_view().last_close);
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
        rig.ladder().GEX = LadderGex{ks, gs, std::vector<double>(ks.size(), 0.0)};
    }
    void vanna(std::vector<double> ks, std::vector<double> vs) { rig.ladder().VANNA = LadderVanna{ks, vs}; }
    void run(std::optional<double> px = 21000.0) { _update_chart_levels(dock_context(*rig.win), tl().flow, L, px); }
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
    s.tl().flow.vlv_lines[1]->show();
    s.run();
    const auto g = shown(s.tl().flow.glv_lines);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].pos, 21000);
    EXPECT_EQ(g[0].label, "γ 21,000  +1.0B ·V");
    EXPECT_EQ(g[1].label, "γ 21,015  +800M ·V");
    EXPECT_EQ(g[2].label, "γ 21,100  +600M");
    EXPECT_EQ(g[3].label, "γ 20,900  -500M");
    EXPECT_EQ(g[3].pos, 20900);
    // Colour: the line's pen at alpha 150, dotted, and the opaque label.
    const plotkit::InfiniteLine& red = *s.tl().flow.glv_lines[3];
    EXPECT_EQ(red.pen().color(), QColor(0xff, 0x6b, 0x6b, 150));
    EXPECT_EQ(red.pen().style(), Qt::DotLine);
    EXPECT_EQ(red.label()->color, QColor(0xff, 0x6b, 0x6b));
    EXPECT_EQ(s.tl().flow.glv_lines[0]->pen().color(), QColor(0x3c, 0xe9, 0x8a, 150));
    EXPECT_EQ(s.tl().flow.glv_lines[0]->label()->color, QColor(0x3c, 0xe9, 0x8a));
    // The merged magnet's line is not refilled.
    const auto v = shown(s.tl().flow.vlv_lines);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].pos, 20760);
    EXPECT_EQ(v[0].label, "V 20,760  +35M");
    EXPECT_TRUE(s.tl().flow.vlv_lines[0]->visible());
    EXPECT_FALSE(s.tl().flow.vlv_lines[1]->visible());
}

TEST(Shelves, ShareBoundAndWindowEnds) {
    ShelfRig s;
    // Exactly 0.3 x gmax is chosen; the first bin below ends the choice although 21200 would pass.
    s.gex({20740, 20800, 21000, 21100, 21200, 21260}, {1e8, 2.9e8, 1e9, 3e8, 2.9e8, -1e8});
    s.run();
    auto g = shown(s.tl().flow.glv_lines);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].pos, 21000);
    EXPECT_EQ(g[1].pos, 21100);
    // Both window ends take part: equal gamma goes lower strike first.
    s.gex({20730, 20740, 21260, 21270}, {9e9, 1e9, -1e9, 9e9});
    s.run();
    g = shown(s.tl().flow.glv_lines);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0].label, "γ 20,740  +1.0B");
    EXPECT_EQ(g[1].label, "γ 21,260  -1.0B");
}

TEST(Shelves, WorkedLabels) {
    ShelfRig s;
    s.gex({21450}, {2.34e9});
    s.run(21450);
    EXPECT_EQ(shown(s.tl().flow.glv_lines).at(0).label, "γ 21,450  +2.3B");
    s.gex({21450}, {-3.4e8});
    s.vanna({21455, 21500}, {5e7, 3.5e7});
    s.run(21450);
    EXPECT_EQ(shown(s.tl().flow.glv_lines).at(0).label, "γ 21,450  -340M ·V");
    const auto v = shown(s.tl().flow.vlv_lines);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].label, "V 21,500  +35M");
}

TEST(Shelves, ZeroGammaEmptyWindowAndNothingTouched) {
    ShelfRig s;
    PanelState& tl = s.tl();
    // All-zero gamma: no shelf, the magnets still drawn.
    tl.flow.glv_lines[0]->show();
    s.gex({20990, 21000}, {0.0, 0.0});
    s.vanna({21000}, {-2e6});
    s.run();
    EXPECT_TRUE(shown(tl.flow.glv_lines).empty());
    ASSERT_EQ(shown(tl.flow.vlv_lines).size(), 1u);
    EXPECT_EQ(shown(tl.flow.vlv_lines)[0].label, "V 21,000  -2M");
    // No bin in the window: all six hidden.
    for (auto* l : tl.flow.glv_lines) l->show();
    s.gex({22000}, {1e9});
    s.run();
    EXPECT_TRUE(shown(tl.flow.glv_lines).empty());
    EXPECT_TRUE(shown(tl.flow.vlv_lines).empty());

    // Each of these leaves every line as it was.
    auto mark = [&] {
        tl.flow.glv_lines[0]->set_pos(123);
        tl.flow.glv_lines[0]->set_label_text("kept");
        tl.flow.glv_lines[0]->show();
        tl.flow.vlv_lines[0]->set_pos(456);
        tl.flow.vlv_lines[0]->show();
    };
    auto untouched = [&](const char* why) {
        EXPECT_TRUE(tl.flow.glv_lines[0]->visible()) << why;
        EXPECT_EQ(tl.flow.glv_lines[0]->pos(), 123) << why;
        EXPECT_EQ(label_of(tl.flow.glv_lines[0]), "kept") << why;
        EXPECT_TRUE(tl.flow.vlv_lines[0]->visible()) << why;
        EXPECT_EQ(tl.flow.vlv_lines[0]->pos(), 456) << why;
    };
    s.gex({21000}, {1e9});
    mark();
    s.run(std::nullopt);
    untouched("no price");
    tl.flow.glv_on = false;
    s.run();
    untouched("G off");
    tl.flow.glv_on = true;
    s.rig.win->candles._focus_mode = true;
    s.run();
    untouched("focus mode");
    s.rig.win->candles._focus_mode = false;
    s.rig.ladder().GEX.reset();
    s.run();
    untouched("no GEX");
    // Malformed arrays are swallowed.
    s.rig.ladder().GEX = LadderGex{{21000, 21010}, {1e9}, {0.0}};
    EXPECT_NO_THROW(s.run());
    untouched("malformed");
}

namespace {

std::string bottom_label(plotkit::Plot& p) { return p.bottom().label().toStdString(); }

struct Drawn {
    double y, x1, thick;
};
// The bars of an item that have a length, with their strike, signed length (every bar starts at
// 0; the item stores its ends in order) and thickness.
std::vector<Drawn> drawn(const plotkit::Bars* b) {
    std::vector<Drawn> out;
    for (const auto& bar : b->bars())
        if (bar.x1 != bar.x0) out.push_back({(bar.y0 + bar.y1) / 2, bar.x0 + bar.x1, bar.y1 - bar.y0});
    return out;
}
std::vector<double> strikes(const plotkit::Bars* b) {
    std::vector<double> ys;
    for (const auto& bar : b->bars()) ys.push_back((bar.y0 + bar.y1) / 2);
    return ys;
}
bool is_placeholder(const plotkit::Bars* b) {
    return b->bars().empty() || (b->bars().size() == 1 && b->bars()[0].x0 == 0 && b->bars()[0].x1 == 0);
}

// An installed window with a ladder at price px and levels of its own.
struct LadderRig {
    Rig rig;
    std::shared_ptr<GammaLevels> L = std::make_shared<GammaLevels>();
    bridge_feed::Client client{bridge_feed::Settings{}};
    LadderRig() {
        rig.install();
        rig.win->gamma.levels = L;
    }
    ~LadderRig() { rig.win->tide.reset(); }
    PanelState& tl() { return rig.tl(); }
    plotkit::Plot& pi() { return *tl().flow.bars_call->plot(); }
    void tide(tide_flow::StrikeMap strikes) {
        rig.win->tide = std::make_unique<tide_flow::TideFlow>(client, rig.clock);
        rig.win->tide->by_strike = std::move(strikes);
    }
    void draw(const std::string& mode = "GEX") {
        tl().flow.ladder_mode = mode;
        _draw_ladder(dock_context(*rig.win), rig.tl().flow);
    }
};

}  // namespace

TEST(LadderPlot, GammaLensClipsSplitsAndAddsSameDayAndPressure) {
    LadderRig r;
    PanelState& tl = r.tl();
    // 25 bins: 23 of +-1e8, a 0 at 21010 and an outlier at 21000.
    std::vector<double> ks, gs, zs(25, 0.0);
    for (int i = 0; i < 25; ++i) {
        ks.push_back(20880 + 10.0 * i);
        gs.push_back(i % 2 ? -1e8 : 1e8);
    }
    gs[12] = 5e10;
    gs[13] = 0.0;
    zs[12] = 9e10;
    zs[2] = -5e7;
    r.rig.ladder().GEX = LadderGex{ks, gs, zs};
    r.rig.ladder().px = 21000.0;
    r.L->flip = 20880;  // at lo
    r.L->hvl = 21120;   // at hi
    r.L->vol_cw = std::optional<double>(21200.0);
    r.L->vol_pw = std::optional<double>(0.0);
    r.tide({{24.9, 1.0}, {25.0, 2.0}, {26.0, 3.0}, {35.0, -12.0}});
    r.draw();

    // Position 0.96 x 24 = 23.04 of the sorted magnitudes: between 1e8 and 5e10.
    const double gclip = 1e8 + 0.04 * (5e10 - 1e8);
    const auto calls = drawn(tl.flow.bars_call);
    const auto it = std::find_if(calls.begin(), calls.end(), [](const Drawn& d) { return d.y == 21000; });
    ASSERT_NE(it, calls.end());
    EXPECT_NEAR(it->x1, gclip, 1.0);
    EXPECT_NEAR(it->thick, 7.8, 1e-9);
    const auto call_ks = strikes(tl.flow.bars_call), put_ks = strikes(tl.flow.bars_put);
    EXPECT_EQ(call_ks.size(), 14u);  // 13 positive bins and the zero
    EXPECT_EQ(put_ks.size(), 11u);
    EXPECT_NE(std::find(call_ks.begin(), call_ks.end(), 21010.0), call_ks.end());
    for (const auto& d : drawn(tl.flow.bars_put)) EXPECT_EQ(d.x1, -1e8);
    // Same-day bars, clipped to the same bound.
    const auto z = drawn(tl.flow.bars_0dte);
    ASSERT_EQ(z.size(), 2u);
    EXPECT_EQ(z[0].y, 20900);
    EXPECT_EQ(z[0].x1, -5e7);
    EXPECT_NEAR(z[1].x1, gclip, 1.0);
    EXPECT_NEAR(z[1].thick, 2.4, 1e-9);
    // Pressure strikes 24.9, 25, 26 and 35 fall into 20, 20, 30 and 40; the longest is 30 % of the clip.
    const auto t = drawn(tl.flow.bars_tide);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0].y, 20);
    EXPECT_EQ(t[1].y, 30);
    EXPECT_EQ(t[2].y, 40);
    EXPECT_NEAR(t[2].x1, -0.3 * gclip, 1.0);
    EXPECT_NEAR(t[0].x1, 0.075 * gclip, 1.0);
    EXPECT_NEAR(t[0].thick, 1.6, 1e-9);
    EXPECT_TRUE(is_placeholder(tl.flow.vbars_pos) && is_placeholder(tl.flow.vbars_neg));
    // Ranges, label, lines.
    EXPECT_NEAR(r.pi().x_range().lo, -1.1 * gclip, 1.0);
    EXPECT_NEAR(r.pi().x_range().hi, 1.1 * gclip, 1.0);
    EXPECT_NEAR(r.pi().y_range().lo, 20880 - 4.8, 1e-6);
    EXPECT_NEAR(r.pi().y_range().hi, 21120 + 4.8, 1e-6);
    EXPECT_EQ(bottom_label(r.pi()), "dealer gamma $ / 1% move");
    EXPECT_TRUE(tl.flow.spot_ln->visible());
    EXPECT_EQ(tl.flow.spot_ln->pos(), 21000);
    EXPECT_TRUE(tl.flow.flip_ln->visible());
    EXPECT_EQ(tl.flow.flip_ln->pos(), 20880);
    EXPECT_TRUE(tl.flow.hvl_ln->visible());
    EXPECT_FALSE(tl.flow.vcw_ln->visible());
    EXPECT_FALSE(tl.flow.vpw_ln->visible());

    // GEX -> VANNA -> GEX from the same data.
    r.rig.ladder().VANNA = LadderVanna{{20990, 21000, 21010}, {-2e6, 0.0, 3e6}};
    r.draw("VANNA");
    EXPECT_TRUE(is_placeholder(tl.flow.bars_call) && is_placeholder(tl.flow.bars_put) && is_placeholder(tl.flow.bars_0dte) &&
                is_placeholder(tl.flow.bars_tide));
    EXPECT_EQ(strikes(tl.flow.vbars_pos), (std::vector<double>{21000, 21010}));  // 0 goes positive
    EXPECT_EQ(strikes(tl.flow.vbars_neg), (std::vector<double>{20990}));
    EXPECT_EQ(bottom_label(r.pi()), "vanna $ (vol ↓1pt → dealers buy/sell here)");
    // p = 1.92 between 2e6 and 3e6.
    EXPECT_NEAR(r.pi().x_range().hi, 1.1 * 2.92e6, 1e-3);
    EXPECT_NEAR(r.pi().y_range().lo, 20990 - 0.4, 1e-6);
    EXPECT_FALSE(tl.flow.flip_ln->visible());  // 20880 is outside 20990..21010
    r.draw("GEX");
    EXPECT_EQ(drawn(tl.flow.bars_tide).size(), 3u);
    EXPECT_EQ(strikes(tl.flow.bars_call).size(), 14u);
    EXPECT_TRUE(is_placeholder(tl.flow.vbars_pos));
    EXPECT_EQ(bottom_label(r.pi()), "dealer gamma $ / 1% move");
}

TEST(LadderPlot, ZeroGammaAndBrokenPressure) {
    LadderRig r;
    PanelState& tl = r.tl();
    r.rig.ladder().GEX = LadderGex{{20990, 21000}, {0.0, 0.0}, {0.0, 0.0}};
    r.rig.ladder().px = 21000.0;
    // No engine: the rest is drawn and nothing escapes.
    EXPECT_NO_THROW(r.draw());
    EXPECT_EQ(strikes(tl.flow.bars_call), (std::vector<double>{20990, 21000}));
    EXPECT_TRUE(drawn(tl.flow.bars_call).empty());
    EXPECT_TRUE(tl.flow.bars_put->bars().empty());
    EXPECT_TRUE(is_placeholder(tl.flow.bars_0dte));
    EXPECT_TRUE(is_placeholder(tl.flow.bars_tide));
    EXPECT_DOUBLE_EQ(r.pi().x_range().lo, -1.1);
    EXPECT_DOUBLE_EQ(r.pi().x_range().hi, 1.1);
    // A strike that is not a number fails the pressure bars only.
    r.tide({{21000.0, 5.0}, {std::numeric_limits<double>::infinity(), 1.0}});
    EXPECT_NO_THROW(r.draw());
    EXPECT_TRUE(is_placeholder(tl.flow.bars_tide));
    EXPECT_EQ(strikes(tl.flow.bars_call).size(), 2u);
    // All-zero pressure: bars of length 0.
    r.tide({{21000.0, 0.0}});
    r.draw();
    ASSERT_EQ(tl.flow.bars_tide->bars().size(), 1u);
    EXPECT_EQ(tl.flow.bars_tide->bars()[0].x1, 0.0);
    EXPECT_NEAR(tl.flow.bars_tide->bars()[0].y1 - tl.flow.bars_tide->bars()[0].y0, 1.6, 1e-9);
}

TEST(LadderPlot, PriceWindowAndLevelsAtItsEnds) {
    LadderRig r;
    PanelState& tl = r.tl();
    r.L->flip = 21300;
    r.pi().set_y_range(100, 200);
    // Before any frame, and with a price of 0, nothing changes.
    r.draw();
    EXPECT_FALSE(tl.flow.spot_ln->visible());
    r.rig.ladder().GEX = LadderGex{{21300, 21310}, {1e9, 2e9}, {0.0, 0.0}};
    r.rig.ladder().px = 0.0;
    r.draw();
    EXPECT_FALSE(tl.flow.spot_ln->visible());
    EXPECT_TRUE(is_placeholder(tl.flow.bars_call));
    // All strikes above px + 280: hi <= lo, the range stays and every level line is hidden.
    r.rig.ladder().px = 21000.0;
    tl.flow.flip_ln->show();
    r.draw();
    EXPECT_EQ(r.pi().y_range().lo, 100);
    EXPECT_EQ(r.pi().y_range().hi, 200);
    EXPECT_FALSE(tl.flow.flip_ln->visible());
    EXPECT_TRUE(tl.flow.spot_ln->visible());
    // One strike in reach: lo == hi, the range stays, a level exactly on it shows.
    r.rig.ladder().GEX = LadderGex{{21280, 21400}, {1e9, 2e9}, {0.0, 0.0}};
    r.L->flip = 21280;
    r.L->hvl = 21281;
    r.draw();
    EXPECT_EQ(r.pi().y_range().hi, 200);
    EXPECT_TRUE(tl.flow.flip_ln->visible());
    EXPECT_FALSE(tl.flow.hvl_ln->visible());
}

TEST(LadderPlot, SmileLens) {
    LadderRig r;
    PanelState& tl = r.tl();
    r.rig.ladder().GEX = LadderGex{{20900, 21100}, {1e9, -1e9}, {0.0, 0.0}};
    r.rig.ladder().SMILE = LadderSmile{{20600, 20720, 21000, 21280, 21300}, {0.5, 0.20, 0.18, 0.22, 0.9}};
    r.rig.ladder().px = 21000.0;
    r.L->flip = 21000;
    r.draw();
    ASSERT_TRUE(tl.flow.flip_ln->visible());
    r.draw("SMILE");
    EXPECT_EQ(tl.flow.smile_curve->ys(), (std::vector<double>{20720, 21000, 21280}));
    EXPECT_NEAR(tl.flow.smile_curve->xs()[0], 20.0, 1e-9);
    EXPECT_NEAR(r.pi().x_range().lo, 0.96 * 18.0, 1e-9);
    EXPECT_NEAR(r.pi().x_range().hi, 1.04 * 22.0, 1e-9);
    EXPECT_EQ(bottom_label(r.pi()), "implied vol %  (front expiry)");
    EXPECT_NEAR(r.pi().y_range().lo, 20720 - 11.2, 1e-6);
    EXPECT_FALSE(tl.flow.flip_ln->visible());
    EXPECT_TRUE(tl.flow.spot_ln->visible());
    EXPECT_TRUE(is_placeholder(tl.flow.bars_call));
    // No strike in reach: an empty curve, label and ranges kept.
    r.draw("GEX");
    const auto x = r.pi().x_range(), y = r.pi().y_range();
    r.rig.ladder().SMILE = LadderSmile{{22000}, {0.2}};
    r.draw("SMILE");
    EXPECT_TRUE(tl.flow.smile_curve->ys().empty());
    EXPECT_EQ(bottom_label(r.pi()), "dealer gamma $ / 1% move");
    EXPECT_EQ(r.pi().x_range().lo, x.lo);
    EXPECT_EQ(r.pi().y_range().hi, y.hi);
    EXPECT_TRUE(is_placeholder(tl.flow.bars_call));
    // A mode without its entry draws nothing and keeps the label.
    r.rig.ladder().VANNA.reset();
    r.draw("VANNA");
    EXPECT_EQ(bottom_label(r.pi()), "dealer gamma $ / 1% move");
}

TEST(LadderPlot, RendersBarsBothSidesAndTheSpot) {
    LadderRig r;
    PanelState& tl = r.tl();
    r.rig.ladder().GEX = LadderGex{{20950, 21050}, {1e9, -1e9}, {0.0, 0.0}};
    r.rig.ladder().px = 21000.0;
    r.draw();
    const QSize size(330, 320);
    tl.flow.pw->resize(size);
    tl.flow.pw->render_image(size);
    const QImage img = tl.flow.pw->render_image(size);
    auto at = [&](double x, double y) {
        const QPointF p = r.pi().map_to_scene({x, y});
        return img.pixelColor(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
    };
    const QColor red = at(0.5e9, 20950), green = at(-0.5e9, 21050), spot = at(-0.5e9, 21000);
    EXPECT_GT(red.red(), red.green() + 60) << red.name().toStdString();
    EXPECT_GT(green.green(), green.red() + 60) << green.name().toStdString();
    EXPECT_GT(spot.blue(), spot.red() + 60) << spot.name().toStdString();
    EXPECT_GT(spot.green(), spot.red() + 60);
    // Nothing on the wrong side of zero.
    const QColor empty = at(-0.5e9, 20950);
    EXPECT_LT(std::max({empty.red(), empty.green(), empty.blue()}), 60) << empty.name().toStdString();
}

namespace {

// Hooks that log their calls by name, and the context and view price each was handed.
struct CallLog {
    std::vector<std::string> calls;
    std::set<const DockContext*> contexts;
    std::vector<std::optional<double>> closes;
    void saw(const DockContext& cx) {
        contexts.insert(&cx);
        closes.push_back(cx.view.last_close);
    }
    std::pair<std::optional<double>, std::optional<double>> em{std::nullopt, std::nullopt};
    double vanna_now = 0.0;
    std::optional<double> levels_px;
    Hooks hooks() {
        Hooks h = default_hooks();
        h._draw_ladder = [this](const DockContext& cx, FlowState&) {
            saw(cx);
            calls.push_back("draw");
        };
        h._update_chart_levels = [this](const DockContext& cx, FlowState&, const GammaLevels&, std::optional<double> px) {
            saw(cx);
            calls.push_back("levels");
            levels_px = px;
        };
        h._em_day = [this](const DockContext& cx, StripState&) {
            saw(cx);
            calls.push_back("em_day");
            return em;
        };
        h._update_rows = [this](const DockContext& cx, PanelState&) {
            saw(cx);
            calls.push_back("rows");
        };
        h._vanna_crush_check = [this](const DockContext& cx, AlertState&, const GammaLevels&, double now) {
            saw(cx);
            calls.push_back("vanna");
            vanna_now = now;
        };
        h._update_strip = [this](const DockContext& cx, PanelState&, bool force, std::optional<double>) {
            saw(cx);
            calls.push_back(force ? "strip!" : "strip");
        };
        h._update_scenario = [this](const DockContext& cx, PanelState&, bool force) {
            saw(cx);
            calls.push_back(force ? "scenario!" : "scenario");
        };
        return h;
    }
};

std::shared_ptr<GammaLevels> with_strikes(double nq_spot = 0.0) {
    auto L = std::make_shared<GammaLevels>();
    L->strikes = {{21000, 1e9, 0.0}, {21050, -1e9, 0.0}};
    L->nq_spot = nq_spot;
    return L;
}

const std::vector<std::string> AFTER_LADDER = {"em_day", "rows", "vanna", "strip!", "scenario!"};

}  // namespace

TEST(GammaRefresh, CallOrderAndPrice) {
    Rig rig;
    Glowmap& w = *rig.win;
    CallLog log;
    // Without a panel state nothing runs.
    w.gamma.levels = with_strikes(21010);
    _rebuild_ladder(w);
    gamma_refresh(w, w.panel_view(), log.hooks());
    EXPECT_TRUE(log.calls.empty());

    rig.install();
    w.candles.ohlc = bars({1, 2, 3, 4, 21020.5, 9});
    _rebuild_ladder(w);
    gamma_refresh(w, w.panel_view(), log.hooks());
    std::vector<std::string> want = {"draw", "levels"};
    want.insert(want.end(), AFTER_LADDER.begin(), AFTER_LADDER.end());
    EXPECT_EQ(log.calls, want);
    EXPECT_EQ(rig.ladder().px, 21020.5);
    EXPECT_EQ(log.levels_px, 21020.5);
    EXPECT_EQ(log.vanna_now, rig.clock.now());

    // A close of 0 falls back to the frame's spot.
    w.candles.ohlc = bars({1, 2, 3, 4, 0, 9});
    _rebuild_ladder(w);
    gamma_refresh(w, w.panel_view(), log.hooks());
    EXPECT_EQ(rig.ladder().px, 21010.0);

    // Strike rows without any price: no rebuild, the rest still runs.
    log.calls.clear();
    w.candles.ohlc.reset();
    w.gamma.levels = [] {
        auto L = with_strikes(0.0);
        L->strikes = {{30000, 1.0, 0.0}};
        return L;
    }();
    _rebuild_ladder(w);
    gamma_refresh(w, w.panel_view(), log.hooks());
    EXPECT_EQ(log.calls, AFTER_LADDER);
    EXPECT_EQ(rig.ladder().GEX->bins.front(), 21000);
    // No levels at all.
    log.calls.clear();
    w.gamma.levels.reset();
    _rebuild_ladder(w);
    gamma_refresh(w, w.panel_view(), log.hooks());
    EXPECT_EQ(log.calls, AFTER_LADDER);

    // A failing build ends the pass before the readouts.
    log.calls.clear();
    auto bad = with_strikes(21000);
    bad->strikes[0][0] = NaN;
    w.gamma.levels = bad;
    _rebuild_ladder(w);
    EXPECT_THROW(gamma_refresh(w, w.panel_view(), log.hooks()), std::invalid_argument);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(rig.ladder().px, 21010.0);
}

TEST(GammaRefresh, ExpectedMoveBand) {
    Rig rig;
    rig.install();
    Glowmap& w = *rig.win;
    PanelState& tl = rig.tl();
    CallLog log;
    log.em = {21000.0, 150.0};
    gamma_refresh(w, w.panel_view(), log.hooks());
    EXPECT_EQ(tl.strip.em_anchor, 21000.0);
    EXPECT_EQ(tl.strip.em_day, 150.0);
    EXPECT_EQ(tl.strip.em_hi->pos(), 21150);
    EXPECT_EQ(tl.strip.em_lo->pos(), 20850);
    EXPECT_EQ(tl.strip.em_hi->label()->text.toStdString(), "+1σ EM 21,150");
    EXPECT_EQ(tl.strip.em_lo->label()->text.toStdString(), "\u22121σ EM 20,850");
    EXPECT_EQ(tl.strip.em_region->bounds().lo, 20850);
    EXPECT_EQ(tl.strip.em_region->bounds().hi, 21150);
    EXPECT_TRUE(tl.strip.em_hi->visible() && tl.strip.em_lo->visible() && tl.strip.em_region->visible());
    log.em = {21000.4, 150.0};
    gamma_refresh(w, w.panel_view(), log.hooks());
    EXPECT_EQ(tl.strip.em_hi->label()->text.toStdString(), "+1σ EM 21,150");

    // A move of 0 hides the band and keeps its last positions and labels.
    log.em = {21000.0, 0.0};
    gamma_refresh(w, w.panel_view(), log.hooks());
    EXPECT_EQ(tl.strip.em_day, 0.0);
    EXPECT_FALSE(tl.strip.em_hi->visible() || tl.strip.em_lo->visible() || tl.strip.em_region->visible());
    EXPECT_EQ(tl.strip.em_hi->label()->text.toStdString(), "+1σ EM 21,150");
    EXPECT_EQ(tl.strip.em_lo->pos(), 20850.4);
    log.em = {std::nullopt, 150.0};
    gamma_refresh(w, w.panel_view(), log.hooks());
    EXPECT_FALSE(tl.strip.em_anchor);
    EXPECT_FALSE(tl.strip.em_hi->visible());

    // Focus mode places the band but keeps its shading hidden.
    w.candles._focus_mode = true;
    log.em = {21100.0, 100.0};
    gamma_refresh(w, w.panel_view(), log.hooks());
    EXPECT_TRUE(tl.strip.em_hi->visible() && tl.strip.em_lo->visible());
    EXPECT_FALSE(tl.strip.em_region->visible());
    EXPECT_EQ(tl.strip.em_region->bounds().hi, 21200);
}

// Every hook of one pass is handed the same context, built from the view the window handed in
// (here one that differs from the window's values now), not from the window.
TEST(GammaRefresh, OneContextPerPassFromTheViewHandedIn) {
    Rig rig;
    rig.install();
    Glowmap& w = *rig.win;
    w.gamma.levels = with_strikes(21000);
    _rebuild_ladder(w);
    w.candles.ohlc = bars({1, 2, 3, 4, 21020.5, 9});
    CallLog log;
    rig.suite->hooks() = log.hooks();
    PanelView view = w.panel_view();
    view.last_close = 21333.0;
    rig.suite->on_gamma(w, view);
    std::vector<std::string> want = {"draw", "levels"};
    want.insert(want.end(), AFTER_LADDER.begin(), AFTER_LADDER.end());
    EXPECT_EQ(log.calls, want);
    EXPECT_EQ(log.contexts.size(), 1u);
    EXPECT_EQ(log.closes, std::vector<std::optional<double>>(want.size(), 21333.0));
}

TEST(GammaRefresh, TheSuiteDrawsTheWholeFrame) {
    Rig rig;
    rig.install();
    Glowmap& w = *rig.win;
    w.gamma.levels = with_strikes(21000);
    _rebuild_ladder(w);
    // The suite's own hooks: the recorder counts the ladder draw, the shelves are drawn for real.
    rig.suite->on_gamma(w, w.panel_view());
    EXPECT_EQ(rig.rec.draw_ladder, 1);
    EXPECT_TRUE(rig.tl().flow.glv_lines[0]->visible());
    EXPECT_FALSE(rig.tl().strip.em_hi->visible());
}

TEST(Guide, WithoutAPanelStateEscLeavesFullScreen) {
    Rig rig({}, WindowSuite::Failing);
    Glowmap& w = *rig.win;
    ASSERT_TRUE(w.panels());
    ASSERT_FALSE(tl_of(w));
    // Without a panel state F1 does nothing and Esc goes to the full-screen handling.
    QTest::keyClick(&w, Qt::Key_F1);
    EXPECT_FALSE(guide_visible(w));
    w.showFullScreen();
    QApplication::processEvents();
    ASSERT_TRUE(w.isFullScreen());
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isFullScreen());
    w.hide();
}

TEST(Guide, KeysButtonAndGeometry) {
    Rig rig({}, WindowSuite::Forward);
    Glowmap& w = *rig.win;
    ASSERT_TRUE(tl_of(w));
    w.show();
    PanelState& tl = rig.tl();
    // A forced hide before any build builds the guide hidden.
    toggle_guide(w, false);
    ASSERT_TRUE(tl.flow.guide);
    QWidget* g = tl.flow.guide;
    EXPECT_EQ(g->parentWidget(), &w);
    EXPECT_FALSE(guide_visible(w));

    w.resize(900, 700);
    QApplication::processEvents();
    ASSERT_EQ(w.size(), QSize(900, 700));
    QTest::keyClick(&w, Qt::Key_F1);
    EXPECT_TRUE(guide_visible(w));
    EXPECT_EQ(g->geometry(), QRect(60, 60, 780, 580));
    w.resize(1000, 800);
    QApplication::processEvents();
    QTest::keyClick(&w, Qt::Key_F1);
    EXPECT_FALSE(guide_visible(w));
    QTest::keyClick(&w, Qt::Key_F1);
    EXPECT_TRUE(guide_visible(w));
    EXPECT_EQ(g->geometry(), QRect(60, 60, 880, 680));  // refitted when shown again
    EXPECT_EQ(tl.flow.guide, g);                            // built once

    // Esc closes only the guide first.
    w.showFullScreen();
    QApplication::processEvents();
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(guide_visible(w));
    EXPECT_TRUE(w.isFullScreen());
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_FALSE(w.isFullScreen());
    w.hide();

    // The close button hides it.
    toggle_guide(w, true);
    ASSERT_TRUE(guide_visible(w));
    QPushButton* close = nullptr;
    for (auto* b : g->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8("\xE2\x9C\x95  CLOSE")) close = b;
    ASSERT_TRUE(close);
    close->click();
    EXPECT_FALSE(guide_visible(w));
    // The label holds the guide text.
    const auto labels = g->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text().toStdString(), GUIDE_TEXT());
    EXPECT_TRUE(labels[0]->wordWrap());
}

TEST(Guide, SmallWindowKeepsTheMinimumSize) {
    Rig rig;
    rig.install();
    Glowmap& w = *rig.win;
    w.setMinimumSize(0, 0);
    w.resize(400, 300);
    toggle_guide(w, true);
    ASSERT_EQ(w.size(), QSize(400, 300));
    // It runs past the window's right and bottom edges.
    EXPECT_EQ(rig.tl().flow.guide->geometry(), QRect(60, 60, 400, 300));
}

// The scenario dock's chart stages: the scenario map, the block levels and the flow pane.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QLabel>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "desk1/chart/reversion.h"
#include "desk1/time_axis.h"
#include "desk1_panels/tests/dock_rig.h"
#include "feed/bridge_feed.h"
#include "testing/text_lines.h"

namespace {

using namespace dock_testing;
using bridge_feed::PrintTuple;

// The glyphs are spelled as UTF-8 byte escapes, so the expected text does not depend on the
// encoding of this source. MINUS is a multi-byte sign, and an ASCII hyphen in its place would fail
// the exact comparisons below.
const std::string UP = "\xE2\x96\xB2 ";
const std::string DN = "\xE2\x96\xBC ";
const std::string MINUS = "\xE2\x88\x92";

// Builds the exact HTML expected for one level above the price. The dist argument comes without a
// sign, because the helper adds the plus. An empty note still leaves its leading space before the
// bracket, and the expected strings rely on that.
std::string up_line(const std::string& price, const std::string& tag, const std::string& note, const std::string& dist) {
    return "<br><span style='color:#ff6b6b'>" + UP + price + "</span> <b>" + tag + "</b> <span style='color:#7a7a92'>" +
           note + " (+" + dist + ")</span>";
}
// Mirrors up_line for a level below the price, with its own colour and arrow, and MINUS in front
// of the distance.
std::string dn_line(const std::string& price, const std::string& tag, const std::string& note, const std::string& dist) {
    return "<br><span style='color:#3ce98a'>" + DN + price + "</span> <b>" + tag + "</b> <span style='color:#7a7a92'>" +
           note + " (" + MINUS + dist + ")</span>";
}
// Header expected at a price of 100 under negative gamma. A default GammaLevels gives this same
// header, so the edge cases append only the level lines they expect.
const std::string NOW_NEG_100 =
    "<b>NOW 100</b> \xC2\xB7 <b style='color:#ff6b6b'>" + MINUS +
    "gamma</b> <span style='color:#7a7a92'>breakouts favored</span>";

// Renders the scenario map into a real dock label and compares its whole text. Inputs arrive by
// two routes: levels, session references and price are arguments of run(), while the expected move
// and the reversion zones are state on the rig that stays set until the test changes it.
class ScenMap : public ::testing::Test {
protected:
    void SetUp() override { rig.build(); }
    std::string run(const GammaLevels& L, const SessionRefs& refs, double px) {
        _update_scen_map(dock_context(*rig.win), rig.tl().scenario, rig.tl().strip, L, refs, px);
        return text_of(rig.tl().scenario.scen_lbl);
    }
    DockRig rig;
};

// Five levels below the price chain into one line: 21290, 21296, 21300, 21302 and 21310 average
// 21299.6, shown as 21,300, and 21345.25 - 21299.6 = 45.65 is shown as 46. Their tags are joined
// in rising price order and the line carries the note of the lowest, the flip.
TEST_F(ScenMap, WorkedExample) {
    GammaLevels L;
    L.regime = "POSITIVE";
    L.flip = 21290;
    L.near_cw = 21400;
    L.call_wall = 21400;
    // An optional that is set but holds no value must add no line and no tag, so no 0DTE call wall
    // appears in the expected text.
    L.vol_cw = std::optional<double>();  // present, None
    L.hvl = 21350;
    L.near_pw = 21300;
    L.put_wall = 21200;
    L.vol_pw = std::optional<double>(21302);
    SessionRefs refs;
    // This lies 75.25 above the price, behind the lines at 21,350, 21,380 and 21,400. Three lines
    // are kept on each side, so it is absent from the expected text.
    refs.pdh = 21420.5;
    refs.onh = 21380;
    refs.pdl = 21150;
    refs.onl = 21296;
    refs.settle = 21310;
    rig.tl().strip.em_anchor = 21310;
    // The edges fall at 21310 + 180 = 21490 and 21310 - 180 = 21130. Both are farther out than
    // three other lines on their side, so neither is shown.
    rig.tl().strip.em_day = 180;
    const std::string want =
        "<b>NOW 21,345</b> \xC2\xB7 <b style='color:#3ce98a'>+gamma</b> <span style='color:#7a7a92'>fades favored</span>" +
        up_line("21,350", "HVL magnet", "strongest gamma pull", "5") + up_line("21,380", "ONH", "", "35") +
        up_line("21,400", "near call wall + call wall", "first sell wall", "55") +
        dn_line("21,300", "gamma flip + ONL + near put wall + 0DTE put wall + settle",
                "regime flips AMPLIFIED \xE2\x80\x94 moves speed up", "46") +
        dn_line("21,200", "put wall", "major support", "145") + dn_line("21,150", "PDL", "", "195");
    EXPECT_EQ(run(L, refs, 21345.25), want);
}

TEST_F(ScenMap, EdgeCases) {
    // Starts from a negative regime and applies the levels of one case, so that each case names
    // just the fields it is about.
    auto with = [](auto set) {
        GammaLevels L;
        L.regime = "NEGATIVE";
        set(L);
        return L;
    };
    struct Case {
        const char* name;
        GammaLevels L;
        std::string want;
    };
    // All cases run through one label, so a line left over from the previous case would also fail
    // the comparison. Distances are taken from 100: a level exactly 2 away is dropped and 102.01
    // is kept, although rounding then prints it as 2.
    const std::vector<Case> cases = {
        {"nothing", GammaLevels{}, NOW_NEG_100},
        {"two points either side dropped", with([](GammaLevels& L) {
             L.call_wall = 102.0;
             L.put_wall = 98.0;
         }),
         NOW_NEG_100},
        {"2.01 above shown as +2", with([](GammaLevels& L) { L.call_wall = 102.01; }),
         NOW_NEG_100 + up_line("102", "call wall", "major resistance", "2")},
        {"a chain merges past the tolerance", with([](GammaLevels& L) {
             L.near_cw = 110;    // 6, 4, 2, 8 apart: one line at the mean
             // What counts is the gap to the neighbour, not the whole spread: the five levels span
             // 20 points yet form one line. The mean is 598 / 5 = 119.6, shown as 120, and the
             // distance 19.6 as 20. The note is again that of the lowest level.
             L.call_wall = 116;
             L.vol_cw = std::optional<double>(120);
             L.hvl = 122;
             L.near_pw = 130;
         }),
         NOW_NEG_100 + up_line("120", "near call wall + call wall + 0DTE call wall + HVL magnet + near put wall",
                               "first sell wall", "20")},
        {"put wall above the price, flip below with a negative note", with([](GammaLevels& L) {
             L.put_wall = 150;
             // The flip's wording depends on the regime being left: from negative gamma a flip
             // leads to DAMPENED, while the positive regime of the worked example leads to
             // AMPLIFIED.
             L.flip = 50;
         }),
         NOW_NEG_100 + up_line("150", "put wall", "major support", "50") +
             dn_line("50", "gamma flip", "regime flips DAMPENED \xE2\x80\x94 moves slow down", "50")},
        {"only the three nearest of five, nearest first", with([](GammaLevels& L) {
             L.near_pw = 90;
             L.put_wall = 70;
             L.vol_pw = std::optional<double>(50);
             L.hvl = 30;
             L.flip = 10;
         }),
         NOW_NEG_100 + dn_line("90", "near put wall", "first buy wall", "10") +
             dn_line("70", "put wall", "major support", "30") + dn_line("50", "0DTE put wall", "built today", "50")},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.L, SessionRefs{}, 100.0), c.want) << c.name;
}

// A long stack wraps between its "+" parts at the dock's width, each level's name whole.
TEST_F(ScenMap, AStackWrapsBetweenItsParts) {
    const std::vector<std::string> tags{"PutWall", "farPW", "HVL", "ONL", "Flip", "wOPEN", "ONH", "CallW"};
    std::string joined;
    for (const auto& t : tags) joined += (joined.empty() ? "" : "+") + t;
    auto zones = std::make_shared<gex_glowmap::RevZones>();
    // The zone's tags arrive as one unbroken string. The label can wrap it because the map inserts
    // a zero-width space after each plus, as the expected text in ZonesAndExpectedMove shows.
    zones->up = gex_glowmap::RevZone{60.0, 2.0, joined};
    rig.win->analytics._rev_zones = zones;
    QLabel& lbl = *rig.tl().scenario.scen_lbl;
    const QString html = QString::fromStdString(run(GammaLevels{}, SessionRefs{}, 100.0));
    // The text is rendered once and laid out at several widths, so the wrapping must come from the
    // break points inside the text and not from a choice made for one width.
    for (double width : {200.0, 260.0, 320.0}) {
        const auto lines = tarsel_testing::text_lines(html, width, lbl.font()).lines;
        const QFontMetricsF fm(lbl.font());
        bool wrapped_in_stack = false;
        for (const QString& line : lines) {
            // The extra point leaves room for rounding between the layout's measure and that of
            // the font metrics.
            EXPECT_LE(fm.horizontalAdvance(line.trimmed()), width + 1) << line.toStdString();
            // A line broken inside the stack may end with the plus itself or with the zero-width
            // space after it. That character is not whitespace to trimmed(), so it needs its own
            // test.
            wrapped_in_stack |= line.trimmed().endsWith(QChar('+')) || line.endsWith(QChar(0x200B));
        }
        EXPECT_TRUE(wrapped_in_stack) << width;
        // Each name must be found complete on some single line. A name broken across two lines
        // would be on neither, even if the widths above were kept.
        for (const auto& t : tags) {
            const bool whole = std::any_of(lines.begin(), lines.end(), [&](const QString& l) {
                return l.contains(QString::fromStdString(t));
            });
            EXPECT_TRUE(whole) << t << " at " << width;
        }
    }
}

TEST_F(ScenMap, ZonesAndExpectedMove) {
    auto zones = std::make_shared<gex_glowmap::RevZones>();
    // The down zone lies above the price and is labelled as the ceiling: its name gives the move
    // expected from it, not the side of the price it is on.
    zones->down = gex_glowmap::RevZone{130.0, 2.0, "CW+PDH"};
    zones->up = gex_glowmap::RevZone{0.0, 1.0, "x"};  // a zero price adds no line
    rig.win->analytics._rev_zones = zones;
    rig.tl().strip.em_anchor = 100.0;
    rig.tl().strip.em_day = 0.0;  // no edges
    EXPECT_EQ(run(GammaLevels{}, SessionRefs{}, 100.0),
              NOW_NEG_100 + up_line("130", "REVERT ceiling", "stacked: CW+\xE2\x80\x8BPDH", "30"));
    // With the anchor at 100, a day move of 40 puts the edges at 140 and 60. The zones are cleared
    // first so that the edges are the only lines.
    rig.tl().strip.em_day = 40.0;
    rig.win->analytics._rev_zones.reset();
    EXPECT_EQ(run(GammaLevels{}, SessionRefs{}, 100.0),
              NOW_NEG_100 + up_line("140", "+1\xCF\x83 EM edge", "statistically stretched", "40") +
                  dn_line("60", MINUS + "1\xCF\x83 EM edge", "statistically stretched", "40"));
}

// ---- Block levels ----

class Blocks : public ::testing::Test {
protected:
    void SetUp() override {
        rig.build();
        // A 1000-point visible span: labels need 35 points between them.
        rig.win->frame.p->set_y_range(0.0, 1000.0);
    }
    // Runs a pass past the gate.
    void pass() {
        rig.clock.advance(31.0);
        _update_blocks(dock_context(*rig.win), rig.tl().scenario, 100.0);
    }
    // n small prints far below, plus the given large ones (they take the top of the sizes).
    void tape(int small, std::vector<std::pair<double, double>> big) {
        rig.prints.clear();
        for (int i = 0; i < small; ++i) rig.prints.push_back({1.0 * i, 10.0, 1.0, 1});
        for (auto [p, s] : big) rig.prints.push_back({1.0, p, s, 1});
    }
    // Reads the lines in pool order, which is also rank order. A hidden line gives "-", while a
    // visible line without a label gives its position and a bare "|", so the two states stay
    // distinct.
    std::vector<std::string> shown() {
        std::vector<std::string> out;
        for (auto* l : rig.tl().scenario.block_lines)
            out.push_back(l->visible() ? fmt::format("{}|{}", l->pos(), l->label()->text.toStdString()) : "-");
        return out;
    }
    DockRig rig;
};

TEST_F(Blocks, SampleSizeAndThreshold) {
    // Sizes 1..n at one price: the k-th smallest (k = floor(0.97 n) - 1) and above are large.
    struct Case {
        int n;
        // The literals are split after the multiplication sign because a hex escape takes in every
        // hex digit that follows it. The index k counts from zero: for 40 sizes it is 38 - 1 = 37,
        // which holds size 38, and 38 + 39 + 40 = 117. For 100 it holds 97, and 97 + 98 + 99 + 100
        // = 394.
        std::string label;
    } cases[] = {{40, "block 500 \xC3\x97" "117"}, {100, "block 500 \xC3\x97" "394"}, {1000, "block 500 \xC3\x97" "30,535"}};
    for (const auto& c : cases) {
        rig.prints.clear();
        // The first 19 prints get separate prices away from 500. They are too small to count, so
        // the label at 500 sums just the large sizes.
        for (int i = 1; i <= c.n; ++i) rig.prints.push_back({1.0 * i, i >= 20 ? 500.0 : 900.0 - i, 1.0 * i, 1});
        pass();
        const auto s = shown();
        EXPECT_EQ(s[0], "500|" + c.label) << c.n;
    }
    // 39 prints: all hidden again.
    rig.prints.resize(39);
    pass();
    EXPECT_EQ(shown(), std::vector<std::string>(5, "-"));
    // Under 20 lots everywhere: the threshold is 20 and nothing is large.
    tape(0, {});
    for (int i = 0; i < 60; ++i) rig.prints.push_back({1.0, 500.0, 19.0, 1});
    pass();
    EXPECT_EQ(shown(), std::vector<std::string>(5, "-"));
    // Exactly 20 lots count when the threshold is 20.
    for (auto& p : rig.prints) p.size = (&p - rig.prints.data()) < 2 ? 20.0 : 1.0;
    pass();
    EXPECT_EQ(shown()[0], "500|block 500 \xC3\x97" "40");
}

TEST_F(Blocks, ClustersRanksAndLabels) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> big;
        std::vector<std::string> want;
    };
    const std::string X = " \xC3\x97";
    // A cluster sits at its size-weighted mean: (100 * 30 + 102 * 30 + 104 * 60) / 120 = 102.5,
    // labelled 102. Clusters rank by total size. Label spacing is measured against labelled lines
    // only: 330 is 30 from 300 and gets none, while 360 is 60 from 300 and gets one despite being
    // 30 from 330.
    const std::vector<Case> cases = {
        {"2.0 apart: one", {{100, 50}, {102, 50}}, {"101|block 101" + X + "100", "-", "-", "-", "-"}},
        {"2.25 apart: two, equal totals lower first", {{100, 50}, {102.25, 50}},
         {"100|block 100" + X + "50", "102.25|", "-", "-", "-"}},
        {"a chain spans 4 points", {{100, 30}, {102, 30}, {104, 60}}, {"102.5|block 102" + X + "120", "-", "-", "-", "-"}},
        {"second near first unlabelled, third near second labelled",
         {{300, 90}, {330, 80}, {360, 70}}, {"300|block 300" + X + "90", "330|", "360|block 360" + X + "70", "-", "-"}},
        {"exactly the spacing is labelled", {{300, 90}, {335, 80}},
         {"300|block 300" + X + "90", "335|block 335" + X + "80", "-", "-", "-"}},
        {"seven clusters: the five largest", {{100, 21}, {200, 27}, {300, 26}, {400, 25}, {500, 24}, {600, 23}, {700, 22}},
         {"200|block 200" + X + "27", "300|block 300" + X + "26", "400|block 400" + X + "25",
          "500|block 500" + X + "24", "600|block 600" + X + "23"}},
        {"thousands grouped", {{21455.4, 1234}}, {"21455.4|block 21,455" + X + "1,234", "-", "-", "-", "-"}},
    };
    for (const auto& c : cases) {
        // Even with seven large prints the percentile index is floor(0.97 * 207) - 1 = 199, the
        // last of the one-lot prints, so the smallest cluster of 21 lots still competes.
        tape(200, c.big);  // 200 one-lot prints keep the threshold at 20
        pass();
        EXPECT_EQ(shown(), c.want) << c.name;
    }
}

TEST_F(Blocks, GateAndBridgeFailures) {
    tape(100, {{400, 50}});
    pass();
    ASSERT_EQ(shown()[0], "400|block 400 \xC3\x97" "50");
    // Counting reads is the direct check on the gate, since unchanged lines alone could also come
    // from a pass that read the same prints again.
    const int calls = rig.prints_calls;
    // Inside 30 s nothing is read.
    rig.clock.advance(29.9);
    // The new tape has no large prints, so a pass that did read it would hide the line at 400. The
    // failing pass below must keep that line.
    tape(100, {});
    _update_blocks(dock_context(*rig.win), rig.tl().scenario, 100.0);
    EXPECT_EQ(rig.prints_calls, calls);
    // A failing bridge leaves the lines, and stamps the gate.
    rig.bridge_fails = true;
    pass();
    EXPECT_EQ(rig.prints_calls, calls + 1);
    EXPECT_EQ(shown()[0], "400|block 400 \xC3\x97" "50");
    rig.bridge_fails = false;
    // Ten seconds after the failed read the bridge works again, yet no read may happen: a failed
    // attempt uses up the interval just like a good one.
    rig.clock.advance(10.0);
    _update_blocks(dock_context(*rig.win), rig.tl().scenario, 100.0);
    EXPECT_EQ(rig.prints_calls, calls + 1);
    // A print that is not a number fails the pass for the stage guard.
    tape(100, {{400, std::nan("")}});
    rig.clock.advance(31.0);
    EXPECT_THROW(_update_blocks(dock_context(*rig.win), rig.tl().scenario, 100.0), std::invalid_argument);
}

TEST(BlocksClient, PrintsFromTheBridgeClient) {
    testing_support::FakeClock clock{1.8e9};
    bridge_feed::Seams cs;
    cs.clock = &clock;
    // The spawn seam drops its task, so no thread is started and the client sees only the lines
    // applied by hand below.
    cs.spawn = [](bridge_feed::ThreadTask) {};
    // The client is declared before the rig and is therefore destroyed after it, so it outlives
    // the dock that reads through it.
    bridge_feed::Client client(bridge_feed::Settings{}, cs);
    DockRig rig;
    // The bridge is replaced before build(), which is why this test makes its own rig instead of
    // using the Blocks fixture, whose SetUp has already built one.
    rig.bridge = gex_glowmap::BridgeReads::of(client);
    rig.build();
    rig.win->frame.p->set_y_range(0.0, 1000.0);
    for (int i = 0; i < 60; ++i) {
        // Prices alternate between 400 and 400.25, close enough for one cluster. The three 40-lot
        // prints average about 400.08, labelled 400, and total 120. The percentile index is 58 - 1
        // = 57, the first of the three, so the threshold is 40 and all three meet it.
        const double px = 400.0 + (i % 2) * 0.25;
        ASSERT_TRUE(client._apply_line(fmt::format(R"({{"type":"quote","price":{},"vol":{}}})", px, i < 3 ? 40 : 1)));
    }
    rig.clock.advance(31.0);
    _update_blocks(dock_context(*rig.win), rig.tl().scenario, 400.0);
    auto* l = rig.tl().scenario.block_lines[0];
    EXPECT_TRUE(l->visible());
    EXPECT_EQ(l->label()->text.toStdString(), "block 400 \xC3\x97" "120");
}

// ---- Flow pane ----

class Flow : public ::testing::Test {
protected:
    void SetUp() override {
        rig.build();
        rig.clock.set(pt(2026, 6, 10, 14, 0));
    }
    // Bars opening at the given local times of the clock's day; the grid runs 1000, 1060, ...
    void bars(const std::vector<std::pair<int, int>>& hm, int day = 10) {
        auto a = std::make_shared<gex_glowmap::BarArray>();
        auto r = std::make_shared<std::vector<double>>();
        for (std::size_t i = 0; i < hm.size(); ++i) {
            // The grid is even even when the real times jump. A test that leaves out minutes can
            // thus tell a position found by bar index from one computed from elapsed time.
            const double x = 1000.0 + 60.0 * static_cast<double>(i);
            a->data.insert(a->data.end(), {x, 1, 1, 1, 1, 1});
            r->push_back(pt(2026, 6, day, hm[i].first, hm[i].second));
        }
        rig.win->candles.ohlc = a;
        rig.win->candles._real_ts = r;
    }
    // Lists n consecutive minutes from h:m and carries into the next hour: 12:58 with n = 5 ends
    // at 13:02. It does not wrap at midnight, so a run must end before then.
    static std::vector<std::pair<int, int>> run_of(int h, int m, int n) {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < n; ++i) out.push_back({h + (m + i) / 60, (m + i) % 60});
        return out;
    }
    void run() { _update_flow_pane(dock_context(*rig.win), rig.tl().flow); }
    PanelState& tl() { return rig.tl(); }
    DockRig rig;
};

TEST_F(Flow, GridMappingAndCurves) {
    bars(run_of(10, 0, 5));  // 10:00 .. 10:04 at x 1000 .. 1240
    const double t0 = pt(2026, 6, 10, 10, 0);
    // Each point goes to the first bar opening at or after it, so t0 + 90 lands on 1120. Points
    // outside the bars are clamped to the first or last x, 1000 or 1240. The values are running
    // sums: 5, 8, 6, 10, 11.
    rig.flow = {{t0 - 600, 5}, {t0, 3}, {t0 + 60, -2}, {t0 + 90, 4}, {t0 + 3600, 1}};
    // 83 seconds in is nearer to the bar at 60 than to the one at 120, yet it maps to 1120. This
    // separates the at-or-after rule from rounding to the nearest bar.
    tl().flow.tide_hist.push_back({t0 + 60 + 23, 200.0});
    tl().flow.tide_hist.push_back({t0 + 9999, -50.0});
    run();
    EXPECT_EQ(tl().flow.cvd_curve->xs(), (std::vector<double>{1000, 1000, 1060, 1120, 1240}));
    EXPECT_EQ(tl().flow.cvd_curve->ys(), (std::vector<double>{5, 8, 6, 10, 11}));
    EXPECT_EQ(tl().flow.tide_curve->xs(), (std::vector<double>{1120, 1240}));
    EXPECT_EQ(tl().flow.tide_curve->ys(), (std::vector<double>{200, -50}));
    const auto r = tl().flow.fp->y_range(plotkit::YAxis::Right);
    // The right axis is symmetric about zero, at the largest absolute pressure plus 15 percent:
    // 200 * 1.15 = 230. The zero case below uses 1 as the smallest magnitude, so the range never
    // collapses to nothing.
    EXPECT_DOUBLE_EQ(r.lo, -230.0);
    EXPECT_DOUBLE_EQ(r.hi, 230.0);
    EXPECT_TRUE(tl().flow.fp_axis->mapped());

    // An empty series keeps the CVD points; all-zero pressure gives +-1.15.
    rig.flow.clear();
    tl().flow.tide_hist.clear();
    tl().flow.tide_hist.push_back({t0, 0.0});
    run();
    EXPECT_EQ(tl().flow.cvd_curve->ys(), (std::vector<double>{5, 8, 6, 10, 11}));
    const auto z = tl().flow.fp->y_range(plotkit::YAxis::Right);
    EXPECT_DOUBLE_EQ(z.lo, -1.15);
    EXPECT_DOUBLE_EQ(z.hi, 1.15);
}

TEST_F(Flow, GuardsChangeNothing) {
    // Both series hold a point, so empty curves after a run mean that the pass stopped at a guard
    // and not that there was nothing to draw.
    rig.flow = {{1.0, 5}};
    tl().flow.tide_hist.push_back({1.0, 3.0});
    struct Case {
        const char* name;
        std::function<void()> setup;
    } cases[] = {
        {"four rows", [&] { bars(run_of(10, 0, 4)); }},
        {"real times one short", [&] {
             bars(run_of(10, 0, 6));
             // The times are copied before one is removed and the shared pointer is then replaced.
             // Rows and real times are matched by index, so unequal lengths leave no valid
             // mapping.
             auto r = std::make_shared<std::vector<double>>(*rig.win->candles._real_ts);
             r->pop_back();
             rig.win->candles._real_ts = r;
         }},
        {"no real times (not the bridge)", [&] {
             bars(run_of(10, 0, 6));
             rig.win->candles._real_ts.reset();
         }},
        {"no bars", [&] { rig.win->candles.ohlc.reset(); }},
        {"bridge down", [&] {
             bars(run_of(10, 0, 6));
             rig.bridge_fails = true;
         }},
    };
    for (const auto& c : cases) {
        c.setup();
        run();
        EXPECT_TRUE(tl().flow.cvd_curve->xs().empty()) << c.name;
        EXPECT_TRUE(tl().flow.tide_curve->xs().empty()) << c.name;
        EXPECT_FALSE(tl().flow.fp_axis->mapped()) << c.name;
        rig.bridge_fails = false;
    }
    // Five rows, one more than the refused four, are enough. This run also shows that the guards
    // left nothing behind that blocks a later good pass.
    bars(run_of(10, 0, 5));
    run();
    EXPECT_EQ(tl().flow.cvd_curve->xs().size(), 1u);
}

// The markers sit at 09:30 and 16:00 New York time whatever the machine's zone.
TEST_F(Flow, SessionMarkersInEveryMachineZone) {
    auto day = run_of(6, 25, 30);
    for (auto hm : run_of(12, 58, 5)) day.push_back(hm);
    // The bars are stamped once, before the zone changes, so each pass sees the same instants.
    // 06:30 Pacific is index 5, x 1300, and 13:00 is index 32, x 2920.
    bars(day);  // stamped on the Pacific clock
    for (const char* zone : {"America/Los_Angeles", "America/New_York", "UTC"}) {
        ScopedTz z(zone);
        run();
        const auto* o = tl().flow.sess_open_ln;
        const auto* c = tl().flow.sess_close_ln;
        EXPECT_EQ(fmt::format("{}@{} {}@{}", o->visible(), o->pos(), c->visible(), c->pos()), "true@1300 true@2920")
            << zone;
    }
}

// The markers belong to a New York weekday's own session: none on a Saturday or Sunday (the
// Sunday evening open included), none when the bars begin after the open, and the ones of a
// weekday go when its bars no longer reach the open.
TEST_F(Flow, SessionMarkersOnlyForAWeekdaysSession) {
    auto shown = [&] {
        return fmt::format("{} {} {}", tl().flow.sess_open_ln->visible(), tl().flow.sess_close_ln->visible(),
                           tl().flow.sess_region->visible());
    };
    auto day = run_of(6, 25, 30);
    for (auto hm : run_of(12, 58, 5)) day.push_back(hm);
    struct Case {
        const char* name;
        int date;      // June 2026: the 10th a Wednesday, the 13th a Saturday, the 14th a Sunday
        int clock_h;   // Pacific wall clock
        std::vector<std::pair<int, int>> hm;
        const char* want;
    } cases[] = {
        {"wednesday", 10, 14, day, "true true true"},
        {"saturday", 13, 14, day, "false false false"},
        {"sunday", 14, 14, day, "false false false"},
        {"sunday evening open", 14, 16, run_of(15, 0, 60), "false false false"},
        {"wednesday after a restart at 07:00", 10, 14, run_of(7, 0, 30), "false false false"},
        {"monday", 15, 14, day, "true true true"},
    };
    // The order of the cases matters: Saturday follows a Wednesday that showed the markers, so
    // they must be actively hidden, and the final Monday proves that they come back.
    for (const auto& c : cases) {
        rig.clock.set(pt(2026, 6, c.date, c.clock_h, 0));
        bars(c.hm, c.date);
        run();
        EXPECT_EQ(shown(), c.want) << c.name;
    }
}

TEST_F(Flow, SessionMarkers) {
    // Positions are reported even for hidden items, so the checks also catch a marker that moved
    // while out of sight.
    auto state = [&] {
        auto* o = tl().flow.sess_open_ln;
        auto* c = tl().flow.sess_close_ln;
        auto* g = tl().flow.sess_region;
        return fmt::format("open {}@{} close {}@{} band {}@{}-{}", o->visible(), o->pos(), c->visible(), c->pos(),
                           g->visible(), g->bounds().lo, g->bounds().hi);
    };
    // Bars of an earlier date: untouched.
    bars(run_of(6, 0, 60), 9);
    run();
    EXPECT_EQ(state(), "open false@0 close false@0 band false@0-0");
    // Forming bar at 06:29: untouched.
    bars(run_of(6, 20, 10));
    run();
    EXPECT_EQ(state(), "open false@0 close false@0 band false@0-0");
    // Forming bar at 06:30: open and band at it, close on the forming bar and hidden.
    bars(run_of(6, 20, 11));
    // Eleven bars from 06:20 put 06:30 at index 10, x 1600. The bars start before the open, unlike
    // the restart case above, so the markers may be placed.
    run();
    EXPECT_EQ(state(), "open true@1600 close false@1600 band true@1600-1600");
    // A gap over 06:30: the first bar after it; the band ends at the forming bar.
    auto gap = run_of(6, 20, 10);
    for (auto hm : run_of(6, 33, 5)) gap.push_back(hm);
    // The missing minutes take no room on the grid: 06:33 follows 06:29 directly and takes x 1600,
    // and the forming bar at 06:37 sits at x 1840.
    bars(gap);
    run();
    EXPECT_EQ(state(), "open true@1600 close false@1840 band true@1600-1840");
    // Forming bar at 13:00: the close line at the first bar at or after 13:00, shown.
    auto day = run_of(6, 25, 30);          // 06:25 .. 06:54, x 1000 .. 2740
    for (auto hm : run_of(12, 58, 5)) day.push_back(hm);  // 12:58 .. 13:02, x 2800 .. 3040
    bars(day);
    run();
    // Once the close is reached the band stops at the close line, 2920, and no longer follows the
    // forming bar, which is at 3040.
    EXPECT_EQ(state(), "open true@1300 close true@2920 band true@1300-2920");
    // Without the open line the markers are left alone, silently.
    plotkit::InfiniteLine* open = tl().flow.sess_open_ln;
    tl().flow.sess_open_ln = nullptr;
    // These bars would move the open marker to 1600 and hide the close, so the unchanged state at
    // the end shows that the marker step was skipped.
    bars(run_of(6, 20, 11));
    run();
    EXPECT_TRUE(tl().flow.fp_axis->mapped());
    // The pointer is put back before state() is called, because state() dereferences it.
    tl().flow.sess_open_ln = open;
    EXPECT_EQ(state(), "open true@1300 close true@2920 band true@1300-2920");
}

}  // namespace

// The DEALER FLOW readout rows: each row's text at its bounds, and the refresh pass's order,
// guards and failure containment in a window that drives the suite itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTextDocument>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/format.h"
#include "common/html.h"
#include "common/json.h"
#include "desk1/analytics/live_analytics.h"
#include "desk1_panels/dealer_flow/rows_text.h"
#include "desk1_panels/tests/rig.h"
#include "engines/input_audit/input_audit.h"
#include "engines/tide_flow/tide_flow.h"

using namespace panels_testing;
using bridge_feed::TapeStats;
using gex_glowmap::BarArray;
using gex_glowmap::EsGammaState;
using gex_glowmap::NamedNumbers;
using input_audit::IntegrityChip;

namespace {

// Stands for a reading that was computed but is not a number, as opposed to an absent one. The
// rows do not agree on it: the gamma row prints a dash for it, while the book row and the tide
// sparkline throw.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The helpers and constants from here to GRY rebuild the rows' markup by hand, so a test compares
// the label text byte for byte. A change of colour, quote style or blank in the production text
// has to be repeated here, or nearly every expectation below fails.
std::string dot(const char* c) { return std::string("<span style='color:") + c + "'>●</span>"; }
// One blank before the span and two after it belong to the expected text. The gamma row does not
// use this helper, because its title is bold and carries the regime's colour.
std::string ttl(const std::string& name) { return " <span style='color:#9a9ab0'>" + name + "</span>  "; }
std::string grey(const std::string& words) { return "<span style='color:#7a7a92'>" + words + "</span>"; }
const std::string WARM = grey("warming up");
// RED is the rows' own red. The feed row's dot for a bad chip uses another shade, which is why the
// feed tests call dot() with explicit colours. These strings are built from dot() when the program
// loads, before a test body runs.
const std::string GRN = dot("#3ce98a"), RED = dot("#ff6b6b"), AMB = dot("#ffb43d"), GRY = dot("#5a5a72");

// A single bar whose four middle values are all c, so whichever of those prices a reader takes, it
// gets c.
std::shared_ptr<const BarArray> closes(double c) {
    auto b = std::make_shared<BarArray>();
    b->data = {0, c, c, c, c, 1};
    return b;
}

// Shared ownership matches the stats field of the flow state, which keeps such a document. Calls
// like json(...).get() pass a raw pointer into a temporary: it lives until the end of the full
// expression, so it suits a direct argument but must not be stored in a variable.
std::shared_ptr<common::JsonDocument> json(const std::string& text) {
    return std::make_shared<common::JsonDocument>(common::parse_json(text));
}

// The desk-1 window with the suite as its own panels: installed at construction with the desk's
// money formatter, its tape statistics coming from `tape` (empty: the bridge client is down).
struct RowsRig {
    // Declaration order matters from here on: the initialiser of frame reads env and dir, so both
    // must stay above it. The window comes last because the suite it owns refers back to the
    // members before it.
    testing_support::TempDir dir{"rows"};
    testing_support::FakeClock clock{1.8e9};
    common::MapEnv env;
    Frame frame = make_frame(env, "NQ", dir.path());
    Recorder rec;
    std::function<std::optional<TapeStats>(double)> tape;
    // Holds the window length, in seconds, of each tape request in call order. It is filled before
    // the bridge answers or throws, so failed requests are counted too.
    std::vector<double> tape_calls;
    std::unique_ptr<Glowmap> win;

    // scored: the window scores its chips through these bridge calls.
    explicit RowsRig(std::optional<input_audit::BridgeCalls> scored = std::nullopt) {
        // Qt needs an application object before the first widget exists, so this stays ahead of
        // building the Glowmap.
        app();
        gex_glowmap::GlowmapSeams seams = panels_testing::desk_seams(clock, dir.path());
        if (scored) {
            // The calls are copied into the factory, so the constructor's parameter may go away.
            // The functions inside may still refer to a test's locals; such locals must be
            // declared before the rig so that they outlive it.
            seams.make_integ = [calls = *scored] { return std::make_unique<input_audit::InputAudit>(nullptr, calls); };
            seams.make_tide = [] { return std::make_unique<tide_flow::TideFlow>(); };
        }
        // Reads the tape member at call time, so a test can swap the bridge's behaviour between
        // two refreshes without rebuilding the window. It captures this, so the rig must stay at
        // its address; the declared destructor and the unique_ptr member rule out moving and
        // copying it.
        seams.analytics_bridge.tape_stats = [this](double w) -> std::optional<TapeStats> {
            tape_calls.push_back(w);
            if (!tape) throw std::runtime_error("bridge down");
            return tape(w);
        };
        // The window owns the suite it gets from this factory. The suite's hooks point into rec
        // and it receives the address of env, so both must outlive the window.
        seams.panels = [this] { return std::make_unique<Suite>(frame, rec.hooks(), &env); };
        win = std::make_unique<Glowmap>(seams);
    }
    // Takes down the window, and the suite with it, while the tape function, the recorder, the
    // environment and the temporary directory still exist.
    ~RowsRig() { win.reset(); }
    // Dereferences without a check, so it needs an installed suite. The first test asserts that
    // the panel state exists before it relies on this.
    PanelState& tl() { return *tl_of(*win); }
    // Looks the label up by key at each call, so a test that erases a row from the list must take
    // the pointer beforehand.
    QLabel* row(const char* key) { return common::keyed_at(tl().flow.rows, key); }
    std::string text(const char* key) { return row(key)->text().toStdString(); }
};

// The fifteen row keys, for loops that touch every row. This is not the order of refresh: the pass
// starts with gamma and ends with cross, as the missing-row test shows.
const char* const ROW_KEYS[] = {"feed", "book", "ftape", "tide", "cross", "em", "vrp", "barrier",
                                "gamma", "vanna", "charm", "lean", "odte", "skew", "term"};

}  // namespace

// ---- Options force and market state ----

TEST(ReadoutRows, BeforeTheFirstFrameEveryRowShowsItsMissingText) {
    // No tape function is set, so the bridge throws on the first request, and no level or
    // analytics record has arrived. The pass must still give each row a text. Several waiting
    // titles differ from the live ones: BARRIER ODDS becomes BARRIER, while DEALER PRESSURE and
    // CROSS gain "(5m)" once there is data.
    RowsRig rig;
    ASSERT_TRUE(tl_of(*rig.win));
    _update_rows(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts);
    EXPECT_EQ(rig.text("gamma"), GRY + " <b style='color:#ff6b6b'>GAMMA —</b> —/1% " + grey("— …"));
    for (const char* k : {"vanna", "charm", "lean", "skew", "term"}) EXPECT_NE(rig.text(k).find(WARM), std::string::npos) << k;
    EXPECT_EQ(rig.text("vanna"), GRY + ttl("VANNA") + WARM);
    EXPECT_EQ(rig.text("odte"), GRY + ttl("0DTE GAMMA") + grey("no volume data yet"));
    EXPECT_EQ(rig.text("em"), GRY + ttl("EXPECTED MOVE") + grey("needs ATM IV"));
    EXPECT_EQ(rig.text("vrp"), GRY + ttl("VRP") + WARM);
    EXPECT_EQ(rig.text("barrier"), GRY + ttl("BARRIER ODDS") + grey("warming up — needs levels + level_stats scorecard"));
    EXPECT_EQ(rig.text("feed"), GRY + ttl("FEED") + grey("integrity sampler warming"));
    EXPECT_EQ(rig.text("book"), GRY + ttl("BOOK") + grey("no depth yet"));
    EXPECT_EQ(rig.text("ftape"), GRY + ttl("TAPE Δ") + grey("tape warming up"));
    EXPECT_EQ(rig.text("tide"), GRY + ttl("DEALER PRESSURE") + grey("option tape warming up"));
    EXPECT_EQ(rig.text("cross"), GRY + ttl("CROSS") + grey("basket warming up (bridge v7)"));
    // The tape row asked the bridge once, for the minute, before it failed.
    EXPECT_EQ(rig.tape_calls, std::vector<double>{60});
}

TEST(ReadoutRows, GammaFollowsTheRegimeAndFormatsTheTotalWithTheDeskFormatter) {
    const std::function<std::string(double)> money = [](double v) {
        return "$" + common::format_spec(v / 1e9, ".1f") + "B";
    };
    GammaLevels L;
    L.regime = "POSITIVE";
    L.total = 1.24e9;
    EXPECT_EQ(gamma_text(&L, money),
              GRN + " <b style='color:#3ce98a'>GAMMA POSITIVE</b> $1.2B/1% " + grey("— dealers dampen moves → fade the edges"));
    L.regime = "NEGATIVE";
    L.total = -3e8;
    EXPECT_EQ(gamma_text(&L, money),
              AMB + " <b style='color:#ff6b6b'>GAMMA NEGATIVE</b> $-0.3B/1% " + grey("— dealers amplify moves → trends run"));
    // A regime with no total to show: the money reads "—", the regime stays.
    L.total = NaN;
    EXPECT_EQ(gamma_text(&L, money), AMB + " <b style='color:#ff6b6b'>GAMMA NEGATIVE</b> —/1% " +
                                         grey("— dealers amplify moves → trends run"));
    // An unknown regime is escaped, so markup in it is shown as text and not rendered. The dot
    // turns grey and the advice shrinks to an ellipsis, but the title stays red, since green is
    // reserved for POSITIVE.
    L.regime = "<i>?</i>";
    EXPECT_EQ(gamma_text(&L, money), GRY + " <b style='color:#ff6b6b'>GAMMA &lt;i&gt;?&lt;/i&gt;</b> —/1% " + grey("— …"));
}

TEST(ReadoutRows, VannaCharmLeanAndTiltSwitchStrictlyBeyondTheirBounds) {
    struct Case {
        std::optional<double> v;
        std::string vanna, charm, lean, odte;
    };
    const std::string hv = ttl("VANNA"), hc = ttl("CHARM"), hl = ttl("NET DEALER LEAN"), ho = ttl("0DTE GAMMA");
    // The choice is made on the unrounded value: 0.15 and 0.1501 both print as +0.15, but just the
    // second turns vanna and charm green. The number loses its sign when it rounds to zero, so
    // -0.004 prints as 0.00 and not as -0.00.
    const Case cases[] = {
        {0.15, GRY + hv + "+0.15 " + grey("flat"), GRY + hc + "+0.15 " + grey("flat"),
         GRN + hl + "<b style='color:#3ce98a'>+0.15 ▲ supportive</b>",
         GRN + ho + "<b style='color:#3ce98a'>+0.15</b> " + grey("building ABOVE → pull up")},
        {0.1501, GRN + hv + "<b style='color:#3ce98a'>+0.15</b> " + grey("vol ↓ → dealers BUY (rally fuel)"),
         GRN + hc + "<b style='color:#3ce98a'>+0.15</b> " + grey("decay → dealer BUYING into close"),
         GRN + hl + "<b style='color:#3ce98a'>+0.15 ▲ supportive</b>",
         GRN + ho + "<b style='color:#3ce98a'>+0.15</b> " + grey("building ABOVE → pull up")},
        {-0.1501, RED + hv + "<b style='color:#ff6b6b'>-0.15</b> " + grey("vol ↓ → dealers SELL"),
         RED + hc + "<b style='color:#ff6b6b'>-0.15</b> " + grey("decay → dealer SELLING into close"),
         RED + hl + "<b style='color:#ff6b6b'>-0.15 ▼ heavy</b>",
         RED + ho + "<b style='color:#ff6b6b'>-0.15</b> " + grey("building BELOW → pull down")},
        {0.1, GRY + hv + "+0.10 " + grey("flat"), GRY + hc + "+0.10 " + grey("flat"),
         GRY + hl + "<b style='color:#cfcfe0'>+0.10 · neutral</b>", GRY + ho + "<b style='color:#cfcfe0'>+0.10</b> " + grey("balanced")},
        {-0.1, GRY + hv + "-0.10 " + grey("flat"), GRY + hc + "-0.10 " + grey("flat"),
         GRY + hl + "<b style='color:#cfcfe0'>-0.10 · neutral</b>", GRY + ho + "<b style='color:#cfcfe0'>-0.10</b> " + grey("balanced")},
        {0.0, GRY + hv + "0.00 " + grey("flat"), GRY + hc + "0.00 " + grey("flat"),
         GRY + hl + "<b style='color:#cfcfe0'>0.00 · neutral</b>", GRY + ho + "<b style='color:#cfcfe0'>0.00</b> " + grey("balanced")},
        {-0.004, GRY + hv + "0.00 " + grey("flat"), GRY + hc + "0.00 " + grey("flat"),
         GRY + hl + "<b style='color:#cfcfe0'>0.00 · neutral</b>", GRY + ho + "<b style='color:#cfcfe0'>0.00</b> " + grey("balanced")},
        {std::nullopt, GRY + hv + WARM, GRY + hc + WARM, GRY + hl + WARM, GRY + ho + grey("no volume data yet")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v ? std::to_string(*c.v) : "absent");
        GammaLevels L;
        // The optional itself is assigned, so the last case leaves all four fields absent and
        // reaches the waiting texts. That is different from 0.0, which is a real reading and
        // prints as flat, neutral or balanced.
        L.vex_n = L.cex_n = L.flow_lean = L.gex_tilt = c.v;
        EXPECT_EQ(vanna_text(&L), c.vanna);
        EXPECT_EQ(charm_text(&L), c.charm);
        EXPECT_EQ(lean_text(&L), c.lean);
        EXPECT_EQ(odte_text(&L), c.odte);
    }
}

TEST(ReadoutRows, TiltNotesTheWallDriftsAndTheTapeSource) {
    GammaLevels L;
    L.gex_tilt = -0.3;
    // Drifts are rounded to whole points and the arrow carries the sign: -7.6 becomes ↓8 and 3.2
    // becomes ↑3.
    L.cw_drift = -7.6;
    L.pw_drift = 3.2;
    const std::string head = RED + ttl("0DTE GAMMA") + "<b style='color:#ff6b6b'>-0.30</b> ";
    EXPECT_EQ(odte_text(&L), head + grey("building BELOW → pull down · call wall ↓8 · put wall ↑3"));
    // A drift of exactly zero and an absent one are both left out, so neither a "↑0" nor a loose
    // separator appears.
    L.cw_drift = 0.0;
    L.pw_drift.reset();
    L.vol_src = "tape";
    const std::string note = " <span style='color:#5a5a72'>(tape, ATM±5%)</span>";
    EXPECT_EQ(odte_text(&L), head + grey("building BELOW → pull down") + note);
    // The source note does not depend on the tilt. With "tape" as the source it follows the
    // waiting text as well, and with "bridge" it disappears.
    L.gex_tilt.reset();
    EXPECT_EQ(odte_text(&L), GRY + ttl("0DTE GAMMA") + grey("no volume data yet") + note);
    L.vol_src = "bridge";
    EXPECT_EQ(odte_text(&L), GRY + ttl("0DTE GAMMA") + grey("no volume data yet"));
}

TEST(ReadoutRows, SkewAndTermTurnAmberAtTheirBoundsInclusive) {
    const std::string hs = ttl("SKEW"), ht = ttl("IV TERM");
    // The bound is inclusive and tested before rounding: 0.75 prints as +0.8σ and is amber, 0.7499
    // prints as +0.7σ and stays normal. Both signs turn amber, each with its own words, and -0.04
    // prints as an unsigned 0.0σ.
    const std::pair<double, std::string> skews[] = {
        {0.75, AMB + hs + "<b style='color:#ffb43d'>+0.8σ puts BID — fear</b>"},
        {-0.75, AMB + hs + "<b style='color:#ffb43d'>-0.8σ calls chased — greed</b>"},
        {0.7499, GRY + hs + "+0.7σ " + grey("normal")},
        {-0.04, GRY + hs + "0.0σ " + grey("normal")},
    };
    for (const auto& [s, want] : skews) {
        GammaLevels L;
        L.skew_bias = s;
        EXPECT_EQ(skew_text(&L), want) << s;
    }
    EXPECT_EQ(skew_text(nullptr), GRY + hs + WARM);
    // The two sides are not alike here. From +0.015 the row is amber, while from -0.015 it names
    // contango but keeps its grey dot and plain number. 0.0149 also prints as +0.015 and still
    // reads "flat", since the test uses the unrounded slope.
    const std::pair<std::optional<double>, std::string> terms[] = {
        {0.015, AMB + ht + "<b style='color:#ffb43d'>+0.015 BACKWARDATION — stress</b>"},
        {-0.015, GRY + ht + "-0.015 " + grey("contango — calm")},
        {0.0149, GRY + ht + "+0.015 " + grey("flat")},
        {std::nullopt, GRY + ht + WARM},
    };
    for (const auto& [k, want] : terms) {
        GammaLevels L;
        L.term_slope = k;
        EXPECT_EQ(term_text(&L), want);
    }
}

// The share used is the distance from the anchor divided by the day's move, in either direction:
// 21,080 against 21,000 with a move of 100 is 80%, and 20,900 is 100%. At 80% the row is already
// amber and at 100% already red; 79% keeps a grey dot with a green number.
TEST(ReadoutRows, ExpectedMoveUsesTheFrozenMoveAndNamesTheOpeningIv) {
    const std::string head = ttl("EXPECTED MOVE") + "±";
    const std::optional<EmFrozen> none;
    struct Case {
        double px;
        std::string want;
    };
    const Case cases[] = {
        {21080, AMB + head + "100 pts <b style='color:#ffb43d'>used 80%</b> " + grey("(from 21,000)")},
        {20900, RED + head + "100 pts <b style='color:#ff6b6b'>used 100%</b> " + grey("(from 21,000)")},
        {21079, GRY + head + "100 pts <b style='color:#3ce98a'>used 79%</b> " + grey("(from 21,000)")},
    };
    for (const Case& c : cases) EXPECT_EQ(em_text(21000.0, 100.0, c.px, none), c.want) << c.px;
    // An absent anchor, a zero move, an absent price and a zero price all lead to the same waiting
    // text. The zero move matters most, because the share is a division by it.
    const std::string need = GRY + ttl("EXPECTED MOVE") + grey("needs ATM IV");
    EXPECT_EQ(em_text(std::nullopt, 100.0, 21000.0, none), need);
    EXPECT_EQ(em_text(21000.0, 0.0, 21000.0, none), need);
    EXPECT_EQ(em_text(21000.0, 100.0, std::nullopt, none), need);
    EXPECT_EQ(em_text(21000.0, 100.0, 0.0, none), need);

    // The frozen record lends its opening IV to the text, but the anchor printed is the argument:
    // 21,000, not the record's 20,990. The IV 0.185 is 18.5% and rounds half to even, giving 18%.
    EXPECT_EQ(em_text(21000.0, 1234.4, 21000.0, EmFrozen{"2026-12-24", 20990.0, 1234.4, 0.185}),
              GRY + head + "1,234 pts <b style='color:#3ce98a'>used 0%</b> " + grey("(from 21,000 @ 18% open IV)"));
    // An opening IV of 0 was stored for none: the plain basis, not "@ 0% open IV".
    EXPECT_EQ(em_text(21000.0, 100.0, 21050.0, EmFrozen{"2026-12-24", 21000.0, 100.0, 0.0}),
              GRY + head + "100 pts <b style='color:#3ce98a'>used 50%</b> " + grey("(from 21,000)"));
}

TEST(ReadoutRows, VrpReadsRealisedOverImpliedWithBoundsInclusive) {
    const std::string head = ttl("VRP");
    struct Case {
        double rv, iv;
        std::string want;
    };
    // Each ratio is realised over implied volatility. 0.3 / 0.25 = 1.20 is already expansion and
    // 0.225 / 0.25 = 0.90 is already compression. 0.27 / 0.3 comes out a hair above 0.9 in double
    // arithmetic, so it prints 0.90 as well but reads normal. A zero on either side counts as no
    // reading, which also avoids dividing by zero.
    const Case cases[] = {
        {0.3, 0.25, AMB + head + "<b style='color:#ffb43d'>1.20</b> " + grey("EXPANSION — don't fade · IV 25% RV 30%")},
        {0.225, 0.25, GRN + head + "<b style='color:#3ce98a'>0.90</b> " + grey("compression — fades work · IV 25% RV 22%")},
        {0.27, 0.3, GRY + head + "<b style='color:#cfcfe0'>0.90</b> " + grey("normal · IV 30% RV 27%")},
        {0.0, 0.25, GRY + head + WARM},
        {0.2, 0.0, GRY + head + WARM},
    };
    for (const Case& c : cases) {
        LiveAnalytics lv;
        lv.rv = c.rv;
        GammaLevels L;
        L.atm_iv = c.iv;
        EXPECT_EQ(vrp_text(&lv, &L), c.want) << c.rv << " / " << c.iv;
    }
    GammaLevels L;
    L.atm_iv = 0.2;
    EXPECT_EQ(vrp_text(nullptr, &L), GRY + head + WARM);
    LiveAnalytics lv;
    // A value explicitly set to empty must read the same as a missing analytics record: the row
    // waits instead of showing a ratio.
    lv.rv.set_empty();
    EXPECT_EQ(vrp_text(&lv, &L), GRY + head + WARM);
}

// ---- BARRIER ----

namespace {

// Builds the expected text for one level. The count and the regime come in as a single string, "40
// POSITIVE", so that a missing regime can be written as "40 " with its trailing blank. The dot and
// the percentage's colour are separate arguments because they differ when the count is too small
// or the percentage is middling.
std::string barrier_line(const std::string& d, const std::string& arrow_tag, const std::string& px, const std::string& dist,
                         const std::string& colour, const std::string& pct, const std::string& n_regime) {
    return d + ttl("BARRIER") + arrow_tag + " <b>" + px + "</b><span style='color:#7a7a92'>(" + dist +
           ")</span> rej <b style='color:" + colour + "'>" + pct + "%</b><span style='color:#7a7a92'>·n" + n_regime + "</span>";
}

// The first three levels can be absent, but hvl is a plain number, so callers pass 0 to have no
// HVL level. The regime is POSITIVE unless a test changes it on a copy.
GammaLevels walls(std::optional<double> cw, std::optional<double> pw, std::optional<double> flip, double hvl) {
    GammaLevels L;
    L.regime = "POSITIVE";
    L.call_wall = cw;
    L.put_wall = pw;
    L.flip = flip;
    L.hvl = hvl;
    return L;
}

}  // namespace

TEST(BarrierRow, TakesTheRegimeCellOnlyFromEightDecidedTouches) {
    const GammaLevels L = walls(21030, std::nullopt, std::nullopt, 0);
    // Varies two things in the regime cell: the broken touches and the text of the percentage,
    // which is spliced in with its own leading comma so that an empty string omits the key. The
    // overall record stays at 40 touches and 62.5%, which prints as 62.
    const auto doc = [](int brk, const std::string& pct) {
        return json(R"({"call_wall": {"n": 40, "reject": 30, "brk": 18, "reject_pct": 62.5, "by_regime":
            {"POSITIVE": {"n": 12, "reject": 5, "brk": )" + std::to_string(brk) + pct + R"(}}}, "_mt": 1.0})");
    };
    // Five rejections and two breaks make seven decided touches, one short of eight, so the
    // overall 62.5% of 40 is shown although the cell says n 12.
    EXPECT_EQ(barrier_text(21000.0, doc(2, R"(, "reject_pct": 71.4)").get(), &L),
              barrier_line(GRN, "▲CW", "21,030", "+30", "#3ce98a", "62", "40 POSITIVE"));
    // With a third break the cell reaches eight and replaces both the percentage and the count.
    // Its n of 12 is then too small for a coloured verdict, so the same wall goes from green to
    // grey.
    EXPECT_EQ(barrier_text(21000.0, doc(3, R"(, "reject_pct": 71.4)").get(), &L),
              barrier_line(GRY, "▲CW", "21,030", "+30", "#8a93a8", "71", "12 POSITIVE"));
    // A cell that counts without a percentage lends its count only.
    EXPECT_EQ(barrier_text(21000.0, doc(3, "").get(), &L),
              barrier_line(GRY, "▲CW", "21,030", "+30", "#8a93a8", "62", "12 POSITIVE"));
    // No regime: the overall numbers, and the blank before the closing span stays.
    GammaLevels no_regime = L;
    no_regime.regime = "";
    EXPECT_EQ(barrier_text(21000.0, doc(3, R"(, "reject_pct": 71.4)").get(), &no_regime),
              barrier_line(GRN, "▲CW", "21,030", "+30", "#3ce98a", "62", "40 "));
}

// The level closest to the price wins on plain distance. If two are equally far, the one above is
// taken; if two share one price, the tag that sorts first is taken, so CW beats HVL and FLIP beats
// PW.
TEST(BarrierRow, ShowsTheNearestLevelAndBreaksTiesAboveAndByTag) {
    const auto stats = json(R"({"call_wall": {"n": 40, "reject_pct": 70}, "put_wall": {"n": 40, "reject_pct": 50},
        "flip": {"n": 40, "reject_pct": 40}, "hvl": {"n": 40, "reject_pct": 65}})");
    struct Case {
        const char* name;
        GammaLevels L;
        std::string want;
    };
    // The arrow comes from the exact difference, the numbers from rounding. A flip at 20,999.6
    // with the price at 21,000 therefore shows as 21,000 at distance 0, yet still points down. The
    // CW at 21,035.5 is 35.5 away and reads 21,036 and +36.
    const Case cases[] = {
        {"flip nearer below", walls(21030, std::nullopt, 20988, 0),
         barrier_line(AMB, "▼FLIP", "20,988", "-12", "#ffb43d", "40", "40 POSITIVE")},
        {"CW and HVL at one price", walls(21020, std::nullopt, std::nullopt, 21020),
         barrier_line(GRN, "▲CW", "21,020", "+20", "#3ce98a", "70", "40 POSITIVE")},
        {"FLIP and PW at one price", walls(21050, 20990, 20990, 0),
         barrier_line(AMB, "▼FLIP", "20,990", "-10", "#ffb43d", "40", "40 POSITIVE")},
        {"equal distance", walls(std::nullopt, 20980, std::nullopt, 21020),
         barrier_line(GRN, "▲HVL", "21,020", "+20", "#3ce98a", "65", "40 POSITIVE")},
        {"0.4 below", walls(21100, std::nullopt, 20999.6, 0),
         barrier_line(AMB, "▼FLIP", "21,000", "0", "#ffb43d", "40", "40 POSITIVE")},
        {"a half rounds to even", walls(21035.5, std::nullopt, std::nullopt, 0),
         barrier_line(GRN, "▲CW", "21,036", "+36", "#3ce98a", "70", "40 POSITIVE")},
    };
    for (const Case& c : cases) EXPECT_EQ(barrier_text(21000.0, stats.get(), &c.L), c.want) << c.name;

    const std::string none = GRY + ttl("BARRIER") + grey("no tracked walls in range");
    // A level exactly at the price is neither above nor below and is not a candidate. The hvl of 0
    // is no candidate either, although the scorecard has figures for HVL.
    const GammaLevels at_price = walls(21000, std::nullopt, std::nullopt, 0);
    EXPECT_EQ(barrier_text(21000.0, stats.get(), &at_price), none);
    EXPECT_EQ(barrier_text(21000.0, stats.get(), nullptr), none);
    const GammaLevels near = walls(21010, std::nullopt, std::nullopt, 0);
    // A scorecard that holds keys but no known level gives "no tracked walls", whereas an empty
    // document gives the warming text, as a later test shows.
    EXPECT_EQ(barrier_text(21000.0, json(R"({"since": "2026-06-02", "_mt": 3.0})").get(), &near), none);
}

TEST(BarrierRow, ColoursFollowThePercentageAndGreyUnprovenCounts) {
    struct Case {
        double pct;
        int n;
        std::string d, colour, shown;
    };
    // From 60% the row is green, below 45% amber, and between them neutral, tested before
    // rounding: 59.9 prints as 60 but stays neutral, and 44.9 prints as 45 but is amber. Below 15
    // touches the result is greyed whatever the percentage, so 76% from 14 touches gets no
    // verdict. 76.5 rounds half to even, to 76.
    const Case cases[] = {
        {60.0, 15, GRN, "#3ce98a", "60"},  {59.9, 40, GRY, "#cfcfe0", "60"}, {45.0, 40, GRY, "#cfcfe0", "45"},
        {44.9, 15, AMB, "#ffb43d", "45"},  {76.0, 14, GRY, "#8a93a8", "76"}, {76.5, 30, GRN, "#3ce98a", "76"},
    };
    const GammaLevels L = walls(std::nullopt, 20950, std::nullopt, 0);
    for (const Case& c : cases) {
        // The percentage is written in its shortest exact form so that parsing returns the same
        // double; a rounded 59.9 or 44.9 could land on the other side of a bound.
        const auto stats = json(R"({"put_wall": {"n": )" + std::to_string(c.n) + R"(, "reject_pct": )" +
                                common::shortest_repr(c.pct) + "}}");
        EXPECT_EQ(barrier_text(21000.0, stats.get(), &L),
                  barrier_line(c.d, "▼PW", "20,950", "-50", c.colour, c.shown, std::to_string(c.n) + " POSITIVE"))
            << c.pct << " n" << c.n;
    }
}

TEST(BarrierRow, SkipsKindsWithoutAGradedTouch) {
    // Only time-outs so far: no "rej 0%" with an amber dot; the next level stands in.
    const auto stats = json(R"({"call_wall": {"n": 6, "reject": 0, "brk": 0, "reject_pct": 0.0},
        "put_wall": {"n": 0, "reject_pct": 80}, "flip": {"n": 20, "reject": 9, "brk": 11, "reject_pct": 45.0},
        "hvl": {"n": 20}})");
    // The three nearest levels drop out one by one: HVL at distance 2 has no percentage, the call
    // wall at 5 has neither a rejection nor a break, and the put wall at 5 has a count of 0. The
    // flip, 40 points away with 9 + 11 decided touches, is what remains.
    const GammaLevels L = walls(21005, 20995, 21040, 21002);
    EXPECT_EQ(barrier_text(21000.0, stats.get(), &L),
              barrier_line(GRY, "▲FLIP", "21,040", "+40", "#cfcfe0", "45", "20 POSITIVE"));
    const GammaLevels only_cw = walls(21005, std::nullopt, std::nullopt, 0);
    EXPECT_EQ(barrier_text(21000.0, stats.get(), &only_cw), GRY + ttl("BARRIER") + grey("no tracked walls in range"));
}

TEST(BarrierRow, WarmsUpWithoutPriceOrScorecardAndThrowsOnMalformedCells) {
    const GammaLevels L = walls(21030, std::nullopt, std::nullopt, 0);
    const auto stats = json(R"({"call_wall": {"n": 40, "reject_pct": 70}})");
    const std::string warm = GRY + ttl("BARRIER ODDS") + grey("warming up — needs levels + level_stats scorecard");
    // No price, a price of zero, no scorecard and an empty scorecard are ordinary states at
    // startup, so they yield text. Content that is present but of the wrong shape is an error, and
    // barrier_text throws for it.
    EXPECT_EQ(barrier_text(std::nullopt, stats.get(), &L), warm);
    EXPECT_EQ(barrier_text(0.0, stats.get(), &L), warm);
    EXPECT_EQ(barrier_text(21000.0, nullptr, &L), warm);
    EXPECT_EQ(barrier_text(21000.0, json("{}").get(), &L), warm);
    // A counted cell without its count, a percentage that is text, an entry that is no record.
    for (const char* bad : {R"({"call_wall": {"n": 40, "reject_pct": 70, "by_regime": {"POSITIVE": {"reject": 8}}}})",
                            R"({"call_wall": {"n": 40, "reject_pct": "70"}})", R"({"call_wall": [1, 2]})"}) {
        // In the first document eight rejections with no breaks listed are enough for the regime
        // cell to be used, and it then fails for want of its n. The function does not catch this
        // itself; the refresh pass does, and it leaves the row's old text standing.
        EXPECT_THROW(barrier_text(21000.0, json(bad).get(), &L), common::JsonError) << bad;
    }
    // A malformed kind whose level is absent is never read.
    const GammaLevels no_cw = walls(std::nullopt, 20950, std::nullopt, 0);
    EXPECT_EQ(barrier_text(21000.0, json(R"({"call_wall": 7, "put_wall": {"n": 40, "reject_pct": 70}})").get(), &no_cw),
              barrier_line(GRN, "▼PW", "20,950", "-50", "#3ce98a", "70", "40 POSITIVE"));
}

// ---- BOOK ----

TEST(BookRow, BarVerdictAndWallsFollowTheImbalance) {
    // A bar of twelve cells, the first k filled and the rest hollow. Both spans are written even
    // when one is empty, as happens for k = 0 and k = 12.
    const auto bar = [](int k) {
        std::string s = "<span style='color:#3ce98a'>";
        for (int i = 0; i < k; ++i) s += "█";
        s += "</span><span style='color:#3a3a4d'>";
        for (int i = k; i < 12; ++i) s += "░";
        return s + "</span>";
    };
    struct Case {
        double obi;
        int k;
        std::string d, num, verdict;
    };
    // The imbalance from -1 to 1 is mapped onto twelve cells as (obi + 1) / 2 × 12 and rounded
    // half to even: 0.15 gives 6.9 and so 7, 0.25 gives 7.5 and so 8, -0.25 gives 4.5 and so 4.
    // The verdict needs more than 0.15 either way, so 0.15 and 0.16 have the same bar but
    // different words.
    const Case cases[] = {
        {0.0, 6, GRY, "0.00", "balanced"},
        {0.15, 7, GRY, "+0.15", "balanced"},
        {-0.15, 5, GRY, "-0.15", "balanced"},
        {0.16, 7, GRN, "+0.16", "bids stacked — support"},
        {-0.2, 5, RED, "-0.20", "asks stacked — supply"},
        {0.25, 8, GRN, "+0.25", "bids stacked — support"},
        {-0.25, 4, RED, "-0.25", "asks stacked — supply"},
        {1.0, 12, GRN, "+1.00", "bids stacked — support"},
        {-1.0, 0, RED, "-1.00", "asks stacked — supply"},
    };
    for (const Case& c : cases) {
        LiveAnalytics lv;
        lv.book.obi = c.obi;
        EXPECT_EQ(book_text(&lv), c.d + ttl("BOOK") + bar(c.k) + " <b>" + c.num + "</b> " + grey(c.verdict)) << c.obi;
    }
    LiveAnalytics lv;
    lv.book.obi = 0.0;
    lv.book.ask_wall = 21450.4;
    // A wall price of 0 counts as no wall, so just the sell wall is named until the buy wall gets
    // a real price.
    lv.book.bid_wall = 0.0;
    EXPECT_EQ(book_text(&lv), GRY + ttl("BOOK") + bar(6) + " <b>0.00</b> " + grey("balanced · sell wall 21,450"));
    lv.book.bid_wall = 21380.0;
    EXPECT_EQ(book_text(&lv),
              GRY + ttl("BOOK") + bar(6) + " <b>0.00</b> " + grey("balanced · sell wall 21,450 · buy wall 21,380"));

    // A crossed book has no imbalance here and still gets its own warning, so the crossed flag
    // must be looked at before a missing imbalance leads to "no depth yet".
    lv.book.crossed = true;
    lv.book.obi.reset();
    EXPECT_EQ(book_text(&lv), AMB + ttl("BOOK") + "\xE2\x80\x94 <b>CROSSED</b> " + grey("best bid above best ask"));
    lv.book.crossed = false;

    const std::string none = GRY + ttl("BOOK") + grey("no depth yet");
    EXPECT_EQ(book_text(nullptr), none);
    // Empty and NaN part ways: an empty imbalance means there is no depth to show, while NaN
    // cannot be turned into a number of cells and throws.
    lv.book.obi.set_empty();
    EXPECT_EQ(book_text(&lv), none);
    lv.book.obi = NaN;
    EXPECT_THROW(book_text(&lv), std::invalid_argument);
}

// ---- FEED ----

TEST(FeedRow, TheDotTakesTheFirstWorstChip) {
    const auto chip = [](const char* level) { return IntegrityChip{"k", level, std::string("T") + level, "tip"}; };
    struct Case {
        std::vector<const char*> levels;
        const char* colour;
    };
    // The order of severity is bad, warn, off, ok. An unknown or blank level ranks no higher than
    // ok, and the first chip wins a tie. So "odd" before "ok" gives the grey dot, while "ok"
    // before "odd" gives the green one.
    const Case cases[] = {
        {{"ok", "ok"}, "#3ce98a"},   {{"ok", "off"}, "#6b6b84"},      {{"off", "warn"}, "#ffb43d"},
        {{"warn", "bad", "off"}, "#ff5d5d"}, {{"odd", "ok"}, "#5a5a72"}, {{"ok", "odd"}, "#3ce98a"},
        {{"", "ok"}, "#5a5a72"},
    };
    for (const Case& c : cases) {
        std::vector<IntegrityChip> chips;
        for (const char* l : c.levels) chips.push_back(chip(l));
        // The chips' own markup comes from the shared chips_html, so what this test pins down is
        // the dot, the title and the separator.
        EXPECT_EQ(feed_text(chips), dot(c.colour) + ttl("FEED") + input_audit::chips_html(chips, " · ")) << c.colour;
    }
}

TEST(FeedRow, TooltipListsTheChipsEscapedAsRichTextAndStaysWhileWarming) {
    RowsRig rig;
    QLabel* row = rig.row("feed");
    const QString help = row->toolTip();
    EXPECT_EQ(help.toStdString(), feed_tip());
    _update_rows(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts);
    // Without chips the pass must leave the tooltip alone, or the explanation set when the row was
    // built would be lost during warm-up.
    EXPECT_EQ(row->toolTip(), help);

    // The label contains tags and the tip an ampersand, which would change the layout or vanish if
    // either reached the label or the tooltip unescaped.
    rig.win->analytics._integ_chips = {{"cross", "warn", "CROSS <b>ZN</b>", "stale & slow"}, {"gui", "ok", "GUI", ""}};
    _update_rows(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts);
    EXPECT_EQ(rig.text("feed"), AMB + ttl("FEED") + "<span style='color:#ffb43d'>CROSS &lt;b&gt;ZN&lt;/b&gt;</span> · " +
                                    "<span style='color:#3ce98a'>GUI</span>");
    // Rebuilds the tooltip in the order that matters: the text is escaped first and line breaks
    // become tags afterwards, since the other way round the breaks would be escaped too. The
    // pre-wrap style keeps the two leading blanks of each chip line. Working byte by byte is fine,
    // as a newline byte never occurs inside a longer UTF-8 character.
    std::string want = "<p style='white-space:pre-wrap'>";
    for (char ch : common::html_escape(feed_tip() + "\n\nLIVE:\n  CROSS <b>ZN</b>: stale & slow\n  GUI: "))
        want += ch == '\n' ? std::string("<br>") : std::string(1, ch);
    want += "</p>";
    EXPECT_EQ(row->toolTip().toStdString(), want);
    // Qt guesses from the string whether a tooltip is rich text. If it guessed plain, the user
    // would see the escapes and tags literally. The document below then renders the tooltip and
    // checks that blanks, line breaks and the escaped label come back as intended.
    ASSERT_TRUE(Qt::mightBeRichText(row->toolTip()));
    QTextDocument shown;
    shown.setHtml(row->toolTip());
    EXPECT_NE(shown.toPlainText().indexOf("  CROSS <b>ZN</b>: stale & slow\n  GUI: "), -1) << shown.toPlainText().toStdString();
    EXPECT_NE(shown.toPlainText().indexOf("live.\n\nBOOK:"), -1);

    // Back to no chips: the warming text, the last live tooltip kept.
    const QString live = row->toolTip();
    rig.win->analytics._integ_chips.clear();
    _update_rows(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts);
    EXPECT_EQ(rig.text("feed"), GRY + ttl("FEED") + grey("integrity sampler warming"));
    EXPECT_EQ(row->toolTip(), live);
}

// Every line of the bridge refused from the first one (prices out of the market's band) brings no
// price, so no analytics pass scores the chips: the window's beat does, and the row says so.
TEST(FeedRow, AFeedRefusedFromItsFirstLineIsToldWithoutAPrice) {
    // Both are captured by reference in the bridge calls and changed later in the test, so they
    // are declared before the rig and outlive its window. An empty fed age together with a recent
    // refused age describes a feed that sends lines, none of them usable.
    std::optional<double> fed, refused = 0.4;
    input_audit::BridgeCalls calls;
    calls.feed_age = [&] { return fed; };
    calls.refused_age = [&] { return refused; };
    // The remaining calls answer with empty results, so the feed's own state is what puts "FEED
    // unusable" in the row.
    calls.book_depth = [] { return 0; };
    calls.book_age = [] { return std::optional<double>(); };
    calls.flow = [](int) { return std::optional<bridge_feed::BarFlow>(); };
    calls.opt_flow = [](double) { return std::optional<bridge_feed::HedgingPressure>(); };
    calls.cross_state = [] { return bridge_feed::CrossBasket(); };
    RowsRig rig(calls);
    // Checks the premise: the audit exists and there are no levels. The beat alone must therefore
    // be able to score the chips and rewrite the row.
    ASSERT_TRUE(rig.win->integ);
    ASSERT_FALSE(rig.win->gamma.levels);
    rig.win->_feed_beat();
    EXPECT_NE(rig.text("feed").find("FEED unusable"), std::string::npos) << rig.text("feed");
    EXPECT_NE(rig.row("feed")->toolTip().indexOf("plausible band"), -1);
    // Good lines again, still before any level: the next beat shows the feed's age.
    fed = 0.3;
    refused.reset();
    rig.win->_feed_beat();
    EXPECT_NE(rig.text("feed").find("FEED 0s"), std::string::npos) << rig.text("feed");
}

// ---- TAPE Δ ----

TEST(TapeRow, FormatsBothWindowsAndThePace) {
    // Sets the three figures the row prints and leaves the rest of the record at its defaults.
    const auto rec = [](double net, std::int64_t big, double z) {
        TapeStats t;
        t.all_net = net;
        t.big_net = big;
        t.rate_z = z;
        return t;
    };
    const auto line = [](const std::string& d, const char* c1, const std::string& n1, const char* c5, const std::string& n5,
                         const std::string& extra) {
        return d + " <span style='color:#9a9ab0'>TAPE Δ</span>  1m <b style='color:" + c1 + "'>" + n1 +
               "</b> · 5m <b style='color:" + c5 + "'>" + n5 + "</b><span style='color:#7a7a92'> lots, every print" + extra +
               "</span>";
    };
    // Each part has its own source. The dot and the "big" figure come from the five-minute record,
    // the pace from the one-minute record. So the dot is red for -56 despite +1,235 in the last
    // minute, and the big figure is 0, not 5. A pace of 2.0 is already highlighted.
    EXPECT_EQ(ftape_text(rec(1234.6, 5, 2.0), rec(-56, 0, 9.0)),
              line(RED, "#3ce98a", "+1,235", "#ff6b6b", "-56", " · big 0 · <b style='color:#ffb43d'>pace 2.0σ</b>"));
    // Without a five-minute record the dot falls back to the one-minute net and the big figure is
    // dropped. A net of -0.4 prints as 0 but keeps its red, and a pace of 1.96 prints as 2.0σ
    // without the highlight, since colours go by the unrounded value.
    EXPECT_EQ(ftape_text(rec(-0.4, 5, 1.96), std::nullopt), line(RED, "#ff6b6b", "0", "#7a7a92", "0", " · pace 2.0σ"));
    EXPECT_EQ(ftape_text(rec(-0.4, 5, -0.7), std::nullopt), line(RED, "#ff6b6b", "0", "#7a7a92", "0", " · pace -0.7σ"));
    EXPECT_EQ(ftape_text(std::nullopt, rec(0.0, -2, 1.0)), line(GRY, "#7a7a92", "0", "#7a7a92", "0", " · big -2"));
    // A present 5-minute zero is still the reference.
    EXPECT_EQ(ftape_text(rec(300, 1, 0.0), rec(0.0, 3, 0.0)),
              line(GRY, "#3ce98a", "+300", "#7a7a92", "0", " · big +3 · pace 0.0σ"));
    EXPECT_EQ(ftape_text(std::nullopt, std::nullopt), GRY + ttl("TAPE Δ") + grey("tape warming up"));
}

// A row that rewraps from one second to the next keeps its tallest height at its width, so the
// rows below it stay put, a minute later too.
TEST(TapeRow, ARowThatRewrapsKeepsTheRowsBelowInPlace) {
    RowsRig rig;
    rig.win->resize(1240, 780);
    rig.win->show();
    TapeStats t;
    t.all_net = -296;
    t.big_net = 1;
    t.rate_z = 4.6;
    // A long reading in the row, to make the label as tall as it gets in this test. Its height and
    // the position of the row below are recorded as the reference.
    rig.tape = [&](double) { return std::optional<TapeStats>(t); };
    _update_rows(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts);
    QApplication::processEvents();
    QLabel* below = rig.row("tide");
    const int y = below->mapTo(rig.win.get(), QPoint(0, 0)).y();
    const int tall = rig.row("ftape")->height();
    // With no function set, the bridge seam throws and the row falls back to its short text, which
    // would need less height if the label were free to shrink.
    rig.tape = nullptr;  // the short warming text
    _update_rows(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts);
    // Handling a layout event can post further ones, so events are processed twice before the
    // geometry is measured.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(rig.row("ftape")->height(), tall);
    EXPECT_EQ(below->mapTo(rig.win.get(), QPoint(0, 0)).y(), y);
    // Moves the fake clock past a minute and refreshes again, to show that the reserved height
    // does not lapse with time.
    rig.clock.advance(61.0);
    _update_rows(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(rig.row("ftape")->height(), tall);
    EXPECT_EQ(below->mapTo(rig.win.get(), QPoint(0, 0)).y(), y);
}

TEST(TapeRow, AFailingFiveMinuteReadEmptiesBothAndTheTooltipNeverChanges) {
    RowsRig rig;
    const QString tip = rig.row("ftape")->toolTip();
    TapeStats t;
    t.all_net = 40;
    // The one-minute request succeeds and the five-minute one fails. The row then drops the good
    // reading as well, since half a row would show a five-minute zero that nobody measured.
    rig.tape = [&](double w) -> std::optional<TapeStats> {
        if (w == 300) throw std::runtime_error("lock poisoned");
        return t;
    };
    _update_rows(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts);
    // The minute is asked first and then the five minutes. In the very first test the minute
    // itself fails, and no second request is made.
    EXPECT_EQ(rig.tape_calls, (std::vector<double>{60, 300}));
    EXPECT_EQ(rig.text("ftape"), GRY + ttl("TAPE Δ") + grey("tape warming up"));
    // Fewer than 60 prints: both records empty.
    rig.tape = [](double) { return std::optional<TapeStats>(); };
    _update_rows(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts);
    EXPECT_EQ(rig.text("ftape"), GRY + ttl("TAPE Δ") + grey("tape warming up"));
    rig.tape = [&](double) { return std::optional<TapeStats>(t); };
    _update_rows(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts);
    // Compares just the leading dot: a net of 40 in both windows is positive, so it is green. This
    // also shows that an earlier failure does not keep the row from recovering.
    EXPECT_EQ(rig.text("ftape").substr(0, GRN.size()), GRN);
    EXPECT_EQ(rig.row("ftape")->toolTip(), tip);
}

// ---- DEALER PRESSURE ----

TEST(TideRow, NumberWordAndDotTestTheUnroundedPressure) {
    struct Case {
        double net;
        std::string d, colour, num, word;
    };
    // The word and the dot need more than 25 either way before rounding, so 25 and 25.4 both print
    // as +25 but only the second is a tailwind. The number's colour goes by the sign alone, which
    // is why -0.3 prints as a red 0 next to a grey dot.
    const Case cases[] = {
        {25, GRY, "#3ce98a", "+25", "balanced"},
        {25.4, GRN, "#3ce98a", "+25", "hedging tailwind UP"},
        {-25.1, RED, "#ff6b6b", "-25", "hedging pressure DOWN"},
        {-0.3, GRY, "#ff6b6b", "0", "balanced"},
        {0, GRY, "#cfcfe0", "0", "balanced"},
        {-1340.4, RED, "#ff6b6b", "-1,340", "hedging pressure DOWN"},
    };
    const TideHist none{400};
    for (const Case& c : cases) {
        LiveAnalytics lv;
        lv.tide_net = c.net;
        lv.tide_n = 12;
        EXPECT_EQ(tide_text(&lv, none), c.d + ttl("DEALER PRESSURE (5m)") + "<b style='color:" + c.colour + "'>" + c.num +
                                            "Δ</b> " + grey(c.word + " · 12 prints"))
            << c.net;
    }
    LiveAnalytics lv;
    lv.tide_net = 3.0;
    // The optional third argument is the last count known from an earlier pass. It fills in just
    // when the record has no count; a count of 0 that is present wins over 24000, because it says
    // the tape is empty.
    EXPECT_NE(tide_text(&lv, none).find(grey("balanced · 0 prints")), std::string::npos) << "no count yet";
    // A pass without the flow step carries no count: the last one carried stands.
    EXPECT_NE(tide_text(&lv, none, 24000).find(grey("balanced · 24000 prints")), std::string::npos);
    lv.tide_n = 0;
    EXPECT_NE(tide_text(&lv, none, 24000).find(grey("balanced · 0 prints")), std::string::npos) << "an empty tape";
    EXPECT_EQ(tide_text(nullptr, none), GRY + ttl("DEALER PRESSURE") + grey("option tape warming up"));
}

// Passes alternate between carrying the count and not; the row keeps the last count carried.
TEST(TideRow, APassWithoutACountKeepsTheLastOne) {
    RowsRig rig;
    LiveAnalytics with, without;
    with.tide_net = 120.0;
    with.tide_n = 24000;
    without.tide_net = 118.0;
    // The order of the three calls is the point: a pass without a count comes first and shows 0,
    // then one with 24000, then one without again, which must repeat 24000 and not fall back to 0.
    _update_tide(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts, &without);
    EXPECT_NE(rig.text("tide").find("· 0 prints"), std::string::npos) << "nothing carried yet";
    _update_tide(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts, &with);
    _update_tide(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts, &without);
    EXPECT_NE(rig.text("tide").find("· 24000 prints"), std::string::npos) << rig.text("tide");
}

TEST(TideRow, SparklineScalesTheNewestSamples) {
    const auto cell = [](const char* c, const char* g) { return std::string("<span style='color:") + c + "'>" + g + "</span>"; };
    // Feeds the values as samples five seconds apart and returns the text from the line break on,
    // or an empty string if no sparkline was drawn.
    const auto spark = [](const std::vector<double>& values) {
        TideHist h{400};
        for (std::size_t i = 0; i < values.size(); ++i) h.push_back({1.8e9 + 5.0 * i, values[i]});
        LiveAnalytics lv;
        lv.tide_net = 1.0;
        const std::string s = tide_text(&lv, h);
        const auto at = s.find("<br>");
        return at == std::string::npos ? std::string() : s.substr(at);
    };
    // Heights are relative to the largest magnitude drawn. |value| / peak × 7, cut to a whole
    // number, picks one of eight blocks: with a peak of 12, -3 gives 1.75 and so the second block,
    // 6 gives 3.5 and so the fourth. The sign shows in the colour alone.
    EXPECT_EQ(spark({0.4, -3, 12, 6}), "<br>&nbsp;&nbsp;" + cell("#3ce98a", "▁") + cell("#ff6b6b", "▂") +
                                           cell("#3ce98a", "█") + cell("#3ce98a", "▄"));
    EXPECT_EQ(spark({0.5, -0.2, 0, 1.0}), "<br>&nbsp;&nbsp;" + cell("#3ce98a", "▄") + cell("#ff6b6b", "▂") +
                                              cell("#5a5a72", "▁") + cell("#3ce98a", "█"));
    // Three samples are too few for a sparkline; the cases above draw one from four.
    EXPECT_EQ(spark({1, 2, 3}), "");
    std::vector<double> fifty;
    // Of 50 samples the newest 32 are drawn, so exactly the first 18 fall away. If the peak were
    // taken over the whole history, 1000 would flatten each -1 to the lowest block instead of a
    // full one.
    for (int i = 0; i < 50; ++i) fifty.push_back(i < 18 ? 1000.0 : -1.0);  // the old peak is not drawn
    EXPECT_EQ(spark(fifty), "<br>&nbsp;&nbsp;" + [&] {
        std::string s;
        for (int i = 0; i < 32; ++i) s += cell("#ff6b6b", "█");
        return s;
    }());
    EXPECT_THROW(spark({1, NaN, 2, 3}), std::invalid_argument);
}

// ---- CROSS ----

TEST(CrossRow, ShowsTheFirstFiveRootsInBasketOrder) {
    LiveAnalytics lv;
    // Seven roots in jumbled order: the row sorts them by its own basket order and stops after
    // five, so GC and CL are left out here. They appear in the next case, where the others are
    // missing. Returns are fractions shown in percent, so 0.0012 becomes +0.12.
    lv.cross = NamedNumbers{{"CL", 0.01}, {"GC", -0.002}, {"6E", 0.0}, {"ZN", -0.0003}, {"RTY", 0.0012},
                            {"YM", 0.0005}, {"ES", 0.0012}};
    const auto seg = [](const char* root, const char* c, const char* v) {
        return std::string(root) + " <b style='color:" + c + "'>" + v + "%</b>";
    };
    EXPECT_EQ(cross_text(&lv), GRY + ttl("CROSS (5m)") + seg("ES", "#3ce98a", "+0.12") + " · " + seg("YM", "#3ce98a", "+0.05") +
                                   " · " + seg("RTY", "#3ce98a", "+0.12") + " · " + seg("ZN", "#ff6b6b", "-0.03") + " · " +
                                   seg("6E", "#cfcfe0", "0.00"));
    lv.cross = NamedNumbers{{"CL", 0.01}, {"GC", -0.002}};
    EXPECT_EQ(cross_text(&lv), GRY + ttl("CROSS (5m)") + seg("GC", "#ff6b6b", "-0.20") + " · " + seg("CL", "#3ce98a", "+1.00"));
    // A root outside the basket is ignored, but the record is not empty, so the row is live and
    // not warming. Its other parts follow even without a return before them. An ES-TIDE of 0 is
    // still printed, in red, because green needs a positive value.
    lv.cross = NamedNumbers{{"BTC", 0.01}};
    lv.es_tide = 0.0;
    EXPECT_EQ(cross_text(&lv), GRY + ttl("CROSS (5m)") + " · <span style='color:#9a9ab0'>ES-TIDE</span> <b style='color:#ff6b6b'>0Δ</b>");
    const std::string warm = GRY + ttl("CROSS") + grey("basket warming up (bridge v7)");
    lv.cross = NamedNumbers{};
    EXPECT_EQ(cross_text(&lv), warm);
    EXPECT_EQ(cross_text(nullptr), warm);
}

TEST(CrossRow, LeanGammaPressureAndSmtFollowTheReturns) {
    // One record is altered step by step through this test, so each expectation depends on the
    // changes made before it.
    LiveAnalytics lv;
    lv.cross = NamedNumbers{{"ES", 0.0012}, {"YM", 0.0005}, {"RTY", -0.0003}};
    lv.x_lean = 0.00061;
    lv.es_gex = std::make_shared<const EsGammaState>(EsGammaState{1.8e9, 2.5e9, 6000.0, {}, {}, {}});
    lv.es_tide = -340.4;
    lv.smt = 1;
    lv.smt_who = std::string("NQ");
    const std::string rets = "ES <b style='color:#3ce98a'>+0.12%</b> · YM <b style='color:#3ce98a'>+0.05%</b> · "
                             "RTY <b style='color:#ff6b6b'>-0.03%</b>";
    const std::string gex_pos = " · <span style='color:#9a9ab0'>ES-GEX</span> <b style='color:#3ce98a'>+gamma</b>";
    const std::string tide = " · <span style='color:#9a9ab0'>ES-TIDE</span> <b style='color:#ff6b6b'>-340Δ</b>";
    EXPECT_EQ(cross_text(&lv), GRN + ttl("CROSS (5m)") + rets + " · " + grey("basket ▲ risk-on") + gex_pos + tide +
                                   " · <b style='color:#3ce98a'>SMT NQ bull</b>");

    // The lean needs to exceed 0.0004: this value is flat, 0.00041 turns the dot green. The dot
    // follows the basket's lean, not the single returns or the other parts of the row.
    lv.x_lean = 0.0004;
    EXPECT_EQ(cross_text(&lv).substr(0, GRY.size()), GRY);
    EXPECT_NE(cross_text(&lv).find(grey("basket flat")), std::string::npos);
    lv.x_lean = 0.00041;
    EXPECT_EQ(cross_text(&lv).substr(0, GRN.size()), GRN);
    lv.x_lean = -0.0005;
    EXPECT_EQ(cross_text(&lv).substr(0, RED.size()), RED);
    EXPECT_NE(cross_text(&lv).find(grey("basket ▼ risk-off")), std::string::npos);

    // No basket lean: grey dot, no word, the other parts still after the returns.
    lv.x_lean.reset();
    lv.smt = -1;
    lv.smt_who = std::string("<ES>");
    EXPECT_EQ(cross_text(&lv), GRY + ttl("CROSS (5m)") + rets + gex_pos + tide + " · <b style='color:#ff6b6b'>SMT &lt;ES&gt; bear</b>");
    lv.smt = 1;
    // Without a name the row keeps both blanks around the gap, hence the double blank in "SMT
    // bull". A divergence of 0 removes the part altogether.
    lv.smt_who.reset();
    EXPECT_NE(cross_text(&lv).find("<b style='color:#3ce98a'>SMT  bull</b>"), std::string::npos);
    lv.smt = 0;
    EXPECT_EQ(cross_text(&lv).find("SMT"), std::string::npos);

    // ES gamma: negative reads "−gamma"; a total of 0 or none is left out, not shown as negative.
    lv.es_gex = std::make_shared<const EsGammaState>(EsGammaState{1.8e9, -1.0e9, 6000.0, {}, {}, {}});
    EXPECT_NE(cross_text(&lv).find(" · <span style='color:#9a9ab0'>ES-GEX</span> <b style='color:#ff6b6b'>−gamma</b>"),
              std::string::npos);
    lv.es_gex = std::make_shared<const EsGammaState>(EsGammaState{1.8e9, 0.0, 6000.0, {}, {}, {}});
    EXPECT_EQ(cross_text(&lv).find("ES-GEX"), std::string::npos);
    lv.es_gex.set_empty();
    EXPECT_EQ(cross_text(&lv).find("ES-GEX"), std::string::npos);
}

// ---- The pass ----

namespace {

// Records that fill every row with a reading.
void fill(RowsRig& rig) {
    auto L = std::make_shared<GammaLevels>();
    L->regime = "POSITIVE";
    L->total = 2.5e9;
    L->vex_n = 0.3;
    L->cex_n = -0.2;
    L->flow_lean = 0.12;
    L->gex_tilt = 0.05;
    L->skew_bias = 0.2;
    L->term_slope = -0.02;
    L->atm_iv = 0.2;
    L->call_wall = 21100;
    rig.win->gamma.levels = L;
    auto lv = std::make_shared<LiveAnalytics>();
    lv->rv = 0.15;
    lv->book.obi = 0.3;
    lv->tide_net = 80.0;
    lv->tide_n = 40;
    lv->cross = NamedNumbers{{"ES", 0.001}};
    rig.win->analytics._last_lv = lv;
    rig.win->analytics._integ_chips = {{"feed", "ok", "FEED", "fresh"}};
    rig.win->candles.ohlc = closes(21050);
    rig.tl().strip.em_anchor = 21000.0;
    rig.tl().strip.em_day = 100.0;
    rig.tl().alerts.last_px = 21050.0;
    rig.tl().flow.stats = json(R"({"call_wall": {"n": 30, "reject_pct": 66.0}})");
    TapeStats t;
    t.all_net = 120;
    // Captures the record by value, because the function stays in the rig after fill has returned.
    rig.tape = [t](double) { return std::optional<TapeStats>(t); };
}

}  // namespace

TEST(ReadoutPass, WritesEveryRowFromTheWindowsRecords) {
    RowsRig rig;
    fill(rig);
    _update_rows(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts);
    EXPECT_EQ(rig.text("gamma"), GRN + " <b style='color:#3ce98a'>GAMMA POSITIVE</b> $2.5B/1% " +
                                     grey("— dealers dampen moves → fade the edges"));
    EXPECT_EQ(rig.text("em"), GRY + ttl("EXPECTED MOVE") + "±100 pts <b style='color:#3ce98a'>used 50%</b> " + grey("(from 21,000)"));
    EXPECT_EQ(rig.text("barrier"), barrier_line(GRN, "▲CW", "21,100", "+50", "#3ce98a", "66", "30 POSITIVE"));
    EXPECT_EQ(rig.text("vrp"), GRN + ttl("VRP") + "<b style='color:#3ce98a'>0.75</b> " + grey("compression — fades work · IV 20% RV 15%"));
    for (const char* k : ROW_KEYS) EXPECT_EQ(rig.text(k).find("warming"), std::string::npos) << k;
}

TEST(ReadoutPass, AFailingBarrierStillRefreshesTheRowsAfterIt) {
    RowsRig rig;
    fill(rig);
    // A count given as text makes barrier_text throw. The pass confines that to the barrier row,
    // which keeps its previous text, and carries on with the rows behind it.
    rig.tl().flow.stats = json(R"({"call_wall": {"n": "thirty", "reject_pct": 66.0}})");
    // A marker text in each label, so that a row the pass did not write can be told from one it
    // rewrote.
    for (const char* k : ROW_KEYS) rig.row(k)->setText("old");
    _update_rows(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts);
    EXPECT_EQ(rig.text("barrier"), "old");
    for (const char* k : {"feed", "book", "ftape", "tide", "cross", "term"}) EXPECT_NE(rig.text(k), "old") << k;
}

TEST(ReadoutPass, AMissingRowEndsThePassWhereItStands) {
    RowsRig rig;
    fill(rig);
    for (const char* k : ROW_KEYS) rig.row(k)->setText("old");
    // Taken before the entry is erased, as the key can no longer be looked up afterwards. Erasing
    // removes just the list entry; the label itself lives on and can be checked and put back.
    QLabel* em = rig.row("em");
    auto& rows = rig.tl().flow.rows;
    rows.erase(std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.first == "em"; }));
    // Unlike bad data, a missing label is not contained: the lookup's exception leaves the pass.
    // The two lists below therefore spell out the refresh order, with seven rows written before
    // the expected move and seven still untouched after it.
    EXPECT_THROW(_update_rows(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts), std::out_of_range);
    for (const char* k : {"gamma", "vanna", "charm", "lean", "odte", "skew", "term"}) EXPECT_NE(rig.text(k), "old") << k;
    for (const char* k : {"vrp", "barrier", "feed", "book", "ftape", "tide", "cross"}) EXPECT_EQ(rig.text(k), "old") << k;
    EXPECT_EQ(em->text(), "old");

    // Without a CROSS label the cross updater does nothing.
    rows.emplace_back("em", em);
    rows.erase(std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.first == "cross"; }));
    EXPECT_NO_THROW(_update_rows(dock_context(*rig.win), rig.tl().flow, rig.tl().strip, rig.tl().alerts));
    // Tide comes after the expected move in the pass, so a new text here proves that the pass got
    // beyond the point where it broke off before.
    EXPECT_NE(rig.text("tide"), "old");
}

TEST(ReadoutPass, EachGammaFrameRefreshesTheRowsAfterTheExpectedMove) {
    RowsRig rig;
    fill(rig);
    auto* suite = dynamic_cast<Suite*>(rig.win->panels());
    ASSERT_NE(suite, nullptr);
    // The hook is replaced after installation and still takes effect, since the suite looks it up
    // when a gamma frame arrives. It returns a move of 40 where fill had set 100.
    suite->hooks()._em_day = [](const DockContext&, StripState&) { return EmDay(21000.0, 40.0); };
    rig.win->panels()->on_gamma(*rig.win, rig.win->panel_view());
    // 50 points of a 40 point move make 125%. The old move would have given 50%, so this shows
    // that the frame takes the expected move first and writes the rows from the new value.
    EXPECT_EQ(rig.text("em"), RED + ttl("EXPECTED MOVE") + "±40 pts <b style='color:#ff6b6b'>used 125%</b> " + grey("(from 21,000)"));
    EXPECT_EQ(rig.text("gamma").substr(0, GRN.size()), GRN);
}

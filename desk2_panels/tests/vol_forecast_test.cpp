// The VOL SURFACE and forecast rows on install's window: state keys first, each row's exact
// text over its edge cases, the heat row kept through an empty part.
#include <gtest/gtest.h>

#include "desk2_panels/tests/window_rig.h"
#include "engines/due_flows/due_flows.h"
#include "testing/temp_dir.h"

namespace {

using tarsel2_panels_testing::WindowRig;

// The tests compare a label's whole text, so each row's dot is expected down to its exact colour
// code and markup. Changing a colour in the panel code breaks every expectation built on that
// constant.
const std::string GRY_DOT = "<span style='color:#5a5a72'>●</span>";
const std::string GRN_DOT = "<span style='color:#3ce98a'>●</span>";
const std::string RED_DOT = "<span style='color:#ff5d5d'>●</span>";
const std::string CYN_DOT = "<span style='color:#39d0ff'>●</span>";

// Gives the string as it was set, tags and entities included, not what the window draws. That is
// why the escaping cases can look for &lt; in the result. toStdString yields UTF-8, which the
// literals with ●, σ and … must match.
std::string text(QLabel* l) { return l->text().toStdString(); }

TEST(Tarsel2Vol, EmptyPartsWriteNullStateAndWaitingTexts) {
    WindowRig rig;
    auto& r = rig.t2.forecast;
    // Seeded so that an empty heat part can be told apart from one that clears the row: this text
    // must survive the call.
    r.r_heat->setText("old heat");
    // The three keys start with values because they would otherwise pass the null checks without
    // on_vol writing anything.
    rig.t2.state.vrp2 = 0.03;
    rig.t2.state.firming = "FIRM_ON_LOWS";
    rig.t2.state.svb_flip = true;
    tarsel2::VolSnapshot d;
    d.atm_iv = 0.21;  // not shown while the forecast is empty
    tarsel2_panels::on_vol(rig.t2, d);
    EXPECT_FALSE(rig.t2.state.vrp2);
    EXPECT_FALSE(rig.t2.state.firming);
    EXPECT_FALSE(rig.t2.state.svb_flip);
    EXPECT_EQ(text(r.r_fixed), GRY_DOT + " FIXED-STRIKE · waiting for the 09:30 ET snapshot");
    EXPECT_EQ(text(r.r_heat), "old heat");
    EXPECT_EQ(text(r.r_svb), GRY_DOT + " SPOT-VOL β · warming (30min)");
    EXPECT_EQ(text(r.r_har), GRY_DOT + " HAR-RV · under 4 completed sessions in bars_1m · read again hourly");

    // With vrp2 given but no forecast, the state key takes the value while the HAR row goes on
    // waiting. The key must therefore not depend on the row having something to show.
    d.vrp2 = 0.05;
    tarsel2_panels::on_vol(rig.t2, d);
    EXPECT_EQ(rig.t2.state.vrp2, std::optional<double>(0.05));
    EXPECT_EQ(text(r.r_har), GRY_DOT + " HAR-RV · under 4 completed sessions in bars_1m · read again hourly");
}

// The median is a fraction shown as signed points with one decimal, so 0.0123 reads +1.2 and zero
// reads +0.0. Colour follows the label, not the size of the move: only the two ON_LOWS labels
// leave grey, and both ON_HIGHS stay grey at 0.6 points. Underscores turn into spaces, an empty
// label drops the last segment, and markup in a label is escaped.
TEST(Tarsel2Vol, FixedStrikeRowGradesTheFirming) {
    struct Case {
        double med;
        const char* firming;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0.0123, "", GRY_DOT + " Δσ vs open <b>+1.2</b> vol pts (n=42)"},
        {0.0, "FIRM_ON_LOWS", RED_DOT + " Δσ vs open <b>+0.0</b> vol pts (n=42) · <b>FIRM ON LOWS</b>"},
        {-0.004, "SOFT_ON_LOWS", GRN_DOT + " Δσ vs open <b>-0.4</b> vol pts (n=42) · <b>SOFT ON LOWS</b>"},
        {0.006, "FIRM_ON_HIGHS", GRY_DOT + " Δσ vs open <b>+0.6</b> vol pts (n=42) · <b>FIRM ON HIGHS</b>"},
        {-0.006, "SOFT_ON_HIGHS", GRY_DOT + " Δσ vs open <b>-0.6</b> vol pts (n=42) · <b>SOFT ON HIGHS</b>"},
        {0.0, "<i>", GRY_DOT + " Δσ vs open <b>+0.0</b> vol pts (n=42) · <b>&lt;i&gt;</b>"},
    };
    // One window serves all the cases, so each call must replace the whole row; a segment left
    // over from the case before would show up as a mismatch.
    WindowRig rig;
    for (const Case& c : cases) {
        tarsel2::VolSnapshot d;
        d.fixed = surface_watch::FixedStrikeRead{c.med, 42, c.firming};
        tarsel2_panels::on_vol(rig.t2, d);
        EXPECT_EQ(text(rig.t2.forecast.r_fixed), c.text);
        // The state keeps the raw label, underscores and markup included. An empty label is stored
        // as an empty string, which differs from the null written when the part is absent.
        EXPECT_EQ(rig.t2.state.firming, std::optional<std::string>(c.firming));
    }
}

TEST(Tarsel2Vol, HeatCellsShadeByChangeAndStayThroughAnEmptyPart) {
    WindowRig rig;
    tarsel2::VolSnapshot d;
    // Opacity starts at 0.15 for no change and reaches 0.57 at 0.01. Carried on in a straight
    // line, 0.05 would give 0.15 + 42 × 0.05 = 2.25, so it has to be capped; 0.03 and 0.05 both
    // expect 0.99. The sign picks the colour and zero falls on the red side.
    d.heat = {{21250.0, 0.0}, {21300.0, 0.01}, {21350.0, 0.05}, {21400.0, -0.01}, {21450.0, -0.03}};
    tarsel2_panels::on_vol(rig.t2, d);
    const auto cell = [](const char* bg, const char* k) {
        return std::string("<span style='background:") + bg + ";padding:1px 4px;'>" + k + "</span>";
    };
    const std::string want = "<span style='color:#5a5a72'>strikes, red = fear up vs open:</span> " +
                             cell("rgba(255,93,93,0.15)", "21,250") + " " + cell("rgba(255,93,93,0.57)", "21,300") +
                             " " + cell("rgba(255,93,93,0.99)", "21,350") + " " +
                             cell("rgba(60,233,138,0.57)", "21,400") + " " + cell("rgba(60,233,138,0.99)", "21,450");
    EXPECT_EQ(text(rig.t2.forecast.r_heat), want);
    // Same window, now with nothing in the snapshot: the heat row keeps its last cells, unlike the
    // other rows, which go back to a waiting text.
    tarsel2_panels::on_vol(rig.t2, tarsel2::VolSnapshot{});
    EXPECT_EQ(text(rig.t2.forecast.r_heat), want);
}

TEST(Tarsel2Vol, SpotVolRow) {
    WindowRig rig;
    tarsel2::VolSnapshot d;
    d.svb = surface_watch::SpotVolBetaRead{0.4567, 2.61, true, 80};
    tarsel2_panels::on_vol(rig.t2, d);
    EXPECT_EQ(text(rig.t2.forecast.r_svb), RED_DOT + " spot-vol β <b>0.46</b> (t 2.6) · <b>FLIP — mechanical, fragile tape</b>");
    EXPECT_EQ(rig.t2.state.svb_flip, std::optional<bool>(true));
    // Both numbers are exact ties in binary, so they pin the rounding: -0.125 gives -0.12 and
    // -1.25 gives -1.2, half to even. Rounding half away from zero would print -0.13 and -1.3.
    d.svb = surface_watch::SpotVolBetaRead{-0.125, -1.25, false, 80};
    tarsel2_panels::on_vol(rig.t2, d);
    EXPECT_EQ(text(rig.t2.forecast.r_svb), GRY_DOT + " spot-vol β <b>-0.12</b> (t -1.2) · normal coupling");
    EXPECT_EQ(rig.t2.state.svb_flip, std::optional<bool>(false));
}

// The verdict must be taken from the raw vrp2, not the printed one: 0.02 and 0.0201 both print
// +2.0, yet only the second earns RICH. Missing values and zeros also differ: a null ATM or VRP2
// prints a dash and a null blend drops its segment, while 0.0 is printed as a real figure.
TEST(Tarsel2Vol, HarRowVerdictBoundsAreStrict) {
    struct Case {
        std::optional<double> vrp2, atm_iv, blend;
        double rv_f;
        std::string text;
    };
    // Left without its closing bracket because the verdict, when there is one, comes after it;
    // each case adds the bracket itself.
    const std::string mode = " vol pts [OLS n=40 cal";
    const std::vector<Case> cases = {
        {0.02, 0.22, std::nullopt, 0.2, GRY_DOT + " vol fcst (HAR) 20.0% · ATM front 22.0% · VRP2 <b>+2.0</b>" + mode + "]"},
        {0.0201, 0.2201, 0.215, 0.2,
         GRN_DOT + " vol fcst (HAR) 20.0% · ATM front 22.0% · blend 21.5% · VRP2 <b>+2.0</b>" + mode +
             "] · options RICH (fade-friendly)"},
        {-0.0201, 0.1799, std::nullopt, 0.2,
         RED_DOT + " vol fcst (HAR) 20.0% · ATM front 18.0% · VRP2 <b>-2.0</b>" + mode +
             "] · vol UNDERPRICED (respect expansion)"},
        {std::nullopt, std::nullopt, std::nullopt, 0.0,
         GRY_DOT + " vol fcst (HAR) 0.0% · ATM front — · VRP2 <b>—</b>" + mode + "]"},
        {0.0, 0.0, 0.0, 0.0, GRY_DOT + " vol fcst (HAR) 0.0% · ATM front 0.0% · blend 0.0% · VRP2 <b>+0.0</b>" + mode + "]"},
    };
    WindowRig rig;
    for (const Case& c : cases) {
        tarsel2::VolSnapshot d;
        // The second figure, 0.19, appears in no expected text, so the row must print the first
        // one as the forecast.
        d.har = surface_watch::HarForecast{c.rv_f, 0.19, "OLS n=40 cal"};
        d.vrp2 = c.vrp2;
        d.atm_iv = c.atm_iv;
        d.atm_blend = c.blend;
        tarsel2_panels::on_vol(rig.t2, d);
        EXPECT_EQ(text(rig.t2.forecast.r_har), c.text);
    }
    // The mode is outside text.
    tarsel2::VolSnapshot d;
    d.har = surface_watch::HarForecast{0.2, 0.19, "<b>x</b>"};
    tarsel2_panels::on_vol(rig.t2, d);
    EXPECT_EQ(text(rig.t2.forecast.r_har),
              GRY_DOT + " vol fcst (HAR) 20.0% · ATM front — · VRP2 <b>—</b> vol pts [&lt;b&gt;x&lt;/b&gt;]");
}

// Builds a call with fixed confidence and basis, so cases differ only in what they pass. The
// default return 0.0085 is the +0.85% in the expected rows.
due_flows::EodCall eod(bool active, int dir, std::string mode, double day_ret = 0.0085) {
    return due_flows::EodCall{active, dir, std::move(mode), 0.62, day_ret, "settle 21400 (2026-12-24)"};
}

// Rows wait in grey; a load that was tried and found nothing never reads as still loading.
TEST(Tarsel2Forecast, EmptyPartsShowFourGreyWaitingRows) {
    WindowRig rig;
    // A leftover call in the state, which the empty snapshot must clear.
    rig.t2.state.eod = eod(true, 1, "MOMENTUM");
    tarsel2_panels::on_forecast(rig.t2, tarsel2::ForecastSnapshot{});
    const auto& r = rig.t2.forecast;
    EXPECT_FALSE(rig.t2.state.eod);
    EXPECT_EQ(text(r.r_eod), GRY_DOT + " EOD CALL · waiting for a live price + prior settle");
    EXPECT_EQ(text(r.r_letf), GRY_DOT + " LETF · waiting for a live day-return");
    EXPECT_EQ(text(r.r_cta), GRY_DOT + " CTA · no daily history (needs 260 closes) · tried again every 6 h");
    EXPECT_EQ(text(r.r_volctl), GRY_DOT + " vol-control · no daily history (needs 60 closes) · tried again every 6 h");

    // A call without fund data: the job hint in place of the waiting text.
    tarsel2::ForecastSnapshot d;
    d.eod = eod(false, 0, "?");
    tarsel2_panels::on_forecast(rig.t2, d);
    EXPECT_EQ(text(r.r_letf), GRY_DOT + " LETF · run the letf_aum.json job once");
    // Stops the test here if the state is empty, since the next line reads through the optional.
    ASSERT_TRUE(rig.t2.state.eod);
    EXPECT_EQ(rig.t2.state.eod->mode, "?");
}

// The LETF row through the real reader: a fund file that is there but gives no estimate says
// why, grey, and is never shown as a flow or as a missing file.
TEST(Tarsel2Forecast, LetfRowSaysWhyAFundFileGivesNoEstimate) {
    WindowRig rig;
    testing_support::TempDir dir;
    due_flows::Frame frame;
    frame.settings.AUM_JSON = dir / "letf_aum.json";
    // None of the four funds may count. For the first, 1e308 × 3 is already past the largest
    // double. The NaN entry must be turned down as a figure and not as bad JSON, or the row would
    // say unreadable; an amount given as a string is not converted.
    const std::string unusable_funds =
        R"({"asof": "2026-12-24", "funds": [{"aum": 1e308, "lev": 3}, {"aum": NaN, "lev": 3}, )"
        R"({"aum": "1e15", "lev": 3}, {"aum": 1e10, "lev": 300}]})";
    // The nested case guards against a parse that recurses without a limit and could exhaust the
    // stack. Offset 73 is the 10 characters before the first bracket plus 63 brackets, so the
    // reader gives up long before the 100000th.
    const struct {
        std::string text;
        std::string row;
    } cases[] = {
        {unusable_funds, GRY_DOT + " LETF · no usable fund figures in letf_aum.json"},
        {"{\"funds\": " + std::string(100000, '[') + std::string(100000, ']') + "}",
         GRY_DOT + " LETF · unreadable: letf_aum.json (invalid JSON at offset 73: nested too deeply)"},
        {"not json", GRY_DOT + " LETF · unreadable: letf_aum.json (invalid JSON at offset 1: Invalid value.)"},
        {R"({"funds": {"aum": 1}})", GRY_DOT + " LETF · unreadable: letf_aum.json (funds is not a list)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        testing_support::write_text(frame.settings.AUM_JSON, c.text);
        tarsel2::ForecastSnapshot d;
        // A call has to be present, otherwise the row could stop at its waiting text and never
        // reach the reason.
        d.eod = eod(true, -1, "MOMENTUM");
        due_flows::LetfRead lr = due_flows::read_letf_flow(-0.01, frame);
        d.letf = lr.flow;
        d.letf_why = lr.why;
        tarsel2_panels::on_forecast(rig.t2, d);
        EXPECT_EQ(text(rig.t2.forecast.r_letf), c.row);
    }
}

// Cyan needs both an active call and a direction: an inactive one is grey with the inert note, and
// an active one with direction 0 is grey with a dot for its arrow. An empty mode reads as "?", and
// a return of -0.0 keeps its minus sign.
TEST(Tarsel2Forecast, EodRow) {
    const std::string tail = " · day +0.85% (settle 21400 (2026-12-24))";
    struct Case {
        due_flows::EodCall call;
        std::string text;
    };
    due_flows::EodCall marked = eod(true, -1, "REVERSION", -0.0);
    marked.basis = "<b>settle</b>";
    const std::vector<Case> cases = {
        {eod(true, 1, "MOMENTUM"), CYN_DOT + " EOD MOMENTUM (rides the day) <b>↑</b> conf 0.62" + tail},
        {eod(false, 1, "MOMENTUM"),
         GRY_DOT + " EOD MOMENTUM (rides the day) <b>↑</b> conf 0.62" + tail + " — inert until 15:00 ET"},
        {eod(true, 0, "REVERSION"), GRY_DOT + " EOD REVERSION (fades the day) <b>·</b> conf 0.62" + tail},
        {eod(true, -1, "?"), CYN_DOT + " EOD ? <b>↓</b> conf 0.62" + tail},
        {eod(true, -1, ""), CYN_DOT + " EOD ? <b>↓</b> conf 0.62" + tail},
        {marked, CYN_DOT + " EOD REVERSION (fades the day) <b>↓</b> conf 0.62 · day -0.00% (&lt;b&gt;settle&lt;/b&gt;)"},
    };
    WindowRig rig;
    for (const Case& c : cases) {
        tarsel2::ForecastSnapshot d;
        d.eod = c.call;
        tarsel2_panels::on_forecast(rig.t2, d);
        EXPECT_EQ(text(rig.t2.forecast.r_eod), c.text);
    }
}

TEST(Tarsel2Forecast, LetfCtaAndVolControlRows) {
    WindowRig rig;
    const auto& r = rig.t2.forecast;
    struct Letf {
        double musd, lo, hi;
        std::optional<std::string> asof;
        std::string text;
    };
    // Amounts are in millions, and the unit is chosen before rounding: 999.6 stays in millions and
    // prints +1000$M, while 1349 prints +1.3$B. The sign of the middle figure picks BUY, SELL or
    // flat, and a missing date prints "?".
    const std::vector<Letf> letf = {
        {600, 390, 810, "2026-12-24",
         GRY_DOT + " LETFs must <b>BUY</b> into the close ≈ <b>+600$M</b> [+390$M … +810$M] · AUM as of 2026-12-24"},
        {0, 0, 0, "2026-12-24", GRY_DOT + " LETFs flat ≈ <b>+0$M</b> [+0$M … +0$M] · AUM as of 2026-12-24"},
        {-1500, -2025, -975, std::nullopt,
         GRY_DOT + " LETFs must <b>SELL</b> into the close ≈ <b>-1.5$B</b> [-2.0$B … -975$M] · AUM as of ?"},
        {999.6, 650, 1349, "<i>",
         GRY_DOT + " LETFs must <b>BUY</b> into the close ≈ <b>+1000$M</b> [+650$M … +1.3$B] · AUM as of &lt;i&gt;"},
    };
    for (const Letf& c : letf) {
        tarsel2::ForecastSnapshot d;
        d.eod = eod(true, 1, "MOMENTUM");
        d.letf.emplace();
        d.letf->musd = c.musd;
        d.letf->lo = c.lo;
        d.letf->hi = c.hi;
        d.letf->asof = c.asof;
        tarsel2_panels::on_forecast(rig.t2, d);
        EXPECT_EQ(text(r.r_letf), c.text);
    }

    struct Cta {
        double z;
        std::string text;
    };
    // The word LONG stays even for negative z, because it comes from the read itself; z only sets
    // the number and the dot.
    const auto cta_text = [](const std::string& dot, const char* z) {
        return dot + " CTA trend z <b>" + z + "</b> → trend funds likely LONG (20/60/120/252d) · MODEL EST";
    };
    // The bounds are strict on both sides: ±0.50 stays grey and ±0.51 takes a colour.
    for (const Cta& c : {Cta{0.5, cta_text(GRY_DOT, "+0.50")}, Cta{0.51, cta_text(GRN_DOT, "+0.51")},
                         Cta{-0.5, cta_text(GRY_DOT, "-0.50")}, Cta{-0.51, cta_text(RED_DOT, "-0.51")},
                         Cta{0.0, cta_text(GRY_DOT, "+0.00")}}) {
        tarsel2::ForecastSnapshot d;
        d.cta = due_flows::CtaRead{c.z, "LONG", {}};
        tarsel2_panels::on_forecast(rig.t2, d);
        EXPECT_EQ(text(r.r_cta), c.text);
    }

    struct Vc {
        due_flows::VolControlRange vc;
        std::string text;
    };
    // The fields are low, high, volatility and its change. The change prints in points without a
    // plus sign, so 0.0123 reads 1.23. A range on both sides of zero with no change gets no
    // levering note.
    for (const Vc& c : {
             Vc{{-420, -160, 0.184, 0.0123},
                GRY_DOT + " vol-control ≈ [-420$M … -160$M]/day · 21d RV 18.4% (Δ 1.23) · de-levering = selling · MODEL EST"},
             Vc{{-200, 200, 0.0, 0.0}, GRY_DOT + " vol-control ≈ [-200$M … +200$M]/day · 21d RV 0.0% (Δ 0.00) · MODEL EST"},
             Vc{{0, 300, 0.15, -0.004},
                GRY_DOT + " vol-control ≈ [+0$M … +300$M]/day · 21d RV 15.0% (Δ -0.40) · re-levering = buying · MODEL EST"},
         }) {
        tarsel2::ForecastSnapshot d;
        d.volctl = c.vc;
        tarsel2_panels::on_forecast(rig.t2, d);
        EXPECT_EQ(text(r.r_volctl), c.text);
    }
}

TEST(Tarsel2Forecast, AMissingRowEndsTheCallAfterTheStateAndEarlierRows) {
    WindowRig rig;
    auto& r = rig.t2.forecast;
    r.r_cta->setText("old cta");
    r.r_volctl->setText("old volctl");
    // Kept so the label can be put back; only the pointer in the row struct is cleared.
    QLabel* cta = r.r_cta;
    r.r_cta = nullptr;
    tarsel2::ForecastSnapshot d;
    d.eod = eod(true, 1, "MOMENTUM");
    tarsel2_panels::on_forecast(rig.t2, d);
    // Restored before the checks, since text() reads through this pointer.
    r.r_cta = cta;
    EXPECT_TRUE(rig.t2.state.eod);
    EXPECT_EQ(text(r.r_letf), GRY_DOT + " LETF · run the letf_aum.json job once");
    EXPECT_EQ(text(r.r_cta), "old cta");
    // This snapshot has no vol-control part, so a call that went on past the missing row would
    // have put the waiting text here.
    EXPECT_EQ(text(r.r_volctl), "old volctl");
}

}  // namespace

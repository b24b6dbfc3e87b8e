// The LAST N TIMES rows: the cell translator's table, then the renderer's rows.
#include <gtest/gtest.h>

#include "desk2_panels/tests/window_rig.h"

namespace {

using tarsel2_panels_testing::WindowRig;

// Rows are compared as whole strings, so these dots must match the renderer's markup byte for
// byte. Grey marks a row that is still warming, empty or thin; cyan marks one with a cell or
// enough matches.
const std::string GRY_DOT = "<span style='color:#5a5a72'>●</span>";
const std::string CYN_DOT = "<span style='color:#39d0ff'>●</span>";

std::string text(QLabel* l) { return l->text().toStdString(); }

// A cell needs four parts split by the middle dot and a whole-number hour; otherwise the plain
// text is empty. Within a well-formed cell nothing is rejected: whatever is not exactly "POS",
// "hiV" or "flow+" takes the opposite wording, so "pos·HIV·h4·flow" reads as negative, calm and
// sellers. The hour opens a two-hour span, h14 giving 14–16 and h22 giving 22–24.
TEST(Tarsel2Playbook, CellPlainTranslatesWellFormedCodesOnly) {
    struct Case {
        const char* cell;
        const char* plain;
    };
    for (const Case& c : {
             Case{"POS·hiV·h14·flow+", "positive γ (fade-friendly) · high vol · 14–16 ET · buyers active"},
             Case{"NEG·loV·h08·flow-", "negative γ (trendy) · calm vol · 08–10 ET · sellers active"},
             Case{"POS·hiV·h22·flow+", "positive γ (fade-friendly) · high vol · 22–24 ET · buyers active"},
             Case{"POS·hiV·h00·flow+", "positive γ (fade-friendly) · high vol · 00–02 ET · buyers active"},
             Case{"pos·HIV·h4·flow", "negative γ (trendy) · calm vol · 04–06 ET · sellers active"},
             Case{"POS·hiV·h14", ""},
             Case{"POS·hiV·h14·flow+·x", ""},
             Case{"POS·hiV·h1.5·flow+", ""},
             Case{"POS·hiV·hxx·flow+", ""},
             Case{"POS·hiV··flow+", ""},
             Case{"POS.hiV.h14.flow+", ""},
             Case{"", ""},
         })
        EXPECT_EQ(tarsel2_panels::_cell_plain(c.cell), c.plain) << c.cell;
}

// Sets the cell alone. The counts keep their defaults, which the renderer shows as "no matches
// yet" until a test fills them in.
touch_odds::PlaybookResult result(std::string cell) {
    touch_odds::PlaybookResult d;
    d.cell = std::move(cell);
    return d;
}

TEST(Tarsel2Playbook, EmptyRecordWarmsAndLeavesTheHorizonRows) {
    WindowRig rig;
    auto& r = rig.t2.lastn;
    // Marker texts tell a row that was cleared from one that was never written: the plain row must
    // end up empty, the two horizon rows must keep theirs.
    r.play_plain->setText("old plain");
    r.play_30->setText("old 30");
    r.play_60->setText("old 60");
    tarsel2_panels::on_playbook(rig.t2, touch_odds::PlaybookResult{});
    EXPECT_EQ(text(r.play_cell), GRY_DOT + " COLLECTING — matcher warming");
    EXPECT_EQ(text(r.play_plain), "");
    EXPECT_EQ(text(r.play_30), "old 30");
    EXPECT_EQ(text(r.play_60), "old 60");
}

TEST(Tarsel2Playbook, HorizonRowsGreyWhileThin) {
    WindowRig rig;
    auto& r = rig.t2.lastn;
    touch_odds::PlaybookResult d = result("POS·hiV·h14·flow+");
    tarsel2_panels::on_playbook(rig.t2, d);
    EXPECT_EQ(text(r.play_cell), CYN_DOT + " state cell <b>POS·hiV·h14·flow+</b>");
    EXPECT_EQ(text(r.play_plain), "= positive γ (fade-friendly) · high vol · 14–16 ET · buyers active");
    EXPECT_EQ(text(r.play_30), GRY_DOT + " next 30min · no matches yet");
    EXPECT_EQ(text(r.play_60), GRY_DOT + " next 60min · no matches yet");

    struct Case {
        std::int64_t n;
        double med, mad, pup;
        std::string text;
    };
    // The thin limit lies between 24 and 25 matches: 24 stays grey with the COLLECTING tail, 25
    // turns cyan without it. A median of 0.0 has no plus sign, and a count of 0 hides the median
    // even though one is supplied.
    for (const Case& c : {
             Case{24, 3.2, 4.1, 61.0, GRY_DOT + " next 60min: median <b>+3.2</b>pt (±4.1) · went up 61% of the time (n=24) · COLLECTING, thin"},
             Case{25, -1.5, 3.0, 38.0, CYN_DOT + " next 60min: median <b>-1.5</b>pt (±3.0) · went up 38% of the time (n=25)"},
             Case{300, 0.0, 0.0, 50.0, CYN_DOT + " next 60min: median <b>0.0</b>pt (±0.0) · went up 50% of the time (n=300)"},
             Case{0, 1.0, 1.0, 50.0, GRY_DOT + " next 60min · no matches yet"},
         }) {
        d.n60 = c.n;
        d.med60 = c.med;
        d.mad60 = c.mad;
        d.pup60 = c.pup;
        tarsel2_panels::on_playbook(rig.t2, d);
        // The same record is reused with its 30-minute fields untouched, so filling the 60-minute
        // ones must not leak into this row.
        EXPECT_EQ(text(r.play_30), GRY_DOT + " next 30min · no matches yet");
        EXPECT_EQ(text(r.play_60), c.text);
    }
    // A count without a spread: a dash in its place.
    d.n30 = 40;
    d.med30 = 1.0;
    d.pup30 = 55.0;
    tarsel2_panels::on_playbook(rig.t2, d);
    EXPECT_EQ(text(r.play_30), CYN_DOT + " next 30min: median <b>+1.0</b>pt (±—) · went up 55% of the time (n=40)");
}

TEST(Tarsel2Playbook, UntranslatableCellsAndFailures) {
    WindowRig rig;
    auto& r = rig.t2.lastn;
    // Three parts cannot be translated, yet the cell is still shown, with its markup escaped, and
    // the plain row falls to a dash.
    tarsel2_panels::on_playbook(rig.t2, result("POS·<b>·h14"));
    EXPECT_EQ(text(r.play_cell), CYN_DOT + " state cell <b>POS·&lt;b&gt;·h14</b>");
    EXPECT_EQ(text(r.play_plain), "= —");

    // A count without a median ends the call after the 30-minute row.
    r.play_60->setText("old 60");
    touch_odds::PlaybookResult d = result("NEG·loV·h08·flow-");
    d.n30 = 30;
    d.pup30 = 50.0;
    d.n60 = 30;
    // The 60-minute fields are complete, so the old text surviving in that row shows that the call
    // stopped early, not that it lacked data.
    d.med60 = 1.0;
    d.pup60 = 50.0;
    r.play_30->setText("old 30");
    tarsel2_panels::on_playbook(rig.t2, d);
    EXPECT_EQ(text(r.play_cell), CYN_DOT + " state cell <b>NEG·loV·h08·flow-</b>");
    EXPECT_EQ(text(r.play_30), "old 30");
    EXPECT_EQ(text(r.play_60), "old 60");
}

}  // namespace

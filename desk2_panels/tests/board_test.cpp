// The barrier board's renderer on install's window: the state keys, the no-board notice, the
// rows in their table, the summary and the wall lines against the strip's price.
#include <gtest/gtest.h>

#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextOption>

#include <QImage>

#include "deskkit/parts.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/tests/trust_fixture.h"
#include "desk2_panels/tests/window_rig.h"
#include "testing/text_lines.h"

namespace {

using tarsel2_panels_testing::WindowRig;
using touch_odds::BoardRow;
using touch_odds::LevelOdds;
using touch_odds::LevelSource;

// The expected dots, compared as whole markup. The cases below fix the grades: green from 65,
// amber from 50 up to 65, red under 50, and grey for a thin sample, a no-read or no odds.
const std::string GRY_DOT = "<span style='color:#5a5a72'>●</span>";
const std::string GRN_DOT = "<span style='color:#3ce98a'>●</span>";
const std::string AMB_DOT = "<span style='color:#ffe14d'>●</span>";
const std::string RED_DOT = "<span style='color:#ff5d5d'>●</span>";
// A row without a state to tell still ends in a space and an empty grey span, so expected texts
// must carry this tail. ARMED reads the same way.
const std::string NO_STATE = " <span style='color:#5a5a72'></span>";

// Giving shrunk also clears no_read; without it the flag keeps the type's default. A test that
// wants a no-read row must therefore set the flag after this call.
LevelOdds odds(std::optional<double> pct, std::int64_t n, std::string cell, std::optional<double> shrunk = {}) {
    LevelOdds o;
    o.pct = pct;
    o.n = n;
    o.cell = std::move(cell);
    o.shrunk = shrunk;
    if (shrunk) o.no_read = false;
    return o;
}

// Leaving out o gives a level with no odds record at all, which is a different input from a record
// whose pct is empty; both must read "no odds yet".
BoardRow row(std::string key, double px, double dist, std::optional<LevelOdds> o = {}, std::string state = "") {
    return BoardRow{std::move(key), px, dist, std::move(state), std::move(o)};
}

// The levels record is present but filled with defaults, so a test can write d.levels->call_wall
// directly. Rows and levels are separate inputs: adding a row here sets no level, and the wall
// lines are placed from the levels.
tarsel2::BoardSnapshot snap(std::vector<BoardRow> above, std::vector<BoardRow> below, std::string line = "") {
    tarsel2::BoardSnapshot d;
    d.board = touch_odds::BarrierBoardView{std::move(above), std::move(below), std::move(line), ""};
    d.levels = touch_odds::BarrierLevels{};
    d.src = LevelSource::TARSEL;
    d.regime = "POSITIVE";
    return d;
}

// A row as it reads: its phrases are held together with no-break spaces and word joiners.
std::string shown(const QLabel* r) { return r->text().replace("&nbsp;", " ").remove(deskkit::WORD_JOINER).toStdString(); }

// Returns every row label, the blank ones too, so that comparing the whole list also catches text
// left over from an earlier call.
std::vector<std::string> texts(const WindowRig& rig) {
    std::vector<std::string> out;
    for (QLabel* r : rig.t2.barrier.bar_rows) out.push_back(shown(r));
    return out;
}

// Pads the expected list with empty strings to the board's six rows: three expected texts become
// three texts and three blanks. A longer list would be cut to six, so pass at most six.
std::vector<std::string> with_empties(std::vector<std::string> rows) {
    rows.resize(6);
    return rows;
}

// However narrow the board, a row breaks only between its " · " phrases ("no odds yet" stays whole).
TEST(Tarsel2Board, RowsBreakOnlyBetweenPhrases) {
    WindowRig rig;
    rig.t2.state.px = 30569.0;
    tarsel2_panels::on_barrier(rig.t2, snap({row("call_wall", 30800.0, 231.0)}, {row("flip", 30522.0, -47.0)}));
    rig.settle();
    // This is the label's raw text. The helper of the same name turns the no-break spaces back
    // into plain ones and would hide exactly what is checked here.
    const QString shown = rig.t2.barrier.bar_rows[0]->text();
    EXPECT_TRUE(shown.contains("no&nbsp;odds&nbsp;yet")) << shown.toStdString();
    // A plain space before the dot would let the line break there and start the next line with the
    // separator. Only the space after the dot may break.
    EXPECT_FALSE(shown.contains(" · ")) << shown.toStdString();
}

// Real odds at the desk's own sizes: every row and the line under them get their whole text,
// the asides and states stay on one line each, and nothing below the board moves when it fills.
// A thin sample with a live state takes a fourth line at the narrowest: it is whole too.
TEST(Tarsel2Board, RowsWithRealOddsAreWholeAndNothingBelowMoves) {
    LevelOdds thin = odds(80.0, 9, "ALL");
    thin.grey = true;
    LevelOdds no_read = odds(55.0, 22, "POS", 51.0);
    // Set after odds(), which has just cleared the flag because a shrunk value was given.
    no_read.no_read = true;
    no_read.ci90 = std::array<double, 2>{38.4, 61.2};
    const std::string neg_line =
        "NEG gamma: if put_wall 30300 BREAKS, hedging feeds the move \u2014 continuation. History: 55% holds on "
        "first touch (n=40, NEG, recent-weighted).";
    const tarsel2::BoardSnapshot live =
        snap({row("call_wall", 30800.0, 231.0, odds(80.0, 40, "POS", 72.0), "TOUCHED"),
              row("hvl", 30650.0, 81.0, odds(61.0, 41, "POS", 60.9))},
             {row("flip", 30522.0, -47.0, no_read, "ARMED"), row("put_wall", 30300.0, -269.0, odds(55.0, 40, "NEG"))},
             neg_line);
    // Only the second row above changes, to a thin sample with a state, so the two boards differ
    // in nothing else.
    tarsel2::BoardSnapshot thin_board = live;
    thin_board.board->above[1] = row("hvl", 30650.0, 81.0, thin, "REJECT");
    // Lays the label's text out again at the label's own width and font, and asks that the label
    // be at least as tall as the result; a shorter label would cut off its last line.
    const auto whole = [](QLabel* r) {
        const auto laid = tarsel_testing::text_lines(r->text(), r->contentsRect().width(), r->font());
        EXPECT_GE(r->contentsRect().height(), laid.height) << r->text().toStdString();
        // Each pair starts and ends one thing that stays on one line.
        const std::pair<const char*, const char*> wholes[] = {
            {"(n=", ")"}, {"recent-", ")"}, {"TESTING", "NOW"}, {"HELD", "✓"}, {"NO READ", "NO READ"}};
        // A line without the opening text passes. One that has it must also hold the closing text
        // further on: a line ending in "(n=40 POS," fails, because its bracket closes on the next
        // line.
        for (const QString& line : laid.lines)
            for (const auto& [from, to] : wholes)
                EXPECT_TRUE(!line.contains(from) || line.indexOf(to, line.indexOf(from)) >= 0) << line.toStdString();
    };
    for (const QSize size : {QSize(1500, 950), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        WindowRig rig(nullptr, size);
        rig.t2.state.px = 30569.0;
        const auto& t2 = rig.t2;
        // Copies taken while the board is still empty. They are the baseline for both fills below,
        // so a shift made by the first fill cannot become the new normal for the second.
        const QRect lastn = t2.lastn.dock->geometry(), trust = t2.trust.dock->geometry();
        const double plot_h = t2.plots.p0->scene_rect().height();
        // The live board has two levels above and two below, so the first four labels carry text;
        // the summary line is checked with them.
        std::vector<QLabel*> rows(t2.barrier.bar_rows.begin(), t2.barrier.bar_rows.begin() + 4);
        rows.push_back(t2.barrier.bar_line_lbl);

        tarsel2_panels::on_barrier(rig.t2, live);
        rig.settle();
        for (QLabel* r : rows) whole(r);
        EXPECT_EQ(t2.lastn.dock->geometry(), lastn);
        EXPECT_EQ(t2.trust.dock->geometry(), trust);
        EXPECT_EQ(t2.plots.p0->scene_rect().height(), plot_h);

        tarsel2_panels::on_barrier(rig.t2, thin_board);
        rig.settle();
        for (QLabel* r : rows) whole(r);
        EXPECT_EQ(t2.plots.p0->scene_rect().height(), plot_h);
    }
}

// A level touched or judged mid-session, thin sample or not: no row of the right column moves
// and the ledger keeps every cell it showed, whether it left the column room or filled it.
TEST(Tarsel2Board, AStateShownMidSessionMovesNothingInTheColumn) {
    LevelOdds thin = odds(80.0, 9, "ALL");
    thin.grey = true;
    const LevelOdds live = odds(61.0, 41, "POS", 60.9);
    // Prices, distances and the summary stay fixed; only three states and the call wall's odds
    // vary. Any movement between two boards therefore comes from a state or from the sample size.
    const auto board = [&](const char* hvl, const char* call, const char* put, const LevelOdds& call_odds) {
        return snap({row("call_wall", 30800.0, 231.0, call_odds, call), row("hvl", 30650.0, 81.0, thin, hvl)},
                    {row("flip", 30522.0, -47.0, live), row("put_wall", 30300.0, -269.0, thin, put)},
                    "POS gamma: fade the first touch.");
    };
    // Lists each visible label of the three docks with its place and height. Hidden labels are
    // left out, so one that vanishes or appears changes the length of the list.
    const auto column = [](const WindowRig& rig) {
        std::vector<std::pair<QLabel*, std::string>> out;
        for (QDockWidget* d : {rig.t2.barrier.dock, rig.t2.lastn.dock, rig.t2.trust.dock})
            for (QLabel* l : d->widget()->findChildren<QLabel*>())
                if (l->isVisible()) {
                    // Mapped to the window because a label's own y is relative to its parent: if a
                    // whole dock moved, the labels inside it would still report their old y.
                    const QPoint at = l->mapTo(rig.win.get(), QPoint(0, 0));
                    out.emplace_back(l, "y " + std::to_string(at.y()) + " h " + std::to_string(l->height()));
                }
        return out;
    };
    for (const QSize size : {QSize(1500, 950), QSize(1920, 1080)})
        for (const int cells : {7, 30}) {
            SCOPED_TRACE(std::to_string(size.width()) + " px, " + std::to_string(cells) + " cells");
            WindowRig rig(nullptr, size);
            rig.t2.state.px = 30569.0;
            std::vector<tarsel2_panels_testing::FixtureCell> ledger;
            // Keys run from k100, so each has the same length however many cells there are.
            for (int i = 0; i < cells; ++i) ledger.push_back({"k" + std::to_string(100 + i), 40, 5.0, 56.2, 53.1, {}});
            tarsel2_panels::on_trust(rig.t2, tarsel2_panels_testing::trust_stats(ledger, "2026-12-28T09:31"));
            tarsel2_panels::on_barrier(rig.t2, board("", "", "", live));
            rig.settle();
            // Taken with the ledger filled and a board without states, so the steps below are
            // measured against a column already in use.
            const auto before = column(rig);
            struct Step {
                const char* hvl;
                const char* call;
                const char* put;
                bool call_thin;  // a row that showed live odds comes to a thin sample
            };
            // The steps run one after another on the same window, as in a session, and each is
            // compared with the first picture, not with the step before. Small shifts therefore
            // cannot add up unseen.
            for (const Step& st : {Step{"TOUCHED", "", "", false}, Step{"REJECT", "TOUCHED", "BREAK", false},
                                   Step{"TIMEOUT", "ARMED", "TOUCHED", false}, Step{"", "TOUCHED", "", true}}) {
                SCOPED_TRACE(std::string(st.hvl) + "/" + st.call + "/" + st.put);
                tarsel2_panels::on_barrier(rig.t2, board(st.hvl, st.call, st.put, st.call_thin ? thin : live));
                rig.settle();
                // Guards the comparison below: a window that grew to make room could leave every
                // label in place and still have moved on the user's screen.
                EXPECT_EQ(rig.win->size(), size);
                const auto after = column(rig);
                // This one must stop the test, since the loop uses one index for both lists.
                ASSERT_EQ(after.size(), before.size());
                for (std::size_t i = 0; i < after.size(); ++i)
                    EXPECT_EQ(after[i], before[i]) << after[i].first->text().toStdString();
                for (QLabel* r : {rig.t2.barrier.bar_rows[0], rig.t2.barrier.bar_rows[1]})
                    EXPECT_GE(r->contentsRect().height(),
                              tarsel_testing::text_lines(r->text(), r->contentsRect().width(), r->font()).height);
            }
        }
}

TEST(Tarsel2Board, NoBoardShowsTheReasonClearsTheRestAndHidesTheLines) {
    struct Case {
        LevelSource src;
        const char* reason;
    };
    // The source alone picks the reason: STALE reads as closed, while OWN and TARSEL both read as
    // warming.
    for (const Case c : {Case{LevelSource::STALE, "market closed / TARSEL closed"}, Case{LevelSource::OWN, "warming"},
                         Case{LevelSource::TARSEL, "warming"}}) {
        WindowRig rig;
        rig.t2.state.px = 21500.0;
        // A full board and its lines first, so the notice has something to clear.
        tarsel2::BoardSnapshot full = snap({row("call_wall", 21540.0, 40.0)}, {row("put_wall", 21300.0, -200.0)}, "x");
        // The wall is 40 points from the price of 21500, near enough to be drawn. The ASSERT makes
        // sure a line was really showing, or the later check that it is hidden would prove
        // nothing.
        full.levels->call_wall = 21540.0;
        tarsel2_panels::on_barrier(rig.t2, full);
        ASSERT_TRUE(rig.t2.plots.bar_lines.call_wall->visible());

        tarsel2::BoardSnapshot d;
        d.src = c.src;
        d.regime = std::nullopt;
        d.levels = touch_odds::BarrierLevels{};
        d.levels->call_wall = 21540.0;  // not read without a board
        tarsel2_panels::on_barrier(rig.t2, d);
        // The notice takes the first row and the other five must be blank, including the second,
        // which held the put wall a moment ago.
        EXPECT_EQ(texts(rig), with_empties({GRY_DOT + " no honest level source — " + c.reason +
                                            ". Odds return when live levels do."}));
        EXPECT_TRUE(rig.t2.barrier.bar_line_lbl->text().isEmpty());
        for (auto* l : rig.t2.plots.bar_lines.all()) EXPECT_FALSE(l->visible());
        // The source is recorded even without a board, while the regime and the summary that came
        // with the full board must be gone.
        EXPECT_EQ(rig.t2.state.lv_src, std::string(touch_odds::to_text(c.src)));
        EXPECT_FALSE(rig.t2.state.regime.has_value());
        EXPECT_FALSE(rig.t2.state.bar_line.has_value());
    }
}

TEST(Tarsel2Board, RowsGradeTheOddsAndShowTheState) {
    LevelOdds thin = odds(80.0, 9, "ALL");
    thin.grey = true;
    LevelOdds no_read = odds(55.0, 22, "POS", 51.0);
    no_read.no_read = true;
    no_read.ci90 = std::array<double, 2>{38.4, 61.2};
    LevelOdds no_read_no_ci = no_read;
    // The same no-read level without its interval: the row then prints 0–0% where the other prints
    // 38–61% from 38.4 and 61.2.
    no_read_no_ci.ci90.reset();
    const std::string held = " <span style='color:#3ce98a'>HELD ✓</span>";
    struct Case {
        BoardRow r;
        std::string text;
    };
    // The shrunk figure wins when there is one: pct 80 with shrunk 72 prints 72%. The grade uses
    // the unrounded value, so 64.9 prints 65% yet is amber, and 49.9 prints 50% yet is red. A
    // distance of 0.4 rounds to 0 and loses its plus sign. An unknown key or state is shown as it
    // came, with the state's markup escaped.
    const std::vector<Case> cases = {
        {row("call_wall", 21540.25, 35.2, odds(80.0, 40, "POS", 72.0), "TOUCHED"),
         GRN_DOT + " ▲ above <b>CALL WALL</b> 21,540 (+35pt) · holds <b>72%</b> of first touches (n=40 POS, "
                   "recent-wtd) <span style='color:#ffe14d'>TESTING NOW</span>"},
        {row("flip", 21500.0, 0.0, odds(70.0, 30, "POS", 58.0), "REJECT"),
         AMB_DOT + " ▲ above <b>FLIP</b> 21,500 (0pt) · holds <b>58%</b> of first touches (n=30 POS, recent-wtd)" +
             held},
        {row("hvl", 21000.0, 0.4, odds(65.0, 30, "NEG"), "BREAK"),
         GRN_DOT + " ▲ above <b>HVL</b> 21,000 (0pt) · holds <b>65%</b> of first touches (n=30 NEG, recent-wtd) "
                   "<span style='color:#ff5d5d'>BROKE ✕</span>"},
        {row("hvl", 21000.0, 1.0, odds(64.9, 30, "NEG"), "TIMEOUT"),
         AMB_DOT + " ▲ above <b>HVL</b> 21,000 (+1pt) · holds <b>65%</b> of first touches (n=30 NEG, recent-wtd) "
                   "<span style='color:#5a5a72'>no verdict</span>"},
        {row("hvl", 21000.0, 1.0, odds(50.0, 30, "NEG"), "ARMED"),
         AMB_DOT + " ▲ above <b>HVL</b> 21,000 (+1pt) · holds <b>50%</b> of first touches (n=30 NEG, recent-wtd)" +
             NO_STATE},
        {row("hvl", 21000.0, 1.0, odds(49.9, 30, "NEG")),
         RED_DOT + " ▲ above <b>HVL</b> 21,000 (+1pt) · holds <b>50%</b> of first touches (n=30 NEG, recent-wtd)" +
             NO_STATE},
        {row("hvl", 21000.0, 1.0, odds(0.0, 30, "NEG"), "WOBBLE<i>"),
         RED_DOT + " ▲ above <b>HVL</b> 21,000 (+1pt) · holds <b>0%</b> of first touches (n=30 NEG, recent-wtd) "
                   "<span style='color:#5a5a72'>WOBBLE&lt;i&gt;</span>"},
        {row("put_wall", 1250000.0, 2.0, thin),
         GRY_DOT + " ▲ above <b>PUT WALL</b> 1,250,000 (+2pt) · holds <b>80%</b> of first touches (n=9 ALL, "
                   "recent-wtd) · thin sample" + NO_STATE},
        {row("put_wall", 21300.0, 2.0, odds(std::nullopt, 3, "ALL")),
         GRY_DOT + " ▲ above <b>PUT WALL</b> 21,300 (+2pt) · no odds yet" + NO_STATE},
        {row("put_wall", 21300.0, 2.0), GRY_DOT + " ▲ above <b>PUT WALL</b> 21,300 (+2pt) · no odds yet" + NO_STATE},
        {row("put_wall", 21300.0, 2.0, no_read),
         GRY_DOT + " ▲ above <b>PUT WALL</b> 21,300 (+2pt) · <b>NO READ</b> — recent odds 38–61% straddle 50/50 (n=22)" +
             NO_STATE},
        {row("put_wall", 21300.0, 2.0, no_read_no_ci),
         GRY_DOT + " ▲ above <b>PUT WALL</b> 21,300 (+2pt) · <b>NO READ</b> — recent odds 0–0% straddle 50/50 (n=22)" +
             NO_STATE},
        {row("gamma_pin", 21300.0, 2.0), GRY_DOT + " ▲ above <b>gamma_pin</b> 21,300 (+2pt) · no odds yet" + NO_STATE},
    };
    WindowRig rig;
    // One window serves all the cases, so each row must fully replace the text, dot and state of
    // the case before it.
    for (const Case& c : cases) {
        tarsel2_panels::on_barrier(rig.t2, snap({c.r}, {}));
        EXPECT_EQ(texts(rig)[0], c.text) << c.r.key << " " << c.r.state;
    }
    // Below: the other header, a negative distance rounded to even.
    tarsel2_panels::on_barrier(rig.t2, snap({}, {row("put_wall", 21300.0, -4.6), row("hvl", 21200.0, -4.5)}));
    // Halves go to the even neighbour: -4.6 gives -5, but -4.5 gives -4. Rounding halves away from
    // zero would print -5 twice.
    EXPECT_EQ(texts(rig), with_empties({GRY_DOT + " ▼ below <b>PUT WALL</b> 21,300 (-5pt) · no odds yet" + NO_STATE,
                                        GRY_DOT + " ▼ below <b>HVL</b> 21,200 (-4pt) · no odds yet" + NO_STATE}));
}

// A broken odds file reads as such on every row that has no odds, never as "no odds yet".
TEST(Tarsel2Board, AnUnreadableOddsFileIsToldOnTheRows) {
    WindowRig rig;
    tarsel2::BoardSnapshot d = snap({row("call_wall", 21540.0, 35.0, odds(80.0, 40, "POS", 72.0))},
                                    {row("flip", 21500.0, -5.0)});
    // The reason holds "<x>" on purpose: put into the rich text unescaped, it would be taken for a
    // tag and disappear from the row.
    d.board->odds_refused = "unreadable: level_stats.json (invalid JSON at offset 1: Invalid value. <x>)";
    tarsel2_panels::on_barrier(rig.t2, d);
    const std::vector<std::string> rows = texts(rig);
    // The refusal replaces only the text of rows without odds; a row that has its own odds keeps
    // them.
    EXPECT_NE(rows[0].find("holds <b>72%</b>"), std::string::npos) << rows[0];
    // Reading the markup back to plain text shows what the user sees, with "<x>" intact. The space
    // at the end is the one before the empty state span.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(QString::fromStdString(rows[1])).toPlainText().toStdString(),
              "● ▼ below FLIP 21,500 (-5pt) · unreadable: level_stats.json (invalid JSON at offset 1: Invalid value. <x>) ");
    EXPECT_NE(rows[1].find(GRY_DOT), std::string::npos);
    // Whole at the desk's width within the lines a row may take: its reason wraps inside the row,
    // never past its right edge. Laid out as the label lays it out, breaking at word boundaries only.
    for (const char* reason : {"invalid JSON at offset 1: Invalid value. <x>", "not a regular file",
                               "invalid JSON at offset 104857: Missing a comma or '}' after an object member."}) {
        SCOPED_TRACE(reason);
        d.board->odds_refused = std::string("unreadable: level_stats.json (") + reason + ")";
        tarsel2_panels::on_barrier(rig.t2, d);
        rig.settle();
        QLabel* r = rig.t2.barrier.bar_rows[1];
        QTextDocument doc;
        doc.setDefaultFont(r->font());
        // A text document has a margin of its own by default, which would add to both measured
        // sizes and make the comparison with the label's contents unfair.
        doc.setDocumentMargin(0);
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WordWrap);
        doc.setDefaultTextOption(wrap);
        doc.setHtml(r->text());
        doc.setTextWidth(r->contentsRect().width());
        // With wrapping at word boundaries only, a word wider than the row cannot be split, and
        // the ideal width then exceeds the width that was set. That is how text running past the
        // right edge shows up here.
        EXPECT_LE(doc.idealWidth(), r->contentsRect().width()) << r->text().toStdString();
        EXPECT_LE(doc.size().height(), r->contentsRect().height()) << r->text().toStdString();
    }
}

TEST(Tarsel2Board, GroupsFillSixRowsAndClearWhatAnEarlierCallLeft) {
    WindowRig rig;
    // Prices are derived from a base of 21500, so a distance of -30 expects "21,470" in the row.
    const auto r = [](const char* k, double dist) { return row(k, 21500.0 + dist, dist); };
    const auto text = [](const char* header, const char* name, const char* px, const char* dist) {
        return GRY_DOT + " " + header + " <b>" + name + "</b> " + px + " (" + dist + "pt) · no odds yet" + NO_STATE;
    };
    tarsel2_panels::on_barrier(rig.t2, snap({r("call_wall", 10), r("flip", 20), r("hvl", 30)},
                                            {r("put_wall", -10), r("flip", -20), r("hvl", -30)}, "POS gamma: fade"));
    // Three above and three below fill the board; index 5 is the last row, the third level below.
    EXPECT_EQ(texts(rig)[5], text("▼ below", "HVL", "21,470", "-30"));
    EXPECT_EQ(shown(rig.t2.barrier.bar_line_lbl), "<span style='color:#9fd8ff'>POS gamma: fade</span>");
    EXPECT_EQ(rig.t2.state.bar_line, std::optional<std::string>("POS gamma: fade"));

    tarsel2_panels::on_barrier(rig.t2, snap({r("call_wall", 10), r("flip", 20)}, {r("put_wall", -10)}));
    // The groups close up: with only two levels above, the first one below moves to the third row,
    // and the three rows after it are cleared.
    EXPECT_EQ(texts(rig), with_empties({text("▲ above", "CALL WALL", "21,510", "+10"),
                                        text("▲ above", "FLIP", "21,520", "+20"),
                                        text("▼ below", "PUT WALL", "21,490", "-10")}));
    // A board with an empty summary still writes its coloured span and stores an empty string.
    // This differs from having no board, where the label is blank and the stored value is absent.
    EXPECT_EQ(shown(rig.t2.barrier.bar_line_lbl), "<span style='color:#9fd8ff'></span>");
    EXPECT_EQ(rig.t2.state.bar_line, std::optional<std::string>(""));

    tarsel2_panels::on_barrier(rig.t2, snap({}, {r("put_wall", -10), r("flip", -20), r("hvl", -30)}));
    EXPECT_EQ(texts(rig), with_empties({text("▼ below", "PUT WALL", "21,490", "-10"),
                                        text("▼ below", "FLIP", "21,480", "-20"),
                                        text("▼ below", "HVL", "21,470", "-30")}));

    // Seven rows (more than the engine sends): the seventh is dropped.
    tarsel2_panels::on_barrier(rig.t2, snap({r("call_wall", 1), r("flip", 2), r("hvl", 3), r("a", 4)},
                                            {r("put_wall", -1), r("b", -2), r("c", -3)}));
    // The rows fill in order, above first: four above take indexes 0 to 3, put_wall takes 4 and b
    // takes 5 at 21500 - 2 = 21,498, so c has no row left.
    EXPECT_EQ(texts(rig)[5], text("▼ below", "b", "21,498", "-2"));

    tarsel2_panels::on_barrier(rig.t2, snap({}, {}, "<b>loud</b>"));
    // A board with no levels is still a board: the rows go blank and the no-source notice does not
    // appear.
    EXPECT_EQ(texts(rig), with_empties({}));
    EXPECT_EQ(shown(rig.t2.barrier.bar_line_lbl), "<span style='color:#9fd8ff'>&lt;b&gt;loud&lt;/b&gt;</span>");
}

TEST(Tarsel2Board, WallLinesStandWithin400PointsOfTheStripPrice) {
    WindowRig rig;
    const auto& bl = rig.t2.plots.bar_lines;
    LevelOdds grey = odds(80.0, 9, "ALL");
    grey.grey = true;
    LevelOdds no_read = odds(55.0, 22, "POS", 51.0);
    no_read.no_read = true;
    // The hvl sits 399.9 from the price set further down, just inside the limit of 400. The four
    // rows also cover the label's variants: shrunk odds, plain odds, a thin sample and a no-read.
    tarsel2::BoardSnapshot d =
        snap({row("call_wall", 21540.25, 40.0, odds(80.0, 40, "POS", 72.0)), row("flip", 21600.0, 100.0, grey),
              row("hvl", 21899.9, 399.9, no_read)},
             {row("put_wall", 21300.0, -200.0, odds(61.0, 40, "POS"))});
    d.levels->call_wall = 21540.25;
    d.levels->put_wall = 21300.0;
    d.levels->flip = 21600.0;
    d.levels->hvl = 21899.9;

    // No price yet: every row, no line.
    tarsel2_panels::on_barrier(rig.t2, d);
    // Index 3 is the put wall, the last of the four rows: the rows do not wait for a price, only
    // the lines do.
    EXPECT_FALSE(texts(rig)[3].empty());
    for (auto* l : bl.all()) EXPECT_FALSE(l->visible());

    rig.t2.state.px = 21500.0;
    tarsel2_panels::on_barrier(rig.t2, d);
    struct Want {
        plotkit::InfiniteLine* line;
        double pos;
        const char* label;
    };
    // The label gets its odds from the row with the same key: 72 is the shrunk figure, 61 the
    // plain one. A thin sample adds nothing after the price, and a no-read says so instead of
    // giving a percentage.
    for (const Want& w : {Want{bl.call_wall, 21540.25, "call wall 21,540 · holds 72%"},
                          Want{bl.put_wall, 21300.0, "put wall 21,300 · holds 61%"},
                          Want{bl.flip, 21600.0, "flip 21,600"}, Want{bl.hvl, 21899.9, "hvl 21,900 · no read"}}) {
        EXPECT_TRUE(w.line->visible()) << w.label;
        EXPECT_EQ(w.line->pos(), w.pos);
        ASSERT_TRUE(w.line->label().has_value());
        EXPECT_EQ(w.line->label()->text.toStdString(), w.label);
    }

    // Exactly 400 away, zero and missing: hidden. A level with no row shows name and price only.
    d.levels->hvl = 21900.0;
    d.levels->flip = 0.0;
    d.levels->put_wall.reset();
    // 350 points under the price, so still within reach: the distance counts in both directions,
    // even for a call wall below the market.
    d.levels->call_wall = 21150.0;
    // Emptying the rows takes the odds off the label but not the line off the chart, because its
    // position comes from the levels.
    d.board->above.clear();
    d.board->below.clear();
    tarsel2_panels::on_barrier(rig.t2, d);
    EXPECT_FALSE(bl.hvl->visible());
    EXPECT_FALSE(bl.flip->visible());
    EXPECT_FALSE(bl.put_wall->visible());
    EXPECT_TRUE(bl.call_wall->visible());
    EXPECT_EQ(bl.call_wall->label()->text.toStdString(), "call wall 21,150");
}

TEST(Tarsel2Board, AShownWallLineIsDrawnInItsColourAtItsPrice) {
    WindowRig rig;
    rig.t2.state.px = 100.0;
    tarsel2::BoardSnapshot d = snap({}, {});
    d.levels->put_wall = 103.7;  // off the grid's tick lines
    tarsel2_panels::on_barrier(rig.t2, d);
    plotkit::Plot& p2 = *rig.t2.plots.p2;
    // Fixed ranges put the line near the middle of the plot and make the price's place on the
    // picture predictable, whatever window the chart had before.
    p2.set_x_range(0.0, 100.0);
    p2.set_y_range(50.0, 150.0);
    rig.settle();
    const QImage shot = rig.t2.plots.glw->grab().toImage();
    // The dotted line: look along a short stretch at its height for the put wall's green.
    const QPointF at = p2.map_to_scene({50.3, 103.7});
    // Twelve pixels along reach past a gap between dots, and one pixel up or down allows for the
    // rounding of the line's height.
    bool found = false;
    for (int dx = 0; dx < 12 && !found; ++dx)
        for (int dy = -1; dy <= 1 && !found; ++dy) {
            const QColor c = shot.pixelColor(static_cast<int>(at.x()) + dx, static_cast<int>(at.y()) + dy);
            // Asks for clearly dominant green, not an exact colour, since smoothing may blend the
            // dots with the background.
            found = c.green() > 120 && c.green() > c.red() + 60 && c.green() > c.blue() + 20;
        }
    EXPECT_TRUE(found);
    // A hidden line leaves the background there.
    d.levels->put_wall = 0.0;
    tarsel2_panels::on_barrier(rig.t2, d);
    rig.settle();
    const QImage after = rig.t2.plots.glw->grab().toImage();
    // Every pixel of the stretch must now be exactly the background. This works because the price
    // was chosen away from the grid's lines, which would otherwise show here.
    for (int dx = 0; dx < 12; ++dx)
        EXPECT_EQ(after.pixelColor(static_cast<int>(at.x()) + dx, static_cast<int>(at.y())).name(),
                  QString(tarsel2_panels::BG));
}

}  // namespace

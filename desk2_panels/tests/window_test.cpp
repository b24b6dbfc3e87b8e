// The window as install builds it, before any data: every handle, the follow's first arming, the
// titles and labels, hidden lines, guide dashes that never widen a fit, the rows' proportions,
// the docks, wrapped rows and the pixels of the strip and the plots.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QImage>
#include <QPushButton>
#include <QTextDocument>
#include <QToolTip>

#include <array>

#include "desk2_panels/build/row_text.h"
#include "desk2_panels/look/palette.h"
#include "desk2_panels/tests/window_rig.h"
#include "plotkit/style.h"
#include "testing/temp_dir.h"

namespace {

using tarsel2_panels::FlowDeskState;
using tarsel2_panels_testing::WindowRig;

// Gathers the row labels of five panels: the single rows by name, then the board and trust lists
// whole. The window owns the labels, so the pointers hold only while its rig lives. A null handle
// stays in the list, which lets the first test find it.
std::vector<QLabel*> all_rows(const tarsel2_panels::FlowPanelState& t2) {
    const auto& m = t2.micro;
    const auto& f = t2.forecast;
    const auto& p = t2.lastn;
    std::vector<QLabel*> rows = {m.r_lam, m.r_spread, m.r_micro, m.r_vpin, m.r_hawkes, m.r_ofi, m.r_book,
                                 m.r_sweep, t2.barrier.bar_line_lbl, p.play_cell, p.play_plain, p.play_30,
                                 p.play_60, f.r_eod, f.r_letf, f.r_cta, f.r_volctl, f.r_fixed, f.r_heat,
                                 f.r_svb, f.r_har};
    rows.insert(rows.end(), t2.barrier.bar_rows.begin(), t2.barrier.bar_rows.end());
    rows.insert(rows.end(), t2.trust.trust_rows.begin(), t2.trust.trust_rows.end());
    return rows;
}

// One filled field is enough to make this false. A field added to the state is not covered until
// it is named here as well.
bool empty(const FlowDeskState& s) {
    return !s.connected && !s.px && !s.book_age && !s.book_n && !s.vpin_pctl && !s.integ && !s.tide_cum &&
           !s.tide_n && !s.ofi_z && !s.vrp2 && !s.firming && !s.svb_flip && !s.eod && !s.lv_src && !s.regime &&
           !s.bar_line && s._burst_prev.empty() && !s._vpin_hot;
}

// The rig has already shown the window, run events and replotted when these checks start, so the
// state must stay empty through a first paint as well as through install.
TEST(Tarsel2Window, InstallFillsEveryHandleAndLeavesTheStateEmpty) {
    WindowRig rig;
    const auto& t2 = rig.t2;
    EXPECT_EQ(t2.win, rig.win.get());
    // The handles have different types; the cast to a plain pointer lets one list hold them.
    // EXPECT lets the loop go on, so one null does not hide the next.
    for (const void* h : {static_cast<const void*>(t2.frame.strip), static_cast<const void*>(t2.frame.read),
                          static_cast<const void*>(t2.frame.follow_btn), static_cast<const void*>(t2.micro.dock_micro),
                          static_cast<const void*>(t2.guide.guide), static_cast<const void*>(t2.guide.guide_close),
                          static_cast<const void*>(t2.guide.guide_flt)})
        EXPECT_NE(h, nullptr);
    const auto& p = t2.plots;
    for (const void* h : {static_cast<const void*>(p.p0), static_cast<const void*>(p.p1),
                          static_cast<const void*>(p.p2), static_cast<const void*>(p.vb0.plot),
                          static_cast<const void*>(p.vb1.plot), static_cast<const void*>(p.vb2.plot),
                          static_cast<const void*>(p.ofi_curve), static_cast<const void*>(p.prem_curve),
                          static_cast<const void*>(p.vpin_curve), static_cast<const void*>(p.hkb_curve),
                          static_cast<const void*>(p.hks_curve), static_cast<const void*>(p.px_curve),
                          static_cast<const void*>(p.tide_curve), static_cast<const void*>(p.vpin_p95),
                          static_cast<const void*>(p.touch_marks)})
        EXPECT_NE(h, nullptr);
    for (auto* l : p.bar_lines.all()) EXPECT_NE(l, nullptr);
    for (QLabel* r : all_rows(t2)) {
        // ASSERT, because the next line reads through the pointer: a null row ends the test
        // instead of crashing the run.
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->text().isEmpty());
    }
    EXPECT_TRUE(empty(t2.state));
    // The trust numbers are kept beside the state, not in it, so empty() does not cover them.
    EXPECT_FALSE(t2.trust_stats.has_value());
    // The window's record names the widgets the window and its self-test look for.
    EXPECT_EQ(rig.rec.widgets.at("strip"), t2.frame.strip);
    EXPECT_EQ(rig.rec.widgets.at("guide"), t2.guide.guide);
    // Unlike the rows, the strip and the read line start with a text of their own.
    EXPECT_EQ(t2.frame.strip->text().toStdString(), tarsel2_panels::STRIP_WARMING);
    EXPECT_EQ(t2.frame.read->text().toStdString(), tarsel2_panels::READ_COLLECTING);
}

// Follow shows in several places: the panel state's flag, the window's record, and the button's
// check mark and caption. They must agree at the start and again after a click.
TEST(Tarsel2Window, FollowStartsArmedWithTheButtonChecked) {
    WindowRig rig;
    EXPECT_TRUE(rig.t2.follow);
    // Compared with a filled optional, so a record left unset fails here, and fails the comparison
    // with false after the click too.
    EXPECT_EQ(rig.rec.follow, std::optional<bool>(true));
    EXPECT_TRUE(rig.t2.frame.follow_btn->isChecked());
    EXPECT_EQ(rig.t2.frame.follow_btn->text(), QString("⟲ FOLLOW · ON"));
    for (plotkit::Plot* p : {rig.t2.plots.p0, rig.t2.plots.p1, rig.t2.plots.p2})
        EXPECT_TRUE(p->auto_fit(plotkit::Dim::Y));
    // Unchecking by mouse pauses; checking again arms.
    rig.t2.frame.follow_btn->click();
    // click() toggles the button and runs its slots before it returns, so the result can be read
    // without settle().
    EXPECT_FALSE(rig.t2.follow);
    EXPECT_EQ(rig.rec.follow, std::optional<bool>(false));
    EXPECT_EQ(rig.t2.frame.follow_btn->text(), QString("⟲ FOLLOW · OFF"));
    rig.t2.frame.follow_btn->click();
    EXPECT_TRUE(rig.t2.follow);
}

TEST(Tarsel2Window, TitleAndPriceAxisNameTheMarket) {
    testing_support::TempDir base;
    for (const char* code : {"ES", "GC"}) {
        // The market comes from a map made here, so the process's own environment does not choose
        // it. It is declared before the rig because the panel state keeps a pointer to it, and the
        // rig must be destroyed first.
        const auto market = tarsel_instruments::load(common::MapEnv{{"TARSEL_INSTRUMENT", code}}, base.path());
        WindowRig rig(&market);
        // For ES the placeholder gives "FLOW DESK · ES microstructure"; a title fixed to one
        // market would fail on the second pass.
        EXPECT_EQ(rig.win->windowTitle(),
                  QString("TARSEL 2 — FLOW DESK · %1 microstructure · flow · vol").arg(code));
        EXPECT_EQ(rig.t2.plots.p2->left().label(), QString(code));
    }
}

TEST(Tarsel2Window, LinesStartHiddenAndGuideDashesNeverWidenAFit) {
    WindowRig rig;
    auto& p = rig.t2.plots;
    EXPECT_FALSE(p.vpin_p95->visible());
    for (auto* l : p.bar_lines.all()) EXPECT_FALSE(l->visible());
    // A lookup by name gives the same line as the member, and an unknown name gives null.
    EXPECT_EQ(p.bar_lines.find("flip"), p.bar_lines.flip);
    EXPECT_EQ(p.bar_lines.find("gamma"), nullptr);

    // The same instant the rig's fake clock starts at, so the points lie at the window's present.
    const double t0 = 1'700'000'000.0;
    // The data runs from -0.8 to 0.9. A fitted range that reached 2 or -2 would have taken in
    // something other than this curve.
    p.ofi_curve->set_data({t0, t0 + 60, t0 + 120}, {-0.8, 0.5, 0.9});
    p.hkb_curve->set_data({t0, t0 + 60}, {0.2, 1.1});
    p.p1->set_auto_fit(plotkit::Dim::Y2, true);
    // The span from 10 s before the first point to 80 s after the last keeps all three points in
    // view for the fit.
    p.p0->set_x_range(t0 - 10, t0 + 200);
    rig.settle();
    const plotkit::Span y0 = p.p0->y_range();
    EXPECT_LT(y0.hi, 2.0);
    EXPECT_GT(y0.lo, -2.0);
    // The other half of the check: the range must still reach down to the lowest point, so a fit
    // that ignored the data would not pass by being narrow.
    EXPECT_LE(y0.lo, -0.8);
    // The highest burst value is 1.1, so a limit under 3 leaves room for padding but not for a
    // range stretched up to 3.
    EXPECT_LT(p.p1->y_range(plotkit::YAxis::Right).hi, 3.0);
}

// Top to bottom, in scene units. Returning an array lets two layouts be compared with one ==, and
// the const reference lets a temporary rig be measured.
std::array<double, 3> plot_heights(const WindowRig& rig) {
    const auto& p = rig.t2.plots;
    return {p.p0->scene_rect().height(), p.p1->scene_rect().height(), p.p2->scene_rect().height()};
}

// At the desk's size and at full screen the plots take the height in 3 : 2 : 3, the bottom dock
// only what its rows need; the split is the same at every start and a filling board moves nothing.
TEST(Tarsel2Window, PlotRowsShareTheHeightThreeTwoThree) {
    for (const QSize size : {QSize(1500, 950), QSize(1920, 1080)}) {
        WindowRig rig(nullptr, size);
        const auto h = plot_heights(rig);
        // The middle height divides both ratios below, so a collapsed plot ends the test here.
        ASSERT_GT(h[1], 0.0);
        // 3 : 2 : 3 makes each outer plot 1.5 times the middle one, such as 300 against 200. The
        // tolerance takes up spacing and whole-pixel rounding.
        EXPECT_NEAR(h[0] / h[1], 1.5, 0.05) << size.width();
        EXPECT_NEAR(h[2] / h[1], 1.5, 0.05) << size.width();
        QWidget* bottom = rig.t2.forecast.dock->widget();
        // The height the rows need once wrapped at the dock's present width, with a floor of 150:
        // rows needing 120 give 150, rows needing 180 give 180.
        const int need = std::max(150, bottom->layout()->totalHeightForWidth(bottom->width()));
        EXPECT_EQ(bottom->height(), need) << size.width();
        EXPECT_GT(h[0] + h[1] + h[2], rig.t2.forecast.dock->height() + rig.t2.frame.strip->height() +
                                          rig.t2.frame.read->height())
            << size.width();
        // The temporary rig lives until the end of the full expression, so its plots are still
        // there while they are measured. The heights must match exactly, not nearly.
        EXPECT_EQ(plot_heights(WindowRig(nullptr, size)), h) << "another start, the same split";

        for (QLabel* r : rig.t2.barrier.bar_rows)
            r->setText("<span style='color:#5a5a72'>●</span> ▲ above CALL WALL 30,800 (+231pt) · no odds yet · "
                       "held 3 of 5 · a long clause that wraps");
        rig.settle();
        // The board shares the right column, not the plots' rows, so its wrapped text must not
        // move them by even a fraction.
        EXPECT_EQ(plot_heights(rig), h) << "the board filling";

        // Rows that wrap: the dock grows to their whole height and no more.
        const auto& f = rig.t2.forecast;
        for (QLabel* r : {f.r_eod, f.r_letf, f.r_cta, f.r_volctl, f.r_fixed, f.r_svb, f.r_har})
            r->setText(QString("<span style='color:#5a5a72'>●</span> a row long enough to wrap ").repeated(5));
        rig.settle();
        // Worked out again rather than taken from need, because the longer texts have changed what
        // the layout asks for.
        EXPECT_EQ(bottom->height(), std::max(150, bottom->layout()->totalHeightForWidth(bottom->width())));
        // A label at least as tall as its text at its real width has no line cut off.
        for (QLabel* r : {f.r_eod, f.r_cta, f.r_har}) EXPECT_GE(r->height(), r->heightForWidth(r->width()));
    }
    // Growing the window gives the plots the height; the strip, the read line and the dock keep theirs.
    WindowRig rig;
    // A fresh rig at the default size; the ones in the loop end with their rows filled.
    const auto h = plot_heights(rig);
    const int strip_h = rig.t2.frame.strip->height();
    const int dock_h = rig.t2.forecast.dock->height();
    // Only the height changes, by 1150 - 950 = 200. With the width kept, no text wraps
    // differently, so the fixed parts have no reason to resize.
    rig.win->resize(1500, 1150);
    rig.settle();
    EXPECT_EQ(rig.t2.frame.strip->height(), strip_h);
    EXPECT_EQ(rig.t2.forecast.dock->height(), dock_h);
    const auto g = plot_heights(rig);
    // All 200 pixels go to the plots, about 75, 50 and 75 at 3 : 2 : 3, which is why the ratio
    // still holds on the next line.
    EXPECT_NEAR(g[0] + g[1] + g[2] - (h[0] + h[1] + h[2]), 200.0, 2.0);
    EXPECT_NEAR(g[0] / g[1], 1.5, 0.05);
}

TEST(Tarsel2Window, DocksMoveAndFloatButNeverCloseAndKeepTheirMinimums) {
    WindowRig rig;
    const auto docks = rig.win->findChildren<QDockWidget*>();
    ASSERT_EQ(docks.size(), 5);
    for (QDockWidget* d : docks) {
        EXPECT_FALSE(d->features() & QDockWidget::DockWidgetClosable) << d->windowTitle().toStdString();
        EXPECT_TRUE(d->features() & QDockWidget::DockWidgetMovable);
        EXPECT_TRUE(d->features() & QDockWidget::DockWidgetFloatable);
    }
    EXPECT_EQ(rig.t2.micro.dock_micro->widget()->minimumWidth(), 312);
    // These three are stacked in one column and so share its width; one minimum serves them all.
    for (QDockWidget* d : {rig.t2.barrier.dock, rig.t2.lastn.dock, rig.t2.trust.dock}) {
        EXPECT_EQ(d->widget()->minimumWidth(), 330);
        EXPECT_EQ(rig.win->dockWidgetArea(d), Qt::RightDockWidgetArea);
    }
    // The right column reads top to bottom: board, last N times, trust ledger.
    EXPECT_LT(rig.t2.barrier.dock->y(), rig.t2.lastn.dock->y());
    // Docked widgets are children of the same window, so their y positions can be compared
    // directly.
    EXPECT_LT(rig.t2.lastn.dock->y(), rig.t2.trust.dock->y());
    EXPECT_GE(rig.t2.forecast.dock->widget()->minimumHeight(), 150);
    EXPECT_EQ(rig.win->dockWidgetArea(rig.t2.forecast.dock), Qt::BottomDockWidgetArea);
    EXPECT_EQ(rig.win->dockWidgetArea(rig.t2.micro.dock_micro), Qt::LeftDockWidgetArea);
    // The one grey row.
    EXPECT_TRUE(rig.t2.lastn.play_plain->styleSheet().endsWith("color:#6b6b84;font-size:11px;}"));
}

TEST(Tarsel2Window, TheStripAndThePlotsShowTheirBackgrounds) {
    WindowRig rig;
    // The grab is in the window's own coordinates, so each sample point below is mapped from its
    // widget to the window first.
    const QImage shot = rig.win->grab().toImage();
    QLabel* strip = rig.t2.frame.strip;
    // Close to the right edge at half height, away from the start of the strip's text, so the
    // sample reads background and not a letter.
    const QPoint in_strip = strip->mapTo(rig.win.get(), QPoint(strip->width() - 4, strip->height() / 2));
    EXPECT_EQ(shot.pixelColor(in_strip).name(), QString(tarsel2_panels::STRIP_BG));
    plotkit::PlotGrid* glw = rig.t2.plots.glw;
    const QPoint in_plots = glw->mapTo(rig.win.get(), QPoint(3, 3));
    EXPECT_EQ(shot.pixelColor(in_plots).name(), QString(tarsel2_panels::BG));
    const QRectF data = rig.t2.plots.p1->view_rect();
    // The offsets of 7 and 3 keep the sample off the data area's left border and off its exact
    // middle row.
    const QPoint in_data = glw->mapTo(rig.win.get(), QPoint(static_cast<int>(data.left()) + 7, static_cast<int>(data.center().y()) + 3));
    EXPECT_EQ(shot.pixelColor(in_data).name(), QString(tarsel2_panels::BG));
}

// Whatever widget a tooltip belongs to, it has the application's tooltip background.
TEST(Tarsel2Window, EveryKindOfTooltipHasTheTooltipBackground) {
    WindowRig rig;
    // The application outlives this rig and is shared by the tests of the process, so its sheet is
    // kept here and put back at the end.
    const QString app_sheet = qApp->styleSheet();
    qApp->setStyleSheet("QToolTip{background-color:#14141f;color:#e8e8f4;border:1px solid #39d0ff;"
                        "font-family:Consolas;font-size:13px;padding:9px 11px;}");
    rig.settle();
    const auto& t2 = rig.t2;
    QWidget* guide_btn = nullptr;
    // The guide button is found by its caption among the window's buttons.
    for (auto* b : rig.win->findChildren<QPushButton*>())
        if (b->text().contains("GUIDE")) guide_btn = b;
    ASSERT_NE(guide_btn, nullptr);
    const std::vector<std::pair<const char*, QWidget*>> kinds = {
        {"strip", t2.frame.strip},    {"read", t2.frame.read},          {"follow button", t2.frame.follow_btn},
        {"guide button", guide_btn},  {"plot", t2.plots.glw},           {"meter row", t2.micro.r_lam},
        {"board row", t2.barrier.bar_line_lbl}, {"forecast row", t2.forecast.r_cta},
        {"section", t2.micro.dock_micro->widget()->findChild<QLabel*>()}, {"dock", t2.forecast.dock},
        {"guide close", t2.guide.guide_close}};
    for (const auto& [name, w] : kinds) {
        ASSERT_NE(w, nullptr) << name;
        // Passing w makes Qt style the tip with that widget's sheet as well as the application's,
        // so a widget's own background could leak into its tip.
        QToolTip::showText(w->mapToGlobal(QPoint(4, 4)), "a tip", w);
        rig.settle();
        QWidget* tip = nullptr;
        // Qt's tip is a private class, so it is looked up by class name among the top-level
        // widgets. A hidden one left from before does not count.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
        ASSERT_NE(tip, nullptr) << name;
        // The point (4, 4) lies inside the 1 px border and within the 9 px and 11 px padding, so
        // it is plain background.
        EXPECT_EQ(tip->grab().toImage().pixelColor(4, 4).name().toStdString(), "#14141f") << name;
        QToolTip::hideText();
        rig.settle();
    }
    qApp->setStyleSheet(app_sheet);
}

}  // namespace

// A dock sizes its content without height-for-width; a row whose text wraps must still get its
// full wrapped height in the stacked right-hand docks, which share one column.
TEST(Tarsel2Window, WrappedRowsInTheRightDocksGetTheirWholeHeight) {
    WindowRig rig;
    const QString two = "<span style='color:#5a5a72'>●</span> no honest level source — market closed, odds return";
    std::vector<QLabel*> rows(rig.t2.barrier.bar_rows.begin(), rig.t2.barrier.bar_rows.end());
    rows.insert(rows.end(), rig.t2.trust.trust_rows.begin(), rig.t2.trust.trust_rows.end());
    for (QLabel* r : {rig.t2.lastn.play_cell, rig.t2.lastn.play_30, rig.t2.lastn.play_60}) rows.push_back(r);
    // Every panel gets the long text, not only the measured rows, so the right column is tested
    // with its neighbours full too.
    for (QLabel* r : all_rows(rig.t2)) r->setText(two);
    rig.settle();
    for (QLabel* r : rows) {
        const int line = QFontMetrics(r->font()).lineSpacing();
        EXPECT_GE(r->height(), r->heightForWidth(r->width())) << r->width();
        // Two lines at least, for example 30 px at a spacing of 15. This shows the text really
        // wrapped, so the check above is not met by a single line.
        EXPECT_GE(r->height(), 2 * line) << r->width();
    }
}

// Outside text of any length is clipped in its row: the window keeps its size.
TEST(Tarsel2Window, AHugeTrustStampOrKeyNeverGrowsTheWindow) {
    WindowRig rig;
    const QSize before = rig.win->size();
    std::string words;
    while (words.size() < 5600) words += "2026-12-27T09:31 ";
    // One word with no place to break, where the stamp can wrap at its spaces: 330 repeats of 17
    // characters, 5610 in all. The two strain the layout in different ways.
    const std::string word(5600, 'k');
    tarsel2::TrustStats d;
    // The stamp goes in as a value and the long word as a key, so both routes from the document to
    // a row are tried.
    d.doc = common::parse_json(R"({"generated": ")" + words + R"(", ")" + word + R"(": {"n": 40, "skill_pp": 1}})");
    tarsel2_panels::on_trust(rig.t2, d);
    rig.settle();
    EXPECT_EQ(rig.win->size(), before);
    // boundedTo takes the smaller of each side, so equality holds only if the hint fits both ways.
    // A hint of 1600 x 700 would become 1500 x 700 and fail.
    EXPECT_EQ(rig.win->minimumSizeHint().boundedTo(before), rig.win->minimumSizeHint()) << "nothing asks for more";
    for (QLabel* r : rig.t2.trust.trust_rows) {
        EXPECT_LE(r->height(), tarsel2_panels::ROW_MAX_LINES * r->fontMetrics().lineSpacing() + 4);
        EXPECT_LE(r->width(), before.width());
    }
    // The lower bound: clipping must not shrink the stamp's row to one line.
    EXPECT_GE(rig.t2.trust.trust_rows[1]->height(), 3 * rig.t2.trust.trust_rows[1]->fontMetrics().lineSpacing())
        << "the long stamp still shows its first lines";
}

namespace {

// The width a row's text takes laid out at the row's width: more than the width is a phrase
// kept whole that the row cannot hold.
double laid_width(const QLabel* r) {
    QTextDocument doc;
    doc.setDefaultFont(r->font());
    // A text document has a margin by default, which would be counted in the ideal width and make
    // a fitting row look too wide.
    doc.setDocumentMargin(0);
    doc.setHtml(r->text());
    doc.setTextWidth(r->contentsRect().width());
    // Read after the text width is set: in a row of 300 px a phrase of 340 px that cannot break
    // gives 340.
    return doc.idealWidth();
}

}  // namespace

// At full HD the side docks take the width their rows' longest phrases need, so none breaks
// inside, and the plots keep at least the width they have at the desk's own size; back at that
// size the docks return to their minimums and every row is phrased again for its width.
TEST(Tarsel2Window, AtFullHdTheSideDocksTakeTheWidthTheirPhrasesNeed) {
    WindowRig rig;
    const auto& t2 = rig.t2;
    const auto content_w = [](QDockWidget* d) { return d->widget()->width(); };
    EXPECT_EQ(content_w(t2.micro.dock_micro), 312);
    EXPECT_EQ(content_w(t2.barrier.dock), 330);
    // The plots' width at the desk's size, the least they may have at full HD.
    const int plots_w = t2.plots.glw->width();

    tarsel2::MetersPayload m;
    m.prem = -1.25;
    m.micro = 30563.0;
    m.spread = 0.5;
    m.imb = 0.67;
    tarsel2_panels::on_meters(rig.t2, m);
    touch_odds::LevelOdds o;
    o.pct = 80.0;
    o.shrunk = 72.0;
    o.no_read = false;
    o.n = 40;
    o.cell = "POS";
    tarsel2::BoardSnapshot b;
    b.board = touch_odds::BarrierBoardView{{{"call_wall", 30800.0, 231.0, "TOUCHED", o}}, {}, "", ""};
    b.src = touch_odds::LevelSource::TARSEL;
    // The price is set before the board arrives and agrees with its level: 30800 - 30569 = 231
    // points.
    rig.t2.state.px = 30569.0;
    tarsel2_panels::on_barrier(rig.t2, b);

    rig.win->resize(1920, 1080);
    rig.settle();
    const auto& mr = t2.micro;
    std::vector<QLabel*> rows = {mr.r_lam, mr.r_spread, mr.r_micro, mr.r_vpin, mr.r_hawkes, mr.r_ofi, mr.r_book,
                                 mr.r_sweep, t2.barrier.bar_rows[0]};
    for (QLabel* r : rows) {
        // A row with no measured phrase would pass the width check below without proving anything.
        EXPECT_GT(tarsel2_panels::widest_phrase(*r), 0);
        EXPECT_LE(tarsel2_panels::widest_phrase(*r), r->contentsRect().width()) << r->text().toStdString();
    }
    // The window gains 1920 - 1500 = 420 px. The side docks may take from that gain, but not from
    // what the plots had before.
    EXPECT_GE(t2.plots.glw->width(), plots_w);
    EXPECT_GT(content_w(t2.micro.dock_micro), 312);
    EXPECT_GT(content_w(t2.barrier.dock), 330);

    rig.win->resize(1500, 950);
    rig.settle();
    EXPECT_EQ(content_w(t2.micro.dock_micro), 312);
    EXPECT_EQ(content_w(t2.barrier.dock), 330);
    // Back at the narrow width the rows are phrased anew, so the text they now hold is laid out
    // and measured. The spare pixel covers rounding between a fractional text width and a
    // whole-pixel row.
    for (QLabel* r : rows) EXPECT_LE(laid_width(r), r->contentsRect().width() + 1) << r->text().toStdString();
}

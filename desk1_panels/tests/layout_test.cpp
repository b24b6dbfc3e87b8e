// Desk 1's window with its docks at the desk's own size and at 1920 x 1080, filled as a busy
// session fills it: the chart's room and the text bands above it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <string>
#include <vector>

#include "common/format.h"
#include "desk1/window/glowmap.h"
#include "desk1_panels/strip/longest.h"
#include "deskkit/parts.h"
#include "desk1_panels/tests/rig.h"

using namespace panels_testing;

namespace {

const char* STRIP_SEP = "&nbsp;&nbsp;&nbsp;\xC2\xB7&nbsp;&nbsp; ";
const QString READ_HEAD = "<span style='color:#6a6a85'>THE READ \xC2\xB7</span> ";

// The height the label's text needs at its width, without the height it holds.
int needed(QLabel& l) {
    const int held = l.minimumHeight();
    l.setMinimumHeight(0);
    const int h = l.heightForWidth(l.width());
    l.setMinimumHeight(held);
    return h;
}

// One line of the label's rich text as the bands write it (parts kept together, so with their
// joiners): a second line's height over the first's.
int line_of(QLabel& l) {
    QLabel probe;
    probe.setStyleSheet(l.styleSheet());
    probe.setTextFormat(Qt::RichText);
    probe.setWordWrap(true);
    probe.ensurePolished();
    const QString line = QString::fromStdString(deskkit::join_parts(
        {"GAMMA <b>NEGATIVE $-2.1B</b> <span>amplified \xE2\x80\x94 trends run</span>", "EM \xC2\xB1" "444",
         "SKEW <b>+1.2\xCF\x83 fear</b>", "<span>bar 12s \xC2\xB7 close 4h02m</span>"}));
    probe.setText(line + "<br>" + line);
    const int two = probe.heightForWidth(1000);
    probe.setText(line);
    return two - probe.heightForWidth(1000);
}

QString strip_of(const std::vector<std::string>& parts) {
    return QString::fromStdString(deskkit::join_parts(parts, STRIP_SEP));
}

// A busy session's strip and read: their usual forms and, later in the session, their fullest.
const std::vector<std::string> STRIP_USUAL = {
    "NQ <b>30,559.25</b>", "GAMMA <b>POSITIVE $3.5B</b> <span>dampened \xE2\x80\x94 fade edges</span>", "<b>RANGE</b>",
    "EM \xC2\xB1" "444 <b>used 33%</b>", "VRP <b>1.05</b>", "SKEW <b>+1.2\xCF\x83 fear</b>", "BIAS <b>SHORT 12%</b>",
    "DEALERS <b>BUYING</b>", "<span>bar 35s \xC2\xB7 close 6h16m</span>"};
const std::vector<std::string> STRIP_FULL = {
    "NQ <b>30,612.50</b>", "GAMMA <b>NEGATIVE $-2.1B</b> <span>(18%ile/30d)</span> <span>amplified \xE2\x80\x94 trends run</span>",
    "OPEN <b>DRIVE \xE2\x86\x93</b>", "<b>TREND_DN</b>", "EM \xC2\xB1" "444 <b>used 71%</b>", "VRP <b>1.31</b>",
    "BIAS <b>SHORT 64%</b>", "DEALERS <b>SELLING</b>", "<span>bar 12s \xC2\xB7 close 4h02m</span>"};
const std::vector<QString> READ_USUAL = {
    "Dealers are <b>absorbing</b> moves \xE2\x80\x94 chop is likely; fading stretched pushes into walls is the play.",
    "Price has used <b>33%</b> of the range options priced in for today (\xC2\xB1" "444 pts).",
    "Right now option flow is forcing dealers to <b>buy</b>.",
    "Options are paying up for <b>crash protection</b> \xE2\x80\x94 fear is elevated."};
const std::vector<QString> READ_FULL = {
    "Dealers are <b>amplifying</b> moves \xE2\x80\x94 trends can run; don't step in front of momentum.",
    "Price has used <b>71%</b> of the range options priced in for today (\xC2\xB1" "444 pts).",
    "The tape is moving <b>more</b> than options expected (VRP 1.31) \xE2\x80\x94 breakouts are real, careful fading.",
    "Right now dealer hedging is a net <b>weight down</b> and the resting book leans <b>offered</b> and option flow is "
    "forcing dealers to <b>sell</b>.",
    "The open was a <b>DRIVE</b> \xE2\x80\x94 trend-day odds elevated; fading is fighting the day type."};

}  // namespace

// The chart is the desk's reason to exist: at 1240 x 780, with the footer and status line a busy
// session shows, the price plot keeps at least 320 px, and neither text band above it keeps more
// than one blank line under what it shows. The plot's top stays where it is through the session's
// fullest strip and read.
TEST(Layout, ThePricePlotKeepsItsRoomAndItsTop) {
    for (QSize size : {QSize(1240, 780), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        Rig rig;
        // The price as the program writes it, so the footer wraps as the desk's does.
        GlowmapSeams seams = desk_seams(rig.clock, rig.dir.path());
        seams.source = "quantower";
        seams.code = "NQ";
        seams.book_depth = [] { return 3000; };
        seams.px = [](std::optional<double> v, bool) {
            return "NQ <b>" + common::format_fixed(v.value_or(0.0), {2, false, true}) + "</b>";
        };
        testing::internal::CaptureStderr();
        rig.win = std::make_unique<Glowmap>(seams);
        testing::internal::GetCapturedStderr();
        Glowmap& w = rig.install_shown(size);
        QLabel& strip = *rig.tl().strip.strip;
        QLabel& read = *rig.tl().strip.read_lbl;
        auto levels = std::make_shared<gex_glowmap::GammaLevels>();
        levels->regime = "POSITIVE";
        w.gamma.levels = levels;
        w.on_dom({{30559.25, 1}, {30559.0, 4}}, {{30559.5, 2}, {30559.75, 3}});
        w.on_status("candles from the bridge");
        auto show = [&](const std::vector<std::string>& s, const std::vector<QString>& r) {
            deskkit::set_steady_text(strip, strip_of(s));
            deskkit::set_steady_fitting(read, READ_HEAD, r, "&nbsp; ");
            w._banner(30559.25);
            QApplication::processEvents();
            w.frame.glw->replot_now();
            QApplication::processEvents();
        };
        show(STRIP_USUAL, READ_USUAL);
        const int top = w.frame.glw->mapTo(&w, QPoint(0, 0)).y() + static_cast<int>(w.frame.p->view_rect().top());
        const double plot_h = w.frame.p->view_rect().height();
        if (size.width() == 1240) {
            EXPECT_GE(plot_h, 320.0);
        }
        // Less than two lines' height under the text: one blank line at most.
        EXPECT_LT(strip.height() - needed(strip), 2 * line_of(strip)) << strip.height() << " for " << needed(strip);
        EXPECT_LT(read.height() - needed(read), 2 * line_of(read)) << read.height() << " for " << needed(read);

        show(STRIP_FULL, READ_FULL);
        EXPECT_EQ(w.frame.glw->mapTo(&w, QPoint(0, 0)).y() + static_cast<int>(w.frame.p->view_rect().top()), top);
        EXPECT_EQ(w.frame.p->view_rect().height(), plot_h);
        EXPECT_LE(needed(strip), strip.height()) << "the fullest strip shows whole";
        EXPECT_LE(needed(read), read.height()) << "what the read shows fits its lines";
        show(STRIP_USUAL, READ_USUAL);
        EXPECT_EQ(w.frame.p->view_rect().height(), plot_h);
    }
}

// No DEALER FLOW row moves while the session fills them: from their warming lines to a busy
// session's (a full cross basket with every tail, an expansion VRP with both readings, the
// dealer pressure's sparkline), at the desk's size and at 1920.
TEST(Layout, TheDockRowsKeepTheirPlaces) {
    for (QSize size : {QSize(1240, 780), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        Rig rig;
        Glowmap& w = rig.install_shown(size);
        PanelState& tl = rig.tl();
        auto places = [&] {
            std::vector<int> ys;
            for (const auto& [key, row] : tl.flow.rows) ys.push_back(row->mapTo(&w, QPoint(0, 0)).y());
            return ys;
        };
        tarsel_panels::_update_rows(dock_context(w), (*tl_of(w)).flow, (*tl_of(w)).strip, (*tl_of(w)).alerts);
        QApplication::processEvents();
        const std::vector<int> start = places();

        auto L = std::make_shared<gex_glowmap::GammaLevels>();
        L->regime = "POSITIVE";
        L->total = 3.5e9;
        L->atm_iv = 0.2;
        L->vex_n = 0.91;
        L->cex_n = -0.47;
        L->flow_lean = 0.35;
        L->gex_tilt = 0.41;
        L->cw_drift = 25.0;
        L->pw_drift = -5.0;
        L->skew_bias = 1.1;
        L->term_slope = -0.02;
        w.gamma.levels = L;
        auto lv = std::make_shared<gex_glowmap::LiveAnalytics>();
        lv->book.obi = 0.53;
        lv->book.ask_wall = 30612.0;
        lv->book.bid_wall = 30498.0;
        lv->tide_net = 2210.0;
        lv->tide_n = std::int64_t{7120};
        lv->cross = gex_glowmap::NamedNumbers{
            {"ES", 0.0121}, {"YM", 0.0098}, {"RTY", -0.0154}, {"ZN", -0.0031}, {"6E", 0.0012}, {"GC", 0.004}};
        lv->x_lean = 0.0012;
        auto es = std::make_shared<gex_glowmap::EsGammaState>();
        es->total = 2.0e9;
        lv->es_gex = std::shared_ptr<const gex_glowmap::EsGammaState>(es);
        lv->es_tide = 12345.0;
        lv->smt = std::int64_t{1};
        lv->smt_who = std::string("RTY");
        lv->rv = 0.27;
        w.analytics._last_lv = lv;
        for (int i = 0; i < 40; ++i) tl.flow.tide_hist.push_back({i * 5.0, (i % 3 - 1) * 700.0});
        tl.strip.em_anchor = 30612.0;
        tl.strip.em_day = 444.0;
        tarsel_panels::_update_rows(dock_context(w), (*tl_of(w)).flow, (*tl_of(w)).strip, (*tl_of(w)).alerts);
        QApplication::processEvents();
        EXPECT_EQ(places(), start);
        for (const auto& [key, row] : tl.flow.rows)
            EXPECT_LE(needed(*row), row->height()) << key << " shows whole";
    }
}

/*
 * Exercises the Glowmap window as a whole: each window test fills a rig with a temporary data
 * directory, a fake clock and stub seams, builds the window on it, then drives it through keys,
 * slots or signals and reads the state of its public parts. Seams are set before the window is
 * built wherever construction uses them, and the rig is declared first so that it outlives the
 * window. Tests that involve another thread or timer pump Qt events themselves, as no event loop
 * is running. The last pair is different: a disabled test is run as a separate process by its
 * parent, which judges it by exit code and elapsed time.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include "testing/text_lines.h"
#include "desk1/candles.h"
#include "testing/eventually.h"
#include "desk1/tests/worker_fixture.h"
#include "net/tarsel_net.h"
#include "desk1/instance.h"
#include "desk1/window/glowmap.h"
#include "registry/data_files.h"
#include "deskkit/finish.h"
#include "desk1/window/tests/test_app.h"
#include "desk1/worker/worker.h"
#include "engines/input_audit/input_audit.h"
#include "engines/tide_flow/tide_flow.h"
#include "ledgers/gex_store/gex_store.h"
#include "testing/fake_clock.h"
#include "testing/holder_process.h"
#include "testing/temp_dir.h"

using namespace gex_glowmap;

namespace gex_glowmap {
// Declared by hand because the tests call it directly. A change to the parameters of the
// definition shows up as a link error here, not as a compile error.
std::string window_title(const std::string& sim, const std::string& code);
}

namespace {

using window_testing::app;

// A panel suite that only keeps a guide flag, to see the window's calls.
struct FakeSuite : PanelSuite {
    bool visible = false;
    // Counts the updates the window passes on, which lets a test prove that an ignored update did
    // not reach the suite.
    int refs_calls = 0;
    void install(Glowmap&, const PanelInstallArgs&) override { on = true; }
    bool installed() const override { return on; }
    bool on = false;
    bool guide_visible(Glowmap&) override { return visible; }
    // Without a forced value the flag flips; with one it takes that value, so forcing false on a
    // hidden guide leaves it hidden.
    void toggle_guide(Glowmap&, std::optional<bool> force) override { visible = force.value_or(!visible); }
    void on_gamma(Glowmap&, const PanelView&) override {}
    void on_tick(Glowmap&, const PanelView&, double) override {}
    void on_refs(Glowmap&, const PanelView&) override { ++refs_calls; }
};

// Holds what a window borrows, such as the clock behind a raw pointer. Declare it before the
// window, since locals are destroyed in reverse order.
struct Rig {
    testing_support::TempDir dir{"glowmap-window"};
    testing_support::FakeClock clock{1.8e9};
    GlowmapSeams seams;
    Rig(bool show_liq = true) {
        // Qt needs its application object before the first widget, so it is requested ahead of any
        // window a test builds on this rig.
        app();
        seams.clock = &clock;
        seams.data_dir = dir.path();
        seams.code = "NQ";
        seams.source = "quantower";
        seams.show_liq = show_liq;
        // A missing price is printed as 0 and the flag is ignored, so the footer has a price part
        // whatever the window passes in.
        seams.px = [](std::optional<double> v, bool) { return "NQ <b>" + std::to_string(v.value_or(0)) + "</b>"; };
        seams.book_age = [] { return std::optional<double>(1.0); };
        seams.book_depth = [] { return 1500; };
    }
};

// Within antialiasing of a colour.
bool near(const QColor& a, const QColor& b) {
    // Each channel may differ by up to 47. That is tight enough to tell line from background:
    // #9aa0b5 against #07070c differs by 147 in red alone.
    return std::abs(a.red() - b.red()) < 48 && std::abs(a.green() - b.green()) < 48 && std::abs(a.blue() - b.blue()) < 48;
}

// sendEvent delivers straight to the window and returns after the handler has run, so expectations
// can follow at once, without keyboard focus or an event loop.
void key(Glowmap& w, int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// Builds one row of six columns with the price in all four middle ones, so the bar is flat and its
// close equals the argument.
std::shared_ptr<const BarArray> bars_ending_at(double close) {
    auto b = std::make_shared<BarArray>();
    b->cols = 6;
    b->data = {60, close, close, close, close, 10};
    return b;
}

}  // namespace

TEST(Window, TitleCarriesTheSimulatorTag) {
    // The escapes are the UTF-8 bytes of an em dash and a middle dot. An empty simulator tag
    // leaves a single space after the first word, while a set one is preceded by two.
    EXPECT_EQ(window_title("", "NQ"), "TARSEL \xE2\x80\x94 NQ \xC2\xB7 gamma \xC2\xB7 liquidity \xC2\xB7 the desk brain");
    EXPECT_EQ(window_title("2", "ES"), "TARSEL  [SIM 2] \xE2\x80\x94 ES \xC2\xB7 gamma \xC2\xB7 liquidity \xC2\xB7 the desk brain");
}

TEST(Window, BuiltItemsAndStartState) {
    // Runs both settings because the liquidity layer changes two things at the start: its own
    // visibility and how strongly the image beneath it is drawn.
    for (bool liq : {true, false}) {
        SCOPED_TRACE(liq);
        Rig rig(liq);
        Glowmap w(rig.seams);
        // The lower image fades to 0.18 when liquidity is drawn over it and stands at 0.42 alone.
        // The L key has to switch between the same two values.
        EXPECT_EQ(w.layers.img->opacity(), liq ? 0.18 : 0.42);
        EXPECT_EQ(w.layers.liq_img->visible(), liq);
        EXPECT_EQ(w.layers.img->z(), -10);
        EXPECT_TRUE(w.layers.img->ignores_bounds());
        EXPECT_EQ(w.layers.liq_img->z(), -5);
        EXPECT_EQ(w.layers.liq_labels.size(), 30u);
        EXPECT_EQ(w.overlays.vwap_bands.size(), 4u);
        EXPECT_EQ(w.overlays.zones.size(), 6u);
        EXPECT_EQ(w.overlays.reflines.size(), 6u);
        EXPECT_EQ(w.overlays.walls.size(), 6u);
        EXPECT_EQ(w.overlays.rev_lines.size(), 2u);
        EXPECT_EQ(w.overlays.sess_lines.size(), 8u);
        EXPECT_TRUE(w.overlays.sess_lines[0]->ignores_bounds());
        // The wall lines exist from construction but stay hidden, since no gamma levels have
        // arrived yet.
        for (const auto& [k, l] : w.overlays.walls) EXPECT_FALSE(l->visible()) << k;
        EXPECT_EQ(w.overlays.walls.at("hvl")->pen().widthF(), 3.2);
        EXPECT_EQ(w.overlays.reflines.at("wk_open")->label()->text, "wOPEN");
        EXPECT_EQ(w.overlays.reflines.at("onh")->label()->position, 0.895);
        EXPECT_FALSE(w.cross.cross_lbl->visible());
        EXPECT_EQ(w.candles._tf, 1);
        EXPECT_FALSE(w.candles._inited);
        EXPECT_FALSE(w.candles._focus_mode);
        EXPECT_TRUE(w.book._dom.bids.empty());
        EXPECT_FALSE(w.gamma.levels);
        EXPECT_FALSE(w.analytics.refs);
        EXPECT_EQ(w.frame.glw->rows(), 3);
    }
}

TEST(Window, CompanionsFailSoftly) {
    Rig rig;
    rig.seams.make_db = []() -> std::unique_ptr<gex_store::GexStore> { throw std::runtime_error("locked"); };
    // This factory succeeds, so the null scorer checked below is the window's own doing after the
    // tide factory has thrown.
    rig.seams.make_integ = [] { return std::make_unique<input_audit::InputAudit>(); };
    rig.seams.make_tide = []() -> std::unique_ptr<tide_flow::TideFlow> { throw std::runtime_error("no engine"); };
    // Capturing starts before construction because the message about the missing panel suite is
    // written while the window is being built.
    testing::internal::CaptureStderr();
    Glowmap w(rig.seams);
    const std::string err = testing::internal::GetCapturedStderr();
    // The database is opened on the writer thread, so a failing open leaves a writer that waits
    // for it and says so on the status line.
    ASSERT_TRUE(w.db);
    // The predicate pumps events on every try, because the message comes from work on another
    // thread and nothing else here runs the event loop.
    ASSERT_TRUE(testing_support::eventually(
        [&] {
            QApplication::processEvents();
            return w.statusBar()->currentMessage().startsWith("LAB DB unavailable (locked)");
        },
        10.0, 0.01))
        << w.statusBar()->currentMessage().toStdString();
    EXPECT_FALSE(w.integ) << "the scorer goes with the engine";
    EXPECT_FALSE(w.tide);
    EXPECT_FALSE(w.panels_live());
    // The rig sets no panel factory, so this message is expected alongside the two deliberate
    // failures.
    EXPECT_NE(err.find("panel suite not installed"), std::string::npos) << err;
    EXPECT_TRUE(w._integ_beat->isActive());
}

// The rows a close cannot write (the ledger cannot be opened) are kept in the data directory's
// pending file for the next start, and the close says so.
TEST(Window, RowsTheCloseCannotWriteAreKeptPending) {
    Rig rig;
    rig.seams.make_db = []() -> std::unique_ptr<gex_store::GexStore> { throw std::runtime_error("locked"); };
    // Declared before the window because the seam holds a reference to it and may still add lines
    // during the close.
    std::vector<std::string> said;
    rig.seams.ev = [&said](const std::string& line) { said.push_back(line); };
    const auto pending = rig.dir / data_files::GEX_LAB_PENDING_JSON;
    {
        testing::internal::CaptureStderr();
        Glowmap w(rig.seams);
        ASSERT_TRUE(w.db);
        // The row is accepted although the ledger cannot be opened. It stays with the writer, and
        // the close has to save it.
        w.db->log_bar("2026-07-01T09:31:00", 21000.25, 21004.5, 20998.0, 21003.75);
        w.close();
        testing::internal::GetCapturedStderr();
    }
    // Looked at after the inner scope, so both the close and the window's destructor have finished
    // with the file.
    ASSERT_TRUE(std::filesystem::is_regular_file(pending)) << "no pending file";
    std::ifstream in(pending);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("2026-07-01T09:31:00"), std::string::npos) << text;
    EXPECT_TRUE(std::any_of(said.begin(), said.end(),
                            [](const std::string& l) { return l.find("pending") != std::string::npos; }))
        << (said.empty() ? std::string("nothing said") : said.back());
}

// A desk 1 refused the lab writer's name opens no ledger while the writer runs (its rows would
// be the writer's twice), takes the name up once that process is gone, opens its ledger then and
// says so once. The writer is a real process on the real lock file.
TEST(Window, ADeskWithoutTheWritersClaimOpensNoLedgerUntilTheClaimFrees) {
    Rig rig;
    // The child reports '1' if it won the writer's role and '0' if not. It keeps the claim until
    // release() is called.
    testing_support::HolderProcess writer([&] {
        std::ostringstream out;
        return claim_instance(named_mutex::system_acquirer(rig.dir.path()), "NQ", true, "", out).writes_ledger ? '1' : '0';
    });
    // Stops here if the holder did not get the claim, because the window could then open its
    // ledger at once and the waiting would go untested.
    ASSERT_EQ(writer.answer(), '1');

    std::vector<std::string> said;
    rig.seams.ev = [&said](const std::string& line) { said.push_back(line); };
    rig.seams.make_db = [p = rig.dir / data_files::GEX_LAB_DB] { return std::make_unique<gex_store::GexStore>(p); };
    // Uses the same directory and code as the holder process, so both compete for the same claim.
    rig.seams.take_ledger = [dir = rig.dir.path()] {
        return retake_ledger_writer(named_mutex::system_acquirer(dir), "NQ", true);
    };
    // A short retry gives each 0.2 s pump below time for about ten attempts (0.2 / 0.02).
    rig.seams.ledger_retry_s = 0.02;
    testing::internal::CaptureStderr();
    Glowmap w(rig.seams);
    // Processes events for a span of real time, measured on the steady clock because the rig's
    // clock is a fake.
    const auto pump = [](double s) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(s);
        while (std::chrono::steady_clock::now() < until) QApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    pump(0.2);
    EXPECT_FALSE(w.db) << "a ledger opened while another desk writes";
    EXPECT_FALSE(w.panel_view().records_rows);
    EXPECT_TRUE(said.empty());

    writer.release();
    ASSERT_TRUE(testing_support::eventually(
        [&] {
            QApplication::processEvents();
            return w.db != nullptr;
        },
        10.0, 0.01))
        << "the freed claim was never taken up";
    EXPECT_TRUE(w.panel_view().records_rows);
    // Pumps on after the take-up so that a retry still running would announce itself again and
    // push the count below past one.
    pump(0.2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), std::string(NOW_THE_WRITER)), 1);
    EXPECT_NE(err.find(NOW_THE_WRITER), std::string::npos) << err;
    // Its rows now reach the ledger.
    w.db->log_bar("2026-07-01T09:31:00", 21000.25, 21004.5, 20998.0, 21003.75);
    // The window is closed and its writer dropped before the file is read back, so the row has to
    // come from the ledger and not from memory.
    w.close();
    w.db.reset();
    EXPECT_EQ(gex_store::last_bar_close(rig.dir / data_files::GEX_LAB_DB, "2027", "00:00", "99:99"), 21003.75);
}

TEST(Window, ReferenceLines) {
    Rig rig;
    rig.seams.panels = [] { return std::make_unique<FakeSuite>(); };
    Glowmap w(rig.seams);
    // The cast holds because the seam above makes exactly this type. The window owns the suite, so
    // the pointer is good only while the window lives.
    auto* suite = static_cast<FakeSuite*>(w.panels());
    auto refs = std::make_shared<SessionRefs>();
    w.on_refs(std::make_shared<SessionRefs>());
    EXPECT_FALSE(w.analytics.refs) << "an empty map changes nothing";
    EXPECT_EQ(suite->refs_calls, 0);

    refs->pdh = 650.25;
    // A zero price is set on purpose, to tell a value of 0 from an absent one. The overnight high
    // is left unset and its line must stay hidden.
    refs->pdl = 0.0;
    refs->settle = 650.0;
    refs->onl = 349.75;
    w.on_refs(refs);  // no bars yet: every label keeps its colour
    EXPECT_EQ(w.overlays.reflines.at("pdh")->label()->color, QColor("#9aa0b5"));
    EXPECT_TRUE(w.overlays.reflines.at("pdl")->visible()) << "0 is a value";
    EXPECT_FALSE(w.overlays.reflines.at("onh")->visible());
    EXPECT_EQ(suite->refs_calls, 1);

    // The distance from the close decides the label colour, with 150 as the limit. From 500, the
    // 650.25 and 349.75 lines are 150.25 away and dim, while 650 is exactly 150 away and keeps its
    // colour.
    w.candles.ohlc = bars_ending_at(500.0);
    w.on_refs(refs);
    EXPECT_EQ(w.overlays.reflines.at("pdh")->label()->text, "PDH 650") << "tag once, newest value";
    EXPECT_EQ(w.overlays.reflines.at("pdh")->label()->color, QColor("#4a4a5e"));
    EXPECT_EQ(w.overlays.reflines.at("settle")->label()->color, QColor("#7a8d97")) << "exactly 150 away";
    EXPECT_EQ(w.overlays.reflines.at("onl")->label()->color, QColor("#4a4a5e"));
    EXPECT_EQ(w.overlays.reflines.at("settle")->label()->text, "SET 650");
    // Only the label text is rounded; the line itself stays at the unrounded price.
    EXPECT_EQ(w.overlays.reflines.at("pdh")->pos(), 650.25);
}

TEST(Window, KeysGuideFullScreenTimeframesLayerAndFocus) {
    Rig rig;
    rig.seams.panels = [] { return std::make_unique<FakeSuite>(); };
    Glowmap w(rig.seams);
    auto* suite = static_cast<FakeSuite*>(w.panels());
    w.showFullScreen();
    suite->visible = true;
    // Escape closes one thing per press: first the guide, then full screen.
    key(w, Qt::Key_Escape);
    EXPECT_FALSE(suite->visible);
    EXPECT_TRUE(w.isFullScreen()) << "the guide closes first";
    key(w, Qt::Key_Escape);
    EXPECT_FALSE(w.isFullScreen());
    key(w, Qt::Key_F1);
    EXPECT_TRUE(suite->visible);

    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        key(w, Qt::Key_T);
        seen.push_back(w.candles._tf);
    }
    // Starting from 1, the T key steps through 2, 5 and 15 and wraps to 1; the fifth press shows
    // that the cycle goes on after the wrap.
    EXPECT_EQ(seen, (std::vector<int>{2, 5, 15, 1, 2}));
    // 7 is not part of the cycle, and T must recover from it by going to the first timeframe.
    w.candles._tf = 7;
    key(w, Qt::Key_T);
    EXPECT_EQ(w.candles._tf, 1);
    // Any count other than -1 would do here. The reset to -1 is what shows that a redraw was
    // requested, as the timeframe itself is already 1.
    w.candles._drawn_n = 40;
    key(w, Qt::Key_1);
    EXPECT_EQ(w.candles._drawn_n, -1) << "the same timeframe still rebuilds";
    key(w, Qt::Key_4);
    EXPECT_EQ(w.candles._tf, 15);

    // Each pass presses L twice, so the second mode also starts with liquidity visible. The ladder
    // background has its own, stronger pair of opacities: 0.95 alone and 0.7 under liquidity.
    for (const char* mode : {"lut", "ladder"}) {
        w.gamma._bg_mode = mode;
        key(w, Qt::Key_L);
        EXPECT_FALSE(w.layers.liq_img->visible());
        EXPECT_EQ(w.layers.img->opacity(), std::string(mode) == "ladder" ? 0.95 : 0.42);
        key(w, Qt::Key_L);
        EXPECT_TRUE(w.layers.liq_img->visible());
        EXPECT_EQ(w.layers.img->opacity(), std::string(mode) == "ladder" ? 0.7 : 0.18);
    }

    // Shown by hand so that focus mode has a visible zone to hide.
    w.overlays.zones[0]->show();
    key(w, Qt::Key_X);
    EXPECT_FALSE(w.overlays.zones[0]->visible());
    EXPECT_FALSE(w.overlays.rej->visible());
    EXPECT_EQ(w.statusBar()->currentMessage(), "FOCUS MODE ON \xE2\x80\x94 X restores the full desk");
    key(w, Qt::Key_3);
    EXPECT_FALSE(w.overlays.zones[0]->visible()) << "a timeframe switch keeps focus mode";
    key(w, Qt::Key_X);
    EXPECT_TRUE(w.overlays.rej->visible());
    EXPECT_EQ(w.statusBar()->currentMessage(), "focus mode off");
}

TEST(Window, KeysWithoutASuite) {
    Rig rig;
    Glowmap w(rig.seams);
    key(w, Qt::Key_F1);  // accepted, nothing to show
    w.showFullScreen();
    // With no suite there is no guide to close first, so a single Escape leaves full screen.
    key(w, Qt::Key_Escape);
    EXPECT_FALSE(w.isFullScreen());
    key(w, Qt::Key_X);
    EXPECT_FALSE(w.overlays.sess_lines[0]->visible());
    EXPECT_FALSE(w.overlays.rej->visible());
}

TEST(Window, FooterAndStatusLine) {
    Rig rig;
    Glowmap w(rig.seams);
    w.on_status("gamma fetch failed: timeout");
    EXPECT_EQ(w.statusBar()->currentMessage(), "gamma fetch failed: timeout");
    EXPECT_EQ(w.statusBar()->styleSheet(), "color:#7a7a92;");
    rig.seams.book_age = []() -> std::optional<double> { throw std::runtime_error("down"); };
    Glowmap w2(rig.seams);
    w2._banner(20000.0);  // a failing book age counts as no age
    // Turns non-breaking spaces into plain ones, so the expected fragments can be written as
    // ordinary text.
    auto footer = [](Glowmap& g) { return QString(g.tape.banner->text()).replace("&nbsp;", " "); };
    EXPECT_NE(footer(w2).indexOf("STALE</b> Quantower"), -1) << "no age is no live feed";
    // Stale by the desks' one rule (the strip's), long before the old 30 s: never "LIVE".
    rig.seams.book_age = [] { return std::optional<double>(9.0); };
    Glowmap w3(rig.seams);
    w3._banner(20000.0);
    EXPECT_NE(footer(w3).indexOf("book <b style='color:#ffb43d'>STALE 9s</b>"), -1);
    EXPECT_EQ(footer(w3).indexOf("LIVE"), -1);
    rig.seams.book_age = [] { return std::optional<double>(1.0); };
    Glowmap w4(rig.seams);
    w4._banner(20000.0);
    EXPECT_NE(footer(w4).indexOf("LIVE Quantower"), -1);
}

// At the desk's own size the footer shows whole: a second line, broken only between its
// parts, and the same height when the next second's footer is shorter.
TEST(Window, FooterWrapsBetweenItsPartsAt1240) {
    Rig rig;
    rig.seams.px = [](std::optional<double>, bool) { return std::string("NQ <b>30,560.75</b> \xC2\xB7 +1.25"); };
    Glowmap w(rig.seams);
    w.resize(1240, 780);
    w.show();
    QApplication::processEvents();
    auto lv = std::make_shared<GammaLevels>();
    // The regime and the two-digit timeframe lengthen the footer enough to need a second line at
    // this width.
    lv->regime = "POSITIVE";
    w.gamma.levels = lv;
    w.candles._tf = 15;
    w._banner(30560.75);
    // Lays the grid out at once, so the rectangle read below belongs to the new text.
    w.frame.glw->replot_now();
    // Held by reference across both banner calls, so the two heights are read from the same label.
    const plotkit::GridLabel& f = *w.tape.banner;
    const std::vector<QString> lines = tarsel_testing::text_lines(f.text(), f.rect().width() - 8).lines;  // the label's padding
    ASSERT_GE(lines.size(), 2u);
    EXPECT_GE(f.rect().height(), f.text_height());
    EXPECT_LE(f.rect().right(), w.frame.glw->width());
    // Each part must be found whole within one laid-out line; a part broken across two lines would
    // match neither.
    for (const char* part : {"NQ 30,560.75 \xC2\xB7 +1.25", "L2 1500 lvls", "GEX POSITIVE", "TF 15m", "LIVE Quantower"}) {
        const QString p = QString::fromUtf8(part);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(p); }))
            << part << " split";
    }
    const double height = f.rect().height();
    // The text gets shorter, but the label must not give its height back, or the plots would jump
    // from one second to the next.
    w.candles._tf = 1;
    rig.seams.book_depth = [] { return 0; };
    w._banner(30560.75);
    w.frame.glw->replot_now();
    EXPECT_EQ(f.rect().height(), height) << "the plots above stay put";
}

TEST(Window, CrosshairHidesBeforeTheFirstGammaFrame) {
    Rig rig;
    Glowmap w(rig.seams);
    (void)w.frame.glw->render_image(QSize(1000, 700));  // lays the plots out
    const QPointF inside = w.frame.p->scene_rect().center();
    w.on_mouse(inside);
    EXPECT_FALSE(w.cross.vLine->visible());
    // Two grid prices are enough to count as a gamma frame, after which the same mouse position
    // shows the crosshair label.
    w.gamma.grid = std::make_shared<const std::vector<double>>(std::vector<double>{19000.0, 21000.0});
    w.on_mouse(inside);
    EXPECT_TRUE(w.cross.cross_lbl->visible());
    // A point outside the plot must hide the label again.
    w.on_mouse(QPointF(-50, -50));
    EXPECT_FALSE(w.cross.cross_lbl->visible());
}

TEST(Window, LiquidityHistoryAtClose) {
    Rig rig;
    {
        Glowmap w(rig.seams);
        w.close();
    }
    EXPECT_FALSE(std::filesystem::exists(rig.dir / book::LIQ_HIST_FILE)) << "an empty history writes nothing";
    {
        Glowmap w(rig.seams);
        book::BookSnapshot s;
        // Stamped five seconds before the rig's clock, which this test does not advance, so the
        // snapshot is still that recent when the next window restores it.
        s.t = rig.clock.now() - 5;
        s.prices = {20000.0};
        s.sizes = {7.0};
        w.book.liq_hist.push(s);
        w.close();
    }
    Glowmap again(rig.seams);
    ASSERT_EQ(again.book.liq_hist.size(), 1u) << "restored at start";
    EXPECT_EQ(again.book.liq_hist[0].unpack().sizes, std::vector<double>{7.0});

    testing_support::write_text(rig.dir / "plain", "x");
    // "plain" is a regular file, so no directory can be created beneath it and saving the history
    // must fail.
    rig.seams.data_dir = rig.dir / "plain" / "sub";
    Glowmap blocked(rig.seams);
    // Without a snapshot the close would write nothing, and the failing save would not be reached.
    blocked.book.liq_hist.push(again.book.liq_hist.ptr(0));
    blocked.close();  // silent
}

TEST(Window, RendersTheDarkChartWithAReferenceLine) {
    Rig rig;
    Glowmap w(rig.seams);
    // Fixed ranges make the mapping predictable: 20000 falls halfway up the plot, and x = 150 a
    // quarter of the way across.
    w.frame.p->set_x_range(0, 600);
    w.frame.p->set_y_range(19900, 20100);
    auto refs = std::make_shared<SessionRefs>();
    refs->pdh = 20000.0;
    w.on_refs(refs);
    const QImage img = w.frame.glw->render_image(QSize(1000, 700));
    const QRectF view = w.frame.p->view_rect();
    // Background well inside the plot, away from grid lines and labels.
    const QColor bg = img.pixelColor(static_cast<int>(view.left() + 37), static_cast<int>(view.top() + 23));
    EXPECT_EQ(bg, QColor("#07070c"));
    const QPointF on = w.frame.p->map_to_scene(QPointF(150, 20000.0));
    bool found = false;
    // Scans 3 rows by 24 columns, because rounding and antialiasing can put the line's colour a
    // pixel away from the mapped point.
    for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int x = static_cast<int>(on.x()) - 12; x < static_cast<int>(on.x()) + 12 && !found; ++x)
            found = near(img.pixelColor(x, static_cast<int>(on.y()) + dy), QColor("#9aa0b5"));
    EXPECT_TRUE(found) << "the PDH line in its colour at its row";
}

TEST(Window, WorkerSignalsFromOtherThreadsRunOnTheGuiThread) {
    Rig rig;
    Glowmap w(rig.seams);
    // The worker is not started; it serves only as the sender. Qt's automatic connections compare
    // the emitting thread with the receiver's, so emitting from the thread below queues the calls.
    Worker worker(WorkerConfig{}, WorkerSeams{});
    w.connect_worker(worker);
    std::thread t([&] {
        Q_EMIT worker.refsReady([] {
            SessionRefs r;
            r.pdh = 1.0;
            return r;
        }());
        Q_EMIT worker.domReady({{100.0, 2.0}}, {{100.25, 3.0}}, false);
        Q_EMIT worker.status("refs fetch failed: x");
        Q_EMIT worker.priceTick(1.0, 2.0);
        Q_EMIT worker.priceLive(1.0, 2.0);
        Q_EMIT worker.candlesReady(BarArray{});
        Q_EMIT worker.gammaReady(GammaFrame{});
    });
    // After the join all seven signals have been emitted, so the refs can still be unset only
    // because delivery waits for the event loop.
    t.join();
    EXPECT_FALSE(w.analytics.refs) << "queued: nothing before the event loop runs";
    // Queued calls are delivered in the order they were posted, so the book and status sent after
    // the refs are expected along with them. The bound of 50 rounds keeps a lost signal from
    // looping forever.
    for (int i = 0; i < 50 && !w.analytics.refs; ++i) QApplication::processEvents();
    ASSERT_TRUE(w.analytics.refs);
    EXPECT_EQ(w.book._dom.asks.at(0).size, 3.0);
    EXPECT_EQ(w.statusBar()->currentMessage(), "refs fetch failed: x");
}

// ---- Close while a stage is blocked in a download -----------------------------------------
// Run as a child process (the parent test below): a desk whose gamma download goes to a
// loopback socket that accepts and never answers, closed a moment after start.
TEST(WindowCloseChild, DISABLED_ClosesWhileTheGammaDownloadHangs) {
    app();
    const int srv = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(srv, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // No accept() follows. The kernel completes the connection from the listen backlog, so the
    // client connects, sends its request and waits for a reply.
    ASSERT_EQ(::listen(srv, 4), 0);
    socklen_t len = sizeof addr;
    ::getsockname(srv, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/chain";

    auto rig = std::make_shared<worker_testing::Rig>(worker_testing::Rig::base_settings("live"), true, "NQ");
    // The worker runs on the real clock here, since this test is about elapsed time.
    rig->seams.clock = &common::system_clock();
    std::atomic<bool> blocked{false};
    rig->seams.fetch_chain = [url, &blocked](std::string_view, int) -> std::pair<double, gex::OptionChainTable> {
        // The 25 s timeout is well above the parent's 15 s limit, so a close that waited for the
        // download would be noticed.
        static net::HttpClient http({.timeout_s = 25.0});
        // Set just before the request, so the timer below does not close the window until the
        // worker is about to block.
        blocked = true;
        http.get(url);
        throw std::runtime_error("answered");
    };
    Rig wrig;
    wrig.seams.make_worker = [rig] { return new Worker(rig->config, rig->seams); };
    auto win = std::make_unique<Glowmap>(wrig.seams);
    win->show();  // closing the last shown window ends the event loop
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (blocked) win->close();
    });
    // Checks every 50 ms. Closing earlier would end a worker that is not downloading and prove
    // nothing.
    poll.start(50);
    QApplication::exec();
    deskkit::finish_desk(std::move(win), 0, worker_still_running, release_worker);
    // Code 7 is distinct from the 0 the parent expects, so a return from finish_desk fails the
    // test.
    std::_Exit(7);  // finish_desk must have ended the process already
}

TEST(WindowClose, ADownloadThatNeverAnswersDoesNotHoldTheProcess) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The forked copy has only the calling thread, so it runs the same binary afresh with exec
    // instead of using Qt. The filter picks the child test, and the extra flag lets it run
    // although it is disabled.
    if (pid == 0) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::execl("/proc/self/exe", "window_tests", "--gtest_filter=WindowCloseChild.*", "--gtest_also_run_disabled_tests",
                static_cast<char*>(nullptr));
        // Reached only if exec fails. Leaves at once, without running the parent's test teardown a
        // second time.
        std::_Exit(127);
    }
    int status = 0;
    // A child that hangs is killed after a minute so the suite never stalls.
    for (int i = 0; i < 600 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // If the loop has already reaped the child, this call returns -1 and status keeps its value.
    // It returns 0 only for a child still running after 600 waits of 100 ms, and that child is
    // killed.
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A child killed by a signal, including the SIGKILL above, did not exit normally and fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The limit lies between the two waits: a close that gives up on the worker after 3 s passes,
    // one that sits out the download does not.
    EXPECT_LT(secs, 15.0) << "the close waits 3 s for the worker, never for the 25 s download";
}

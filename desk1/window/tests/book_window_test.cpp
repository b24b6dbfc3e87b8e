// The window's book operations end to end: ladders through on_dom reach the readout labels, the heat
// and the history file; ticks consume on the bridge; key L and the zoom settle.
#include <gtest/gtest.h>

#include "desk1/book/intake.h"
#include "desk1/window/glowmap.h"
#include "desk1/window/tests/test_app.h"

#include <QApplication>
#include <QKeyEvent>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

using namespace gex_glowmap;

namespace {

using window_testing::app;

struct BookRig {
    testing_support::TempDir dir{"glowmap-book"};
    testing_support::FakeClock clock{1.8e9};
    std::vector<std::pair<double, double>> consumed;
    GlowmapSeams seams;
    // The consume hook captures this, so the rig must stay where it is and outlive the window. The
    // tests declare it before the Glowmap for that reason.
    explicit BookRig(std::string source = "quantower") {
        app();
        seams.clock = &clock;
        seams.data_dir = dir.path();
        seams.source = std::move(source);
        seams.px = [](std::optional<double>, bool) { return std::string("NQ"); };
        seams.book_age = [] { return std::optional<double>(1.0); };
        seams.book_depth = [] { return 40; };
        seams.consume = [this](double lo, double hi) { consumed.emplace_back(lo, hi); };
    }
};

// Builds n levels walking away from the best price, with sizes growing by one. side(20000.0,
// -0.25, 20) runs from 20000.0 with size 10 down to 19995.25 with size 29, so bids take a negative
// step.
bridge_feed::BookSide side(double best, double step, int n) {
    bridge_feed::BookSide s;
    for (int i = 0; i < n; ++i) s.push_back({best + step * i, 10.0 + i});
    return s;
}

int shown(const Glowmap& w) {
    int n = 0;
    for (auto* t : w.layers.liq_labels) n += t->visible();
    return n;
}

// sendEvent delivers the key before it returns, so a test can check the effect on the next line.
void key(Glowmap& w, int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

TEST(WindowBook, LaddersDrawTheReadoutAndTheHeatAndSaveTheHistory) {
    BookRig rig;
    Glowmap w(rig.seams);
    w.frame.p->set_x_range(0, 900);
    w.frame.p->set_y_range(19990, 20010);
    // Two bars on the grid, the newest opened now: the live book lands at x 840.
    auto bars = std::make_shared<BarArray>();
    bars->data = {780, 20000, 20001, 19999, 20000, 5, 840, 20000, 20001, 19999, 20000, 5};
    w.candles.ohlc = bars;
    // One real time per grid row: a minute ago for x 780 and now for x 840.
    w.candles._real_ts = std::make_shared<const std::vector<double>>(std::vector<double>{rig.clock.now() - 60, rig.clock.now()});

    w.on_dom(side(20000.0, -0.25, 20), side(20000.25, 0.25, 20));
    EXPECT_GT(shown(w), 0) << "the readout from the first ladder";
    EXPECT_EQ(w.layers.liq_img->columns(), book::LIQ_NX) << "the live book alone makes a picture";
    EXPECT_EQ(w.layers.liq_img->rect(), QRectF(0, 19990, 900, 20));
    // Twenty bid levels and twenty ask levels make the 40 entries.
    EXPECT_EQ(w.book.liq_profile.size(), 40u);

    // At most 200 ladders, 0.05 s of fake time apart, cover 10 s; the loop ends as soon as the
    // file exists. The real sleep starts with the first snapshot, since advancing the fake clock
    // gives a save no real time.
    for (int k = 0; k < 200 && !std::filesystem::exists(rig.dir / book::LIQ_HIST_FILE); ++k) {
        rig.clock.advance(0.05);
        w.on_dom(side(20000.0, -0.25, 20), side(20000.25, 0.25, 20));
        if (!w.book.liq_hist.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(w.book.liq_hist.size(), 1u) << "the first snapshot after the warm-up";
    EXPECT_TRUE(std::filesystem::exists(rig.dir / book::LIQ_HIST_FILE)) << "and its save";

    // An empty history and book clear the picture and hide the labels.
    w.book = book::BookState{};
    w._draw_liquidity();
    EXPECT_EQ(w.layers.liq_img->columns(), 2);
    EXPECT_EQ(shown(w), 0);
}

TEST(WindowBook, TicksConsumeOnTheBridgeOnlyAndKeyLForgetsTheLastBin) {
    BookRig rig;
    Glowmap w(rig.seams);
    // The first tick has no earlier price to sweep from and consumes nothing. The second consumes
    // from 20000 to 20001, widened by one 0.25 step on each side: 19999.75 to 20001.25.
    w._fill_through(20000.0);
    w._fill_through(20001.0);
    ASSERT_EQ(rig.consumed.size(), 1u);
    EXPECT_EQ(rig.consumed[0], std::make_pair(19999.75, 20001.25));

    // Had the last bin survived the switch, the tick at 20050 would consume everything from 20001
    // upwards, though no trade was followed in between.
    key(w, Qt::Key_L);  // off
    EXPECT_FALSE(w.book._last_px_bin);
    key(w, Qt::Key_L);  // on again: the first tick records only
    w._fill_through(20050.0);
    EXPECT_EQ(rig.consumed.size(), 1u);

    BookRig other("ibkr");
    Glowmap w2(other.seams);
    // With another source the last bin is still tracked, but nothing is consumed on the bridge.
    w2._fill_through(20000.0);
    w2._fill_through(20003.0);
    EXPECT_TRUE(other.consumed.empty());
    EXPECT_EQ(w2.book._last_px_bin, 20003.0);
}

TEST(WindowBook, ZoomSettleRedrawsOnceTheViewMoved) {
    BookRig rig;
    Glowmap w(rig.seams);
    w.frame.p->set_x_range(0, 100);
    w.frame.p->set_y_range(20000, 20100);
    // The book is set directly, so the redraw checked below comes from the zoom settle and not
    // from on_dom.
    w.book._dom = {side(20050.0, -0.25, 5), side(20050.25, 0.25, 5)};
    w._on_zoom_settle();
    ASSERT_TRUE(w.book._zoom_last);
    EXPECT_EQ((*w.book._zoom_last)[1], 100);
    EXPECT_EQ(w.book._liq_draw_t, rig.clock.monotonic());
    EXPECT_GT(shown(w), 0);

    // A shift of 4 on a width of 100 is 4 %. The remembered view keeps its low edge of 0, which
    // shows that the settle was passed over.
    w.frame.p->set_x_range(4, 104);
    w._on_zoom_settle();
    EXPECT_EQ((*w.book._zoom_last)[0], 0) << "4 % is not enough";
}

}  // namespace

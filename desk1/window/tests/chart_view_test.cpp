// The chart slots of the desk-1 window: candle history, candle path, first view, per-tick path,
// gamma refresh with its wall labels, and the gamma background.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

#include <fmt/format.h>

#include "desk1/candles.h"
#include "desk1/chart/chart_core.h"
#include "desk1/settings.h"
#include "desk1/time_axis.h"
#include "desk1/window/gamma_view.h"
#include "desk1/window/glowmap.h"
#include "desk1/window/tests/test_app.h"
#include "feed/bridge_feed.h"
#include "ledgers/gex_store/gex_store.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

using namespace gex_glowmap;

namespace {

using window_testing::app;

constexpr double T0 = 1.8e9;  // a whole minute

// A panel suite that counts the gamma and tick hooks and can be told to fail. When gex is set,
// on_gamma writes it into the window's ladder data, which lets a test choose the ladder that the
// background is drawn from.
struct Suite : PanelSuite {
    int gamma_calls = 0;
    int tick_calls = 0;
    bool fail = false;
    std::optional<LadderGex> gex;
    void install(Glowmap&, const PanelInstallArgs&) override { on = true; }
    bool installed() const override { return on; }
    bool on = false;
    bool guide_visible(Glowmap&) override { return false; }
    void toggle_guide(Glowmap&, std::optional<bool>) override {}
    void on_gamma(Glowmap& win, const PanelView&) override {
        // Counted before the throw, so a failing hook still shows up in the count.
        ++gamma_calls;
        if (fail) throw std::runtime_error("hook");
        if (gex) win.gamma.ladder_data.GEX = gex;
    }
    void on_tick(Glowmap&, const PanelView&, double) override {
        ++tick_calls;
        if (fail) throw std::runtime_error("hook");
    }
    void on_refs(Glowmap&, const PanelView&) override {}
};

// Window seams on a fake clock and a temporary directory. The clock starts 27 s into the minute
// T0, so times rounded down to the minute differ from the time of the load. The hooks capture
// this, so the rig has to outlive its window and must not be moved.
struct Rig {
    testing_support::TempDir dir{"chart-view"};
    testing_support::FakeClock clock{T0 + 27};
    GlowmapSeams seams;
    std::map<std::string, int> calls;
    std::set<std::string> failing;
    explicit Rig(const std::string& source = "quantower", bool suite = false) {
        app();
        seams.clock = &clock;
        seams.data_dir = dir.path();
        seams.source = source;
        seams.px = [](std::optional<double> v, bool) { return "NQ " + std::to_string(v.value_or(0)); };
        seams.book_age = [] { return std::optional<double>(1.0); };
        seams.book_depth = [] { return 10; };
        seams.recent_prints = [](double) { return std::vector<bridge_feed::PrintTuple>{}; };
        seams.probe = [this](const char* op) {
            // The count goes up before the failure is raised, so calls[op] includes the attempts
            // that threw. The sums in the throttle test depend on this.
            ++calls[op];
            if (failing.count(op)) throw std::runtime_error(std::string(op) + " failed");
        };
        if (suite) seams.panels = [] { return std::make_unique<Suite>(); };
    }
};

// n rows ending with real open time `last_rt`; close `close` on the last row.
std::shared_ptr<const BarArray> history(std::size_t n, double last_rt, int cols = 7, double close = 20000.0) {
    // Rows are one minute apart, counted back from last_rt. history(3, T0 - 60) gives real times
    // T0 - 180, T0 - 120 and T0 - 60 with closes 20000, 20001 and 20000.
    auto b = std::make_shared<BarArray>();
    b->cols = cols;
    for (std::size_t i = 0; i < n; ++i) {
        const double rt = last_rt - 60.0 * static_cast<double>(n - 1 - i);
        const double c = close + static_cast<double>(i + 1 == n ? 0 : i % 7);
        // The real time stands both first and seventh. With cols 6 the copy stops before the
        // seventh number, which gives the payload without a separate real time; cols may not
        // exceed 7.
        const double row[] = {rt, c, c + 2, c - 2, c, 5.0, rt};
        b->data.insert(b->data.end(), row, row + cols);
    }
    return b;
}

// Row i: x = 60 i, open 100 + i, high 200 + i, low 50 - i, close 150 + i, volume 1.
std::shared_ptr<const BarArray> ramp(std::size_t n) {
    auto b = std::make_shared<BarArray>();
    b->data.reserve(n * 6);
    for (std::size_t i = 0; i < n; ++i) {
        const double d = static_cast<double>(i);
        b->data.insert(b->data.end(), {60 * d, 100 + d, 200 + d, 50 - d, 150 + d, 1.0});
    }
    return b;
}

// Needs at least one row: with none, the start would lie before the data.
std::vector<double> last_row(const Glowmap& w) {
    const BarArray& o = *w.candles.ohlc;
    return {o.data.end() - o.cols, o.data.end()};
}

}  // namespace

// ---- Candle history ------------------------------------------------------------------------

TEST(CandleHistory, BridgeLoadPutsRowsOnTheGapFreeGrid) {
    Rig rig;
    Glowmap w(rig.seams);
    // An empty payload must not count as the first load, or the real history after it would be
    // dropped as a repeat.
    w.on_candles(std::make_shared<const BarArray>());
    EXPECT_FALSE(w.candles.ohlc);
    EXPECT_FALSE(w.candles._ohlc_init);

    auto bars = history(1000, T0 - 100);
    // Real times with a gap: the grid ignores it.
    auto gappy = std::make_shared<BarArray>(*bars);
    // Column 6 is the real time. Moving the first 500 rows back by a day puts a gap between rows
    // 499 and 500, which the grid must still draw 60 s apart.
    for (std::size_t i = 0; i < 500; ++i) gappy->data[i * 7 + 6] -= 86400;
    w.on_candles(gappy);
    const BarArray& o = *w.candles.ohlc;
    ASSERT_EQ(o.rows(), 1000u);
    EXPECT_EQ(o.cols, 6);
    EXPECT_EQ(o.at(999, 0), T0) << "the last row at the minute of the load";
    EXPECT_EQ(o.at(0, 0), T0 - 999 * 60.0);
    EXPECT_EQ(o.at(500, 0) - o.at(499, 0), 60.0);
    // The true times, gap included, live on in _real_ts, one per row, while the grid x is made up
    // from the minute of the load.
    EXPECT_EQ(w.candles._real_ts->at(0), gappy->at(0, 6));
    EXPECT_EQ(w.candles._real_ts->back(), T0 - 100);
    EXPECT_EQ(*w.candles._cur_min, static_cast<long long>(T0 / 60));
    EXPECT_FALSE(w.candles._hist_stale);
    EXPECT_FALSE(w.candles._live_started);
    EXPECT_EQ(w.layers.candles->data().size(), 1000u);
    EXPECT_TRUE(w.frame._time_axis->mapped());
    EXPECT_TRUE(w.candles._inited);
    EXPECT_EQ(rig.calls["_structure"], 1);
    EXPECT_EQ(rig.calls["_banner"], 1);

    // Fresh: a later payload, even with newer bars, changes nothing.
    const auto before = w.candles.ohlc;
    w.on_candles(history(1000, T0 + 600));
    EXPECT_EQ(w.candles.ohlc, before);
}

TEST(CandleHistory, StaleAndReloadBoundaries) {
    // The limit is strict: a last bar 150 s old is still fresh, and one of 151 s is stale.
    for (double age : {150.0, 151.0}) {
        Rig rig;
        Glowmap w(rig.seams);
        w.on_candles(history(5, rig.clock.now() - age));
        EXPECT_EQ(w.candles._hist_stale, age > 150.0) << age;
    }
    Rig rig;
    Glowmap w(rig.seams);
    const double end = rig.clock.now() - 200;
    w.on_candles(history(5, end));
    ASSERT_TRUE(w.candles._hist_stale);
    // Set by hand, so the check after the reload proves that a reload returns the window to the
    // state before its first live bar.
    w.candles._live_started = true;
    const auto before = w.candles.ohlc;
    // A stale history may be replaced by one that ends at least 120 s later. These rows end 119 s
    // later and leave the array untouched, compared by address.
    w.on_candles(history(8, end + 119));
    EXPECT_EQ(w.candles.ohlc, before) << "119 s later: dropped";
    w.on_candles(history(8, end + 500, 6));
    EXPECT_EQ(w.candles.ohlc, before) << "six numbers a row never reload";
    // The clock then stands at T0 + 57. The new history ends at T0 - 173 + 120 = T0 - 53, so its
    // last bar is 110 s old and under the 150 s limit.
    rig.clock.advance(30);
    w.on_candles(history(8, end + 120));
    EXPECT_EQ(w.candles.ohlc->rows(), 8u) << "120 s later: reloaded";
    EXPECT_FALSE(w.candles._live_started);
    EXPECT_EQ(w.candles._hist_end_rt, end + 120);
    EXPECT_FALSE(w.candles._hist_stale) << "its own last bar is 110 s old";
}

TEST(CandleHistory, SixColumnBridgeLoadAndOtherSources) {
    Rig rig;
    Glowmap w(rig.seams);
    // Without a seventh number the first column supplies the real times. The last one is 1027 s
    // old at the load, so the history is stale, yet a later six-column payload still does not
    // replace it.
    auto six = history(4, T0 - 1000, 6);
    w.on_candles(six);
    EXPECT_EQ(*w.candles._real_ts, (std::vector<double>{T0 - 1180, T0 - 1120, T0 - 1060, T0 - 1000}));
    EXPECT_TRUE(w.candles._hist_stale);
    w.on_candles(history(4, T0 + 20, 6));
    EXPECT_EQ(w.candles._real_ts->back(), T0 - 1000) << "no reload without a seventh number";

    // Sources other than the bridge take a different path: each payload replaces the bars as
    // received, with no grid, no real times and no first-load mark.
    Rig other("live");
    Glowmap v(other.seams);
    auto a = ramp(3);
    v.on_candles(a);
    EXPECT_EQ(v.candles.ohlc, a) << "kept as received";
    EXPECT_FALSE(v.candles._real_ts);
    auto b = ramp(2);
    v.on_candles(b);
    EXPECT_EQ(v.candles.ohlc, b);
    EXPECT_FALSE(v.candles._ohlc_init);
}

TEST(CandleHistory, TimeframeAggregationOfTheNewestRows) {
    Rig rig("live");
    Glowmap w(rig.seams);
    auto o = ramp(15);
    w.candles.ohlc = o;
    EXPECT_EQ(_tf_agg(w, o), o) << "timeframe 1: the very same array";
    w.candles._tf = 5;
    auto one = ramp(1);
    // A single row comes back as the same array even at timeframe 5.
    EXPECT_EQ(_tf_agg(w, one), one);
    auto newest = std::make_shared<BarArray>();
    // Passes rows 3 to 14 of the 15. Counted from its own start the slice would split into 5, 5
    // and 2 rows; buckets follow the place in the full history instead, giving rows 3-4, 5-9 and
    // 10-14. A bucket takes its open from its first row and its x from its last, here 60 * 4 =
    // 240.
    newest->data.assign(o->data.begin() + 3 * 6, o->data.end());
    const auto a = _tf_agg(w, newest);
    ASSERT_EQ(a->rows(), 3u);
    EXPECT_EQ(a->at(0, 0), 240.0) << "rows 3 and 4 of the history form the first, partial bucket";
    EXPECT_EQ(a->at(0, 1), 103.0);
    EXPECT_EQ(a->at(1, 1), 105.0);
}

// ---- Candle path ---------------------------------------------------------------------------

TEST(CandlePath, LiveUpdateMovesOnlyTheFormingCandle) {
    Rig rig("live");
    Glowmap w(rig.seams);
    w._draw_candles();  // no bars: nothing remembered
    EXPECT_EQ(w.candles._drawn_n, -1);

    w.candles._tf = 5;
    // Twelve rows at timeframe 5 make buckets of 5, 5 and 2 rows, so the third candle is still
    // forming.
    w.candles.ohlc = ramp(12);
    w._draw_candles();
    ASSERT_EQ(w.layers.candles->data().size(), 3u);
    EXPECT_EQ(w.candles._drawn_n, 12);
    EXPECT_EQ(w.candles._drawn_tf, 5);
    const int recorded = w.layers.candles->recordings();

    auto moved = std::make_shared<BarArray>(*ramp(12));
    // Changes the close and high of row 11 and leaves the row count at 12. The forming candle
    // joins rows 10 and 11: x 60 * 11 = 660, open 110 from row 10, high 400, low 50 - 11 = 39 and
    // close 170.
    moved->data[11 * 6 + 4] = 170.0;
    moved->data[11 * 6 + 2] = 400.0;
    w.candles.ohlc = moved;
    w._draw_candles();
    ASSERT_TRUE(w.layers.candles->forming());
    EXPECT_EQ(*w.layers.candles->forming(), (std::array<double, 5>{660, 110, 400, 39, 170}));
    // The closed candles are not recorded again. The clock has not moved since the rebuild either,
    // so the throttle on rebuilds does not hold back the forming candle.
    EXPECT_EQ(w.layers.candles->recordings(), recorded);
}

TEST(CandlePath, FullRebuildKeepsTheNewestWholeCandlesAndIsThrottled) {
    Rig rig("live");
    Glowmap w(rig.seams);
    w.candles._tf = 15;
    w.candles.ohlc = ramp(40000);
    w._draw_candles();
    const auto& d = w.layers.candles->data();
    // 2500 candles of 15 rows span 37,500 rows. Counting that many back from 40,000 lands on row
    // 2500, inside group 166 (rows 2490 to 2504), so the first whole one is group 167: it opens at
    // row 2505 and ends at row 2519.
    ASSERT_EQ(d.size(), 2500u);
    EXPECT_EQ(d.front()[0], 60.0 * 2519) << "the partial group 166 is cut off";
    EXPECT_EQ(d.front()[1], 100.0 + 2505);
    EXPECT_EQ(d.back()[0], 60.0 * 39999);
    EXPECT_FALSE(w.frame._time_axis->mapped()) << "no real times";

    rig.clock.advance(0.02);
    w.candles.ohlc = ramp(40001);
    w._draw_candles();
    // _drawn_n keeps the old count when a rebuild is held back, so the call at 60 ms still sees a
    // new row and draws it.
    EXPECT_EQ(w.candles._drawn_n, 40000) << "20 ms after the last rebuild: nothing";
    EXPECT_EQ(w.layers.candles->data().back()[0], 60.0 * 39999);
    rig.clock.advance(0.04);
    w._draw_candles();
    EXPECT_EQ(w.candles._drawn_n, 40001);
    EXPECT_EQ(w.layers.candles->data().back()[0], 60.0 * 40000);

    // The time-axis map only with one real time per row.
    rig.clock.advance(1);
    w.candles._tf = 1;
    // 40,000 times against 40,001 rows: the map needs one time per row, so it stays off.
    auto rt = std::make_shared<std::vector<double>>(40000, T0);
    w.candles._real_ts = rt;
    w._draw_candles();
    EXPECT_FALSE(w.frame._time_axis->mapped());
    // The window holds this same vector, so adding to it here changes what the next draw reads.
    rt->push_back(T0);
    for (std::size_t i = 0; i < rt->size(); ++i) (*rt)[i] = T0 + 60.0 * static_cast<double>(i);
    // The row count has not changed since the last draw; resetting the remembered count forces a
    // full rebuild, where the time axis is mapped.
    w.candles._drawn_n = -1;
    rig.clock.advance(1);
    w._draw_candles();
    EXPECT_TRUE(w.frame._time_axis->mapped());
}

TEST(CandlePath, RebuildWithoutBarsStillRunsTheStructure) {
    Rig rig("live");
    Glowmap w(rig.seams);
    w._rebuild();
    EXPECT_EQ(rig.calls["_structure"], 1);
    EXPECT_EQ(rig.calls["_banner"], 0);
}

// ---- First view ----------------------------------------------------------------------------

TEST(FirstView, FramesOnceAndResetReframes) {
    Rig rig("live");
    Glowmap w(rig.seams);
    w._maybe_init_view();
    EXPECT_FALSE(w.candles._inited);
    w.candles.ohlc = std::make_shared<const BarArray>();
    w._maybe_init_view();
    EXPECT_FALSE(w.candles._inited) << "rows are needed";

    auto one = std::make_shared<BarArray>();
    // A single bar has no width to take margins from; the 12 on the left and 60 on the right are 2
    // % and 10 % of 600. The price margin is 15 % of the bar's range: 0.15 * (104 - 98) = 0.9.
    one->data = {6000, 100, 104, 98, 101, 1};
    w.candles.ohlc = one;
    w._maybe_init_view();
    ASSERT_TRUE(w.candles._inited);
    EXPECT_DOUBLE_EQ(w.frame.p->x_range().lo, 5988.0);
    EXPECT_DOUBLE_EQ(w.frame.p->x_range().hi, 6060.0);
    EXPECT_DOUBLE_EQ(w.frame.p->y_range().lo, 98 - 0.9);
    EXPECT_DOUBLE_EQ(w.frame.p->y_range().hi, 104 + 0.9);

    w.frame.p->set_x_range(0, 10);
    w.candles.ohlc = ramp(1000);
    w._maybe_init_view();
    EXPECT_EQ(w.frame.p->x_range().hi, 10.0) << "the view belongs to the user";
    w.reset_view();
    // The first view covers the newest 300 bars, rows 700 to 999, a span of 299 * 60 = 17,940. The
    // margins are 2 % of it on the left, 358.8, and 10 % on the right, 1794.
    EXPECT_DOUBLE_EQ(w.frame.p->x_range().lo, 700 * 60 - 358.8);
    EXPECT_DOUBLE_EQ(w.frame.p->x_range().hi, 999 * 60 + 1794.0);
}

// ---- Follow --------------------------------------------------------------------------------

namespace {

void key(Glowmap& w, int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(&w, &e);
}

// Sends the three events of a drag as Qt itself would: a move names no button of its own but
// reports the left one as held, and the release reports none held any more.
void mouse_drag(QWidget* on, QPointF from, QPointF to) {
    QMouseEvent press(QEvent::MouseButtonPress, from, on->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(on, &press);
    QMouseEvent move(QEvent::MouseMove, to, on->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(on, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, on->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(on, &release);
}

// The delta goes in as the vertical wheel angle, where 120 is one notch of a common mouse.
void mouse_wheel(QWidget* on, QPointF at, int delta) {
    QWheelEvent e(at, on->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(on, &e);
}

}  // namespace

// Following is on at start: every new bar moves the view so the forming candle keeps its place
// at the right; the user's pan (on the chart) or zoom (on the volume plot) stops it and the view
// stays where it was put; A turns it on and off, R snaps back to the first view and turns it on.
TEST(Follow, OnAtStartOffAtTheUsersPanBackWithAOrR) {
    Rig rig("live");
    Glowmap w(rig.seams);
    // The window is shown and its events are run first, because the drag and the wheel below aim
    // at positions taken from the laid-out plots.
    w.resize(1240, 780);
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(w.candles.follow);
    std::size_t n = 400;
    const auto bar_in = [&](std::size_t rows) {
        n = rows;
        w.candles.ohlc = ramp(n);
        // A whole second per bar keeps each draw clear of the rebuild throttle, which would
        // otherwise skip the new bar.
        rig.clock.advance(1.0);
        w._draw_candles();
        QApplication::processEvents();
    };
    bar_in(400);
    ASSERT_TRUE(w.candles._inited);
    const double width = w.frame.p->x_range().hi - w.frame.p->x_range().lo;
    const auto newest_at_margin = [&] {
        const plotkit::Span x = w.frame.p->x_range();
        // The view is 1.12 times the bars' span, 2 % being added on the left and 10 % on the
        // right. The right margin is therefore 0.1 / 1.12 of the width, and it has to hold for
        // each new bar while the width stays the same.
        return std::abs(x.hi - x.lo - width) < 1e-6 && std::abs(x.hi - 60.0 * static_cast<double>(n - 1) - width * 0.1 / 1.12) < 1e-6;
    };
    for (std::size_t rows : {401u, 402u, 460u}) {
        bar_in(rows);
        EXPECT_TRUE(newest_at_margin()) << rows;
    }
    // The forming candle past the top: the price range takes it in.
    auto spike = std::make_shared<BarArray>(*ramp(n));
    // Puts the high of the newest bar 50 above the visible top with the row count unchanged, so
    // the range must also follow an update of the forming candle.
    spike->data[(n - 1) * 6 + 2] = w.frame.p->y_range().hi + 50.0;
    w.candles.ohlc = spike;
    w._draw_candles();
    EXPECT_GT(w.frame.p->y_range().hi, spike->data[(n - 1) * 6 + 2]);

    QWidget* surface = w.frame.glw->findChild<QWidget*>();
    ASSERT_TRUE(surface);
    const QPointF mid = w.frame.p->view_rect().center();
    mouse_drag(surface, mid, mid + QPointF(150, 0));
    EXPECT_FALSE(w.candles.follow);
    const plotkit::Span put = w.frame.p->x_range();
    bar_in(470);
    EXPECT_EQ(w.frame.p->x_range().lo, put.lo) << "the view stays where the user put it";
    EXPECT_EQ(w.frame.p->x_range().hi, put.hi);

    key(w, Qt::Key_A);
    EXPECT_TRUE(w.candles.follow);
    // No bar has come in since A was pressed, so the key itself must have moved the view to row
    // 469.
    EXPECT_TRUE(newest_at_margin()) << "back to the newest bar at once";
    key(w, Qt::Key_A);
    EXPECT_FALSE(w.candles.follow);
    key(w, Qt::Key_A);
    EXPECT_TRUE(w.candles.follow);

    // A zoom on the volume plot reaches the chart through their link: the user's too.
    mouse_wheel(surface, w.frame.pv->view_rect().center(), 120);
    EXPECT_FALSE(w.candles.follow);
    bar_in(480);
    EXPECT_FALSE(newest_at_margin());

    key(w, Qt::Key_R);
    EXPECT_TRUE(w.candles.follow);
    // R is expected to restore the same range that the first view gives for the current bars; the
    // bar after it must then move the edge further, which shows that following is on again.
    const std::optional<chart::ViewRange> first = chart::first_view(*w.candles.ohlc, INIT_VIEW_BARS);
    EXPECT_DOUBLE_EQ(w.frame.p->x_range().hi, first->x1);
    bar_in(481);
    EXPECT_GT(w.frame.p->x_range().hi, first->x1);
}

// ---- Gamma refresh -------------------------------------------------------------------------

namespace {

// A frame of 480 prices from 20000 in steps of 5, with intensity rising from -0.5 through 0 at
// index 120. With empty set the levels keep their defaults, which the window takes as the empty
// map.
std::shared_ptr<const GammaFrame> frame(bool empty = false) {
    auto f = std::make_shared<GammaFrame>();
    for (int i = 0; i < 480; ++i) {
        f->grid.push_back(20000.0 + i * 5);
        f->inten.push_back(i / 240.0 - 0.5);
        f->dollar.push_back(i);
    }
    if (empty) return f;
    GammaLevels& lv = f->levels;
    lv.nq_spot = 21380.0;
    lv.near_cw = 21500.0;
    lv.near_cw_val = 1.23e9;
    lv.flip = 21300.25;
    lv.hvl = 21400.0;
    lv.call_wall = 21700.0;
    lv.call_wall_val = 5e8;
    lv.put_wall = 21000.0;
    lv.regime = "POSITIVE";
    lv.total = 2.5e9;
    return f;
}

void write_stats(const std::filesystem::path& dir) {
    // Three shapes of record: a full one, where 54 rejects and 22 breaks make the 76 shown in
    // brackets, one marked no_read, and one whose percentage has the wrong type.
    std::ofstream(dir / "level_stats.json")
        << R"({"call_wall": {"shrunk_pct": 71.4, "reject": 54, "brk": 22}, "flip": {"no_read": true}, "hvl": {"shrunk_pct": "x"}})";
}

std::vector<tarsel_sqlite::Row> gex_rows(const std::filesystem::path& db) {
    tarsel_sqlite::Connection c(db, tarsel_sqlite::Access::read_only);
    return c.query("SELECT price, regime, call_wall, hvl FROM gex_log");
}

}  // namespace

TEST(GammaRefresh, LabelsWallsAndLogsTheRow) {
    Rig rig("quantower", true);
    const auto dbp = rig.dir / "gex_lab.db";
    rig.seams.make_db = [dbp] { return std::make_unique<gex_store::GexStore>(dbp); };
    write_stats(rig.dir.path());
    Glowmap w(rig.seams);
    auto* suite = static_cast<Suite*>(w.panels());
    auto bars = std::make_shared<BarArray>();
    bars->data = {60, 21380.25, 21390, 21370, 21380.25, 1};
    w.candles.ohlc = bars;

    auto f = frame();
    w.on_gamma(f);
    // Levels and grid point into the received frame instead of copying it, so the frame has to
    // stay alive for as long as the window holds them.
    EXPECT_EQ(w.gamma.levels.get(), &f->levels) << "kept as received";
    EXPECT_EQ(w.gamma.grid.get(), &f->grid);
    // Negative intensity is cut to 0 and the rest is raised to 1.35: index 360 holds 360 / 240 -
    // 0.5 = 1.0, and index 300 holds 0.75.
    EXPECT_EQ(w.gamma.inten->at(0), 0.0);
    EXPECT_DOUBLE_EQ(w.gamma.inten->at(360), std::pow(1.0, 1.35));
    EXPECT_DOUBLE_EQ(w.gamma.inten->at(300), std::pow(0.75, 1.35));
    EXPECT_EQ(*w.gamma._gamma_seen_t, rig.clock.now());

    const auto& walls = w.overlays.walls;
    // The distance is taken from the last bar's close: 21500 - 21380.25 = 119.75, shown as +120.
    // Without candles that part of the label is missing, as the last label in this test shows.
    EXPECT_EQ(walls.at("near_cw")->label()->text.toStdString(),
              "Call Wall  21,500  \xC2\xB7  $1.2B  \xC2\xB7  +120  \xC2\xB7  71% rej (76)");
    EXPECT_EQ(walls.at("near_cw")->pos(), 21500.0);
    EXPECT_TRUE(walls.at("near_cw")->visible());
    EXPECT_FALSE(walls.at("near_pw")->visible()) << "no near put wall";
    EXPECT_EQ(walls.at("flip")->label()->text.toStdString(), "Gamma Flip  21,300  \xC2\xB7  -80  \xC2\xB7  no read");
    EXPECT_EQ(walls.at("hvl")->label()->text.toStdString(), "\xE2\x98\x85 HVL (magnet)  21,400  \xC2\xB7  +20")
        << "a wrong-typed field gives no suffix";
    EXPECT_EQ(walls.at("call_wall")->label()->text.toStdString(),
              "far CW  21,700  \xC2\xB7  $500M  \xC2\xB7  +320  \xC2\xB7  71% rej (76)");
    EXPECT_EQ(walls.at("put_wall")->label()->text.toStdString(), "far PW  21,000  \xC2\xB7  -380");
    EXPECT_EQ(suite->gamma_calls, 1);
    EXPECT_EQ(w.gamma._bg_mode, std::optional<std::string>("lut")) << "the suite gave no ladder";
    EXPECT_EQ(w.layers.img->rows(), 480);
    EXPECT_EQ(w.layers.img->columns(), 4);

    ASSERT_TRUE(w.db && w.db->flush(10.0)) << "written on the writer thread";
    const auto rows = gex_rows(dbp);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(std::get<double>(rows[0][0]), 21380.25);
    EXPECT_EQ(std::get<std::string>(rows[0][1]), "POSITIVE");

    // Empty levels: every line hidden, still a row (level fields empty), the hook and a repaint.
    w.layers.img->clear();
    w.candles.ohlc.reset();
    w.on_gamma(frame(true));
    for (const auto& [k, l] : walls) EXPECT_FALSE(l->visible()) << k;
    EXPECT_FALSE(w.gamma.levels) << "the empty map";
    ASSERT_TRUE(w.db->flush(10.0));
    const auto rows2 = gex_rows(dbp);
    ASSERT_EQ(rows2.size(), 2u);
    EXPECT_EQ(std::get<double>(rows2[1][0]), 0.0) << "no candles: price 0";
    EXPECT_TRUE(std::holds_alternative<std::monostate>(rows2[1][1]));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(rows2[1][3]));
    EXPECT_EQ(suite->gamma_calls, 2);
    EXPECT_EQ(w.layers.img->rows(), 480);

    // A failing hook and a failing database append still leave the lines and the repaint.
    suite->fail = true;
    // The probe throws in place of the database append while the hook throws too; neither may stop
    // the labels or the picture, and the row count stays at 2.
    rig.failing.insert("log_gex");
    w.layers.img->clear();
    w.on_gamma(frame());
    EXPECT_TRUE(walls.at("near_cw")->visible());
    EXPECT_EQ(walls.at("near_cw")->label()->text.toStdString(), "Call Wall  21,500  \xC2\xB7  $1.2B  \xC2\xB7  71% rej (76)");
    EXPECT_EQ(w.layers.img->rows(), 480);
    EXPECT_EQ(gex_rows(dbp).size(), 2u);
}

TEST(GammaRefresh, ScorecardIsReadAgainAfterFiveMinutes) {
    Rig rig("live");
    Glowmap w(rig.seams);
    // This first refresh finds no file, and the failed attempt still starts the waiting time. The
    // file written next is therefore not seen at 299 s, but it is at 301 s.
    w.on_gamma(frame());
    EXPECT_EQ(w.overlays.walls.at("near_cw")->label()->text.toStdString(), "Call Wall  21,500  \xC2\xB7  $1.2B");
    write_stats(rig.dir.path());
    rig.clock.advance(299);
    w.on_gamma(frame());
    EXPECT_EQ(w.overlays.walls.at("near_cw")->label()->text.toStdString(), "Call Wall  21,500  \xC2\xB7  $1.2B");
    rig.clock.advance(2);
    w.on_gamma(frame());
    EXPECT_EQ(w.overlays.walls.at("near_cw")->label()->text.toStdString(),
              "Call Wall  21,500  \xC2\xB7  $1.2B  \xC2\xB7  71% rej (76)");
}

// The scorer's file padded past the cap (its text still parses): refused unread, no suffix.
TEST(GammaRefresh, ScorecardOverItsCapGivesNoSuffix) {
    Rig rig("live");
    write_stats(rig.dir.path());
    // Growing the file to one byte over 16 MiB fills it with zero bytes after the JSON text.
    std::filesystem::resize_file(rig.dir / "level_stats.json", (16u << 20) + 1);
    Glowmap w(rig.seams);
    w.on_gamma(frame());
    EXPECT_EQ(w.overlays.walls.at("near_cw")->label()->text.toStdString(), "Call Wall  21,500  \xC2\xB7  $1.2B");
}

// ---- Gamma background ----------------------------------------------------------------------

TEST(GammaBackground, LadderFallbackAndModeRoundTrips) {
    Rig rig("live", true);
    Glowmap w(rig.seams);
    auto* suite = static_cast<Suite*>(w.panels());
    // Three bins 10 apart, each covering half a step either side, so the ladder spans 495 to 525.
    suite->gex = LadderGex{{500, 510, 520}, {2.0, -1.0, 0.5}, {0, 0, 0}};
    w.frame.p->set_x_range(100, 300);
    w.on_gamma(frame());
    EXPECT_EQ(w.gamma._bg_mode, std::optional<std::string>("ladder"));
    EXPECT_EQ(w.layers.img->columns(), 1);
    EXPECT_EQ(w.layers.img->rows(), 30);
    EXPECT_FALSE(w.layers.img->levels());
    EXPECT_EQ(w.layers.img->opacity(), 0.7);
    EXPECT_EQ(w.gamma._bg_span, std::make_optional(std::make_pair(495.0, 525.0)));
    // The picture reaches half a view width past both edges: a view of 100 to 300 is 200 wide, so
    // it runs from 0 to 400 and a short pan stays covered.
    EXPECT_EQ(w.layers.img->rect(), QRectF(0, 495, 400, 30));

    // An opacity set by hand survives a refresh in the same mode, since picture settings are
    // applied when the mode changes.
    w.layers.img->set_opacity(0.5);
    w.on_gamma(frame());
    EXPECT_EQ(w.layers.img->opacity(), 0.5) << "same mode: settings untouched";

    // The first bad ladder has just two bins and the second has two values for three bins; both
    // fall back to the lookup picture over the whole grid, 479 steps of 5 high. The good ladder is
    // put back at the end of each round, so both start from ladder mode.
    for (const LadderGex& bad : {LadderGex{{500, 510}, {1, 2}, {0, 0}}, LadderGex{{500, 510, 520}, {1, 2}, {0, 0, 0}}}) {
        suite->gex = bad;
        w.on_gamma(frame());
        EXPECT_EQ(w.gamma._bg_mode, std::optional<std::string>("lut"));
        EXPECT_EQ(w.layers.img->columns(), 4);
        EXPECT_EQ(w.layers.img->levels()->lo, 0.0);
        EXPECT_EQ(w.layers.img->levels()->hi, 1.0);
        EXPECT_EQ(w.layers.img->opacity(), 0.18);
        EXPECT_FALSE(w.gamma._bg_span);
        EXPECT_EQ(w.layers.img->rect(), QRectF(0, 20000, 400, 479 * 5));
        suite->gex = LadderGex{{500, 510, 520}, {2.0, -1.0, 0.5}, {0, 0, 0}};
        w.on_gamma(frame());
        EXPECT_FALSE(w.layers.img->levels());
        EXPECT_EQ(w.layers.img->opacity(), 0.7);
    }
    w.frame.p->set_x_range(1000, 1100);
    // Setting the range alone moves the picture, with no gamma frame in between: 1000 less half
    // the width of 100 gives 950.
    EXPECT_EQ(w.layers.img->rect(), QRectF(950, 495, 200, 30)) << "placed again on a range change";

    Rig hidden("live");
    hidden.seams.show_liq = false;
    Glowmap h(hidden.seams);
    w.gamma.grid.reset();
    h._place_bg();  // no span, no grid: nothing
    h.on_gamma(frame());
    EXPECT_EQ(h.layers.img->opacity(), 0.42);
}

TEST(GammaBackground, TheWindowBuildsTheLadderWithOrWithoutTheSuite) {
    // The suite leaves gex unset here, so in both rounds the ladder can only be the window's own.
    for (const bool with_suite : {false, true}) {
        Rig rig("live", with_suite);
        Glowmap w(rig.seams);
        auto bars = std::make_shared<BarArray>();
        bars->data = {60, 510, 512, 508, 511, 1};
        w.candles.ohlc = bars;
        auto f = std::make_shared<GammaFrame>(*frame());
        // The strike at 521 lands in the bin at 520, as bins lie on steps of 10. The price of 511
        // is the close of the one bar.
        f->levels.strikes = {{500, 2.0, 0.0}, {510, -1.0, 0.0}, {521, 0.5, 0.0}};
        w.on_gamma(f);
        const LadderData& d = w.gamma.ladder_data;
        ASSERT_TRUE(d.GEX) << with_suite;
        EXPECT_EQ(d.GEX->bins, (std::vector<double>{500, 510, 520}));
        EXPECT_EQ(d.px, 511.0);
        EXPECT_TRUE(w.gamma.ladder_build.built);
        EXPECT_EQ(w.gamma._bg_mode, std::optional<std::string>("ladder")) << with_suite;
        EXPECT_EQ(w.gamma._bg_span, std::make_optional(std::make_pair(495.0, 525.0)));

        // A strike that is not a number: the rebuild records its failure, the last ladder stays.
        f = std::make_shared<GammaFrame>(*f);
        f->levels.strikes[0][0] = std::numeric_limits<double>::quiet_NaN();
        w.on_gamma(f);
        EXPECT_FALSE(w.gamma.ladder_build.built);
        EXPECT_TRUE(w.gamma.ladder_build.error);
        // d refers to the window's own ladder data, which is filled in place, so it shows the
        // state after the failed rebuild: the three bins of the frame before.
        EXPECT_EQ(d.GEX->bins.size(), 3u);
        EXPECT_EQ(w.gamma._bg_mode, std::optional<std::string>("ladder"));
    }
}

TEST(GammaBackground, RendersARedBandWithClearGutters) {
    Rig rig("live", true);
    Glowmap w(rig.seams);
    static_cast<Suite*>(w.panels())->gex = LadderGex{{500, 510, 520}, {2.0, -1.0, 0.5}, {0, 0, 0}};
    w.on_gamma(frame());
    w.frame.p->set_x_range(0, 600);
    w.frame.p->set_y_range(490, 530);
    const QImage img = w.frame.glw->render_image(QSize(1000, 700));
    // One point lies on the centre of the band at 500 and the other at 505, halfway to the next
    // band at 510, both at the same x. The colours are then read from the rendered image.
    const QPointF band = w.frame.p->map_to_scene(QPointF(313, 500.0));
    const QPointF gutter = w.frame.p->map_to_scene(QPointF(313, 505.0));
    const QColor b = img.pixelColor(band.toPoint());
    const QColor g = img.pixelColor(gutter.toPoint());
    EXPECT_GT(b.red(), 120);
    EXPECT_LT(b.green(), 100);
    EXPECT_LT(g.red(), 40) << "the gutter shows the chart";
}

// ---- Per-tick path -------------------------------------------------------------------------

namespace {

// Adds a real bridge client on the rig's fake clock. The base class is built first, so the clock
// exists when the client takes its address; the print hook goes to the client, which makes bar
// volumes come from the prints fed below.
struct TickRig : Rig {
    bridge_feed::Client client{bridge_feed::Settings{}, [this] {
                                   bridge_feed::Seams s;
                                   s.clock = &clock;
                                   return s;
                               }()};
    explicit TickRig(bool suite = false) : Rig("quantower", suite) {
        seams.recent_prints = [this](double s) { return client.recent_prints(s); };
    }
    void print_at(double t, double px, double size) {
        // The clock is moved before the line is applied, so the print carries the time t. Calls
        // must go forward in time, as the difference is added to the clock.
        clock.advance(t - clock.now());
        client._apply_line(fmt::format(R"({{"type":"quote","price":{},"vol":{}}})", px, size));
    }
};

}  // namespace

TEST(PerTick, BarRollsVolumesAndMinutes) {
    TickRig rig(true);
    Glowmap w(rig.seams);
    auto* suite = static_cast<Suite*>(w.panels());
    w.on_tick(20000.0, T0 + 27);
    w.on_price_live(20000.0, 0);
    EXPECT_FALSE(w.candles.ohlc) << "nothing before the history";
    EXPECT_EQ(rig.calls["_write_status"], 0);

    w.on_candles(history(3, T0 - 60));  // fresh; the last row is the previous minute
    w.on_price_live(20010.0, 0);
    EXPECT_EQ(last_row(w)[4], 20000.0) << "no live bar yet: pushes are ignored";

    rig.print_at(T0 + 30, 20001.0, 3);
    w.on_tick(20001.0, T0 + 30);
    ASSERT_EQ(w.candles.ohlc->rows(), 4u) << "the first live bar always follows the history";
    // The grid runs a minute ahead of real time here: the history's last row was put at T0, the
    // minute of the load, so the first live bar goes to T0 + 60 while its real time is T0.
    EXPECT_EQ(last_row(w), (std::vector<double>{T0 + 60, 20001, 20001, 20001, 20001, 3}));
    EXPECT_EQ(w.candles._real_ts->back(), T0) << "the load's own minute";
    EXPECT_TRUE(w.candles._live_started);
    EXPECT_EQ(suite->tick_calls, 1);

    // Pushed prices move the high, low and close of the forming bar; its open and volume stay as
    // the tick left them.
    w.on_price_live(20004.0, 0);
    w.on_price_live(19998.0, 0);
    EXPECT_EQ(last_row(w), (std::vector<double>{T0 + 60, 20001, 20004, 19998, 19998, 3}));
    rig.print_at(T0 + 50, 20002.0, 4);
    rig.print_at(T0 + 65, 20003.0, 2);
    w.on_tick(20003.0, T0 + 65);
    ASSERT_EQ(w.candles.ohlc->rows(), 5u);
    // The prints of 3 at T0 + 30 and 4 at T0 + 50 belong to the closing minute and make 7. The
    // print of 2 at T0 + 65 goes to the new bar alone.
    EXPECT_EQ(w.candles.ohlc->at(3, 5), 7.0) << "the closing bar's prints of its own minute";
    EXPECT_EQ(last_row(w), (std::vector<double>{T0 + 120, 20003, 20003, 20003, 20003, 2}));
    EXPECT_EQ(w.candles._real_ts->back(), T0 + 60);

    rig.clock.advance(T0 + 250 - rig.clock.now());
    w.on_tick(20005.0, T0 + 250);  // three silent minutes
    ASSERT_EQ(w.candles.ohlc->rows(), 6u);
    // The silent minutes add no rows: the new bar takes the next grid place, T0 + 180, and the
    // jump shows only in its real time, T0 + 240.
    EXPECT_EQ(last_row(w)[0], T0 + 180);
    EXPECT_EQ(w.candles._real_ts->back(), T0 + 240);
    EXPECT_EQ(w.candles._real_ts->size(), 6u);

    w.on_tick(20006.0, T0 + 100);  // an earlier minute updates the forming bar
    EXPECT_EQ(w.candles.ohlc->rows(), 6u);
    EXPECT_EQ(last_row(w)[4], 20006.0);
    EXPECT_EQ(last_row(w)[1], 20005.0);
    // Four of the five ticks count, because the one before the history ended early.
    EXPECT_EQ(rig.calls["_write_status"], 4);
    EXPECT_EQ(rig.calls["_live_tape"], 4);
}

// Ticks 50 ms apart are shown by one footer at the end of its gap, never left unshown.
TEST(PerTick, FooterShowsTicksCloserThanItsGapTogether) {
    TickRig rig;
    Glowmap w(rig.seams);
    w.on_candles(history(3, T0 - 60));
    auto footer_has = [&](const char* px) { return w.tape.banner->text().contains(QString::fromUtf8(px)); };
    w.on_tick(20001.0, T0 + 30);
    EXPECT_TRUE(footer_has("20001.0"));
    rig.clock.advance(0.05);
    w.on_tick(20002.0, T0 + 30.05);
    rig.clock.advance(0.05);
    w.on_tick(20003.0, T0 + 30.1);
    EXPECT_TRUE(footer_has("20001.0")) << "held back";
    // The late footer is driven by the event loop in real time while the fake clock stands still,
    // so the wait runs events and is limited by a real timer of 3 s.
    QElapsedTimer waited;
    waited.start();
    while (!footer_has("20003.0") && waited.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(footer_has("20003.0")) << "the newest tick, at the end of the gap";
    rig.clock.advance(1.0);
    w.on_tick(20004.0, T0 + 31.1);
    EXPECT_TRUE(footer_has("20004.0")) << "a tick after a quiet gap shows at once";
}

TEST(PerTick, BadPrintFilterAndEscape) {
    TickRig rig;
    Glowmap w(rig.seams);
    w.on_candles(history(3, T0 - 60));
    // Pushes before the live start are ignored and never counted.
    w.on_price_live(30000.0, 0);
    EXPECT_EQ(w.candles._px_rejects, 0);
    // 0.4 % of the history's close of 20000 is 80, so a tick at the limit itself is still taken.
    w.on_tick(20080.0, T0 + 28);  // exactly 0.4 %: passes
    EXPECT_EQ(w.candles.ohlc->rows(), 4u);
    const int status = rig.calls["_write_status"];
    // 0.5 % above the last good price: the tick adds no bar, counts one reject and skips the
    // heartbeat.
    w.on_tick(20080.0 * 1.005, T0 + 29);
    EXPECT_EQ(w.candles._px_rejects, 1);
    EXPECT_EQ(rig.calls["_write_status"], status) << "the whole tick dropped";
    w.on_price_live(20080.0 * 1.005, 0);
    EXPECT_EQ(w.candles._px_rejects, 1) << "the push path never counts";
    EXPECT_EQ(last_row(w)[2], 20080.0);
    w.on_tick(20080.0, T0 + 29);
    EXPECT_EQ(w.candles._px_rejects, 0);

    // A market 1 % away from the history's close: 39 ticks dropped, the 40th accepted.
    TickRig far;
    Glowmap v(far.seams);
    v.on_candles(history(3, T0 - 60));
    // 20200 is 1 % away from 20000, so each tick is dropped and counted. The run of rejects lets
    // the 40th through, because a market that really moved would otherwise be shut out for good.
    for (int i = 0; i < 39; ++i) v.on_tick(20200.0, T0 + 28);
    EXPECT_EQ(v.candles.ohlc->rows(), 3u);
    EXPECT_EQ(v.candles._px_rejects, 39);
    v.on_tick(20200.0, T0 + 28);
    EXPECT_EQ(v.candles.ohlc->rows(), 4u);
    EXPECT_EQ(last_row(v)[1], 20200.0);
    EXPECT_EQ(v.candles._px_rejects, 0);
    EXPECT_EQ(*v.candles._last_good_px, 20200.0);
    // 20210 is 1.05 % from the history's close but 0.05 % from 20200, so it passes because the
    // accepted tick became the new reference.
    v.on_price_live(20210.0, 0);
    EXPECT_EQ(last_row(v)[4], 20210.0) << "pushes near the new level pass";

    // Zeros are counted, never accepted; then a bad positive price is accepted at once.
    TickRig zeros;
    Glowmap z(zeros.seams);
    z.on_candles(history(3, T0 - 60));
    // A zero price never passes, even beyond the 40th reject, but it keeps counting. With 45
    // counted, the next positive price is taken at once although it is 5 % away.
    for (int i = 0; i < 45; ++i) z.on_tick(0.0, T0 + 28);
    EXPECT_EQ(z.candles._px_rejects, 45);
    EXPECT_EQ(z.candles.ohlc->rows(), 3u);
    z.on_tick(21000.0, T0 + 28);
    EXPECT_EQ(z.candles.ohlc->rows(), 4u);
    EXPECT_EQ(z.candles._px_rejects, 0);

    // A history of no rows ends the tick before any read.
    TickRig empty;
    Glowmap e(empty.seams);
    // An array that is set but has no rows must end the tick like a missing one, since reading its
    // last row would go before the data.
    e.candles.ohlc = std::make_shared<const BarArray>();
    e.on_tick(20000.0, T0);
    e.on_price_live(20000.0, T0);
    EXPECT_EQ(empty.calls["_write_status"], 0);
}

TEST(PerTick, ThrottlesGuardsAndTheCrashReport) {
    TickRig rig(true);
    Glowmap w(rig.seams);
    w.on_candles(history(3, T0 - 60));
    const int structure = rig.calls["_structure"];
    for (int i = 0; i < 30; ++i) {
        w.on_tick(20000.0 + (i % 3), rig.clock.now());
        rig.clock.advance(0.1);
    }
    EXPECT_EQ(rig.calls["_structure"] - structure, 2) << "at most every 1.5 s over 3 s";
    EXPECT_EQ(rig.calls["_fill_through"], 30);

    // A failing structure redraw is retried on the next tick and ends its own tick there.
    rig.clock.advance(2);
    rig.failing.insert("_structure");
    const int status = rig.calls["_write_status"];
    // The exception leaves on_tick at the structure step, ahead of the heartbeat, so the status
    // count does not move.
    EXPECT_THROW(w.on_tick(20000.0, rig.clock.now()), std::runtime_error);
    EXPECT_EQ(rig.calls["_write_status"], status);
    rig.failing.clear();
    // The clock has not advanced, so the retry shows that a failed redraw does not start the 1.5 s
    // wait. Two earlier passes, the failed one and this one make 4.
    w.on_tick(20000.0, rig.clock.now());
    EXPECT_EQ(rig.calls["_structure"] - structure, 4);

    // Failing tape and panel hook are ignored; a failing analytics tick is reported.
    testing_support::TempDir cwd("chart-view-cwd");
    char old[4096];
    ASSERT_TRUE(::getcwd(old, sizeof old));
    // The crash report goes to the current directory, so the test moves into a temporary one and
    // returns at the end.
    ASSERT_EQ(::chdir(cwd.path().c_str()), 0);
    static_cast<Suite*>(w.panels())->fail = true;
    rig.failing = {"_live_tape", "_compute_analytics"};
    w.on_tick(20000.0, rig.clock.now());
    w.on_tick(20000.0, rig.clock.now());
    // The successful retry and the two ticks with failing steps each wrote one heartbeat.
    EXPECT_EQ(rig.calls["_write_status"], status + 3) << "the heartbeat still runs";
    std::stringstream text;
    text << std::ifstream(cwd / "tick_crash.log").rdbuf();
    const std::string report = text.str();
    const std::string one = " _compute_analytics CRASH\nstd::runtime_error: _compute_analytics failed\n\n";
    // Each report is an 8-character time followed by the fixed text, and the second is appended to
    // the first, so the file holds exactly two of them.
    ASSERT_EQ(report.size(), 2 * (8 + one.size())) << report;
    EXPECT_EQ(report.substr(8, one.size()), one);
    EXPECT_EQ(report[2], ':');

    // A directory in the report's place loses the report silently.
    std::filesystem::remove(cwd / "tick_crash.log");
    // A directory under that name makes opening the file fail; the tick must swallow this and
    // still reach its heartbeat.
    std::filesystem::create_directory(cwd / "tick_crash.log");
    w.on_tick(20000.0, rig.clock.now());
    EXPECT_EQ(rig.calls["_write_status"], status + 4);
    ASSERT_EQ(::chdir(old), 0);
}

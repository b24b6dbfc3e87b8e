#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "common/clock.h"
#include "common/numeric.h"
#include "desk1/candles.h"
#include "desk1/money.h"
#include "desk1/settings.h"
#include "desk1/time_axis.h"
#include "testing/scoped_env.h"
#include "plotkit/plotkit.h"

using gex_glowmap::CandleRow;
using gex_glowmap::Candles;
using gex_glowmap::TimeAxis;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

void ensure_app() {
    static int argc = 1;
    static char name[] = "gex_glowmap_tests";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

using testing_support::LocalZone;

// A 200 x 200 image on which data x 0..100 and price 90..110 fill the frame (price up).
struct Canvas {
    QImage img{200, 200, QImage::Format_ARGB32};
    Canvas() { img.fill(Qt::black); }
    void paint(std::vector<double> row, double w) {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setTransform(QTransform(2.0, 0, 0, -10.0, 0, 1100.0));  // y_px = 1100 - 10 price
        Candles::_paint_row(p, row, w);
    }
    QColor at(double x, double price) const {
        return img.pixelColor(static_cast<int>(2.0 * x), static_cast<int>(1100.0 - 10.0 * price));
    }
};

TEST(Candles, PaintRowColoursBodiesAndClampsWicks) {
    ensure_app();
    {
        Canvas c;  // rising: near-white body, wick to both ends
        c.paint({50.25, 100, 101, 99.5, 100.5}, 20);
        EXPECT_EQ(c.at(45, 100.25), Candles::UP());
        EXPECT_EQ(c.at(50, 100.9), Candles::UP()) << "upper wick";
        EXPECT_EQ(c.at(50, 99.6), Candles::UP()) << "lower wick";
        EXPECT_EQ(c.at(45, 100.9), QColor(Qt::black)) << "the wick is a line, not a body";
    }
    {
        Canvas c;  // falling: blue body
        c.paint({50.25, 100.5, 100.6, 99.9, 100}, 20);
        EXPECT_EQ(c.at(56, 100.25), Candles::DN());
    }
    {
        Canvas c;  // open equal close: a line w wide at that price, in the rising colour
        c.paint({50.25, 100.05, 100.4, 99.6, 100.05}, 20);
        EXPECT_EQ(c.at(41, 100.05), Candles::UP());
        EXPECT_EQ(c.at(59, 100.05), Candles::UP());
        EXPECT_EQ(c.at(41, 100.3), QColor(Qt::black)) << "no body";
        EXPECT_EQ(c.at(50, 100.3), Candles::UP());
    }
    {
        // A low of 0 or NaN, and a high 2 % or more above the body's bottom, draw no wick.
        Canvas c;
        c.paint({50.25, 100, 103, 0.0, 100.5}, 20);
        EXPECT_EQ(c.at(50, 101.5), QColor(Qt::black));
        EXPECT_EQ(c.at(50, 95), QColor(Qt::black));
        EXPECT_EQ(c.at(50, 100.25), Candles::UP());
        Canvas n;
        n.paint({50.25, 100, NaN, NaN, 100.5}, 20);
        EXPECT_EQ(n.at(50, 100.25), Candles::UP());
        EXPECT_EQ(n.at(50, 100.7), QColor(Qt::black));
    }
    for (const auto& bad : std::vector<std::vector<double>>{
             {50.25, 0, 101, 99, 100}, {50.25, 100, 101, 99, -1}, {50.25, NaN, 101, 99, 100}, {50.25, 100, 101, 99, NaN}}) {
        Canvas c;  // no price, no candle
        c.paint(bad, 20);
        EXPECT_EQ(c.at(50, 100), QColor(Qt::black));
        EXPECT_EQ(c.at(45, 99.8), QColor(Qt::black));
    }
}

std::vector<CandleRow> minute_rows(int n, double step = 60.0) {
    std::vector<CandleRow> rows;
    for (int i = 0; i < n; ++i) {
        const double o = 20000 + i;
        rows.push_back({i * step, o, o + 2, o - 2, o + 1, 10});
    }
    return rows;
}

TEST(Candles, SetRecordsOnlyWhenTheCompletedCandlesChange) {
    ensure_app();
    Candles c;
    EXPECT_TRUE(c.bounding_rect().isNull());
    const double row[] = {0, 1, 2, 0.5, 1.5};
    c.live(row);
    EXPECT_FALSE(c.forming()) << "live before any set is ignored";

    c.set(minute_rows(1));
    EXPECT_DOUBLE_EQ(c.body_width(), 37.2);
    EXPECT_EQ(c.recordings(), 1);
    c.set(minute_rows(4, 300.0));
    EXPECT_DOUBLE_EQ(c.body_width(), 186.0);
    EXPECT_EQ(c.recordings(), 2);

    // Same count, first and last x with other prices: no new recording, but the forming candle
    // follows the new last row.
    auto moved = minute_rows(4, 300.0);
    for (auto& r : moved) r[1] += 50, r[4] += 50;
    c.set(moved);
    EXPECT_EQ(c.recordings(), 2);
    EXPECT_DOUBLE_EQ((*c.forming())[1], moved.back()[1]);

    // The per-tick path moves the forming candle and writes it back into the last row.
    const double tick[] = {900, 20053, 20070, 20051, 20069, 99};
    c.live(tick);
    EXPECT_EQ(c.recordings(), 2);
    EXPECT_DOUBLE_EQ(c.data().back()[2], 20070);
    EXPECT_DOUBLE_EQ(c.data().back()[5], moved.back()[5]) << "only five columns are written";
    EXPECT_DOUBLE_EQ(c.bounding_rect().bottom(), 20070);

    c.set({});
    EXPECT_TRUE(c.bounding_rect().isNull());
    c.live(tick);
    EXPECT_FALSE(c.forming());
    const double short_row[] = {1, 2, 3};
    c.set(minute_rows(2));
    EXPECT_THROW(c.live(short_row), std::invalid_argument);
}

TEST(Candles, FormingBoxSpansAFullBodyEachSide) {
    ensure_app();
    Candles c;
    c.set({{600, 100, 104, 0.0, 102, 1}});  // a low of 0 still stretches the bounds to 0
    QRectF r = c.bounding_rect();
    EXPECT_DOUBLE_EQ(r.left(), 600 - 37.2);
    EXPECT_DOUBLE_EQ(r.right(), 600 + 37.2);
    EXPECT_DOUBLE_EQ(r.top(), 0.0);
    EXPECT_DOUBLE_EQ(r.bottom(), 104);
    c.set({{600, 100, NaN, NaN, 102, 1}});  // a NaN low or high does not
    r = c.bounding_rect();
    EXPECT_DOUBLE_EQ(r.top(), 100);
    EXPECT_DOUBLE_EQ(r.bottom(), 102);
    c.set({{600, 0.0, 1, 0.0, 0.5, 1}});  // an open of 0 counts, though nothing is drawn
    EXPECT_DOUBLE_EQ(c.bounding_rect().top(), 0.0);
    c.set({{600, NaN, 1, 0.5, 0.8, 1}});
    EXPECT_TRUE(c.bounding_rect().isNull());
}

TEST(TimeAxis, LabelsInterpolateRealTimes) {
    LocalZone utc("UTC");
    const double t = 1'750'000'020.0;  // 15:07:00 UTC
    const std::vector<double> gx = {0, 60, 120};
    const std::vector<double> rt = {t, t + 60, t + 3660};
    const std::vector<double> ticks = {-0.51, -0.5, 60, 90, 120.5, 120.51, NaN};
    const auto got = TimeAxis::labels(gx, rt, ticks);
    const std::vector<std::string> want = {"", "15:07", "15:08", "15:38", "16:08", "", ""};
    EXPECT_EQ(got, want);

    TimeAxis axis;
    EXPECT_EQ(axis.tick_strings({0, 60, 120}, 60), std::vector<QString>(3));
    axis.set_map(gx, rt);
    // Rejected maps keep the previous one.
    axis.set_map(std::vector<double>{0}, std::vector<double>{t});
    axis.set_map(gx, std::vector<double>{t, t + 60});
    const auto a = axis.tick_strings({60}, 60);
    const auto b = axis.tick_strings({60}, 1e6);
    EXPECT_EQ(a.front(), "15:08");
    EXPECT_EQ(a, b) << "spacing has no effect";

    // A NaN time gives that tick an empty label only.
    TimeAxis nan_axis;
    nan_axis.set_map(gx, std::vector<double>{t, NaN, t + 120});
    EXPECT_EQ(nan_axis.tick_strings({0, 60}, 60), (std::vector<QString>{"15:07", ""}));

    // A year below 1000 is written without padding; the clock time is still found.
    const double y500 = -46'388'623'980.0;  // 0500-01-01 15:07 UTC
    EXPECT_EQ(TimeAxis::labels(gx, std::vector<double>{y500, y500 + 60, y500 + 120},
                               std::vector<double>{0}),
              std::vector<std::string>{"15:07"});
}

TEST(TimeAxis, LabelsFollowTheMachinesZone) {
    const std::vector<double> gx = {0, 60};
    const std::vector<double> rt = {1'750'000'020.0, 1'750'000'080.0};
    std::string utc, ny;
    {
        LocalZone z("UTC");
        utc = TimeAxis::labels(gx, rt, std::vector<double>{0})[0];
    }
    {
        LocalZone z("America/New_York");
        ny = TimeAxis::labels(gx, rt, std::vector<double>{0})[0];
    }
    EXPECT_EQ(utc, "15:07");
    EXPECT_EQ(ny, "11:07");
}

// One bar a minute on the gap-free grid: Friday 16:30-16:59 New York, then the Sunday reopen
// 18:00-18:29. Alternate candles rise and fall.
struct WeekendChart {
    std::vector<CandleRow> rows;
    std::vector<double> grid, real;
    WeekendChart() {
        const double fri_1630 = 1'749'846'600.0;  // 2025-06-13 16:30 EDT
        const double sun_1800 = 1'750'024'800.0;  // 2025-06-15 18:00 EDT
        for (int i = 0; i < 60; ++i) {
            const double x = i * 60.0;
            const double t = i < 30 ? fri_1630 + i * 60.0 : sun_1800 + (i - 30) * 60.0;
            const double o = 20000 + (i % 7);
            const double c = i % 2 == 0 ? o + 3 : o - 3;
            rows.push_back({x, o, std::max(o, c) + 1, std::min(o, c) - 1, c, 10});
            grid.push_back(x);
            real.push_back(t);
        }
    }
};

int count_colour(const QImage& img, const QColor& c) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixelColor(x, y) == c) ++n;
    return n;
}

// Hundreds of candles to a few pixels overlap; drawn as the union of their pixels they must fill
// exactly what they fill drawn a few at a time (each item's own rectangles, one by one), on
// screen and offscreen.
TEST(Candles, DenseCandlesFillThePixelsTheyFillAFewAtATime) {
    ensure_app();
    plotkit::Options opt;
    opt.antialias = false;
    plotkit::set_options(opt);
    struct Case {
        const char* name;
        int n;
        double close_minus_open;  // the sign sets the colour of every candle
        int width;
    };
    for (const Case& c : {Case{"up, three to a pixel", 900, 0.75, 300}, Case{"down, two to a pixel", 600, -1.25, 300},
                          Case{"up, a pixel or two each", 400, 0.5, 700}, Case{"up, flat bodies", 500, 0.0, 400}}) {
        SCOPED_TRACE(c.name);
        std::vector<CandleRow> rows;
        for (int i = 0; i < c.n; ++i) {
            const double mid = 20000 + 12 * std::sin(i / 17.0) + (i * 7 % 5) * 0.5;
            const double o = mid - c.close_minus_open / 2, cl = mid + c.close_minus_open / 2;
            rows.push_back({60.0 * i, o, std::max(o, cl) + (i % 4) * 0.75, std::min(o, cl) - (i % 3), cl, 1});
        }
        // The offscreen render and the window's own buffer (shown and replotted, then grabbed).
        auto render = [&](std::size_t chunk) {
            plotkit::PlotGrid grid;
            grid.resize(c.width, 260);
            plotkit::Plot& plot = grid.add_plot(0);
            for (std::size_t at = 0; at < rows.size(); at += chunk) {
                const auto end = rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), at + chunk));
                plot.add(std::make_unique<Candles>()).set({rows.begin() + static_cast<std::ptrdiff_t>(at), end});
            }
            plot.set_x_range(-60, 60.0 * c.n);
            plot.set_y_range(19980, 20020);
            grid.show();
            QCoreApplication::processEvents();
            grid.replot_now();
            return std::pair{grid.render_image(QSize(c.width, 260)), grid.grab().toImage()};
        };
        const auto [whole, whole_shown] = render(rows.size());
        const auto [few, few_shown] = render(25);
        const QColor& col = c.close_minus_open >= 0 ? Candles::UP() : Candles::DN();
        EXPECT_GT(count_colour(whole, col), c.width);
        EXPECT_GT(count_colour(whole_shown, col), c.width);
        EXPECT_TRUE(whole == few);
        EXPECT_TRUE(whole_shown == few_shown);
    }
}

TEST(ChartItems, OffscreenRenderAcrossAWeekend) {
    ensure_app();
    LocalZone ny("America/New_York");
    const WeekendChart w;
    plotkit::Options opt;
    opt.antialias = false;
    plotkit::set_options(opt);

    plotkit::PlotGrid grid;
    plotkit::Plot& plot = grid.add_plot(0);
    auto axis = std::make_shared<TimeAxis>();
    axis->set_map(w.grid, w.real);
    plot.bottom().set_labels(axis);
    Candles& candles = plot.add(std::make_unique<Candles>());
    candles.set_z(0);
    candles.set(w.rows);
    const QImage img = grid.render_image(QSize(900, 420));
    if (const char* out = std::getenv("DESK1_RENDER_PNG")) img.save(out);

    EXPECT_GT(count_colour(img, Candles::UP()), 200);
    EXPECT_GT(count_colour(img, Candles::DN()), 200);

    // The automatic fit takes in every candle, the forming one included.
    EXPECT_LE(plot.x_range().lo, -37.2);
    EXPECT_GE(plot.x_range().hi, 59 * 60 + 37.2);
    EXPECT_LE(plot.y_range().lo, 19996);
    EXPECT_GE(plot.y_range().hi, 20010);

    // Every tick inside the grid reads the real time of its place: Friday afternoon left of the
    // break, the Sunday reopen right of it.
    const auto ticks = plot.bottom().ticks();
    int before = 0, after = 0;
    for (const auto& [x, label] : ticks) {
        SCOPED_TRACE(x);
        if (x < -0.5 || x > 59 * 60 + 0.5) {
            EXPECT_TRUE(label.isEmpty());
            continue;
        }
        const double t = common::interp(x, w.grid, w.real);
        EXPECT_EQ(label.toStdString(), common::local_stamp(t).substr(11, 5));
        if (x <= 29 * 60) {
            EXPECT_TRUE(label.startsWith("16:"));
            ++before;
        } else if (x >= 30 * 60) {
            EXPECT_TRUE(label.startsWith("18:"));
            ++after;
        }
    }
    EXPECT_GT(before, 0);
    EXPECT_GT(after, 0);

    // Neighbours across the break sit one grid step apart on screen, like any other pair.
    const double px29 = plot.map_to_scene({29 * 60.0, 20000}).x();
    const double px30 = plot.map_to_scene({30 * 60.0, 20000}).x();
    const double px31 = plot.map_to_scene({31 * 60.0, 20000}).x();
    EXPECT_NEAR(px30 - px29, px31 - px30, 1e-6);

    // A tick inside the forming candle's range repaints only its live layer.
    grid.replot_now();
    QCoreApplication::processEvents();
    const auto s0 = grid.stats();
    const CandleRow& last = w.rows.back();
    const double tick[] = {last[0], last[1], last[2], last[3], last[1] + 0.25};
    candles.live(tick);
    QCoreApplication::processEvents();
    const auto s1 = grid.stats();
    EXPECT_EQ(s1.full_replots, s0.full_replots);
    EXPECT_GT(s1.partial_replots, s0.partial_replots);
    EXPECT_EQ(candles.recordings(), 1);

    // A forming candle that reaches a new high stretches the fitted view.
    const double spike[] = {last[0], last[1], 20040, last[3], 20039};
    candles.live(spike);
    grid.render_image(QSize(900, 420));
    EXPECT_GE(plot.y_range().hi, 20040);
}

// The gamma table computed directly matches the plotting layer's own colour map on every row.
TEST(ChartItems, HeatTableAgreesWithThePlottingLayersColourMap) {
    std::vector<plotkit::ColorStop> stops;
    for (const auto& st : gex_glowmap::HEAT_STOPS) stops.push_back({st.pos, QColor(st.r, st.g, st.b)});
    const plotkit::LookupTable t = plotkit::ColorMap(stops).lookup_table(256);
    ASSERT_EQ(t.channels, 3);
    const auto heat = gex_glowmap::heat_lut();
    for (int k = 0; k < 256; ++k) {
        SCOPED_TRACE(k);
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(t.bytes[3 * k + ch], heat[k][ch]);
    }
}

}  // namespace

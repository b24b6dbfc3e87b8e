// Offscreen renders probed at known pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPicture>
#include <QScreen>
#include <QToolTip>

#include <cmath>
#include <limits>
#include <utility>

#include "plotkit/tests/helpers.h"

namespace {

using namespace plotkit;
using plotkit_test::near;
using plotkit_test::OnePlot;

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255), kBg = options().background;

TEST(Render, HorizontalLineAtItsPriceAndGoneWhenHidden) {
    OnePlot f;
    InfiniteLine& line = f.plot.add_line(Orientation::Horizontal);
    line.set_pos(50);
    line.set_pen(pen(kRed, 3));
    QImage img = f.render();
    EXPECT_TRUE(near(f.at(img, 50, 50), kRed)) << f.at(img, 50, 50).name().toStdString();
    EXPECT_TRUE(near(f.at(img, 50, 60), kBg));

    line.hide();
    img = f.render();
    EXPECT_TRUE(near(f.at(img, 50, 50), kBg));
}

TEST(Render, HigherZDrawsOnTopAndEqualZKeepsOrderOfAdding) {
    OnePlot f;
    Region& a = f.plot.add_region(Orientation::Horizontal);
    Region& b = f.plot.add_region(Orientation::Horizontal);
    a.set_bounds(40, 60);
    b.set_bounds(40, 60);
    a.set_brush(QBrush(kRed));
    b.set_brush(QBrush(kGreen));
    a.set_z(1);
    EXPECT_TRUE(near(f.at(f.render(), 50, 50), kRed));  // z 1 over z 0
    b.set_z(2);
    EXPECT_TRUE(near(f.at(f.render(), 50, 50), kGreen));
    // Same z: the one added later (b) lies on top, even when a reaches that z afterwards.
    b.set_z(5);
    a.set_z(5);
    EXPECT_TRUE(near(f.at(f.render(), 50, 50), kGreen));
}

TEST(Render, OpacityBlendsOverTheBackground) {
    OnePlot f;
    Region& r = f.plot.add_region(Orientation::Vertical);
    r.set_bounds(0, 100);
    r.set_brush(QBrush(Qt::white));
    r.set_opacity(0.5);
    const QColor c = f.at(f.render(), 50, 50);
    EXPECT_NEAR(c.red(), (255 + kBg.red()) / 2, 4);
    EXPECT_NEAR(c.blue(), (255 + kBg.blue()) / 2, 4);
}

TEST(Render, ImageCellsLandOnTheirDataRectangle) {
    OnePlot f;
    ImageItem& img = f.plot.add_image();
    // Column first, row 0 at the low y edge: (0,0) red, (0,1) white, (1,0) green, (1,1) blue.
    img.set_rgba(2, 2, {255, 0, 0, 255, 255, 255, 255, 255, 0, 255, 0, 255, 0, 0, 255, 255});
    img.set_rect(QRectF(20, 20, 40, 40));
    QImage out = f.render();
    EXPECT_TRUE(near(f.at(out, 30, 30), kRed));
    EXPECT_TRUE(near(f.at(out, 30, 50), Qt::white));
    EXPECT_TRUE(near(f.at(out, 50, 30), kGreen));
    EXPECT_TRUE(near(f.at(out, 50, 50), kBlue));
    EXPECT_TRUE(near(f.at(out, 70, 50), kBg));

    // A single column (a ladder) with a transparent gutter row, at half opacity.
    img.set_rgba(1, 3, {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 255, 255});
    img.set_rect(QRectF(20, 20, 60, 60));
    img.set_opacity(0.5);
    out = f.render();
    EXPECT_NEAR(f.at(out, 50, 30).red(), (255 + kBg.red()) / 2, 4);
    EXPECT_TRUE(near(f.at(out, 50, 50), kBg));
    EXPECT_NEAR(f.at(out, 50, 70).blue(), (255 + kBg.blue()) / 2, 4);
    EXPECT_TRUE(near(f.at(out, 50, 85), kBg));
    img.set_opacity(1.0);

    // Scalars through a table with fixed levels; NaN stays transparent.
    img.set_scalars(3, 1, {0.0, 1.0, std::numeric_limits<double>::quiet_NaN()});
    img.set_lut(ColorMap({{0.0, kRed}, {1.0, kGreen}}).lookup_table());
    img.set_levels(0.0, 1.0);
    img.set_rect(QRectF(10, 10, 60, 20));
    out = f.render();
    EXPECT_TRUE(near(f.at(out, 20, 20), kRed));
    EXPECT_TRUE(near(f.at(out, 40, 20), kGreen));
    EXPECT_TRUE(near(f.at(out, 60, 20), kBg));
}

TEST(Render, TextBoxSitsOnAnchorPlusPixelOffsetAndIgnoresZoom) {
    OnePlot f;
    TextItem& t = f.plot.add_text();
    t.set_text(QStringLiteral("MMMMMM"));
    t.set_color(kGreen);
    t.set_fill(QBrush(kGreen));
    t.set_anchor(0, 0);
    t.set_offset(10, 10);
    t.set_pos(50, 50);

    auto measure = [&](QImage img) {
        const QPointF at = f.plot.map_to_scene(QPointF(50, 50)) + QPointF(10, 10);
        const int row = static_cast<int>(std::round(at.y())) + 2;
        int first = -1, width = 0;
        for (int x = 0; x < img.width(); ++x) {
            if (near(img.pixelColor(x, row), kGreen)) {
                if (first < 0) first = x;
                ++width;
            }
        }
        return std::pair{first - static_cast<int>(std::round(at.x())), width};
    };
    const auto before = measure(f.render());
    EXPECT_EQ(before.first, 0);  // the box starts at the anchored position plus the offset
    EXPECT_GT(before.second, 20);
    f.plot.set_x_range(25, 75);
    f.plot.set_y_range(25, 75);
    const auto after = measure(f.render());
    EXPECT_EQ(after.first, 0);
    EXPECT_EQ(after.second, before.second);
}

// A text that comes back is drawn from its kept render, but never with a style it no longer has.
TEST(Render, TextBoxComingBackToAnEarlierTextKeepsItsWidthAndTakesTheNewStyle) {
    OnePlot f;
    TextItem& t = f.plot.add_text();
    t.set_color(kGreen);
    t.set_fill(QBrush(kGreen));
    t.set_anchor(0, 0);
    t.set_pos(10, 50);
    f.render();  // lays the plot out, for the row below
    const int row = static_cast<int>(std::round(f.plot.map_to_scene(QPointF(10, 50)).y())) + 2;
    auto run = [&](QImage img, const QColor& c) {
        int width = 0;
        for (int x = 0; x < img.width(); ++x) width += near(img.pixelColor(x, row), c) ? 1 : 0;
        return width;
    };
    t.set_text(QStringLiteral("MMMMMM"));
    const int wide = run(f.render(), kGreen);
    t.set_text(QStringLiteral("M"));
    const int narrow = run(f.render(), kGreen);
    ASSERT_GT(wide, narrow);
    t.set_text(QStringLiteral("MMMMMM"));
    EXPECT_EQ(run(f.render(), kGreen), wide);
    t.set_text(QStringLiteral("M"));
    t.set_fill(QBrush(kRed));
    t.set_text(QStringLiteral("MMMMMM"));
    const QImage img = f.render();
    EXPECT_EQ(run(img, kGreen), 0);
    EXPECT_EQ(run(img, kRed), wide);
}

TEST(Render, LineLabelRidesAtItsFractionThroughPans) {
    OnePlot f;
    InfiniteLine& line = f.plot.add_line(Orientation::Horizontal);
    line.set_pos(50);
    line.set_pen(pen("#3a3a4d"));
    line.set_label({QStringLiteral("flip 21,040"), 0.25, Qt::white, QBrush(kBlue), QPen(Qt::NoPen)});

    auto label_centre = [&](QImage img) {
        const int row = static_cast<int>(std::floor(f.plot.map_to_scene(QPointF(0, 50)).y()));
        int first = -1, last = -1;
        for (int x = 0; x < img.width(); ++x) {
            if (near(img.pixelColor(x, row), kBlue)) {
                if (first < 0) first = x;
                last = x;
            }
        }
        return (first + last) / 2.0;
    };
    const double c0 = label_centre(f.render());
    const QRectF view = f.plot.view_rect();
    EXPECT_NEAR(c0, view.left() + 0.25 * view.width(), 2.0);
    f.plot.set_x_range(40, 140);
    EXPECT_NEAR(label_centre(f.render()), c0, 1.0);
}

// A short form is drawn in the label's place at its own width while the label keeps its whole
// text; a new text is drawn whole again.
TEST(Render, LineLabelShortFormIsDrawnUntilTheTextChanges) {
    OnePlot f;
    InfiniteLine& line = f.plot.add_line(Orientation::Horizontal);
    line.set_pos(50);
    line.set_label({QStringLiteral("Put Wall  30,500  \u00b7  $-4.6B"), 0.0, Qt::white, QBrush(kBlue), QPen(Qt::NoPen)});
    auto blue_width = [&] {
        const QImage img = f.render();
        const int row = static_cast<int>(std::floor(f.plot.map_to_scene(QPointF(0, 50)).y()));
        int n = 0;
        for (int x = 0; x < img.width(); ++x) n += near(img.pixelColor(x, row), kBlue);
        return n;
    };
    const QSizeF whole = line.label_size();
    EXPECT_EQ(line.label_size_for(line.label()->text), whole);
    const int whole_px = blue_width();

    line.set_label_short(QStringLiteral("Put Wall  30,500"));
    EXPECT_EQ(line.label()->text.toStdString(), "Put Wall  30,500  \u00b7  $-4.6B");
    EXPECT_EQ(line.label_drawn_text().toStdString(), "Put Wall  30,500");
    EXPECT_EQ(line.label_size(), line.label_size_for(QStringLiteral("Put Wall  30,500")));
    EXPECT_LT(line.label_size().width(), whole.width());
    EXPECT_LT(blue_width(), whole_px - 20);

    line.set_label_text(QStringLiteral("Put Wall  30,525  \u00b7  $-4.6B"));
    EXPECT_EQ(line.label_drawn_text(), line.label()->text);
    line.set_label_short(QStringLiteral("Put Wall  30,525"));
    line.set_label_short(QString());
    EXPECT_EQ(line.label_drawn_text(), line.label()->text);
    EXPECT_NEAR(blue_width(), whole_px, 2);
}

// A label in the plot's label pass lies over every line and marker below the pass, whichever was
// added later, and under the live items above it (a crosshair).
TEST(Render, LineLabelsInTheirPassLieOverLinesAndMarkersUnderTheLiveItems) {
    OnePlot f;
    InfiniteLine& labelled = f.plot.add_line(Orientation::Horizontal);
    labelled.set_pos(50);
    labelled.set_z(1);
    labelled.set_pen(pen(kGreen, 1));
    // Blanks only: the probes see the box, not glyphs.
    labelled.set_label({QString(30, ' '), 0.5, Qt::white, QBrush(kGreen)});
    InfiniteLine& later = f.plot.add_line(Orientation::Horizontal);
    later.set_pos(50);
    later.set_z(5);
    later.set_pen(pen(kRed, 3));
    Scatter& marks = f.plot.add_scatter();
    marks.set_z(3);
    marks.set_spots({Spot{56, 51.5, Symbol::Square, 8, QBrush(kBlue)}});
    InfiniteLine& cross = f.plot.add_line(Orientation::Vertical);
    cross.set_pos(46);
    cross.set_z(20);
    cross.set_live(true);
    cross.set_pen(pen(Qt::yellow, 3));

    QImage img = f.render();
    EXPECT_TRUE(near(f.at(img, 40, 50), kRed));  // at its own depth, the later line strikes through
    EXPECT_TRUE(near(f.at(img, 56, 51.5), kBlue));

    f.plot.set_line_label_z(10);
    img = f.render();
    EXPECT_TRUE(near(f.at(img, 40, 50), kGreen)) << f.at(img, 40, 50).name().toStdString();
    EXPECT_TRUE(near(f.at(img, 56, 51.5), kGreen));
    EXPECT_TRUE(near(f.at(img, 46, 50), Qt::yellow));
    EXPECT_TRUE(near(f.at(img, 10, 50), kRed));  // off the label the later line still shows

    labelled.hide();
    img = f.render();
    EXPECT_TRUE(near(f.at(img, 40, 50), kRed));  // a hidden line's label goes with it
}

TEST(Render, CurveBreaksAtNonFinitePoints) {
    OnePlot f;
    Curve& c = f.plot.add_curve();
    c.set_pen(pen(QColor(255, 0, 255), 3));
    c.set_data({0, 40, std::nan(""), 60, 100}, {50, 50, 50, 50, 50});
    const QImage img = f.render();
    EXPECT_TRUE(near(f.at(img, 20, 50), QColor(255, 0, 255)));
    EXPECT_TRUE(near(f.at(img, 80, 50), QColor(255, 0, 255)));
    EXPECT_TRUE(near(f.at(img, 50, 50), kBg));
    EXPECT_THROW(c.set_data({1, 2}, {1}), std::invalid_argument);
}

TEST(Render, NonFiniteGeometryIsLeftUndrawn) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    OnePlot f;
    ImageItem& img = f.plot.add_image();
    img.set_scalars(2, 1, {1.0, 1.0});
    img.set_rect(QRectF(-inf, 0, inf, 100));
    Scatter& s = f.plot.add_scatter();
    s.set_spots({Spot{20, 80, Symbol::Square, inf, QBrush(kBlue)}, Spot{80, 80, Symbol::Square, 12, QBrush(kBlue)}});
    InfiniteLine& line = f.plot.add_line(Orientation::Horizontal);
    line.set_pen(pen(kRed, 3));
    line.set_pos(50);
    line.set_label({QStringLiteral("label"), std::nan(""), kGreen, QBrush(kGreen)});
    const QImage shown = f.render();
    EXPECT_TRUE(near(f.at(shown, 20, 20), kBg));    // no image
    EXPECT_TRUE(near(f.at(shown, 20, 80), kBg));    // no spot of infinite size
    EXPECT_TRUE(near(f.at(shown, 80, 80), kBlue));  // the finite one draws
    EXPECT_TRUE(near(f.at(shown, 10, 50), kRed));   // the line draws, its label doesn't
    EXPECT_TRUE(near(f.at(shown, 50, 50), kRed));
}

TEST(Render, BarsAndSpotsKeepTheirOwnStyles) {
    OnePlot f;
    Bars& vol = f.plot.add_bars();
    vol.set_vertical({50}, {30}, 20);
    vol.set_brush(QBrush(Qt::yellow));
    Bars& ladder = f.plot.add_bars();
    ladder.set_horizontal({80}, {10}, {30}, 6.0);
    ladder.set_brush(QBrush(Qt::cyan));
    Scatter& s = f.plot.add_scatter();
    s.set_spots({{25, 25, Symbol::Circle, 12, QBrush(kRed), QPen(Qt::NoPen)},
                 {75, 25, Symbol::Square, 12, QBrush(kGreen), QPen(Qt::NoPen)}});
    const QImage img = f.render();
    EXPECT_TRUE(near(f.at(img, 50, 15), Qt::yellow));
    EXPECT_TRUE(near(f.at(img, 50, 40), kBg));
    EXPECT_TRUE(near(f.at(img, 20, 80), Qt::cyan));
    EXPECT_TRUE(near(f.at(img, 25, 25), kRed));
    EXPECT_TRUE(near(f.at(img, 75, 25), kGreen));
    EXPECT_TRUE(near(f.at(img, 75, 60), kBg));
}

TEST(Render, BarsTakeOneBrushEachUntilNewBarsOrOneBrushReplaceThem) {
    OnePlot f;
    Bars& vol = f.plot.add_bars();
    vol.set_pen(QPen(Qt::NoPen));
    vol.set_vertical({20, 50, 80}, {30, 40, 50}, 10, {QBrush(kRed), QBrush(kGreen), QBrush(kBlue)});
    QImage img = f.render();
    EXPECT_TRUE(near(f.at(img, 20, 15), kRed));
    EXPECT_TRUE(near(f.at(img, 50, 15), kGreen));
    EXPECT_TRUE(near(f.at(img, 80, 15), kBlue));
    EXPECT_TRUE(near(f.at(img, 20, 35), kBg));  // above the first bar's height

    // A bar scrolled out of view does not shift the others' colours.
    f.plot.set_x_range(30, 130);
    img = f.render();
    EXPECT_TRUE(near(f.at(img, 50, 15), kGreen));
    EXPECT_TRUE(near(f.at(img, 80, 15), kBlue));
    f.plot.set_x_range(0, 100);

    // New bars of another count drop the stale per-bar brushes for the single brush.
    vol.set_brush(QBrush(Qt::yellow));
    vol.set_brushes({QBrush(kRed), QBrush(kGreen), QBrush(kBlue)});
    vol.set_vertical({50}, {30}, 20);
    EXPECT_TRUE(vol.brushes().empty());
    EXPECT_TRUE(near(f.at(f.render(), 50, 15), Qt::yellow));

    EXPECT_THROW(vol.set_brushes({QBrush(kRed), QBrush(kGreen)}), std::invalid_argument);
    EXPECT_THROW(vol.set_vertical({1, 2}, {1, 2}, 1, {QBrush(kRed)}), std::invalid_argument);
    EXPECT_THROW(vol.set_vertical({1, 2}, {1}, 1, {QBrush(kRed), QBrush(kRed)}), std::invalid_argument);
    EXPECT_EQ(vol.bars().size(), 1u);  // a refused call changes nothing
}

// An item that paints in data coordinates, with a live part of its own.
class Boxes final : public CustomItem {
public:
    Boxes() : CustomItem(true) {}
    QColor fill = Qt::red;
    void recolour(const QColor& c) {
        fill = c;
        update();
    }
    void cache(bool on) { set_raster_cache(on); }
    QRectF bounding_rect() const override { return QRectF(10, 10, 70, 70); }

protected:
    void paint(QPainter& p) override { p.fillRect(QRectF(10, 10, 20, 20), fill); }
    void paint_live(QPainter& p) override { p.fillRect(QRectF(60, 60, 20, 20), Qt::blue); }
    QRectF live_rect() const override { return QRectF(60, 60, 20, 20); }
};

TEST(Render, CustomItemPaintsInDataCoordinatesWithOrWithoutRasterCache) {
    OnePlot f;
    Boxes& b = f.plot.add(std::make_unique<Boxes>());
    QImage img = f.render();
    EXPECT_TRUE(near(f.at(img, 20, 20), kRed));
    EXPECT_TRUE(near(f.at(img, 70, 70), kBlue));
    EXPECT_TRUE(near(f.at(img, 45, 45), kBg));

    b.cache(true);
    img = f.render();
    EXPECT_TRUE(near(f.at(img, 20, 20), kRed));
    b.recolour(kGreen);  // a new version invalidates the cached raster
    img = f.render();
    EXPECT_TRUE(near(f.at(img, 20, 20), kGreen));
    f.plot.set_x_range(0, 50);  // and so does a new view
    img = f.render();
    EXPECT_TRUE(near(f.at(img, 20, 20), kGreen));
    EXPECT_TRUE(near(f.at(img, 35, 45), kBg));
}

// The desk's candle item records its completed candles once into a QPicture (in data
// coordinates, cosmetic pens) and replays it on every paint.
class Recorded final : public CustomItem {
public:
    Recorded() {
        QPainter r(&picture_);
        r.setPen(pen(kRed, 1));
        r.setBrush(kRed);
        r.drawRect(QRectF(10, 60, 20, 20));
        r.drawLine(QPointF(50, 10), QPointF(50, 90));
    }
    QRectF bounding_rect() const override { return QRectF(picture_.boundingRect()); }

protected:
    void paint(QPainter& p) override { p.drawPicture(0, 0, picture_); }

private:
    QPicture picture_;
};

TEST(Render, RecordedPictureReplaysInDataCoordinates) {
    OnePlot f;
    f.plot.add(std::make_unique<Recorded>());
    QImage img = f.render();
    EXPECT_TRUE(near(f.at(img, 20, 70), kRed));
    EXPECT_TRUE(near(f.at(img, 20, 40), kBg));
    f.plot.set_x_range(0, 25);  // zoomed in: the body grows, the cosmetic wick stays thin
    img = f.render();
    EXPECT_TRUE(near(f.at(img, 15, 70), kRed));
    EXPECT_TRUE(near(f.at(img, 5, 70), kBg));
}

// A paint that removes items: itself and one still waiting to be painted after it.
class Remover final : public CustomItem {
public:
    // live: the removal happens in the paint of the live overlay instead of the layers.
    Remover(Item* victim, bool live) : CustomItem(live), victim_(victim), in_live_(live) {}
    QRectF bounding_rect() const override { return QRectF(0, 0, 10, 10); }

protected:
    void paint(QPainter&) override {
        if (!in_live_) remove_all();
    }
    void paint_live(QPainter&) override { remove_all(); }

private:
    void remove_all() {
        Plot* p = plot();
        if (victim_) p->remove(*std::exchange(victim_, nullptr));
        p->remove(*this);
    }
    Item* victim_;
    bool in_live_;
};

TEST(Render, ItemsRemovedDuringAPaintGoAfterIt) {
    for (const bool live : {false, true}) {
        for (const bool on_screen : {false, true}) {
            SCOPED_TRACE(testing::Message() << "live " << live << " on screen " << on_screen);
            OnePlot f;
            InfiniteLine& victim = f.plot.add_line(Orientation::Horizontal);
            victim.set_pen(pen(kRed, 3));
            victim.set_pos(50);
            victim.set_z(5);
            victim.set_live(live);
            f.plot.add(std::make_unique<Remover>(&victim, live)).set_z(1);
            if (on_screen) {
                f.grid->show();
                QApplication::processEvents();
                f.grid->replot_now();
                f.grid->repaint();
                QApplication::processEvents();
            } else {
                f.render();
            }
            // Both are gone once the paint is over, and the next picture no longer shows the line.
            EXPECT_TRUE(near(f.at(f.render(), 50, 50), kBg));
        }
    }
}

TEST(Render, TooltipOfTheTopmostItemUnderThePointer) {
    OnePlot f;
    f.grid->show();
    QApplication::processEvents();
    f.plot.set_tooltip(QStringLiteral("plot tip"));
    InfiniteLine& low = f.plot.add_line(Orientation::Horizontal);
    low.set_pos(50);
    low.set_tooltip(QStringLiteral("low line"));
    InfiniteLine& high = f.plot.add_line(Orientation::Horizontal);
    high.set_pos(50);
    high.set_z(1);
    high.set_tooltip(QStringLiteral("high line"));
    f.grid->replot_now();
    QWidget* w = plotkit_test::surface(*f.grid);
    auto tip_at = [&](double x, double y) {
        const QPoint pos = f.plot.map_to_scene(QPointF(x, y)).toPoint();
        QHelpEvent e(QEvent::ToolTip, pos, w->mapToGlobal(pos));
        QApplication::sendEvent(w, &e);
        return QToolTip::text();
    };
    EXPECT_EQ(tip_at(40, 50), QStringLiteral("high line"));
    high.hide();
    EXPECT_EQ(tip_at(40, 50), QStringLiteral("low line"));
    EXPECT_EQ(tip_at(40, 20), QStringLiteral("plot tip"));
    // A spot of infinite size is not drawn, so it covers nothing either.
    Scatter& spots = f.plot.add_scatter();
    spots.set_z(2);
    spots.set_tooltip(QStringLiteral("spots"));
    spots.set_spots({Spot{80, 80, Symbol::Circle, std::numeric_limits<double>::infinity(), QBrush(kBlue)}});
    EXPECT_EQ(tip_at(40, 20), QStringLiteral("plot tip"));
}

TEST(Render, LiveItemMovesWithoutAFullReplot) {
    OnePlot f;
    f.grid->show();
    QApplication::processEvents();
    Region& band = f.plot.add_region(Orientation::Vertical);
    band.set_bounds(0, 20);
    band.set_brush(QBrush(kGreen));
    InfiniteLine& line = f.plot.add_line(Orientation::Horizontal);
    line.set_pen(pen(kRed, 3));
    line.set_pos(30);
    line.set_live(true);
    f.grid->replot_now();
    const auto before = f.grid->stats();

    line.set_pos(70);
    f.grid->replot_now();
    const auto after = f.grid->stats();
    EXPECT_EQ(after.full_replots, before.full_replots);
    EXPECT_EQ(after.partial_replots, before.partial_replots + 1);

    const QImage shown = f.grid->grab().toImage();
    EXPECT_TRUE(near(f.at(shown, 50, 70), kRed));
    EXPECT_TRUE(near(f.at(shown, 50, 30), kBg));
    EXPECT_TRUE(near(f.at(shown, 10, 70), kRed));  // live items draw over the plot's others
    EXPECT_TRUE(near(f.at(shown, 10, 50), kGreen));

    // The offscreen render includes live items too.
    const QImage rendered = f.render();
    EXPECT_TRUE(near(f.at(rendered, 50, 70), kRed));

    // Regression: a live item removed while its repaint is pending.
    line.set_pos(40);
    f.plot.remove(line);
    f.grid->replot_now();
    EXPECT_TRUE(near(f.at(f.grid->grab().toImage(), 50, 40), kBg));
}

// Live items keep their place in the z order: a plain item above a live one covers it, on
// screen (also after a live move) and in an offscreen render alike.
TEST(Render, LiveItemsKeepTheirPlaceInTheZOrder) {
    OnePlot f;
    f.grid->show();
    QApplication::processEvents();
    Region& low = f.plot.add_region(Orientation::Horizontal);  // plain, z 1
    low.set_bounds(40, 60);
    low.set_brush(QBrush(kRed));
    low.set_z(1);
    Region& mid = f.plot.add_region(Orientation::Horizontal);  // live, z 5
    mid.set_bounds(44, 56);
    mid.set_brush(QBrush(kGreen));
    mid.set_z(5);
    mid.set_live(true);
    Region& high = f.plot.add_region(Orientation::Vertical);  // plain, z 8
    high.set_bounds(0, 20);
    high.set_brush(QBrush(kBlue));
    high.set_z(8);
    const QColor kWhite(255, 255, 255);
    InfiniteLine& top = f.plot.add_line(Orientation::Horizontal);  // live, z 20
    top.set_pen(pen(kWhite, 3));
    top.set_pos(50);
    top.set_z(20);
    top.set_live(true);
    f.grid->replot_now();

    struct Probe {
        double x, y;
        QColor want;
    };
    auto check = [&](const QImage& img, std::initializer_list<Probe> probes, const char* what) {
        for (const Probe& p : probes)
            EXPECT_TRUE(near(f.at(img, p.x, p.y), p.want))
                << what << " at " << p.x << "," << p.y << ": " << f.at(img, p.x, p.y).name().toStdString();
    };
    const std::initializer_list<Probe> at50 = {
        {50, 42, kRed}, {50, 47, kGreen}, {10, 47, kBlue}, {10, 50, kWhite}, {50, 50, kWhite}};
    check(f.grid->grab().toImage(), at50, "shown");
    check(f.render(), at50, "rendered");

    f.grid->replot_now();
    const auto before = f.grid->stats();
    top.set_pos(53);
    mid.set_bounds(46, 58);
    f.grid->replot_now();
    EXPECT_EQ(f.grid->stats().full_replots, before.full_replots);
    check(f.grid->grab().toImage(),
          {{10, 50, kBlue}, {10, 53, kWhite}, {50, 50, kGreen}, {50, 45, kRed}, {10, 57, kBlue}, {50, 57, kGreen}},
          "after a live move");
}

// Live moves repaint only the pixels they leave and enter, and the layers above them only where
// those hold pixels: after each move the plot shows what an offscreen render paints at once.
TEST(Render, ALiveMoveShowsWhatAFullReplotShows) {
    OnePlot f;
    f.grid->show();
    QApplication::processEvents();
    Region& under = f.plot.add_region(Orientation::Horizontal);  // plain, below the live one
    under.set_bounds(30, 70);
    under.set_brush(QBrush(kBlue));
    InfiniteLine& live = f.plot.add_line(Orientation::Vertical);
    live.set_pen(pen(kGreen, 5));
    live.set_pos(10);
    live.set_z(5);
    live.set_live(true);
    // Above it: a thin line and a see-through patch across tile edges, and much clear space.
    InfiniteLine& over = f.plot.add_line(Orientation::Horizontal);
    over.set_pen(pen(kRed, 1));
    over.set_pos(47.3);
    over.set_z(8);
    Region& patch = f.plot.add_region(Orientation::Vertical);
    patch.set_bounds(61.7, 66.1);
    patch.set_brush(QBrush(QColor(200, 120, 0, 160)));
    patch.set_z(9);
    f.grid->replot_now();
    for (double x : {12.0, 31.0, 40.5, 77.0, 95.0}) {
        if (x == 77.0) {  // what lies above moves: the pixels it leaves are gone from the band
            patch.set_bounds(10.2, 14.9);
            over.set_pos(81.6);
            f.grid->replot_now();
        }
        live.set_pos(x);
        f.grid->replot_now();
        // What the window holds now (a grab would paint it all again).
        QWidget* win = f.grid->window();
        const QImage partial = win->screen()
                                   ->grabWindow(win->winId())
                                   .toImage()
                                   .copy(QRect(f.grid->mapTo(win, QPoint(0, 0)), f.grid->size()))
                                   .convertToFormat(QImage::Format_RGB32);
        const QImage full = f.render().convertToFormat(QImage::Format_RGB32);
        const QRect view = f.plot.view_rect().toAlignedRect() & partial.rect();
        int diff = 0;
        for (int y = view.top(); y <= view.bottom(); ++y)
            for (int px = view.left(); px <= view.right(); ++px)
                if (full.pixel(px, y) != partial.pixel(px, y)) ++diff;
        EXPECT_EQ(diff, 0) << "live line at " << x;
    }
}

// A set axis width is the least it takes: five-digit tick labels and the title beside them
// widen it, and a bottom title longer than its axis takes a second line, never cut.
TEST(Render, AxisTitlesAndTickLabelsAreNeverCut) {
    OnePlot f;
    f.plot.left().set_width(30);
    f.plot.left().set_label("NQ price");
    f.plot.set_y_range(10000, 20000);
    f.render();
    const QFontMetrics fm(f.grid->font());
    const QRectF view = f.plot.view_rect();
    EXPECT_GT(view.left() - f.plot.scene_rect().left(), 30 + 10);
    for (const auto& [v, text] : f.plot.left().ticks()) EXPECT_FALSE(text.isEmpty()) << v;

    const double one_line = f.plot.scene_rect().bottom() - view.bottom();
    f.plot.bottom().set_label("vanna $ (vol down 1pt: dealers buy or sell here, a long title)");
    f.grid->resize(200, plotkit_test::kH);
    f.grid->render_image(QSize(200, plotkit_test::kH));
    f.grid->render_image(QSize(200, plotkit_test::kH));
    EXPECT_EQ(f.plot.bottom().label().toStdString(), "vanna $ (vol down 1pt: dealers buy or sell here, a long title)");
    EXPECT_GT(f.plot.scene_rect().bottom() - f.plot.view_rect().bottom(), one_line + fm.height());
}

TEST(Render, TickLabelsComeFromTheHook) {
    OnePlot f;
    f.plot.bottom().set_labels(labels_from([](const std::vector<double>& values, double spacing) {
        std::vector<QString> out;
        for (double v : values) out.push_back(QStringLiteral("T%1/%2").arg(v).arg(spacing));
        return out;
    }));
    f.render();
    const auto ticks = f.plot.bottom().ticks();
    ASSERT_GE(ticks.size(), 3u);
    const double spacing = ticks[1].first - ticks[0].first;
    for (const auto& [v, label] : ticks) EXPECT_EQ(label, QStringLiteral("T%1/%2").arg(v).arg(spacing));

    // A throwing hook leaves the labels empty instead of breaking the paint.
    f.plot.left().set_labels(labels_from([](const std::vector<double>&, double) -> std::vector<QString> {
        throw std::runtime_error("no map");
    }));
    f.render();
    const auto left = f.plot.left().ticks();
    ASSERT_FALSE(left.empty());
    for (const auto& [v, label] : left) EXPECT_TRUE(label.isEmpty()) << v;

    // Plain numbers by default: decimals follow the spacing, no "-0".
    f.plot.set_y_range(-0.5, 0.5);
    f.plot.left().set_labels(nullptr);
    f.render();
    for (const auto& [v, label] : f.plot.left().ticks()) {
        EXPECT_FALSE(label.startsWith(QStringLiteral("-0")) && label.toDouble() == 0.0) << label.toStdString();
        EXPECT_NEAR(label.toDouble(), v, 1e-9);
    }
}

TEST(Grid, PlotsAndLabelsCanBeAddedMovedAndRemoved) {
    PlotGrid grid;
    Plot& p = grid.add_plot(0);
    Plot& pv = grid.add_plot(1);
    GridLabel& banner = grid.add_label(2);
    banner.set_html(QStringLiteral("<span style='color:#3ce98a;'>ok</span>"));
    EXPECT_EQ(grid.rows(), 3);
    EXPECT_THROW(grid.add_plot(1), std::invalid_argument);
    EXPECT_THROW(grid.set_row_stretch(7, 1.0), std::out_of_range);

    grid.move(banner, 3);
    Plot& flow = grid.add_plot(2);
    flow.link_x(p);
    grid.set_row_stretch(0, 5);
    EXPECT_EQ(grid.rows(), 4);

    pv.add_curve().set_data({0, 1}, {0, 1});
    grid.remove(pv);  // its row closes up; its items go with it
    EXPECT_EQ(grid.rows(), 3);
    p.set_x_range(10, 20);
    EXPECT_DOUBLE_EQ(flow.x_range().lo, 10.0);
    EXPECT_FALSE(grid.render_image(QSize(300, 300)).isNull());
    grid.set_background(QColor(0x0a, 0x0a, 0x12));
    EXPECT_EQ(grid.render_image(QSize(300, 300)).pixelColor(1, 1), QColor(0x0a, 0x0a, 0x12));
}

}  // namespace

// A label's new text (same height), or a value it already shows, repaints at most its own cell,
// and what is shown then is what a full replot shows.
TEST(Render, LabelChangeRepaintsOnlyItsCell) {
    OnePlot f;
    GridLabel& label = f.grid->add_label(1);
    label.set_text(QStringLiteral("first"));
    InfiniteLine& line = f.plot.add_line(Orientation::Horizontal);
    line.set_pen(pen(kRed, 3));
    line.set_pos(40);
    f.grid->show();
    QApplication::processEvents();
    f.grid->replot_now();
    QApplication::processEvents();
    const auto before = f.grid->stats();

    label.set_text(QStringLiteral("first"));
    line.set_pos(40);
    line.set_pen(pen(kRed, 3));
    QApplication::processEvents();
    EXPECT_EQ(f.grid->stats().partial_replots, before.partial_replots) << "nothing changed, nothing repaints";

    label.set_text(QStringLiteral("second, and longer"));
    QApplication::processEvents();
    label.set_color(kGreen);
    QApplication::processEvents();
    QApplication::processEvents();
    const auto after = f.grid->stats();
    EXPECT_EQ(after.full_replots, before.full_replots);
    EXPECT_GT(after.partial_replots, before.partial_replots);
    const QImage shown = f.grid->grab().toImage();

    f.grid->replot();
    f.grid->replot_now();
    EXPECT_EQ(f.grid->stats().full_replots, after.full_replots + 1);
    EXPECT_EQ(shown, f.grid->grab().toImage());
}
namespace {

// Over a live item, a line's label (painted in whole canvas pixels) shows on screen where the
// offscreen render puts it, kept inside the view.
TEST(Render, ALabelAboveALiveItemShowsWhereTheRenderPutsIt) {
    using namespace plotkit;
    plotkit_test::OnePlot f;
    f.grid->show();
    QApplication::processEvents();
    Region& live = f.plot.add_region(Orientation::Horizontal);
    live.set_bounds(10, 12);
    live.set_live(true);
    InfiniteLine& l = f.plot.add_line(Orientation::Horizontal);
    l.set_pos(50);
    l.set_z(1);
    l.set_label({"REVERT v 30,600 [CallWall+HVL+far]", 0.72, QColor(255, 255, 255), QBrush(kRed), QPen(Qt::NoPen)});
    f.grid->replot_now();
    const int y = static_cast<int>(f.plot.map_to_scene({0, 50}).y()) - 3;
    auto red_span = [&](const QImage& img) {
        int first = -1, last = -1;
        for (int x = 0; x < img.width(); ++x)
            if (near(img.pixelColor(x, y), kRed, 40)) {
                if (first < 0) first = x;
                last = x;
            }
        return std::pair{first, last};
    };
    const auto shown = red_span(f.grid->grab().toImage());
    EXPECT_EQ(shown, red_span(f.render()));
    EXPECT_GE(shown.first, static_cast<int>(f.plot.view_rect().left()));
    EXPECT_LE(shown.second, static_cast<int>(f.plot.view_rect().right()));
    EXPECT_GT(shown.second - shown.first, 100);
}

}  // namespace

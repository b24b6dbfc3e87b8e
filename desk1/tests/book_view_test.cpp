// The window-side appliers of the heat and the readout, on plotkit items offscreen.
#include <gtest/gtest.h>

// The book headers come before Qt's, whose "slots" macro they would otherwise meet.
#include "desk1/book/dom_readout.h"
#include "desk1/book/heat.h"

#include <QApplication>
#include <QImage>

#include <cstdlib>
#include <vector>

#include "desk1/candles.h"
#include "desk1/money.h"
#include "desk1/window/book_view.h"
#include "plotkit/plotkit.h"

using namespace gex_glowmap;

namespace {

// Qt allows one QApplication per process, so the first caller makes it and it is left alive to the
// end. It holds argc by reference and uses argv later, so both must be static.
void ensure_app() {
    static int argc = 1;
    static char name[] = "gex_glowmap_tests";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

// The price plot's liquidity layers as the window builds them.
struct Chart {
    plotkit::PlotGrid grid;
    // The references from here on point into objects reached through the grid, and members are
    // initialised in declaration order, so grid must come first.
    plotkit::Plot& p = grid.add_plot(0);
    plotkit::ImageItem& img = p.add_image();
    Candles& candles = p.add(std::make_unique<Candles>());
    std::vector<plotkit::TextItem*> labels = add_book_labels(p);
    Chart() {
        img.set_lut(liq_table());
        img.set_levels(0.0, 1.0);
        // Below the candles at 0, so the heat is painted behind them.
        img.set_z(-5);
        candles.set_z(0);
    }
};

int visible_labels(const std::vector<plotkit::TextItem*>& labels) {
    int n = 0;
    for (auto* t : labels) n += t->visible();
    return n;
}

TEST(BookView, HeatBehindTheCandlesAndTheReadoutAtTheRightEdge) {
    ensure_app();
    plotkit::Options opt;
    // Without antialiasing shapes keep their exact colours, which the pixel checks below compare.
    opt.antialias = false;
    plotkit::set_options(opt);
    Chart c;
    c.p.set_x_range(0, 900);
    c.p.set_y_range(100, 130);
    // The candle at 540 spans 114 to 117 from open to close, so the pixel sampled at 115.05 lies
    // in its body.
    c.candles.set({{540, 114, 118, 112, 117, 0}, {600, 117, 119, 116, 118, 0}});

    // A level at 115 resting from x 300 to the live edge, a smaller one at 105.
    book::LiqHistory hist;
    // Snapshots run every 3 units from 300 to 870, so the sample at x 450 falls well inside the
    // trail.
    for (double x = 300; x <= 870; x += 3) hist.push(book::make_snapshot(x, {115.0, 105.0}, {60.0, 4.0}));
    book::LiqProfile none;
    std::optional<book::LiqNorm> norm;
    const book::View v = view_of(c.p);
    EXPECT_EQ(v.x_hi, 900);
    const book::HeatRaster r = book::draw_liquidity({&hist, &none, 0.0, v, {}, {}}, norm);
    ASSERT_FALSE(r.clear);
    show_heat(c.img, c.labels, r);
    EXPECT_EQ(c.img.columns(), book::LIQ_NX);
    EXPECT_EQ(c.img.rows(), book::LIQ_NY);
    EXPECT_EQ(c.img.rect(), QRectF(0, 100, 900, 30));

    book::DomSmoothing sm;
    const bridge_feed::BookLadder dom{{{115.0, 60}, {112.0, 20}}, {{118.0, 30}, {125.0, 9}}};
    const auto specs = book::draw_dom(dom, {v.x_hi, v.y_lo, v.y_hi}, 10, c.labels.size(), sm);
    // One spec per level, since all four prices lie within the view's 100 to 130.
    ASSERT_EQ(specs.size(), 4u);
    show_readout(c.labels, specs);
    EXPECT_EQ(visible_labels(c.labels), 4);

    const QImage img = c.grid.render_image(QSize(900, 420));
    // Setting DESK1_BOOK_PNG writes the picture for a look by eye; the checks do not depend on it.
    if (const char* out = std::getenv("DESK1_BOOK_PNG")) img.save(out);
    auto px = [&](double x, double y) {
        const QPointF s = c.p.map_to_scene({x, y});
        return img.pixelColor(static_cast<int>(s.x()), static_cast<int>(s.y()));
    };
    // No level rests at 125 in the heat history, so this point shows plain background.
    const QColor bg = px(450, 125);
    EXPECT_NE(px(450, 115.05), bg) << "the level's trail";
    EXPECT_EQ(px(540, 115.05), Candles::UP()) << "the candle covers the heat";

    // The readout: 115 and 112 read in the bid colour, right-aligned on the view's right edge.
    EXPECT_EQ(c.labels[0]->pos(), QPointF(900, 125));
    // Label 0 is the ask at 125 and label 3 the bid at 112, the highest and lowest prices of the
    // ladder.
    EXPECT_EQ(c.labels[3]->text(), "20");
    EXPECT_EQ(c.labels[3]->color(), QColor(book::DOM_BID_COLOR));
    EXPECT_EQ(c.labels[0]->color(), QColor(book::DOM_ASK_COLOR));
    int bid_ink = 0;
    const QPointF right = c.p.map_to_scene({900, 112});
    // Searches the 40 pixels left of the edge, 8 rows above and below the level, for pixels near
    // the bid colour.
    for (int x = static_cast<int>(right.x()) - 40; x < static_cast<int>(right.x()); ++x)
        for (int y = static_cast<int>(right.y()) - 8; y <= static_cast<int>(right.y()) + 8; ++y)
        {
            const QColor k = img.pixelColor(x, y), want(book::DOM_BID_COLOR);  // text is antialiased
            bid_ink += std::abs(k.red() - want.red()) < 50 && std::abs(k.green() - want.green()) < 50 &&
                       std::abs(k.blue() - want.blue()) < 50;
        }
    EXPECT_GT(bid_ink, 5) << "the number ends at the right edge";
}

TEST(BookView, ClearBlanksTheImageAndHidesEveryLabel) {
    ensure_app();
    Chart c;
    // Set beforehand so that its survival through the clear can be checked.
    c.img.set_rect(QRectF(1, 2, 3, 4));
    show_readout(c.labels, {{900, 115, "12", std::nullopt}, {900, 110, "7", std::string("#8fe8b0")}});
    EXPECT_EQ(visible_labels(c.labels), 2);
    EXPECT_EQ(c.labels[0]->color(), QColor("#7fe8ff")) << "no colour given: kept";
    EXPECT_EQ(c.labels[0]->text(), "12");

    show_readout(c.labels, {{900, 111, "9", std::nullopt}});
    EXPECT_EQ(visible_labels(c.labels), 1) << "the labels after the last spec hide";

    // A default HeatRaster means clear, and show_heat then hides the readout's labels as well.
    show_heat(c.img, c.labels, book::HeatRaster{});
    EXPECT_EQ(visible_labels(c.labels), 0);
    EXPECT_EQ(c.img.columns(), 2);
    EXPECT_EQ(c.img.rect(), QRectF(1, 2, 3, 4)) << "the rectangle stays";
    // The 0 to 1 levels set by Chart must outlast the clear, or later heat would be scaled
    // differently.
    ASSERT_TRUE(c.img.levels());
    EXPECT_EQ(c.img.levels()->hi, 1.0);
}

}  // namespace

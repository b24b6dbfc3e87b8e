#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QTest>

#include <functional>

#include "desk1/window/glowmap.h"
#include "desk1/window/tests/test_app.h"
#include "desk1/window/trader_view.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

using namespace gex_glowmap;

namespace {

using window_testing::app;

struct FakeSuite : PanelSuite {
    bool visible = false;
    void install(Glowmap&, const PanelInstallArgs&) override { on = true; }
    bool installed() const override { return on; }
    bool on = false;
    bool guide_visible(Glowmap&) override { return visible; }
    void toggle_guide(Glowmap&, std::optional<bool> force) override { visible = force.value_or(!visible); }
    void on_gamma(Glowmap&, const PanelView&) override {}
    void on_tick(Glowmap&, const PanelView&, double) override {}
    void on_refs(Glowmap&, const PanelView&) override {}
};

struct Rig {
    testing_support::TempDir dir{"glowmap-trader"};
    testing_support::FakeClock clock{1.8e9};
    GlowmapSeams seams;
    Rig() {
        app();
        seams.clock = &clock;
        seams.data_dir = dir.path();
        seams.code = "NQ";
        seams.source = "quantower";
        seams.px = [](std::optional<double> v, bool) { return "NQ " + std::to_string(v.value_or(0)); };
        seams.book_age = [] { return std::optional<double>(1.0); };
        seams.book_depth = [] { return 1500; };
        seams.panels = [] { return std::make_unique<FakeSuite>(); };
    }
};

}  // namespace

// Every desk key acts whichever child holds the focus; the tape's type-ahead never gets them.
// The desk at its own size, shown, with a gamma grid wide enough for the crosshair when asked.
void show_desk(Glowmap& w, bool with_grid = false) {
    w.resize(1240, 780);
    w.show();
    QApplication::processEvents();
    if (with_grid) w.gamma.grid = std::make_shared<const std::vector<double>>(std::vector<double>{19000.0, 21000.0});
}

TEST(TraderKeys, ActWhereverTheFocusIs) {
    Rig rig;
    Glowmap w(rig.seams);
    w.show();
    auto* suite = static_cast<FakeSuite*>(w.panels());
    for (int i = 0; i < 30; ++i) w.tape.log->addItem(QString("10:00:0%1  BUY  3  21,000.25").arg(i % 10));
    w.tape.log->setCurrentRow(0);

    std::vector<QWidget*> focusable;
    for (QWidget* c : w.findChildren<QWidget*>())
        if (c->focusPolicy() != Qt::NoFocus && c->isEnabled()) focusable.push_back(c);
    ASSERT_FALSE(focusable.empty());
    ASSERT_NE(std::find(focusable.begin(), focusable.end(), w.tape.log), focusable.end());

    struct Case {
        int key;
        std::function<bool()> changed;
    };
    for (QWidget* child : focusable) {
        SCOPED_TRACE(child->metaObject()->className());
        child->setFocus();
        auto send = [&](int key) { QTest::keyClick(child, static_cast<Qt::Key>(key)); };

        const bool liq = w.SHOW_LIQ;
        send(Qt::Key_L);
        EXPECT_NE(w.SHOW_LIQ, liq);
        send(Qt::Key_L);

        const bool follow = w.candles.follow;
        send(Qt::Key_A);
        EXPECT_NE(w.candles.follow, follow);
        send(Qt::Key_A);

        const bool focus = w.candles._focus_mode;
        send(Qt::Key_X);
        EXPECT_NE(w.candles._focus_mode, focus);
        send(Qt::Key_X);

        const std::pair<int, int> digits[] = {{Qt::Key_2, 2}, {Qt::Key_3, 5}, {Qt::Key_4, 15}, {Qt::Key_1, 1}};
        for (auto [k, tf] : digits) {
            send(k);
            EXPECT_EQ(w.candles._tf, tf);
        }
        send(Qt::Key_T);
        EXPECT_EQ(w.candles._tf, 2);

        send(Qt::Key_F1);
        EXPECT_TRUE(suite->visible);
        send(Qt::Key_Escape);
        EXPECT_FALSE(suite->visible);

        send(Qt::Key_F);
        EXPECT_TRUE(w.isFullScreen());
        send(Qt::Key_Escape);
        EXPECT_FALSE(w.isFullScreen());
    }
    EXPECT_EQ(w.tape.log->currentRow(), 0) << "no type-ahead jump in the tape";
}

// Only the bare keys are the desk's: with Shift, Ctrl, Alt or Meta held they do nothing, on the
// window and from a focused child alike; a keypad digit still switches the timeframe.
TEST(TraderKeys, KeysWithAModifierAreNotTheDesks) {
    Rig rig;
    Glowmap w(rig.seams);
    w.show();
    w.tape.log->addItem("10:00:00  BUY  3  21,000.25");
    for (QWidget* target : {static_cast<QWidget*>(&w), static_cast<QWidget*>(w.tape.log)}) {
        target->setFocus();
        for (Qt::KeyboardModifier mod : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
            SCOPED_TRACE(static_cast<int>(mod));
            QTest::keyClick(target, Qt::Key_X, mod);
            EXPECT_FALSE(w.candles._focus_mode);
            QTest::keyClick(target, Qt::Key_L, mod);
            EXPECT_TRUE(w.SHOW_LIQ);
            QTest::keyClick(target, Qt::Key_3, mod);
            EXPECT_EQ(w.candles._tf, 1);
            QTest::keyClick(target, Qt::Key_F11, mod);
            EXPECT_FALSE(w.isFullScreen());
        }
        QTest::keyClick(target, Qt::Key_3, Qt::KeypadModifier);
        EXPECT_EQ(w.candles._tf, 5);
        QTest::keyClick(target, Qt::Key_1, Qt::KeypadModifier);
        EXPECT_EQ(w.candles._tf, 1);
    }
}

// A key the desk does not take still reaches the child.
TEST(TraderKeys, OtherKeysStillReachTheChild) {
    Rig rig;
    Glowmap w(rig.seams);
    w.show();
    for (const char* row : {"alpha", "bravo", "kilo"}) w.tape.log->addItem(row);
    w.tape.log->setCurrentRow(0);
    w.tape.log->setFocus();
    QTest::keyClick(w.tape.log, Qt::Key_K);
    EXPECT_EQ(w.tape.log->currentRow(), 2);
    QTest::keyClick(w.tape.log, Qt::Key_Escape);  // nothing open, not full screen: the list's own
    EXPECT_FALSE(w.isFullScreen());
}

TEST(TraderCrosshair, LetsGoWhenThePointerLeavesByAnyRoute) {
    Rig rig;
    Glowmap w(rig.seams);
    show_desk(w, true);
    const QPointF inside = w.frame.p->view_rect().center();

    auto shown = [&] { return w.cross.vLine->visible() || w.cross.hLine->visible() || w.cross.cross_lbl->visible(); };
    w.on_mouse(inside);
    ASSERT_TRUE(shown());
    QEvent leave(QEvent::Leave);  // out to a dock or off the window
    QApplication::sendEvent(w.frame.glw, &leave);
    EXPECT_FALSE(shown());

    w.on_mouse(inside);
    ASSERT_TRUE(shown());
    QEvent off(QEvent::WindowDeactivate);  // another window takes the focus
    QApplication::sendEvent(&w, &off);
    EXPECT_FALSE(shown());

    // A move queued before the pointer left is undone by the recheck.
    QApplication::sendEvent(w.frame.glw, &leave);
    w.on_mouse(inside);
    QTest::qWait(80);
    EXPECT_FALSE(shown());
}

TEST(TraderCrosshair, BoxTurnsInwardNearTheRightAndTopEdges) {
    Rig rig;
    Glowmap w(rig.seams);
    show_desk(w, true);
    const QRectF view = w.frame.p->view_rect();

    const QImage none = w.frame.glw->render_image(w.frame.glw->size());
    // Changed pixels left and right of the cursor on the row dy pixels below it.
    auto box_columns = [&](QPointF at, int dy) {
        w.on_mouse(at);
        const QImage img = w.frame.glw->render_image(w.frame.glw->size());
        int left = 0, right = 0;
        const int y = static_cast<int>(at.y()) + dy;
        for (int x = int(view.left()); x < int(view.right()); ++x)
            if (img.pixel(x, y) != none.pixel(x, y)) (x < at.x() - 2 ? left : right) += x != int(at.x());
        return std::pair{left, right};
    };
    const auto [l1, r1] = box_columns({view.left() + 100, view.center().y()}, -6);
    EXPECT_GT(r1, 40);
    EXPECT_LT(l1, 5);
    const auto [l2, r2] = box_columns({view.right() - 20, view.center().y()}, -6);
    EXPECT_GT(l2, 40) << "the box reads to the left of the cursor";
    EXPECT_LT(r2, 20);
    // Near the top the box hangs below the cursor, whole.
    const QPointF high{view.left() + 100, view.top() + 12};
    const auto [l3, r3] = box_columns(high, 6);
    EXPECT_GT(r3, 40) << "the box reads below the cursor";
    const auto [l4, r4] = box_columns(high, -6);
    EXPECT_LT(r4, 5);
    EXPECT_LT(l4 + l3, 5);
    const double box_h = w.cross.cross_lbl->box_size().height();
    const auto [l5, r5] = box_columns(high, static_cast<int>(box_h) - 3);
    EXPECT_GT(r5, 0) << "its last line is inside the plot";
    const auto [l6, r6] = box_columns({view.right() - 20, view.top() + 12}, 6);
    EXPECT_GT(l6, 40) << "the top right corner turns both ways";
    EXPECT_LT(r6, 20);
}

// Over the left axis, or where a narrow plot leaves the box no room on either side of the pointer,
// the box is pressed against the data area's edge, whole: every one of its columns shows.
TEST(TraderCrosshair, BoxStaysWholeAtTheLeftAndTopEdges) {
    Rig rig;
    Glowmap w(rig.seams);
    show_desk(w, true);
    const QRectF view = w.frame.p->view_rect();
    const QImage none = w.frame.glw->render_image(w.frame.glw->size());
    auto changed_columns = [&](QPointF at, int row) {
        w.on_mouse(at);
        const QImage img = w.frame.glw->render_image(w.frame.glw->size());
        int n = 0;
        for (int x = int(view.left()); x < int(view.right()); ++x) n += img.pixel(x, row) != none.pixel(x, row);
        return n;
    };
    ASSERT_TRUE(w.frame.p->scene_rect().contains(QPointF(view.left() - 20, view.center().y())));
    w.on_mouse({view.center().x(), view.center().y()});
    const QSizeF box = w.cross.cross_lbl->box_size();
    const int mid = static_cast<int>(view.center().y() - box.height() / 2);
    EXPECT_GE(changed_columns({view.left() - 20, view.center().y()}, mid), int(box.width()) - 3) << "over the axis";
    // The pointer in the band above the data area: the box hangs from the area's top, whole.
    const QPointF high{view.left() + 100, view.top() - 3};
    if (w.frame.p->scene_rect().contains(high)) {
        w.on_mouse(high);
        EXPECT_GE(changed_columns(high, int(view.top()) + 2), int(w.cross.cross_lbl->box_size().width()) - 3)
            << "its first line is inside the plot";
    }
}

// The crosshair box lies above the live layer too: a book readout number under it does not
// show through (the box's fill lets a faint trace through, no text).
TEST(TraderCrosshair, BoxLiesAboveTheBookReadout) {
    Rig rig;
    Glowmap w(rig.seams);
    show_desk(w, true);
    w.frame.p->set_x_range(0, 1000);
    w.frame.p->set_y_range(20000, 21000);
    const QRectF view = w.frame.p->view_rect();
    const QPointF at{view.right() - 30, view.center().y()};
    plotkit::TextItem* book = w.layers.liq_labels[0];
    const QPointF under = w.frame.p->map_to_data({view.right() - 60, at.y() - 8});
    book->set_text("1161");
    book->set_pos(under.x(), under.y());

    w.on_mouse(at);
    ASSERT_TRUE(w.cross.cross_lbl->visible());
    const QSizeF s = w.cross.cross_lbl->box_size();
    const QRect box = QRectF(at.x() - s.width() + 3, at.y() - s.height() + 3, s.width() - 6, s.height() - 6).toRect();
    const QImage without = w.frame.glw->render_image(w.frame.glw->size());
    book->show();
    const QImage with = w.frame.glw->render_image(w.frame.glw->size());
    int shows = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor a = with.pixelColor(x, y), b = without.pixelColor(x, y);
            shows += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 90;
        }
    EXPECT_EQ(shows, 0);
    // The readout itself still paints where the box is not.
    book->set_pos(w.frame.p->map_to_data({view.right() - 60, at.y() + 40}).x(),
                  w.frame.p->map_to_data({view.right() - 60, at.y() + 40}).y());
    EXPECT_NE(w.frame.glw->render_image(w.frame.glw->size()), without);
}

namespace {

// A label box without its border and padding rows (the text it must never lose).
QRectF text_rows(const QRectF& box) { return box.adjusted(0, 2, 0, -2); }

QRectF drawn_box(Glowmap& w, const plotkit::InfiniteLine& l) {
    const QRectF v = w.frame.p->view_rect();
    const QSizeF s = l.label_size();
    const double cx = v.left() + l.label()->position * v.width();
    const double py = w.frame.p->map_to_scene({w.frame.p->x_range().lo, l.pos()}).y();
    const double top = std::clamp(py - s.height() / 2 + l.label_offset(), v.top(), v.bottom() - s.height());
    return QRectF(QPointF(std::clamp(cx - s.width() / 2, v.left(), v.right() - s.width()), top), s);
}

}  // namespace

// Six walls a few points apart, the reversion lines among them and reference lines under the
// book readout: every label ends up readable.
TEST(TraderLabels, NoLabelCoversAnother) {
    Rig rig;
    Glowmap w(rig.seams);
    show_desk(w);
    w.frame.p->set_x_range(0, 6000);
    w.frame.p->set_y_range(20900, 21100);
    std::vector<plotkit::InfiniteLine*> lines;
    const std::pair<const char*, double> walls[] = {{"near_cw", 21010}, {"near_pw", 21008}, {"flip", 21006},
                                                    {"hvl", 21004},     {"call_wall", 21012}, {"put_wall", 21002}};
    for (auto [key, at] : walls) {
        auto* l = w.overlays.walls.at(key);
        l->set_pos(at);
        l->set_label_text(QString("%1  21,0%2  \xC2\xB7  $1.2B  \xC2\xB7  +49").arg(key).arg(int(at) % 100));
        l->show();
        lines.push_back(l);
    }
    auto* rev = w.overlays.rev_lines.at("up");
    rev->set_pos(21007);
    rev->set_label_text("REVERT ^ 21,007  [CallWall+HVL]");
    rev->show();
    lines.push_back(rev);
    for (const char* key : {"pdh", "settle"}) {
        auto* l = w.overlays.reflines.at(key);
        l->set_pos(21050);
        l->show();
        lines.push_back(l);
    }
    plotkit::TextItem* book = w.layers.liq_labels[0];
    book->set_text("2589");
    book->set_pos(6000, 21050);
    book->show();

    place_line_labels(w);
    const QRectF v = w.frame.p->view_rect();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const QRectF a = drawn_box(w, *lines[i]);
        EXPECT_TRUE(v.contains(a)) << i;
        for (std::size_t j = i + 1; j < lines.size(); ++j)
            EXPECT_FALSE(text_rows(a).intersects(text_rows(drawn_box(w, *lines[j])))) << i << " " << j;
        if (i >= 7) {
            const QSizeF s = book->box_size();
            const QPointF at = w.frame.p->map_to_scene(book->pos());
            const QRectF readout(QPointF(at.x() - s.width(), at.y() - s.height() / 2), s);
            EXPECT_FALSE(text_rows(a).intersects(text_rows(readout))) << i;
        }
    }
    // Where no place is free the wall labels stay on top of the reversion labels.
    EXPECT_GT(w.overlays.walls.at("hvl")->z(), w.overlays.rev_lines.at("up")->z());
    // The first wall keeps its home at the left edge.
    EXPECT_NEAR(drawn_box(w, *lines[0]).left(), v.left(), 1.0);
    // Alone again, a label returns home.
    for (std::size_t i = 1; i < lines.size(); ++i) lines[i]->hide();
    w.overlays.walls.at("near_cw")->hide();
    w.overlays.walls.at("near_pw")->show();
    place_line_labels(w);
    EXPECT_NEAR(drawn_box(w, *lines[1]).left(), v.left(), 1.0);
}

// At the desk's own size: lines at one price share one box, and a label with no free place
// along its line waits out of sight; no shown label covers another or leaves the view.
TEST(TraderLabels, LinesAtOnePriceShareOneBoxAt1240) {
    Rig rig;
    Glowmap w(rig.seams);
    show_desk(w);
    auto bars = std::make_shared<BarArray>();
    bars->data = {60, 30579, 30590, 30570, 30579, 1};
    w.candles.ohlc = bars;
    auto f = std::make_shared<GammaFrame>();
    for (int i = 0; i < 480; ++i) {
        f->grid.push_back(30000.0 + i * 2);
        f->inten.push_back(0.0);
        f->dollar.push_back(i);
    }
    GammaLevels& lv = f->levels;
    lv.nq_spot = 30579;
    lv.near_cw = lv.call_wall = 30800.0;
    lv.near_cw_val = lv.call_wall_val = 3.3e9;
    lv.near_pw = lv.put_wall = 30500.0;
    lv.near_pw_val = lv.put_wall_val = -4.0e9;
    lv.flip = 30514.0;
    lv.hvl = 30506.0;
    lv.regime = "POSITIVE";
    w.on_gamma(f);
    w.frame.p->set_x_range(0, 6000);
    w.frame.p->set_y_range(30300, 30900);
    // The shared label rides on the line drawn last, over the other's pen.
    EXPECT_EQ(w.overlays.walls.at("call_wall")->label()->text.toStdString(),
              "Call Wall  \xC2\xB7  far CW  30,800  \xC2\xB7  $3.3B  \xC2\xB7  +221");
    EXPECT_TRUE(w.overlays.walls.at("near_cw")->label()->text.isEmpty());
    EXPECT_TRUE(w.overlays.walls.at("near_pw")->label()->text.isEmpty());
    EXPECT_EQ(w.overlays.walls.at("put_wall")->label()->text.toStdString().rfind("Put Wall  \xC2\xB7  far PW  30,500", 0), 0u);
    // The reversion lines crowd the put wall's row.
    for (const char* key : {"down", "up"}) {
        auto* rev = w.overlays.rev_lines.at(key);
        rev->set_pos(30502);
        rev->set_label_text("REVERT ^ 30,502  [PutWall+HVL+flip]");
        rev->show();
    }
    place_line_labels(w);

    std::vector<plotkit::InfiniteLine*> shown;
    for (auto* m : {&w.overlays.walls, &w.overlays.rev_lines})
        for (auto& [key, l] : *m)
            if (l->visible() && !l->label_size().isEmpty() && l->label_shown()) shown.push_back(l);
    EXPECT_GE(shown.size(), 4u);
    EXPECT_FALSE(w.overlays.rev_lines.at("up")->label_shown()) << "no place left on its row";
    EXPECT_TRUE(w.overlays.walls.at("put_wall")->label_shown()) << "placed in the near put wall's turn";
    EXPECT_TRUE(w.overlays.walls.at("call_wall")->label_shown());
    const QRectF v = w.frame.p->view_rect();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const QRectF a = drawn_box(w, *shown[i]);
        EXPECT_TRUE(v.contains(a)) << shown[i]->label()->text.toStdString();
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(text_rows(a).intersects(text_rows(drawn_box(w, *shown[j]))))
                << shown[i]->label()->text.toStdString() << " / " << shown[j]->label()->text.toStdString();
    }
    // Apart again, each line has its own label.
    lv.call_wall = 30850.0;
    w.on_gamma(f);
    EXPECT_EQ(w.overlays.walls.at("near_cw")->label()->text.toStdString(),
              "Call Wall  30,800  \xC2\xB7  $3.3B  \xC2\xB7  +221");
    EXPECT_FALSE(w.overlays.walls.at("call_wall")->label()->text.isEmpty());
}

// The walls, the flip and the HVL crowded together with the reversion, reference and book
// labels, one wall at the plot's top edge and one at its bottom: each key level is labelled,
// whole inside the plot, and no shown label covers another's text; markers stay under them.
// Where no place is free along a key level's line, nor the steps above and below it (book readout
// numbers fill every row there, wall to wall), the key label still shows: in its shortest form,
// the one that covers the least.
TEST(TraderLabels, AKeyLabelWithNoFreePlaceShowsItsShortestForm) {
    Rig rig;
    Glowmap w(rig.seams);
    w.resize(1240, 780);
    w.show();
    QApplication::processEvents();
    plotkit::Plot& p = *w.frame.p;
    p.set_x_range(0, 6000);
    p.set_y_range(30300, 30900);
    auto* flip = w.overlays.walls.at("flip");
    flip->set_pos(30600);
    flip->set_label_text("flip  \xC2\xB7  30,600  \xC2\xB7  $-4.7B  \xC2\xB7  -66");
    flip->show();
    const QRectF v = p.view_rect();
    const double py = p.map_to_scene({0, 30600}).y();
    // A readout row every 8 px from five label heights above the line to five below, each as
    // wide as the view.
    const QString wide(200, QChar('8'));
    int used = 0;
    for (double y = py - 80; y <= py + 80 && used < int(w.layers.liq_labels.size()); y += 8, ++used) {
        plotkit::TextItem* t = w.layers.liq_labels[used];
        t->set_text(wide);
        t->set_pos(6000, p.map_to_data({v.right(), y}).y());
        t->show();
    }
    ASSERT_GE(used, 20);
    place_line_labels(w);
    EXPECT_TRUE(flip->label_shown());
    EXPECT_EQ(flip->label_drawn_text().toStdString(), "flip  \xC2\xB7  30,600");
    EXPECT_EQ(flip->label()->text.toStdString(), "flip  \xC2\xB7  30,600  \xC2\xB7  $-4.7B  \xC2\xB7  -66") << "the line keeps its text";
}

// A reversion label longer than the plot is wide (a zone of many tags at the desk's own size)
// drops its last tags until it fits, and stays inside the view.
TEST(TraderLabels, AReversionLabelWiderThanThePlotFitsInside) {
    Rig rig;
    Glowmap w(rig.seams);
    w.resize(1240, 780);
    w.show();
    QApplication::processEvents();
    w.frame.p->set_x_range(0, 6000);
    w.frame.p->set_y_range(30300, 30900);
    auto* rev = w.overlays.rev_lines.at("up");
    rev->set_pos(30501);
    const QRectF v = w.frame.p->view_rect();
    // As many tags as make it wider than the plot is here.
    QString tags = "wOPEN+VWAP+SET+PutWall+farPW+HVL+Flip";
    while (rev->label_size_for("REVERT ^ 30,501  [" + tags + "]").width() <= v.width()) tags += "+ONL+PDL";
    const QString whole = "REVERT ^ 30,501  [" + tags + "]";
    rev->set_label_text(whole);
    rev->show();
    ASSERT_GT(rev->label_size_for(whole).width(), v.width()) << "the fixture's label is wider than the plot";
    place_line_labels(w);
    ASSERT_TRUE(rev->label_shown());
    const QString drawn = rev->label_drawn_text();
    EXPECT_TRUE(drawn.startsWith("REVERT ^ 30,501  [wOPEN+VWAP+")) << drawn.toStdString();
    EXPECT_TRUE(drawn.endsWith("]")) << drawn.toStdString();
    EXPECT_LE(rev->label_size().width(), v.width());
    EXPECT_TRUE(v.contains(drawn_box(w, *rev))) << drawn.toStdString();
    EXPECT_EQ(rev->label()->text, whole) << "the line keeps its text";
}

TEST(TraderLabels, KeyLevelsAlwaysCarryTheirLabelWhole) {
    for (QSize size : {QSize(1240, 780), QSize(1920, 1080)}) {
        SCOPED_TRACE(size.width());
        Rig rig;
        Glowmap w(rig.seams);
        w.resize(size);
        w.show();
        QApplication::processEvents();
        w.frame.p->set_x_range(0, 6000);
        w.frame.p->set_y_range(30300, 30900);
        const std::pair<const char*, double> walls[] = {{"call_wall", 30899}, {"near_cw", 30546}, {"flip", 30544},
                                                        {"hvl", 30542},       {"near_pw", 30540}, {"put_wall", 30301}};
        for (auto [key, at] : walls) {
            auto* l = w.overlays.walls.at(key);
            l->set_pos(at);
            l->set_label_text(QString("%1  \xC2\xB7  far  30,%2  \xC2\xB7  $-4.7B  \xC2\xB7  -66").arg(key).arg(int(at) % 1000));
            l->show();
        }
        for (const char* key : {"down", "up"}) {
            auto* rev = w.overlays.rev_lines.at(key);
            rev->set_pos(30543);
            rev->set_label_text("REVERT floor 30,543  [PutWall+farPW+HVL+ONL+Flip]");
            rev->show();
        }
        for (const char* key : {"pdl", "onl", "settle"}) {
            auto* l = w.overlays.reflines.at(key);
            l->set_pos(30545);
            l->show();
        }
        plotkit::TextItem* book = w.layers.liq_labels[0];
        book->set_text("2029");
        book->set_pos(6000, 30544);
        book->show();
        place_line_labels(w);

        const QRectF v = w.frame.p->view_rect();
        std::vector<plotkit::InfiniteLine*> shown;
        for (auto* m : {&w.overlays.walls, &w.overlays.rev_lines, &w.overlays.reflines})
            for (auto& [key, l] : *m)
                if (l->visible() && !l->label_size().isEmpty() && l->label_shown()) shown.push_back(l);
        for (auto [key, at] : walls) EXPECT_TRUE(w.overlays.walls.at(key)->label_shown()) << key;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const QRectF a = drawn_box(w, *shown[i]);
            EXPECT_TRUE(v.contains(a)) << shown[i]->label()->text.toStdString();
            for (std::size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(text_rows(a).intersects(text_rows(drawn_box(w, *shown[j]))))
                    << shown[i]->label()->text.toStdString() << " / " << shown[j]->label()->text.toStdString();
        }
        // A key label moved off its line stays next to it.
        for (auto [key, at] : walls)
            EXPECT_LE(std::abs(w.overlays.walls.at(key)->label_offset()), 3 * 20.0) << key;
        for (auto* m : {&w.overlays.walls, &w.overlays.rev_lines, &w.overlays.reflines})
            for (auto& [key, l] : *m) EXPECT_LT(w.overlays.rej->z(), l->z()) << key;
        EXPECT_LT(w.overlays.rej->z(), book->z());
    }
}

// Before the first candles the automatic range follows what is drawn at a price, never the
// blank heat image at 0..1.
TEST(TraderFirstView, TheRangeHoldsOnlyPricedItems) {
    Rig rig;
    Glowmap w(rig.seams);
    show_desk(w);
    w._draw_liquidity();  // no history yet: the blank image
    auto* wall = w.overlays.walls.at("near_cw");
    wall->set_pos(21000);
    wall->show();
    w.overlays.walls.at("near_pw")->set_pos(20900);
    w.overlays.walls.at("near_pw")->show();
    w.frame.p->fit();
    const plotkit::Span y = w.frame.p->y_range();
    EXPECT_GT(y.lo, 20800);
    EXPECT_LT(y.hi, 21100);
}

// The touch marks: the newest 40 places, kinds that draw nothing, clearing, the three styles,
// and a window without the layer.
#include <gtest/gtest.h>

#include <string>

#include "desk2_panels/tests/window_rig.h"

namespace {

using tarsel2::TouchMark;
using tarsel2::TouchMarks;
using tarsel2_panels_testing::WindowRig;

// The tests add whole seconds to this, which doubles hold exactly, so positions can be compared
// with plain equality.
constexpr double T = 1'700'000'000.0;

// Time and price both rise by one per mark, so a spot's coordinates tell which mark it came from.
TouchMarks run(int n, const char* kind = "TOUCH") {
    TouchMarks m;
    for (int i = 0; i < n; ++i) m.push_back({T + i, 21000.0 + i, kind});
    return m;
}

TEST(Tarsel2TouchMarks, TheNewestFortyPlacesAndKindsThatDrawNothing) {
    WindowRig rig;
    plotkit::Scatter* layer = rig.t2.plots.touch_marks;
    // Of marks 0 to 79 the newest 40 are 40 to 79: the first spot lies at T + 40 and the last at
    // 21000 + 79.
    tarsel2_panels::on_touch_marks(rig.t2, run(80));
    ASSERT_EQ(layer->spots().size(), 40u);
    EXPECT_EQ(layer->spots().front().x, T + 40);
    EXPECT_EQ(layer->spots().back().y, 21079.0);

    // Two of the newest 40 draw nothing; the older marks do not move up into their places.
    TouchMarks m = run(42, "REJECT");
    // The newest 40 of 42 are marks 2 to 41. Two of those have kinds that draw nothing, the
    // lower-case one because kinds match by case, so 38 remain and marks 0 and 1 stay out.
    m[10].kind = "TIMEOUT";
    m[20].kind = "touch";
    tarsel2_panels::on_touch_marks(rig.t2, m);
    ASSERT_EQ(layer->spots().size(), 38u);
    EXPECT_EQ(layer->spots().front().x, T + 2);

    // Twins are both drawn; an empty list clears.
    tarsel2_panels::on_touch_marks(rig.t2, {{T, 21000.0, "BREAK"}, {T, 21000.0, "BREAK"}});
    EXPECT_EQ(layer->spots().size(), 2u);
    tarsel2_panels::on_touch_marks(rig.t2, {});
    EXPECT_TRUE(layer->spots().empty());
}

TEST(Tarsel2TouchMarks, TheThreeStyles) {
    WindowRig rig;
    tarsel2_panels::on_touch_marks(rig.t2, {{T, 1.0, "TOUCH"}, {T + 1, 2.0, "REJECT"}, {T + 2, 3.0, "BREAK"}});
    const auto& s = rig.t2.plots.touch_marks->spots();
    ASSERT_EQ(s.size(), 3u);
    struct Want {
        plotkit::Symbol symbol;
        double size;
        const char* pen;
        Qt::BrushStyle brush;
        int brush_alpha;
    };
    // An alpha of -1 skips the alpha check where there is no brush. The second style does have a
    // solid brush, fully transparent, which is not the same as none.
    const Want want[] = {{plotkit::Symbol::Circle, 7, "#ffe14d", Qt::NoBrush, -1},
                         {plotkit::Symbol::Circle, 8, "#3ce98a", Qt::SolidPattern, 0},
                         {plotkit::Symbol::Cross, 9, "#ff5d5d", Qt::SolidPattern, 255}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s[i].symbol, want[i].symbol);
        EXPECT_EQ(s[i].size, want[i].size);
        EXPECT_EQ(s[i].pen.style(), Qt::SolidLine);
        EXPECT_EQ(s[i].pen.color().name().toStdString(), want[i].pen);
        EXPECT_EQ(s[i].pen.widthF(), 1.0);
        EXPECT_EQ(s[i].brush.style(), want[i].brush);
        if (want[i].brush_alpha >= 0) {
            EXPECT_EQ(s[i].brush.color().alpha(), want[i].brush_alpha);
        }
    }
    EXPECT_EQ(s[2].brush.color().name().toStdString(), "#ff5d5d");
    EXPECT_EQ(s[1].x, T + 1);
    EXPECT_EQ(s[1].y, 2.0);
}

TEST(Tarsel2TouchMarks, WithoutTheLayerTheCallEndsQuietly) {
    WindowRig rig;
    plotkit::Scatter* layer = rig.t2.plots.touch_marks;
    rig.t2.plots.touch_marks = nullptr;
    EXPECT_NO_THROW(tarsel2_panels::on_touch_marks(rig.t2, run(3)));
    // The layer is put back before the rig is torn down, and the saved pointer shows that nothing
    // was drawn on it.
    rig.t2.plots.touch_marks = layer;
    EXPECT_TRUE(layer->spots().empty());
}

}  // namespace

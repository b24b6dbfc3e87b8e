/*
 * Checks the exact values that colour text, pens and colour maps turn into. Colour text goes
 * through parsing, alpha replacement and the style-sheet form, and malformed text must throw both
 * from the parser and from with_alpha. Colour maps are built from stops, expanded to a byte table
 * and sampled at a few indexes, so a change in rounding or channel order shows up. The tests share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "plotkit/style.h"

namespace {

using plotkit::color;

TEST(Color, ParsesHexWithAlphaLast) {
    struct Row {
        const char* text;
        int r, g, b, a;
    };
    // "#rrggbbaa" carries alpha last (QColor itself would read "#aarrggbb").
    const Row rows[] = {
        {"#3ce98a96", 0x3c, 0xe9, 0x8a, 150}, {"#7fe8ff8c", 0x7f, 0xe8, 0xff, 140}, {"#07070c", 7, 7, 12, 255},
        {"#444", 0x44, 0x44, 0x44, 255},      {"#FF6B6B", 255, 107, 107, 255},      {"white", 255, 255, 255, 255},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const QColor c = color(row.text);
        EXPECT_EQ(c.red(), row.r);
        EXPECT_EQ(c.green(), row.g);
        EXPECT_EQ(c.blue(), row.b);
        EXPECT_EQ(c.alpha(), row.a);
    }
    // Each text is bad in its own way: five digits, non-hex letters at a valid length, seven
    // digits, nothing at all, and an unknown name.
    for (const char* bad : {"#12345", "#gg0000", "#1234567", "", "no-such-colour"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(color(bad), std::invalid_argument);
    }
}

// The alpha replaces the text's own, and the style-sheet form keeps the alpha text as written.
TEST(Color, NamedColourSeenThrough) {
    EXPECT_EQ(plotkit::with_alpha("#39d0ff", 10), QColor(57, 208, 255, 10));
    // The text's own alpha is 0x96, or 150; a result of 255 shows that it is replaced, not
    // combined.
    EXPECT_EQ(plotkit::with_alpha("#3ce98a96", 255), QColor(60, 233, 138, 255));
    EXPECT_EQ(plotkit::css_rgba("#07070c", "242"), "rgba(7,7,12,242)");
    EXPECT_EQ(plotkit::css_rgba("#ff5d5d", "0.35"), "rgba(255,93,93,0.35)");
    EXPECT_THROW(plotkit::with_alpha("#12345", 10), std::invalid_argument);
}

// A cosmetic pen keeps its width under any painter transform, so scaling a plot does not thicken
// its lines.
TEST(Color, PensAreCosmetic) {
    const QPen p = plotkit::pen("#ffb43d", 2.4, Qt::DashLine);
    EXPECT_TRUE(p.isCosmetic());
    EXPECT_DOUBLE_EQ(p.widthF(), 2.4);
    EXPECT_EQ(p.style(), Qt::DashLine);
}

// Rows computed by hand from the stops: linear per channel, truncated toward zero.
TEST(ColorMap, OpaqueStopsGiveThreeChannelTable) {
    const plotkit::ColorMap map({{0.0, QColor(6, 6, 14)},
                                 {0.1, QColor(40, 16, 70)},
                                 {0.28, QColor(118, 26, 112)},
                                 {0.5, QColor(200, 58, 92)},
                                 {0.7, QColor(236, 116, 30)},
                                 {0.86, QColor(255, 202, 70)},
                                 {1.0, QColor(255, 246, 205)}});
    const plotkit::LookupTable t = map.lookup_table();
    ASSERT_EQ(t.channels, 3);
    ASSERT_EQ(t.size(), 256);
    // Entry k stands at position k / 255. For k = 128 that is 0.50196, about 0.0098 of the way
    // from the 0.5 stop to the 0.7 stop, so green is 58 + 58 * 0.0098 = 58.57, stored as 58;
    // rounding to nearest would give 59.
    const struct {
        int k, r, g, b;
    } rows[] = {{0, 6, 6, 14},      {31, 49, 17, 75},    {64, 105, 24, 105},  {128, 200, 58, 91},
                {192, 242, 144, 43}, {224, 255, 207, 87}, {255, 255, 246, 205}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.k);
        EXPECT_EQ(t.bytes[row.k * 3 + 0], row.r);
        EXPECT_EQ(t.bytes[row.k * 3 + 1], row.g);
        EXPECT_EQ(t.bytes[row.k * 3 + 2], row.b);
    }
}

TEST(ColorMap, TranslucentStopsKeepAlpha) {
    const plotkit::ColorMap map({{0.0, QColor(0, 0, 0, 0)},
                                 {0.12, QColor(10, 30, 80, 55)},
                                 {0.3, QColor(16, 70, 160, 100)},
                                 {0.5, QColor(20, 130, 210, 135)},
                                 {0.7, QColor(40, 200, 235, 170)},
                                 {0.86, QColor(140, 240, 250, 190)},
                                 {0.94, QColor(190, 250, 255, 210)},
                                 {1.0, QColor(225, 252, 255, 230)}});
    const plotkit::LookupTable t = map.lookup_table();
    ASSERT_EQ(t.channels, 4);
    const struct {
        int k, r, g, b, a;
    } rows[] = {{0, 0, 0, 0, 0},          {31, 10, 30, 80, 55},      {64, 14, 59, 138, 87},
                {128, 20, 130, 210, 135}, {192, 73, 213, 239, 176},  {224, 151, 242, 251, 194},
                {255, 225, 252, 255, 230}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.k);
        EXPECT_EQ(t.bytes[row.k * 4 + 0], row.r);
        EXPECT_EQ(t.bytes[row.k * 4 + 1], row.g);
        EXPECT_EQ(t.bytes[row.k * 4 + 2], row.b);
        EXPECT_EQ(t.bytes[row.k * 4 + 3], row.a);
    }
    EXPECT_EQ(qAlpha(t.argb(0)), 0);
    // The packed value is not premultiplied: red stays 225, where scaling by 230 / 255 would give
    // about 203.
    EXPECT_EQ(t.argb(255), qRgba(225, 252, 255, 230));
}

// Positions must rise strictly: an empty list, a repeated 0.5 and a fall from 0.5 to 0.2 are each
// refused at construction, before a table is asked for.
TEST(ColorMap, RejectsStopsOutOfOrder) {
    EXPECT_THROW(plotkit::ColorMap({}), std::invalid_argument);
    EXPECT_THROW(plotkit::ColorMap({{0.5, Qt::red}, {0.5, Qt::blue}}), std::invalid_argument);
    EXPECT_THROW(plotkit::ColorMap({{0.5, Qt::red}, {0.2, Qt::blue}}), std::invalid_argument);
}

}  // namespace

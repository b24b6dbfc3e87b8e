/*
 * Pins the text that dollar amounts turn into, and sample rows of two 256-row colour tables,
 * against expected values written out in rows. Amounts go through fmt_money one at a time; the
 * tables are built once per test and then indexed. The tests share no state, so either can run
 * alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desk1/money.h"

using gex_glowmap::fmt_money;

namespace {

TEST(FmtMoney, UnitThresholdsAndHalfEvenRounding) {
    struct Row {
        double x;
        const char* want;
    };
    // Ties go to the even neighbour: 1.5e6 and 2.5e6 both print $2M. 2.25 is exact in binary and
    // drops to 2.2, while the double nearest 2.35 lies just above it and rises to 2.4.
    const Row rows[] = {
        {1234567890.0, "$1.2B"}, {1e9, "$1.0B"},        {-2.5e9, "$-2.5B"},
        // Rounding happens after the unit test, so just under a threshold prints four digits.
        {999999999.0, "$1000M"}, {999500.0, "$1000K"},  {999.6, "$1000"}, {999.4, "$999"},
        {12345678.0, "$12M"},    {1.5e6, "$2M"},        {2.5e6, "$2M"},   {45000.0, "$45K"},
        {0.0, "$0"},             {-0.3, "$-0"},         {7.0, "$7"},      {-950.0, "$-950"},
        {2.25e9, "$2.2B"},       {2.35e9, "$2.4B"},     {-1.5e3, "$-2K"},
        {std::nan(""), "$nan"},
        {std::numeric_limits<double>::infinity(), "$infB"},
        {-std::numeric_limits<double>::infinity(), "$-infB"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.x);
        EXPECT_EQ(fmt_money(r.x), r.want);
    }
    // An integer argument must print like the equal double.
    EXPECT_EQ(fmt_money(12345678), fmt_money(12345678.0));
}

TEST(ColourTables, RowsFollowTheStopsTruncated) {
    const auto heat = gex_glowmap::heat_lut();
    const auto liq = gex_glowmap::liq_lut();
    // Stops here on a wrong size, since the rows below index up to 255.
    ASSERT_EQ(heat.size(), 256u);
    ASSERT_EQ(liq.size(), 256u);
    static_assert(std::tuple_size_v<gex_glowmap::Rgb> == 3, "the gamma table has no alpha");
    struct Row {
        int k;
        gex_glowmap::Rgba liq;
        gex_glowmap::Rgb heat;
    };
    // Rows worked by hand from the stops: linear per channel, fraction dropped.
    const Row rows[] = {
        {0, {0, 0, 0, 0}, {6, 6, 14}},
        {31, {10, 30, 80, 55}, {49, 17, 75}},
        {64, {14, 59, 138, 87}, {105, 24, 105}},
        {128, {20, 130, 210, 135}, {200, 58, 91}},
        {192, {73, 213, 239, 176}, {242, 144, 43}},
        {224, {151, 242, 251, 194}, {255, 207, 87}},
        {255, {225, 252, 255, 230}, {255, 246, 205}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.k);
        EXPECT_EQ(liq[r.k], r.liq);
        EXPECT_EQ(heat[r.k], r.heat);
    }
}

}  // namespace

/*
 * Pins the exact texts of the number formatters, from plain values through number-like strings to
 * JSON values. The cases sit where a text changes: rounding ties, zeros that would carry a minus
 * sign, precisions out of range and the step from millions to billions. Input that cannot be read
 * as a number has to give the dash or the caller's own placeholder, and not an error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "common/json.h"
#include "desk2_panels/format/numbers.h"

namespace tp = tarsel2_panels;

TEST(Formats, FixedNumbersWithADashForNoValue) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> x;
        int nd;
        const char* want;
    } cases[] = {
        {std::nullopt, 1, "—"},
        {2.25, 1, "2.2"},    // exact tie: the even digit
        {2.35, 1, "2.4"},    // 2.35 is stored a little above the tie
        {-0.04, 1, "0.0"},  // a zero shows no sign
        {12.7, 0, "13"},     // no decimal point
        {-1234.5678, 2, "-1234.57"},  // no grouping
        {std::nan(""), 2, "nan"},
        {inf, 1, "inf"},
        {-inf, 1, "-inf"},
        {3.0, -1, "—"},  // no such precision
        {3.0, 61, "—"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(tp::_f(c.x, c.nd), c.want);
    }
    EXPECT_EQ(tp::_f(std::nullopt, 1, ""), "");
    // An integer is accepted as well, and the precision defaults to one decimal.
    EXPECT_EQ(tp::_f(7), "7.0");
}

TEST(Formats, NumberTextsReadAsNumbersAndAnythingElseIsTheDash) {
    EXPECT_EQ(tp::_f("3.14159", 2), "3.14");
    EXPECT_EQ(tp::_f(" +5 ", 0), "5");
    EXPECT_EQ(tp::_f("-1e3", 0), "-1000");
    EXPECT_EQ(tp::_f("nan"), "nan");
    // The whole text has to be a number: a valid start, as in 12px, is not enough.
    for (const char* bad : {"", "abc", "+", "+-1", "1,5", "12px", "0x10"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(tp::_f(bad), "—");
        EXPECT_EQ(tp::_f(bad, 1, "n/a"), "n/a");
    }
}

TEST(Formats, TrustFileValues) {
    const common::JsonDocument doc = common::parse_json(
        R"({"num": 2.25, "int": 12, "text": "3.14159", "word": "high", "null": null, "flag": true, "list": [1]})");
    EXPECT_EQ(tp::_f(doc["num"]), "2.2");
    EXPECT_EQ(tp::_f(doc["int"], 0), "12");
    EXPECT_EQ(tp::_f(doc["text"], 2), "3.14");
    // A JSON true is not read as 1, and a missing value looks the same as an unusable one.
    for (const char* key : {"word", "null", "flag", "list"}) EXPECT_EQ(tp::_f(doc[key]), "—") << key;
}

// Amounts are in millions, so 1250 becomes 1.25 billion and prints as 1.2. An amount that rounds
// to zero, such as -0.4, loses its sign.
TEST(Formats, MillionsOfDollarsSwitchToBillionsAtOneThousand) {
    struct Case {
        std::optional<double> x;
        const char* want;
    } cases[] = {
        {std::nullopt, "—"},
        {0.0, "0$M"},
        {-0.4, "0$M"},
        {350.0, "+350$M"},
        {999.9, "+1000$M"},  // the threshold is tested before rounding
        {1000.0, "+1.0$B"},
        {-1000.0, "-1.0$B"},
        {1250.0, "+1.2$B"},  // exact tie: the even digit
        {-2870.0, "-2.9$B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        EXPECT_EQ(tp::_musd(c.x), c.want);
    }
}

// Only the decimals that are needed appear, so 6.0 has no point.
TEST(Formats, Points) {
    EXPECT_EQ(tp::points_text(6.0), "6");
    EXPECT_EQ(tp::points_text(1.25), "1.25");
    EXPECT_EQ(tp::points_text(0.7), "0.7");
}

/*
 * Checks number formatting, rounding, code point truncation and HTML escaping against fixed
 * expected texts. The number tests are tables of value and wanted text, so a new case is usually
 * one more row. Two families differ on purpose: format_spec and format_exp_signed keep the sign of
 * a zero result, while shown_spec and shown_fixed drop it. Rounding works on the exact binary
 * value throughout, so a decimal literal that looks like a tie often is not one.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "common/format.h"
#include "common/html.h"

using namespace common;

TEST(Format, SpecsRoundTheExactValueWithTiesToEven) {
    struct Row { const char* spec; double v; const char* want; };
    // Expected texts are what printf-style formatting of the exact binary value gives.
    const Row rows[] = {
        {",.2f", 1234567.891, "1,234,567.89"},
        {",.2f", 0.125, "0.12"},          // exact tie, to even
        {",.2f", 0.375, "0.38"},          // exact tie, to even
        {",.2f", 2.675, "2.67"},          // binary value lies below the half
        {",.2f", -1234.5, "-1,234.50"},
        {"+,.0f", 1234.5, "+1,234"},
        {"+,.0f", 1235.5, "+1,236"},
        {"+,.0f", -0.4, "-0"},            // negative zero after rounding keeps its sign
        {"+,.0f", 0.0, "+0"},
        {"+,.0f", -2500000.0, "-2,500,000"},
        {",.0f", 2.5, "2"},
        {",.0f", 999999.5, "1,000,000"},  // carry into a new group
        {",.0f", -100000.0, "-100,000"},
        {",.0f", 100.0, "100"},
        {".1f", 0.25, "0.2"},
        {".1f", 12345.67, "12345.7"},
        {"%.1f", -0.04, "-0.0"},
        {"%.0f", 3.5, "4"},
        {"%.0f", NAN, "nan"},
        {"+,.0f", INFINITY, "+inf"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.spec) + " " + std::to_string(r.v));
        EXPECT_EQ(format_spec(r.v, r.spec), r.want);
    }
    // A spec without a known form is refused, and so is the exponent type, which format_exp_signed
    // covers.
    EXPECT_THROW(format_spec(1.0, "x"), std::invalid_argument);
    EXPECT_THROW(format_spec(1.0, ".2e"), std::invalid_argument);
}

TEST(Format, ShownNumbersCarryNoSignOnZero) {
    const struct {
        double v;
        const char* spec;
        const char* shown;
    } cases[] = {
        {-0.0, ",.0f", "0"},      {-0.4, ",.0f", "0"},         {-0.04, ".1f", "0.0"},
        {0.3, "+,.0f", "0"},      {-0.3, "+,.0f", "0"},        {-0.004, "+,.2f", "0.00"},
        {-0.6, ",.0f", "-1"},     {0.05, "+.1f", "+0.1"},      {-1200.0, "+,.0f", "-1,200"},
        {-1e-300, ".1f", "0.0"},  {-HUGE_VAL, ".1f", "-inf"},  {1000.0, "+,.0f", "+1,000"},
    };
    for (const auto& c : cases) EXPECT_EQ(common::shown_spec(c.v, c.spec), c.shown) << c.v << " " << c.spec;
    EXPECT_EQ(common::shown_fixed(-0.2, {1, false, false}), "-0.2");
    EXPECT_EQ(common::shown_fixed(-0.02, {1, true, false}), "0.0");
    // The spec itself still writes the sign.
    EXPECT_EQ(common::format_spec(-0.4, ",.0f"), "-0");
}

// Two decimals, a sign on every finite value and at least two exponent digits. 9.996 rounds to
// 10.00, so the mantissa has to go back to 1.00 and the exponent up to 01.
TEST(Format, SignedExponentForm) {
    struct Row { double v; const char* want; };
    const Row rows[] = {
        {1.234e-4, "+1.23e-04"}, {-1.235e-4, "-1.23e-04"} /* binary value below the half */, {0.0, "+0.00e+00"}, {-0.0, "-0.00e+00"},
        {9.996, "+1.00e+01"},    // carry into the exponent
        {0.125, "+1.25e-01"},    // exact, no rounding
        {1.125, "+1.12e+00"},    // exact tie, to even
        {6.02e123, "+6.02e+123"}, {NAN, "nan"}, {INFINITY, "+inf"}, {-INFINITY, "-inf"},
    };
    for (const auto& r : rows) EXPECT_EQ(format_exp_signed(r.v), r.want) << r.v;
}

TEST(Format, ShortestReprKeepsPointZeroAndRoundTrips) {
    struct Row { double v; const char* want; };
    const Row rows[] = {
        {1.0, "1.0"}, {-0.0, "-0.0"}, {0.1, "0.1"}, {30551.25, "30551.25"},
        {1e16, "1e+16"}, {1.5e-5, "1.5e-05"}, {123456789.0, "123456789.0"},
        {NAN, "nan"}, {-INFINITY, "-inf"},
    };
    for (const auto& r : rows) EXPECT_EQ(shortest_repr(r.v), r.want);
    // Values that need many digits, down to the smallest subnormal. The comparison is exact, so
    // one lost digit fails it.
    for (double v : {0.1 + 0.2, 1.0 / 3.0, 2.0 / 3.0 * 1e300, 5e-324}) {
        EXPECT_EQ(std::strtod(shortest_repr(v).c_str(), nullptr), v);
    }
}

// A negative n rounds left of the point: 1250 at n = -2 is a tie between 12 and 13 hundreds and
// goes to the even 12.
TEST(Format, RoundToIsHalfEvenOnTheExactValue) {
    struct Row { double x; int n; double want; };
    const Row rows[] = {
        {2.675, 2, 2.67}, {0.125, 2, 0.12}, {0.375, 2, 0.38}, {1.005, 2, 1.0},
        {0.5, 0, 0.0}, {1.5, 0, 2.0}, {2.5, 0, 2.0}, {-2.5, 0, -2.0}, {1250.0, -2, 1200.0}, {1350.0, -2, 1400.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::to_string(r.x) + " n=" + std::to_string(r.n));
        EXPECT_EQ(round_to(r.x, r.n), r.want);
    }
    // -0.0 equals 0.0 under EXPECT_EQ, so the kept sign needs signbit.
    EXPECT_TRUE(std::signbit(round_to(-0.4, 0)));
    EXPECT_TRUE(std::isnan(round_to(NAN, 2)));
}

TEST(Format, TruncatesByCodePoint) {
    // Sequences of 1, 2, 3, 4 and 1 bytes, so a cut after 3 code points keeps 6 bytes.
    const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
    EXPECT_EQ(code_point_count(s), 5u);
    EXPECT_EQ(truncate_code_points(s, 3), "a\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(truncate_code_points(s, 4), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(truncate_code_points(s, 0), "");
    EXPECT_EQ(truncate_code_points(s, 99), s);
    // Stray continuation bytes count alone and a cut never splits a whole sequence.
    EXPECT_EQ(code_point_count("a\x80\x80" "b"), 4u);
    EXPECT_EQ(truncate_code_points("a\x80\xC3\xA9", 2), "a\x80");
    EXPECT_EQ(code_point_count("\xE2\x82"), 1u);  // a sequence cut short is one
}

// An ampersand produced by one replacement must not be escaped again by another. The slash passes
// through unchanged.
TEST(Html, EscapesMarkupAndBothQuotes) {
    EXPECT_EQ(html_escape("<b a=\"x\">Tom's & co</b>"), "&lt;b a=&quot;x&quot;&gt;Tom&#x27;s &amp; co&lt;/b&gt;");
}

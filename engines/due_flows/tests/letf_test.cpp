/*
 * Checks the estimate of leveraged-fund flow that letf_flow and read_letf_flow make from a JSON
 * file of fund figures and the day's return. The tests write a file into the fixture's temporary
 * directory, read it back through one of the two and compare the flow in millions, its low and
 * high bounds and the file's asof. read_letf_flow also gives the reason when there is no estimate.
 * The main distinction throughout is between no estimate and an estimate of zero. The last test
 * covers decimal_number, the strict reader for numbers given as text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "common/json_cache.h"
#include "engines/due_flows/due_flows.h"
#include "engines/due_flows/numbers.h"
#include "engines/due_flows/tests/support.h"

using namespace due_flows;
using due_flows_test::Fixture;

namespace {

// Each fund adds lev * (lev - 1) * aum * day return. On a 1% day the first gives 3 * 2 * 10
// billion * 0.01 = 600 million and the second -3 * -4 * 2 billion * 0.01 = 240 million, so the
// inverse fund adds to the flow instead of offsetting it.
const char* kTwoFunds = R"({"asof": "2026-12-24", "funds": [{"aum": 10000000000, "lev": 3}, {"aum": 2000000000, "lev": -3}]})";

}  // namespace

TEST(Letf, WorkedExampleAndItsMirror) {
    Fixture fx;
    testing_support::write_text(fx.frame.settings.AUM_JSON, kTwoFunds);
    const auto up = letf_flow(0.01, fx.frame);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->musd, 840.0);
    // The bounds are 35% either side of the estimate: 840 * 0.65 = 546 and 840 * 1.35 = 1134.
    EXPECT_EQ(up->lo, 546.0);
    EXPECT_EQ(up->hi, 1134.0);
    EXPECT_EQ(up->asof, "2026-12-24");
    const auto down = letf_flow(-0.01, fx.frame);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->musd, -840.0);
    // On a falling day the bounds swap as well as change sign, so that lo stays the smaller
    // number.
    EXPECT_EQ(down->lo, -1134.0);
    EXPECT_EQ(down->hi, -546.0);
}

TEST(Letf, FileContractTable) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: no file
        std::optional<double> day_ret;
        bool empty;        // the empty record
        double musd;
        std::optional<std::string> asof;
    };
    // A figure that cannot be read as a number spoils the whole file, while a readable but
    // impossible one drops only its own fund. Missing or null funds count as an empty list and
    // give zero. A missing asof reads "?", but a null one stays empty. Leverage 1 gives zero
    // because lev - 1 is zero. In the last row 2 * 1 * 250 million * 0.005 is 2.5 million, which
    // becomes 2 and not 3.
    const Case cases[] = {
        {"no file", nullptr, 0.01, true, 0, {}},
        {"array top level", "[1, 2]", 0.01, true, 0, {}},
        {"not json", "{funds:", 0.01, true, 0, {}},
        {"funds missing", R"({"asof": "d"})", 0.01, false, 0.0, "d"},
        {"funds empty", R"({"asof": "d", "funds": []})", 0.01, false, 0.0, "d"},
        {"funds null", R"({"asof": "d", "funds": null})", 0.01, false, 0.0, "d"},
        {"funds not a list", R"({"funds": {"a": 1}})", 0.01, true, 0, {}},
        {"fund not an object", R"({"funds": [3]})", 0.01, true, 0, {}},
        {"asof missing", R"({"funds": []})", 0.01, false, 0.0, "?"},
        {"asof null", R"({"asof": null, "funds": []})", 0.01, false, 0.0, std::nullopt},
        {"asof a number", R"({"asof": 20261224, "funds": []})", 0.01, false, 0.0, "20261224"},
        {"aum abc spoils all", R"({"funds": [{"aum": 1e10, "lev": 3}, {"aum": "abc", "lev": 3}]})", 0.01, true, 0, {}},
        {"aum text 1e10", R"({"funds": [{"aum": "1e10", "lev": 3}]})", 0.01, false, 600.0, "?"},
        {"aum text with blanks", R"({"funds": [{"aum": " +1.0e10 ", "lev": "3"}]})", 0.01, false, 600.0, "?"},
        {"aum text inf", R"({"funds": [{"aum": "inf", "lev": 3}]})", 0.01, true, 0, {}},
        {"aum true", R"({"funds": [{"aum": true, "lev": 3}]})", 0.01, true, 0, {}},
        {"aum false, lev empty", R"({"funds": [{"aum": false, "lev": 3}, {"aum": 1e10, "lev": ""}]})", 0.01, false, 0.0, "?"},
        {"lev missing", R"({"funds": [{"aum": 1e10}]})", 0.01, false, 0.0, "?"},
        {"lev 1", R"({"funds": [{"aum": 1e10, "lev": 1}]})", 0.01, false, 0.0, "?"},
        {"day_ret none", kTwoFunds, std::nullopt, false, 0.0, "2026-12-24"},
        {"day_ret 0", kTwoFunds, 0.0, false, 0.0, "2026-12-24"},
        {"byte-order mark", "\xEF\xBB\xBF{\"funds\": []}", 0.01, true, 0, {}},
        // Figures no fund can have leave that fund out; with no usable fund there is no estimate.
        {"NaN aum", R"({"funds": [{"aum": NaN, "lev": 3}]})", 0.01, true, 0, {}},
        {"leverage 300", R"({"funds": [{"aum": 1e10, "lev": 300}, {"aum": 1e10, "lev": 3}]})", 0.01, false, 600.0, "?"},
        {"leverage -300", R"({"funds": [{"aum": 1e10, "lev": -300}]})", 0.01, true, 0, {}},
        {"leverage 5 still counts", R"({"funds": [{"aum": 1e9, "lev": 5}]})", 0.01, false, 200.0, "?"},
        {"aum 1e308", R"({"funds": [{"aum": 1e308, "lev": 3}]})", 0.01, true, 0, {}},
        {"negative aum", R"({"funds": [{"aum": -1e10, "lev": 3}]})", 0.01, true, 0, {}},
        {"infinite leverage", R"({"funds": [{"aum": 1e10, "lev": Infinity}]})", 0.01, true, 0, {}},
        {"NaN day", kTwoFunds, NAN, true, 0, {}},
        // 2.5 million rounds to the even neighbour.
        {"half to even", R"({"funds": [{"aum": 250000000, "lev": 2}]})", 0.005, false, 2.0, "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so a file left by the case before cannot stand in for a
        // missing one.
        Fixture fx;
        if (c.text) testing_support::write_text(fx.frame.settings.AUM_JSON, c.text);
        const auto got = letf_flow(c.day_ret, fx.frame);
        if (c.empty) {
            EXPECT_FALSE(got);
            continue;
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(got->musd, c.musd);
        EXPECT_EQ(got->asof, c.asof);
        // Zero estimates pass through here too, with both bounds allowed to be equal.
        EXPECT_LE(got->lo, got->hi);
    }
}

// A file that is there but gives no estimate says why; a missing one says nothing.
TEST(Letf, WhyThereIsNoEstimate) {
    // Expected when the file parses and its figures are numbers, but no fund is left after the
    // range checks.
    const std::string unusable = "no usable fund figures in letf_aum.json";
    // The four funds of the second case fail for different reasons, among them "1e15", which is a
    // readable number but too large. The wording after "offset 1:" is the JSON library's own, so
    // another parser could change that expected text.
    const struct {
        const char* text;  // nullptr: no file
        std::string why;
    } cases[] = {
        {nullptr, ""},
        {R"({"funds": [{"aum": 1e308, "lev": 3}, {"aum": NaN, "lev": 3}, {"aum": "1e15", "lev": 3}, )"
         R"({"aum": 1e10, "lev": 300}]})",
         unusable},
        {"[1, 2]", "unreadable: letf_aum.json (not an object)"},
        {"{funds:", "unreadable: letf_aum.json (invalid JSON at offset 1: Missing a name for object member.)"},
        {R"({"funds": {"a": 1}})", "unreadable: letf_aum.json (funds is not a list)"},
        {R"({"funds": [{"aum": "abc", "lev": 3}]})", "unreadable: letf_aum.json (a fund's figure: not a number)"},
        {"\xEF\xBB\xBF{}", "unreadable: letf_aum.json (it starts with a byte-order mark)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no file");
        Fixture fx;
        if (c.text) testing_support::write_text(fx.frame.settings.AUM_JSON, c.text);
        const LetfRead got = read_letf_flow(-0.01, fx.frame);
        EXPECT_FALSE(got.flow);
        EXPECT_EQ(got.why, c.why);
    }
    // No funds at all is a real flat estimate, and never "-0" on a falling day.
    Fixture fx;
    testing_support::write_text(fx.frame.settings.AUM_JSON, R"({"funds": []})");
    // A sum of zero times a negative return is -0.0 in floating point, which would print with a
    // minus sign.
    const LetfRead flat = read_letf_flow(-0.01, fx.frame);
    ASSERT_TRUE(flat.flow);
    // signbit is needed because -0.0 == 0.0 is true, so an equality check would miss the sign.
    EXPECT_FALSE(std::signbit(flat.flow->musd) || std::signbit(flat.flow->lo) || std::signbit(flat.flow->hi));
}

// Another program writes the file: one nested 100,000 deep or over the cap is not read.
TEST(Letf, DeepOrHugeFileIsNotRead) {
    Fixture fx;
    const auto& path = fx.frame.settings.AUM_JSON;
    // The brackets balance and sit in an extra member beside a good fund, so the text is valid
    // JSON and only its depth stands in the way of an estimate.
    testing_support::write_text(path, R"({"funds": [{"aum": 1e10, "lev": 3, "x": )" + std::string(100000, '[') +
                                          std::string(100000, ']') + "}]}");
    EXPECT_FALSE(letf_flow(0.01, fx.frame));
    testing_support::write_text(path, R"({"funds": [{"aum": 1e10, "lev": 3}]})");
    // Shows that the same fund without the nesting does give an estimate from this path.
    ASSERT_TRUE(letf_flow(0.01, fx.frame));
    // Growing the file keeps the good JSON at its start and pads the rest with zero bytes, to one
    // byte over the cap.
    std::filesystem::resize_file(path, common::JSON_FILE_CAP + 1);
    EXPECT_FALSE(letf_flow(0.01, fx.frame));
}

TEST(Letf, DecimalNumberText) {
    using detail::decimal_number;
    EXPECT_EQ(decimal_number("1e10"), 1e10);
    EXPECT_EQ(decimal_number(" -2.5 "), -2.5);
    EXPECT_EQ(decimal_number(".5"), 0.5);
    EXPECT_EQ(decimal_number("5."), 5.0);
    EXPECT_EQ(decimal_number("+7"), 7.0);
    EXPECT_EQ(decimal_number("21000.0"), 21000.0);
    // Exact equality asks for the same double the compiler makes of 0.1, so the reader has to
    // round correctly.
    EXPECT_EQ(decimal_number("0.1"), 0.1);
    // Several of these, such as "inf", "nan" and "0x10", are accepted by strtod. For "1e" and "1
    // 2" it would stop after the 1, so the reader must also insist on using up the whole text;
    // only blanks at the ends are allowed.
    for (const char* bad : {"", " ", "abc", "inf", "nan", "1e", "1e+", "0x10", "1,5", "--1", ".", "1 2"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decimal_number(bad));
    }
}

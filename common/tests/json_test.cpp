/*
 * Checks reading and writing of JSON by comparing each result with an independent one: the source
 * text, strtod for numbers, or a second parser. Bad text has to surface as JsonError, whether it
 * is malformed, too deeply nested or read through the wrong getter. Numbers are held to exact
 * equality, the sign of zero included. Nesting is tested far past the bound, because parsing,
 * copying and the file readers must all cope with depth that would exhaust a recursive routine.
 * File cases run inside a TempDir.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>

#include <fmt/format.h>

#include "common/json.h"
#include "common/json_cache.h"
#include "testing/temp_dir.h"

using namespace common;

TEST(Json, NonFiniteLiteralsRoundTripAndMemberOrderIsKept) {
    // Spaced exactly as the writer spaces its output, so the round trip can compare whole strings.
    // It also shows that 1.0 keeps its point, 3 gains none and the keys are not sorted.
    const std::string text = R"({"z": NaN, "a": Infinity, "m": -Infinity, "n": 1.0, "i": 3, "s": "x"})";
    auto doc = parse_json(text);
    EXPECT_TRUE(std::isnan(get_number(doc, "z")));
    EXPECT_EQ(get_number(doc, "a"), INFINITY);
    EXPECT_EQ(get_number(doc, "m"), -INFINITY);
    EXPECT_EQ(to_json(doc), text);
}

TEST(Json, WriterLayoutEscapesAndIndent) {
    JsonDocument d;
    d.SetObject();
    auto& a = d.GetAllocator();
    set_member(d, "b", JsonValue(2.5), a);
    // The writer turns UTF-8 into ASCII escapes. The last character, U+1F600, lies above U+FFFF
    // and so needs a surrogate pair, d83d followed by de00.
    set_member(d, "a", json_string("caf\xC3\xA9 \"q\"\n\xF0\x9F\x98\x80", a), a);
    JsonValue arr(rapidjson::kArrayType);
    arr.PushBack(JsonValue(1), a).PushBack(JsonValue(), a);
    // PushBack and set_member take values over instead of copying them, so arr must not be used
    // for its contents after this.
    set_member(d, "c", std::move(arr), a);
    set_member(d, "b", JsonValue(7.0), a);  // replaced in place, order kept
    EXPECT_EQ(to_json(d), R"({"b": 7.0, "a": "caf\u00e9 \"q\"\n\ud83d\ude00", "c": [1, null]})");
    EXPECT_EQ(to_json(d["c"], 2), "[\n  1,\n  null\n]");
    EXPECT_EQ(to_json(json_string("a\x7F\x01", a)), R"("a\u007f\u0001")");  // only printable ASCII raw
    JsonValue empty(rapidjson::kObjectType);
    EXPECT_EQ(to_json(empty, 2), "{}");
}

TEST(Json, TypedGettersNameTheKey) {
    auto doc = parse_json(R"({"px": "12", "n": null, "k": 2.0, "f": 2.5})");
    // EXPECT_THROW cannot look at the message, hence the try block. FAIL covers the case where
    // nothing is thrown.
    try {
        get_number(doc, "px");
        FAIL();
    } catch (const JsonError& e) {
        EXPECT_NE(std::string(e.what()).find("px"), std::string::npos);
    }
    EXPECT_THROW(get_number(doc, "missing"), JsonError);
    // Null and missing both read as no value, but a value of the wrong type still throws: the
    // string "12" is never converted to a number.
    EXPECT_EQ(opt_number(doc, "n"), std::nullopt);
    EXPECT_EQ(opt_number(doc, "missing"), std::nullopt);
    EXPECT_THROW(opt_number(doc, "px"), JsonError);
    // A double is accepted as an integer when it has no fraction, so 2.0 passes and 2.5 throws.
    EXPECT_EQ(get_int(doc, "k"), 2);
    EXPECT_THROW(get_int(doc, "f"), JsonError);
    EXPECT_EQ(get_string(doc, "px"), "12");
    auto twice = parse_json(R"({"a": 1, "b": 2, "a": 3})");  // a repeated key reads as its last value
    EXPECT_EQ(get_int(twice, "a"), 3);
    // Writing to a repeated key has to change what the getter reads; updating only the first "a"
    // would leave 3 showing.
    set_member(twice, "a", JsonValue(4), twice.GetAllocator());
    EXPECT_EQ(get_int(twice, "a"), 4);
    EXPECT_THROW(parse_json("{\"a\": "), JsonError);
    EXPECT_THROW(parse_json(""), JsonError);
}

TEST(Json, FileWriteAndRead) {
    testing_support::TempDir t;
    auto doc = parse_json(R"({"ts": 1.5, "x": NaN})");
    write_json_file(t / "s.json", doc);
    // Compared byte for byte, so the file holds the compact text with no newline at its end.
    EXPECT_EQ(testing_support::read_text(t / "s.json"), R"({"ts": 1.5, "x": NaN})");
    EXPECT_EQ(get_number(read_json_file(t / "s.json"), "ts"), 1.5);
    EXPECT_THROW(read_json_file(t / "missing.json"), std::runtime_error);
}

TEST(Json, DeeplyNestedTextIsAnErrorNotAStackOverflow) {
    // 1,048,576 open brackets; a parser that used a stack frame for each would run out of stack
    // before it reached the end.
    const std::string deep(1 << 20, '[');
    EXPECT_THROW(parse_json(deep), JsonError);
    std::string balanced(200000, '[');
    balanced += std::string(200000, ']');
    // A max_depth of 0 lifts the bound, so this well-formed text has to parse at 200,000 levels.
    EXPECT_TRUE(parse_json(balanced, JsonParseOptions{.max_depth = 0}).IsArray());
}

// A 100,000-deep file (200 KB) through every reader: refused as bad text, never a stack overflow.
TEST(Json, EveryReaderRefusesADeepFile) {
    testing_support::TempDir t;
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string deep = nested(100000);
    testing_support::write_text(t / "deep.json", deep);
    // Each level costs five bytes to open and one to close, 600,001 bytes in all. That stays below
    // the 1,048,576 given to the capped reads, so depth is what gets the file refused.
    testing_support::write_text(t / "deep_object.json", [] {
        std::string s;
        for (int i = 0; i < 100000; ++i) s += "{\"a\":";
        return s + "1" + std::string(100000, '}');
    }());
    const struct {
        const char* what;
        std::function<void()> read;
    } readers[] = {
        {"parse_json", [&] { parse_json(deep); }},
        {"line parser", [&] { JsonLineParser().parse(deep); }},
        {"file", [&] { read_json_file(t / "deep.json"); }},
        {"capped file", [&] { read_json_file(t / "deep.json", 1u << 20); }},
        {"deep objects", [&] { read_json_file(t / "deep_object.json", 1u << 20); }},
        {"file cache", [&] {
             // A fresh slot holds no earlier record, so the cache has to read the file.
             std::shared_ptr<const JsonDocument> slot;
             load_json_cached(t / "deep_object.json", slot);
         }},
    };
    for (const auto& r : readers) {
        SCOPED_TRACE(r.what);
        try {
            r.read();
            // ADD_FAILURE does not leave the test as FAIL would, so the remaining readers still
            // run.
            ADD_FAILURE() << "read";
        } catch (const JsonError& e) {
            // The message is checked too, since a JsonError for some other reason would not show
            // that the depth bound worked.
            EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << e.what();
        }
    }
    // The bound is inclusive; a document at it reads and copies as it was written.
    const std::string at_bound = nested(JSON_MAX_DEPTH);
    EXPECT_EQ(to_json(parse_json(at_bound)), to_json(parse_json(at_bound, JsonParseOptions{.max_depth = 0})));
    EXPECT_THROW(parse_json(nested(JSON_MAX_DEPTH + 1)), JsonError);
}

TEST(Json, CopyIsDeepWithoutRecursion) {
    // The last number is 2^53 + 1, which no double can hold; it survives only if the copy keeps
    // integers as integers.
    const JsonDocument src = parse_json(R"({"a": [1, -2, 3.5, "x\u00e9", null, true, {"b": {}}], "c": NaN, "d": 9007199254740993})");
    JsonDocument dst;
    copy_json(dst, src, dst.GetAllocator());
    EXPECT_EQ(to_json(dst), to_json(src));
    // A value nested far deeper than any text may be (built, not parsed) is copied as well.
    const JsonDocument deep = parse_json(std::string(300000, '[') + std::string(300000, ']'), JsonParseOptions{.max_depth = 0});
    JsonDocument copy;
    copy_json(copy, deep, copy.GetAllocator());
    std::size_t depth = 0;
    // Walks down with a loop, since a recursive check could itself overflow. The innermost array
    // is empty and ends the walk, so 300,000 brackets give 299,999 steps.
    for (const JsonValue* v = &copy; v->IsArray() && !v->Empty(); v = &(*v)[0]) ++depth;
    EXPECT_EQ(depth, 299999u);
}

// Every number text reads as strtod (C locale) reads it; the literal family is exact.
TEST(Json, NumbersReadExactlyAsStrtod) {
    // Chosen around the edges of the format: the subnormal range, 2^53, 2^63 and 2^64, and long
    // runs of zeros offset by an exponent. For example, 2.4703282292062328e-324 lies just above
    // half the smallest subnormal and must round up to it, not down to zero.
    const char* texts[] = {
        "0", "-0", "-0.0", "0.0e0", "1", "-1", "5e-324", "4.9406564584124654e-324", "2.4703282292062328e-324",
        "2.2250738585072011e-308", "2.2250738585072014e-308", "1.7976931348623157e308", "1.7976931348623158e308",
        "0.1", "0.30000000000000004", "3.141592653589793238462643383279502884197", "123456789012345678901234567890",
        "9007199254740993", "-9007199254740993", "9223372036854775807", "9223372036854775808", "-9223372036854775809",
        "18446744073709551615", "18446744073709551616", "18446744073709551615999",
        "0.0000000000000000000000000000000000000000000000000000000009739e-283", "1e-400", "-1e-400",
        "0.00000000000000000000000000000000000000000000000000000000000000000000000000001e300",
        "100000000000000000000000000000000000000000e-60", "0.5e309", "7.2057594037927933e16", "1e23",
        "8.5e-1", "21000.25", "-21000.25", "0.0000000000000000000001", "0.00000000000000000000001",
        "123456789012345.6", "12345678901234.56", "999999999999999.9", "0.9999999999999999", "1234567890123456789",
        "12345678901234567890", "-9223372036854775808"};
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        const auto doc = parse_json(std::string("[") + t + "]");
        const double got = doc[0].GetDouble();
        const double want = std::strtod(t, nullptr);
        // 1e-400 and -1e-400 both underflow to zero and compare equal, so the sign is checked on
        // its own.
        EXPECT_EQ(std::signbit(got), std::signbit(want));
        EXPECT_EQ(got, want);
        EXPECT_EQ(read_decimal(t), want);
    }
}

TEST(Json, RandomNumberTextsReadAsStrtod) {
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937_64 rng(13);
    for (int n = 0; n < 20000; ++n) {
        std::string t = rng() % 4 == 0 ? "-" : "";
        const int digits = 1 + static_cast<int>(rng() % 24);
        // The point is written only when it falls at 1 to digits - 1; the values 0 and digits give
        // a whole number. With 3 digits and point 1 the text looks like 4.07.
        const int point = static_cast<int>(rng() % static_cast<unsigned>(digits + 1));
        // The first digit is never 0, because JSON forbids leading zeros.
        t += static_cast<char>('1' + rng() % 9);
        for (int d = 1; d < digits; ++d) {
            if (d == point) t += '.';
            t += static_cast<char>('0' + rng() % 10);
        }
        // Exponents run from -330 to 309, far enough to reach both underflow and overflow.
        if (rng() % 3 == 0) t += fmt::format("e{}", static_cast<int>(rng() % 640) - 330);
        SCOPED_TRACE(t);
        JsonDocument doc;
        try {
            doc = parse_json("[" + t + "]");
        } catch (const JsonError&) {
            EXPECT_TRUE(std::isinf(std::strtod(t.c_str(), nullptr)));  // only an overflow may be refused
            continue;
        }
        // ASSERT stops at the first mismatch instead of reporting up to 20,000 of them.
        ASSERT_EQ(doc[0].GetDouble(), std::strtod(t.c_str(), nullptr));
    }
}

TEST(Json, NonFiniteLiteralsAreExactAndTheirNeighboursAreErrors) {
    const auto doc = parse_json("[NaN, Infinity, -Infinity]");
    EXPECT_TRUE(std::isnan(doc[0].GetDouble()));
    EXPECT_EQ(doc[1].GetDouble(), INFINITY);
    EXPECT_EQ(doc[2].GetDouble(), -INFINITY);
    // strtod itself accepts several of these, such as "Inf", "nan", ".5", "1." and "+1", so the
    // JSON grammar has to be enforced before any conversion.
    for (const char* t : {"NaN.25", "NaNe1", "NaN1", "-NaN", "Inf", "Infinity.5", "Infinitye1", "Infinityx",
                          "-Inf", "nan", "infinity", "1e", "1.", ".5", "+1", "01", "1e400", "-"}) {
        SCOPED_TRACE(t);
        EXPECT_THROW(parse_json(std::string("{\"price\": ") + t + "}"), JsonError);
    }
    // Integers keep their integer form; -0 is the double -0.0.
    const auto ints = parse_json("[-5, 4294967296, -0]");
    EXPECT_EQ(ints[0].GetInt64(), -5);
    EXPECT_EQ(ints[1].GetInt64(), 4294967296);
    EXPECT_TRUE(ints[2].IsDouble());
    // An integer has no negative zero, so -0 has to be stored as a double to keep its sign.
    EXPECT_TRUE(std::signbit(ints[2].GetDouble()));
}

TEST(Json, LibraryChecksThrowInsteadOfAborting) {
    const auto doc = parse_json(R"({"s": "text"})");
    EXPECT_THROW((void)doc["s"].GetDouble(), JsonError);
    // The whole text must be a number; a valid start followed by other characters gives none.
    EXPECT_EQ(read_decimal("12x"), std::nullopt);
    EXPECT_EQ(read_decimal(""), std::nullopt);
}

// The reusing parser reads every text as parse_json does, its errors included, and a value
// survives until the next parse whatever came before (a long text, a failed one).
TEST(JsonLineParser, ReadsAsParseJsonAcrossReuse) {
    JsonLineParser parser(JsonParseOptions{.check_utf8 = true, .max_depth = 8});
    const std::string long_text = "[" + std::string(200'000, ' ') + "\"" + std::string(70'000, 'q') + "\"]";
    // The order matters: the long text and the run of failures come before further good texts, so
    // anything they left behind in the parser would show.
    const std::vector<std::string> texts = {
        R"({"type":"quote","price":21000.25,"vol":3,"t":1700000000.5})",
        R"({"a":[1,[2,[3,{"b":null}]]],"s":"caf\u00e9","k":"k","k":"again","n":-0,"big":18446744073709551615})",
        long_text,
        R"({"x": NaN, "y": -Infinity, "e": [], "o": {}})",
        "[1,2",                       // cut short
        "[[[[[[[[[[1]]]]]]]]]]",      // deeper than 8
        "{\"bad\":\"\xff\"}",         // not UTF-8
        "",
        R"(["after the errors"])",
    };
    // Both parsers get the same options, and any JsonError becomes the word "error". That cannot
    // pass for a result, since the writer puts strings in quotes. The two must therefore fail on
    // the same texts, though their messages may differ.
    for (const std::string& t : texts) {
        SCOPED_TRACE(t.substr(0, 60));
        std::string want, got;
        try {
            want = to_json(parse_json(t, JsonParseOptions{.check_utf8 = true, .max_depth = 8}));
        } catch (const JsonError&) {
            want = "error";
        }
        try {
            got = to_json(parser.parse(t));
        } catch (const JsonError&) {
            got = "error";
        }
        EXPECT_EQ(got, want);
    }
    // A value copied out with its own allocator owns its strings.
    JsonDocument keep;
    keep.CopyFrom(parser.parse(R"({"s":"first"})"), keep.GetAllocator());
    (void)parser.parse(R"({"s":"other"})");
    EXPECT_EQ(get_string(keep, "s"), "first");
}

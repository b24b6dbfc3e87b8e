// Framing and the lenient field rules, without a socket.
#include <gtest/gtest.h>

#include <cmath>

#include "feed/tests/feed_fixture.h"
#include "feed/wire.h"

namespace {

using bridge_feed::MAX_LINE_BYTES;
using bridge_feed::wire::LineCutter;

// Each line is copied into a string because the view handed to the callback points into the
// cutter's buffer or the input bytes, and neither is guaranteed to outlast the call.
std::vector<std::string> cut(LineCutter& c, const std::string& bytes) {
    std::vector<std::string> out;
    c.feed(bytes.data(), bytes.size(), [&](std::string_view l) { out.emplace_back(l); });
    return out;
}

// One cutter is used throughout, so each expectation depends on what the previous calls left in
// its buffer.
TEST(LineCutter, SplitsJoinsAndSkipsBlankLines) {
    LineCutter c;
    EXPECT_EQ(cut(c, "a\nb\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(cut(c, "c1").empty());
    EXPECT_TRUE(cut(c, "c2").empty());
    // The pieces c1, c2 and c3 join into one line. Only the line feed is cut off, so the carriage
    // return stays. The three lines after it are blank and skipped, and "d" waits in the buffer as
    // an unfinished tail.
    EXPECT_EQ(cut(c, "c3\r\n \t\r\n\n\v\f\nd"), (std::vector<std::string>{"c1c2c3\r"}));
    c.reset();  // a connection's unterminated last line is discarded
    // Without the reset this would come out as "de".
    EXPECT_EQ(cut(c, "e\n"), (std::vector<std::string>{"e"}));
}

TEST(LineCutter, OverlongLineIsDroppedThroughItsLineFeed) {
    LineCutter c;
    const std::string chunk(4096, 'x');
    std::size_t fed = 0;
    // No chunk holds a line feed, so the buffer grows until the append that passes the bound,
    // which empties it and turns skipping on.
    while (fed <= MAX_LINE_BYTES) {
        EXPECT_TRUE(cut(c, chunk).empty());
        fed += chunk.size();
    }
    EXPECT_LE(c.buffered(), MAX_LINE_BYTES);  // the buffer never grows past the bound
    EXPECT_TRUE(cut(c, "still the long line").empty());
    // "tail" still belongs to the dropped line. Its line feed ends the skipping, and "next" is the
    // first line delivered.
    EXPECT_EQ(cut(c, "tail\nnext\n"), (std::vector<std::string>{"next"}));

    // A complete line just over the bound in the buffer is dropped as well.
    LineCutter d;
    // The buffer stays 10 bytes under the bound, so skipping never starts. The next 20 bytes bring
    // the line to 10 over, and the check made at its line feed drops it.
    const std::string over(MAX_LINE_BYTES - 10, 'y');
    EXPECT_TRUE(cut(d, over).empty());
    EXPECT_EQ(cut(d, std::string(20, 'y') + "\nok\n"), (std::vector<std::string>{"ok"}));
    // Exactly the bound is a line.
    LineCutter e;
    // The bound counts the line's content without its line feed.
    EXPECT_EQ(cut(e, std::string(MAX_LINE_BYTES, 'z') + "\n").size(), 1u);
}

TEST(WireFields, NumbersTextAndEmptyValues) {
    using namespace bridge_feed::wire;
    const auto doc = parse_line(
        R"({"n": 2.5, "s": " 30551.25 ", "z": "0", "e": "", "f": false, "nul": null, "w": "abc",)"
        R"( "nan": NaN, "inf": "inf", "big": "1e999", "plus": "+4", "t": true, "i": 20250117})");
    // An absent key has to come back as a null pointer, which the field readers take as "missing".
    auto m = [&](const char* k) { return common::member(doc, k); };
    EXPECT_EQ(num_or_zero(m("n"), "n"), 2.5);
    EXPECT_EQ(num_or_zero(m("s"), "s"), 30551.25);
    EXPECT_EQ(num_or_zero(m("z"), "z"), 0.0);
    EXPECT_EQ(num_or_zero(m("e"), "e"), 0.0);
    EXPECT_EQ(num_or_zero(m("f"), "f"), 0.0);
    EXPECT_EQ(num_or_zero(m("nul"), "nul"), 0.0);
    EXPECT_EQ(num_or_zero(m("missing"), "missing"), 0.0);
    EXPECT_EQ(num_or_zero(m("plus"), "plus"), 4.0);
    EXPECT_TRUE(std::isnan(num_or_zero(m("nan"), "nan")));
    EXPECT_TRUE(std::isinf(num_or_zero(m("inf"), "inf")));
    // Text too large for a double becomes infinite and is not refused here. Rejecting such values
    // is left to finite and bounded.
    EXPECT_TRUE(std::isinf(num_or_zero(m("big"), "big")));
    EXPECT_THROW(num_or_zero(m("w"), "w"), bridge_feed::FieldError);
    // False counts as an empty value and reads as 0, but true is no number at all.
    EXPECT_THROW(num_or_zero(m("t"), "t"), bridge_feed::FieldError);
    // The same null that num_or_zero reads as 0 is refused when the number is required.
    EXPECT_THROW(num_required(m("nul"), "nul"), bridge_feed::FieldError);
    EXPECT_THROW(num_required(m("missing"), "missing"), bridge_feed::FieldError);
    EXPECT_THROW(finite(num_or_zero(m("nan"), "nan"), "nan"), bridge_feed::FieldError);

    // Text keeps its surrounding blanks here, although the numeric reading of the same member
    // trims them.
    EXPECT_EQ(text_form(m("s")), " 30551.25 ");
    EXPECT_EQ(text_form(m("i")), "20250117");
    EXPECT_EQ(text_form(m("n")), "2.5");
    EXPECT_EQ(text_form(m("missing")), "None");
    EXPECT_EQ(text_form(m("nul")), "None");
}

TEST(WireParse, RejectsBrokenTextAndBadUtf8) {
    using bridge_feed::wire::parse_line;
    EXPECT_THROW(parse_line(R"({"type": "quote")"), common::JsonError);
    // The byte 0xff cannot occur in valid UTF-8.
    EXPECT_THROW(parse_line("{\"type\": \"q\xff\"}"), common::JsonError);
    EXPECT_THROW(parse_line(R"({"a": 1} {"b": 2})"), common::JsonError);
    // The trailing carriage return is accepted because LineCutter leaves it on the line.
    EXPECT_NO_THROW(parse_line("{\"price\": NaN}\r"));
}

TEST(WireParse, DeepNestingIsDroppedWithoutExhaustingTheStack) {
    using bridge_feed::wire::parse_line;
    // The enclosing object adds one level: 511 arrays make 512 levels and pass, while 512 arrays
    // make 513 and are refused.
    auto nested = [](std::size_t depth) {
        return R"({"type":"probe","symbols":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    EXPECT_NO_THROW(parse_line(nested(bridge_feed::wire::MAX_JSON_DEPTH - 1)));  // the object is one level
    EXPECT_THROW(parse_line(nested(bridge_feed::wire::MAX_JSON_DEPTH)), common::JsonError);
    EXPECT_THROW(parse_line(std::string(bridge_feed::MAX_LINE_BYTES, '[')), common::JsonError);
    // A deep probe on the stream is dropped alone, before anything copies or logs it.
    feed_test::Rig rig;
    EXPECT_FALSE(rig.client->_apply_line(nested(400'000)));
    // The next line still applies, so the refused one left the client usable.
    EXPECT_TRUE(rig.client->_apply_line(R"({"type":"quote","price":5})"));
}

}  // namespace

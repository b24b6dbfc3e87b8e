// Bar histories and the probe log.
#include <gtest/gtest.h>

#include "feed/tests/feed_fixture.h"

namespace feed_test {
namespace {

using bridge_feed::OhlcvBar;
using bridge_feed::TimedBar;

// Reads the published rows with their buy and sell volumes, which bars() and bars_t() do not
// return. The copy is made before the guard releases the lock, so the caller can use it freely.
std::vector<bridge_feed::BarRow> stored(Rig& rig) {
    std::lock_guard<std::mutex> g(rig.client->_lock);
    return rig.client->_state.bars;
}

TEST(Bars, HistoryIsPublishedWholeByBarsEnd) {
    Rig rig;
    EXPECT_TRUE(rig.client->bars().empty());
    EXPECT_EQ(rig.kinds().size(), 1u);  // the first read starts the client
    // Both good bars carry the time 60.5 and both are kept, in order of arrival: rows are not
    // merged by time. The second also shows that a number sent as a string, "11", is read as 11.
    rig.apply(R"({"type":"bar","o":10,"h":12,"l":9,"c":11,"v":100,"t":60.5})");
    rig.apply(R"({"type":"bar","o":"11","h":13,"l":10,"c":12,"v":50,"bv":30,"sv":20,"t":60.5})");
    rig.apply(R"({"type":"bar","o":12,"h":12,"l":0,"c":11,"v":1,"t":180})");    // low 0: dropped
    rig.apply(R"({"type":"bar","o":12,"h":NaN,"l":11,"c":11,"v":1,"t":180})");  // NaN: dropped
    rig.apply(R"({"type":"bar","o":12,"h":13,"l":11,"c":11,"v":NaN,"t":180})"); // NaN volume: dropped
    // A missing close or a volume that is no number raises an error, while the bars above with a
    // zero or NaN value are dropped quietly. Either way nothing joins the rows waiting for
    // bars_end.
    EXPECT_THROW(rig.apply(R"({"type":"bar","o":12,"h":13,"l":11,"v":1})"), bridge_feed::FieldError);
    EXPECT_THROW(rig.apply(R"({"type":"bar","o":12,"h":13,"l":11,"c":12,"v":"many"})"), bridge_feed::FieldError);
    EXPECT_TRUE(rig.client->bars().empty());  // nothing published yet
    rig.apply(R"({"type":"bars_end"})");
    EXPECT_EQ(rig.client->bars(), (std::vector<OhlcvBar>{{10, 12, 9, 11, 100}, {11, 13, 10, 12, 50}}));
    EXPECT_EQ(rig.client->bars_t(), (std::vector<TimedBar>{{60.5, 10, 12, 9, 11, 100}, {60.5, 11, 13, 10, 12, 50}}));

    // Bars without a following end keep the old history in place.
    rig.apply(R"({"type":"bar","o":1,"h":1,"l":1,"c":1})");
    EXPECT_EQ(rig.client->bars().size(), 2u);
    rig.apply(R"({"type":"bars_end"})");
    // The new history replaces the old one instead of extending it, and a bar without a volume
    // counts as 0.
    EXPECT_EQ(rig.client->bars(), (std::vector<OhlcvBar>{{1, 1, 1, 1, 0}}));
    EXPECT_TRUE(rig.client->bars_t().empty());  // the newest row has no open time
    // Each end also empties the waiting rows, so a second one with no bars in between publishes an
    // empty history.
    rig.apply(R"({"type":"bars_end"})");
    EXPECT_TRUE(rig.client->bars().empty());
}

TEST(Bars, BuySellSplit) {
    struct Row {
        const char* msg;
        double bv, sv;
    };
    // With neither side given, the whole volume goes to one side: to selling for a close of 9.75
    // under an open of 10, otherwise to buying. Once either field is present, even as null, that
    // rule is off and the other side is 0, not the remainder: 5 bought out of 7 leaves 0 sold, not
    // 2.
    const Row rows[] = {
        {R"({"type":"bar","o":10,"h":11,"l":9,"c":10,"v":7})", 7, 0},  // closes at its open: buying
        {R"({"type":"bar","o":10,"h":11,"l":9,"c":9.75,"v":7})", 0, 7},
        {R"({"type":"bar","o":10,"h":11,"l":9,"c":11,"v":7,"bv":5})", 5, 0},
        {R"({"type":"bar","o":10,"h":11,"l":9,"c":11,"v":7,"bv":null})", 0, 0},
        {R"({"type":"bar","o":10,"h":11,"l":9,"c":11,"v":null,"sv":"2"})", 0, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.msg);
        Rig rig;
        rig.apply(row.msg);
        rig.apply(R"({"type":"bars_end"})");
        const auto r = stored(rig);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].bv, row.bv);
        EXPECT_EQ(r[0].sv, row.sv);
    }
}

TEST(Bars, NewestRowDecidesTimes) {
    Rig rig;
    // An older row without a time does not spoil the timed history: it gets 0 as long as the
    // newest row has a time. In the reverse case, tested above, the timed history is empty.
    rig.apply(R"({"type":"bar","o":1,"h":1,"l":1,"c":1})");
    rig.apply(R"({"type":"bar","o":2,"h":2,"l":2,"c":2,"t":120})");
    rig.apply(R"({"type":"bars_end"})");
    EXPECT_EQ(rig.client->bars_t(), (std::vector<TimedBar>{{0, 1, 1, 1, 1, 0}, {120, 2, 2, 2, 2, 0}}));
}

TEST(Probe, ChangedTriplesAreLoggedAfterTheLock) {
    Rig rig;
    const auto log = rig.dir / "probe_log.txt";
    // Logged although all three fields are absent, since there is no earlier triple to equal.
    rig.apply(R"({"type":"probe"})");
    rig.apply(R"({"type":"probe","other":1})");  // same (null, null, null) triple
    rig.apply(R"({"type":"probe","symbols":["NQ"],"options":{"n":1,"m":2.0},"es":true,"name":"brücke"})");
    // Equal to the triple before it: key order and 2 against 2.0 make no difference, and the name
    // is not part of the triple.
    rig.apply(R"({"type":"probe","symbols":["NQ"],"options":{"m":2,"n":1},"es":true,"name":"x"})");
    rig.apply(R"({"type":"probe"})");  // back to an earlier triple: logged again
    const std::string text = testing_support::read_text(log);
    std::vector<std::string> lines;
    // Counts only lines closed by a newline, so an entry left without one would fail the size
    // check.
    for (std::size_t start = 0, nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        lines.push_back(text.substr(start, nl - start));
    }
    ASSERT_EQ(lines.size(), 3u);
    // The clock never moves in this test, so one stamp serves for every entry.
    const std::string stamp = common::local_stamp(rig.clock.now());
    EXPECT_EQ(lines[0], stamp + R"( {"type": "probe"})");
    // The entry holds the whole message, including fields outside the triple. Key order and 2.0
    // are kept as sent, and the non-ASCII letter is escaped.
    EXPECT_EQ(lines[1], stamp + R"( {"type": "probe", "symbols": ["NQ"], "options": {"n": 1, "m": 2.0}, )"
                                R"("es": true, "name": "br\u00fccke"})");
}

TEST(Probe, UnwritableLogIsIgnoredAndNotRetried) {
    Rig rig;
    testing_support::write_text(rig.dir / "file", "x");
    Settings s;
    bridge_feed::Seams seams;
    // The client keeps a pointer to the rig's clock; the rig is declared first and so outlives it.
    seams.clock = &rig.clock;
    seams.probe_dir = rig.dir / "file" / "sub";  // a path under a regular file cannot be written
    seams.spawn = [](ThreadTask) {};
    Client c(s, std::move(seams));
    const auto doc = bridge_feed::wire::parse_line(R"({"type":"probe","es":1})");
    EXPECT_NO_THROW(c._apply(doc));
    std::lock_guard<std::mutex> g(c._lock);
    // The triple is remembered even though the write failed, so the same probe again counts as
    // unchanged.
    EXPECT_TRUE(c._state._probe_last.has_value());
}

}  // namespace
}  // namespace feed_test

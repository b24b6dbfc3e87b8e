// Start-up: which threads start, the port list, the mock switch and the health ages.
#include <gtest/gtest.h>

#include "common/format.h"
#include "feed/tests/feed_fixture.h"

namespace feed_test {
namespace {

using Kind = ThreadTask::Kind;

// With chain2 on, start() also launches the secondary readers and reads GEX_PORTS2; default
// Settings leave it off.
Settings nq() {
    Settings s;
    s.chain2 = true;
    return s;
}

TEST(Settings, MockOnlyForExactlyOne) {
    // The value is compared as exact text, without trimming or number parsing, so " 1" and "01" do
    // not switch the mock on.
    for (const char* v : {"0", "", "true", "yes", " 1", "1 ", "01"}) {
        SCOPED_TRACE(v);
        EXPECT_FALSE(bridge_feed::settings_from(common::MapEnv{{"QW_MOCK", v}}, 8770, true).MOCK);
    }
    EXPECT_FALSE(bridge_feed::settings_from(common::MapEnv{}, 8770, true).MOCK);
    const auto s = bridge_feed::settings_from(common::MapEnv{{"QW_MOCK", "1"}}, 8780, false);
    EXPECT_TRUE(s.MOCK);
    EXPECT_EQ(s.PORT, 8780);
    EXPECT_EQ(s.HOST, "127.0.0.1");
}

TEST(Start, DefaultNqDeskStartsFourReadersOnce) {
    Rig rig(nq());
    rig.client->start();
    rig.client->start();
    // The second start() added nothing. The main reader comes first, then one reader2 for each
    // default port, in the order checked below.
    EXPECT_EQ(rig.kinds(), (std::vector<Kind>{Kind::reader, Kind::reader2, Kind::reader2, Kind::reader2}));
    EXPECT_EQ(rig.ports2(), (std::vector<std::int64_t>{8780, 8771, 8772}));
}

TEST(Start, PortListTable) {
    struct Row {
        const char* list;
        // Ports whose readers start, in list order. Those ahead of a bad item are included:
        // "8780,abc,8772" starts 8780 and then throws, so 8772 is never reached.
        std::vector<std::int64_t> ports;
        bool fails;
    };
    // An empty item between commas is skipped, but one made of spaces fails as an unreadable
    // number. A repeated port gets two readers.
    const Row rows[] = {
        {"8780,,8771,", {8780, 8771}, false},
        {"", {}, false},
        {" 8780 , 8771", {8780, 8771}, false},
        {"8771,8771", {8771, 8771}, false},
        {"8780,abc,8772", {8780}, true},
        {"8780,  ,8772", {8780}, true},
        {"8780,87.5", {8780}, true},
        {"70000,-1,0", {70000, -1, 0}, false},  // out of range: readers that never reach anything
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.list);
        Rig rig(nq());
        rig.env.set("GEX_PORTS2", row.list);
        // The desk's check before any thread reads the list as start does.
        if (row.fails) {
            // start_ports2 throws for the same lists as start() but launches no thread, so a bad
            // list can be found beforehand.
            EXPECT_THROW(bridge_feed::start_ports2(nq(), rig.env), bridge_feed::PortListError);
            EXPECT_THROW(rig.client->start(), bridge_feed::PortListError);
        } else {
            EXPECT_EQ(bridge_feed::start_ports2(nq(), rig.env), row.ports);
            EXPECT_NO_THROW(rig.client->start());
        }
        // A start that threw still counts as the one start: the call is not retried, and the ports
        // behind the bad item stay without readers.
        EXPECT_NO_THROW(rig.client->start());  // later calls never fail and start nothing
        EXPECT_EQ(rig.ports2(), row.ports);
        // The main reader is launched before the list is read, so it runs even when the list is
        // bad.
        EXPECT_EQ(rig.kinds().front(), Kind::reader);
    }
}

TEST(Start, MockAndOtherMarketsReadNoPortList) {
    Settings mock = nq();
    mock.MOCK = true;
    Rig a(mock);
    // A list that would throw if it were read, which is how the test sees that the mock never
    // looks at it.
    a.env.set("GEX_PORTS2", "bad");
    EXPECT_NO_THROW(a.client->start());
    EXPECT_EQ(a.kinds(), (std::vector<Kind>{Kind::mock}));
    EXPECT_TRUE(bridge_feed::start_ports2(mock, a.env).empty());

    Rig es;  // chain2 off
    es.env.set("GEX_PORTS2", "bad");
    EXPECT_NO_THROW(es.client->start());
    EXPECT_EQ(es.kinds(), (std::vector<Kind>{Kind::reader}));
    EXPECT_TRUE(bridge_feed::start_ports2(Settings{}, es.env).empty());
}

TEST(Start, ConcurrentFirstCallsStartOnce) {
    Rig rig(nq());
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) callers.emplace_back([&] { rig.client->start(); });
    for (auto& t : callers) t.join();
    // One main reader and three secondary ones. If two callers both got through, there would be
    // more.
    EXPECT_EQ(rig.kinds().size(), 4u);
}

TEST(Ages, AbsentBeforeStartThenFromLoadTime) {
    Rig rig;
    rig.clock.advance(100.0);
    EXPECT_FALSE(rig.client->feed_age());
    EXPECT_FALSE(rig.client->book_age());
    EXPECT_FALSE(rig.client->connected());
    rig.client->start();
    EXPECT_EQ(rig.client->feed_age(), 100.0);  // measured from load, not from start
    rig.apply(R"({"type":"bar","o":1,"h":1,"l":1,"c":1})");
    rig.apply(R"({"type":"x","s":"ES","px":1})");
    rig.apply(R"({"type":"opt","exp":"E","k":1,"cp":"C","ask":1})");
    // The clock has not moved since the last check, so any of the three lines above that stamped
    // the feed would have brought the age down to 0.
    EXPECT_EQ(rig.client->feed_age(), 100.0);
    rig.apply(R"({"type":"quote","price":10})");
    rig.clock.advance(3.0);
    EXPECT_EQ(rig.client->feed_age(), 3.0);
    // No book has arrived yet, so its age still runs from load: 100 s plus 3 s. The quote moved
    // only the feed stamp.
    EXPECT_EQ(rig.client->book_age(), 103.0);
    rig.apply(R"({"type":"dom","bids":[[9,1]]})");
    rig.clock.advance(1.0);
    EXPECT_EQ(rig.client->book_age(), 1.0);
    // A rejected snapshot moves the feed stamp, not the book stamp.
    rig.apply(R"({"type":"dom","snap":true,"bids":[[9,1]]})");
    rig.clock.advance(1.0);
    EXPECT_EQ(rig.client->feed_age(), 1.0);
    // The accepted update is now 2 s old, while the rejected snapshot came 1 s ago.
    EXPECT_EQ(rig.client->book_age(), 2.0);
}

TEST(Mock, FirstPassAndConnectedFlag) {
    Settings mock;
    mock.MOCK = true;
    Rig rig(mock);
    // Run one pass of the feed on this thread: the wait after it ends the loop.
    bridge_feed::Seams seams;
    seams.clock = &rig.clock;
    // Set once the client exists. The wait hook needs the client, but the hooks are handed over
    // before it is built; this works because the hook first runs inside _mock.
    Client* c = nullptr;
    seams.wait = [&](double s) {
        EXPECT_EQ(s, 0.5);
        c->stop();
    };
    // Thread tasks are dropped, so no second feed can run beside the _mock call on this thread.
    seams.spawn = [](ThreadTask) {};
    Client one(mock, std::move(seams));
    c = &one;
    int hooked = 0;
    one.PRICE_CB = [&](double p, double) {
        EXPECT_EQ(p, 30549.75);
        ++hooked;
    };
    EXPECT_FALSE(one.connected());
    one._mock();
    EXPECT_TRUE(one.connected());
    EXPECT_EQ(hooked, 1);
    EXPECT_EQ(one.live_price(), 30549.75);
    const auto book = one.dom();
    ASSERT_EQ(book.bids.size(), 20u);
    ASSERT_EQ(book.asks.size(), 20u);
    EXPECT_EQ(book.bids.front(), (bridge_feed::BookLevel{30549.5, 26}));
    // Twenty levels 0.25 apart: 30549.5 - 19 * 0.25 is 30544.75. The asks mirror this from 30550.0
    // up to 30554.75.
    EXPECT_EQ(book.bids.back(), (bridge_feed::BookLevel{30544.75, 18}));
    EXPECT_EQ(book.asks.front(), (bridge_feed::BookLevel{30550.0, 39}));
    EXPECT_EQ(book.asks.back(), (bridge_feed::BookLevel{30554.75, 30}));
    // Both sides are counted together, 20 bids and 20 asks.
    EXPECT_EQ(one.book_depth(), 40);
    EXPECT_EQ(bridge_feed::level_text(book.bids.front()), "(30549.5, 26.0)");
}

// Every pass replaces the whole book: over a minute of passes the inside is the price -/+ 0.25,
// never locked or crossed, with 20 levels a side; the demonstration's four lines read so.
TEST(Mock, AMinuteOfPassesKeepsTheSpread) {
    Settings mock;
    mock.MOCK = true;
    Rig rig(mock);
    bridge_feed::Seams seams;
    seams.clock = &rig.clock;
    Client* c = nullptr;
    int passes = 0;
    std::vector<std::string> lines;
    seams.wait = [&](double s) {
        rig.clock.advance(s);
        // 120 passes of 0.5 s make the minute. The stop comes before the assertions because a
        // failed ASSERT returns from this hook, and a stop placed after it could be skipped,
        // leaving the loop running.
        if (++passes == 120) c->stop();
        const auto book = c->dom();
        const auto px = c->live_price();
        ASSERT_TRUE(px);
        ASSERT_EQ(book.bids.size(), 20u) << passes;
        ASSERT_EQ(book.asks.size(), 20u) << passes;
        EXPECT_EQ(book.bids.front().price, *px - 0.25) << passes;
        EXPECT_EQ(book.asks.front().price, *px + 0.25) << passes;
        // The first level is 0.25 below the price and the last is 19 steps of 0.25 further down,
        // 5.0 in all.
        EXPECT_EQ(book.bids.back().price, *px - 5.0) << passes;
        // Only the first four passes are kept as text, for the comparison after the run.
        if (lines.size() < 4)
            lines.push_back("price " + common::shortest_repr(*px) + " | top bid " +
                            bridge_feed::level_text(book.bids.front()) + " | top ask " +
                            bridge_feed::level_text(book.asks.front()));
    };
    seams.spawn = [](ThreadTask) {};
    Client one(mock, std::move(seams));
    c = &one;
    one._mock();
    EXPECT_EQ(passes, 120);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "price 30549.75 | top bid (30549.5, 26.0) | top ask (30550.0, 39.0)",
                         "price 30550.25 | top bid (30550.0, 32.0) | top ask (30550.5, 45.0)",
                         "price 30550.0 | top bid (30549.75, 39.0) | top ask (30550.25, 19.0)",
                         "price 30550.25 | top bid (30550.0, 45.0) | top ask (30550.5, 26.0)"}));
}

}  // namespace
}  // namespace feed_test

// The readers against the scripted loopback server: framing, the connected rules, reconnects,
// several clients on one port, the secondary readers. Nothing is ever written to the bridge.
#include <gtest/gtest.h>

#include "feed/tests/feed_fixture.h"
#include "testing/scripted_tcp_server.h"

namespace feed_test {
namespace {

using namespace testing_support;

// A server and a client with running readers; the server stops first so the readers wake up.
struct Live {
    explicit Live(std::vector<TcpScript> scripts, TcpScript rest = {tcp_hold()})
        : server(std::move(scripts), std::move(rest)), rig(loopback(server.port()), true) {}
    ~Live() { server.stop(); }
    // Takes the client's lock, so a test must call it before locking the state itself.
    std::optional<double> price() {
        std::lock_guard<std::mutex> g(rig.client->_lock);
        return rig.client->_state.price;
    }
    // Declared before rig because members are built in this order and rig needs the server's port.
    // Rig is also destroyed first, after the destructor body has stopped the server.
    ScriptedTcpServer server;
    Rig rig;
};

// A loopback port on which nobody listens.
int refused_port() {
    ScriptedTcpServer s({});
    // The port is read while the server still holds it; after the stop, a connection to it is
    // refused.
    const int port = s.port();
    s.stop();
    return port;
}

TEST(Stream, FramingOverTheWire) {
    // The script covers two lines in one send, one line cut into three sends, blank lines, broken
    // JSON, and JSON that is not an object. After each bad line comes a good one that must still
    // apply.
    Live live({{
        tcp_send("{\"type\":\"quote\",\"price\":100,\"vol\":1}\n{\"type\":\"quote\",\"price\":101,\"vol\":1}\n"),
        tcp_send("{\"type\":\"quote\","), tcp_pause(0.02), tcp_send("\"price\":102,"), tcp_pause(0.02),
        tcp_send("\"vol\":1}\n"),
        tcp_send("{\"type\":\"es\",\"price\":5000}\r\n\n   \n\t\r\n"),
        tcp_send("{\"type\":\"quote\",\"price\":1\n{\"type\":\"x\",\"s\":\"ES\",\"px\":5000,\"t\":7}\n"),
        tcp_send("[1, 2]\n{\"type\":\"es\",\"price\":5001}\n42\n{\"type\":\"x\",\"s\":\"YM\",\"px\":1,\"t\":7}\n"),
        tcp_send("{\"type\":\"quote\",\"price\":NaN,\"vol\":5}\n"),
        tcp_send("{\"type\":\"quote\",\"price\":999,\"vol\":1}"),  // no line feed: never applied
        tcp_close(),
    }});
    live.rig.client->start();
    ASSERT_TRUE(live.server.wait_played(0));
    ASSERT_TRUE(eventually([&] { return live.server.accepted() >= 2; }));  // reconnected after the close
    EXPECT_EQ(live.price(), 102.0);
    std::lock_guard<std::mutex> g(live.rig.client->_lock);
    const auto& s = live.rig.client->_state;
    std::vector<double> prints;
    for (const auto& p : s._tape) prints.push_back(p.price);
    // The quote cut short at price 1, the NaN quote and the unfinished 999 left no print.
    EXPECT_EQ(prints, (std::vector<double>{100, 101, 102}));
    // One es line ended in a carriage return and line feed, the other stood between two lines that
    // are not objects; both were applied.
    EXPECT_EQ(s._es_hist.size(), 2u);
    EXPECT_EQ(s.cross.count("ES"), 1u);
    EXPECT_EQ(s.cross.count("YM"), 1u);
    EXPECT_TRUE(s.connected);
    // A single wait, after the scripted close. The second connection is held open, so no further
    // retry adds to the list.
    EXPECT_EQ(live.rig.waits.waits(), (std::vector<double>{2.0}));
}

TEST(Stream, NoBridgeRetriesEveryTwoSeconds) {
    Rig rig(loopback(refused_port()), true);
    rig.client->start();
    ASSERT_TRUE(eventually([&] { return rig.waits.count() >= 3; }));
    EXPECT_FALSE(rig.client->connected());
    for (double w : rig.waits.waits()) EXPECT_EQ(w, 2.0);
}

TEST(Stream, OrderlyCloseKeepsConnectedUntilARefusal) {
    Live live({{tcp_close()}});
    // Holds the reader inside its wait, so the state between two connections can be examined
    // without a race.
    live.rig.waits.hold();
    live.rig.client->start();
    ASSERT_TRUE(eventually([&] { return live.rig.waits.count() == 1; }));
    EXPECT_TRUE(live.rig.client->connected());  // through the wait after the close
    // Must come before the release, or the next attempt could still be accepted and the flag would
    // never drop.
    live.server.stop_listening();
    live.rig.waits.release();
    ASSERT_TRUE(eventually([&] { return !live.rig.client->connected(); }));
    EXPECT_EQ(live.server.bytes_received(), 0u);
}

TEST(Stream, ReconnectAcceptedNeverDropsConnected) {
    Live live({{tcp_send("{\"type\":\"quote\",\"price\":5}\n"), tcp_close()}});
    std::atomic<bool> ever_false{false};
    std::atomic<bool> watching{true};
    live.rig.client->start();
    // The watcher may start only after the first connection, because the flag is rightly false
    // until then.
    ASSERT_TRUE(eventually([&] { return live.rig.client->connected(); }));
    std::thread watcher([&] {
        while (watching) {
            if (!live.rig.client->connected()) ever_false = true;
        }
    });
    ASSERT_TRUE(live.server.wait_accepted(2));
    // Keeps the watcher running until the second connection is established, so the whole reconnect
    // is observed.
    ASSERT_TRUE(live.server.wait_played(1));
    watching = false;
    watcher.join();
    EXPECT_FALSE(ever_false);
    EXPECT_EQ(live.price(), 5.0);
}

TEST(Stream, ResetDropsConnectedAndSilenceHoldsIt) {
    Live live({{tcp_reset()}});  // then a silent connection
    live.rig.waits.hold();
    live.rig.client->start();
    ASSERT_TRUE(eventually([&] { return live.rig.waits.count() == 1; }));
    // Already false during the wait, whereas an orderly close leaves the flag true until an
    // attempt fails.
    EXPECT_FALSE(live.rig.client->connected());
    live.rig.waits.release();
    ASSERT_TRUE(live.server.wait_played(1));
    ASSERT_TRUE(eventually([&] { return live.rig.client->connected(); }));
    // Real time passes here with nothing sent, so a receive timeout shorter than this would show
    // up as an extra accept or wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(live.rig.client->connected());
    EXPECT_EQ(live.server.accepted(), 2);  // no reconnect while the bridge is silent
    EXPECT_EQ(live.rig.waits.count(), 1u);
    EXPECT_EQ(live.server.bytes_received(), 0u);
}

TEST(Stream, BarsOfACutHistoryNeverJoinTheNext) {
    const std::string bar = "{\"type\":\"bar\",\"o\":1,\"h\":1,\"l\":1,\"c\":1,\"t\":60}\n";
    Live live({{tcp_send(bar + bar), tcp_close()}, {tcp_send(bar + "{\"type\":\"bars_end\"}\n"), tcp_hold()}});
    live.rig.client->start();
    ASSERT_TRUE(live.server.wait_played(1));
    ASSERT_TRUE(eventually([&] { return !live.rig.client->bars().empty(); }));
    // The first connection sent two bars and closed without bars_end. If they had been carried
    // over, the history would hold three.
    EXPECT_EQ(live.rig.client->bars().size(), 1u);
}

TEST(Stream, SeveralClientsOnOnePortEachGetTheStream) {
    // There are no per-connection scripts, so each connection plays the fallback script and gets
    // its own copy of the quote.
    ScriptedTcpServer server({}, {tcp_send("{\"type\":\"quote\",\"price\":7}\n"), tcp_hold()});
    {
        Rig a(loopback(server.port()), true);
        Rig b(loopback(server.port()), true);
        a.client->start();
        b.client->start();
        EXPECT_TRUE(eventually([&] { return a.client->live_price() == 7.0 && b.client->live_price() == 7.0; }));
        EXPECT_TRUE(a.client->connected() && b.client->connected());
        // Stopped while both clients still exist, so that readers waiting on an open connection
        // wake up before the Rigs are destroyed.
        server.stop();
    }
    EXPECT_EQ(server.bytes_received(), 0u);
}

TEST(Stream, SecondaryReaderStoresOptionsOnlyAndRetriesSlowly) {
    ScriptedTcpServer server({{tcp_send("{\"type\":\"opt\",\"exp\":\"E\",\"k\":1,\"cp\":\"C\",\"ask\":2,\"u\":9}\n"
                                        "{\"type\":\"quote\",\"price\":100}\n"
                                        "{\"type\":\"opttrade2\",\"exp\":\"E\",\"k\":1,\"cp\":\"C\",\"sz\":3}\n"),
                               tcp_close()}});
    const int port = server.port();
    const int dead = refused_port();
    Rig rig;
    std::vector<std::thread> readers;
    // The reader method is run directly, without start(), so no primary reader takes part. The
    // port is captured by value because the loop variable is gone before the thread ends.
    for (std::int64_t p : {static_cast<std::int64_t>(port)}) readers.emplace_back([&, p] { rig.client->_reader2(p); });
    ASSERT_TRUE(server.wait_played(0));
    ASSERT_TRUE(eventually([&] { return server.accepted() >= 2; }));
    EXPECT_EQ(rig.waits.waits().front(), 5.0);  // after an orderly close
    {
        std::lock_guard<std::mutex> g(rig.client->_lock);
        const auto& s = rig.client->_state;
        EXPECT_EQ(s.chain_at.at(port).chain.size(), 1u);
        EXPECT_EQ(s.chain_at.at(port).spot, 9.0);
        EXPECT_EQ(s._opt_tape2.size(), 1u);
        // The quote sent on this connection was ignored, and a secondary connection does not set
        // the main connected flag.
        EXPECT_FALSE(s.price);
        EXPECT_FALSE(s.connected);
    }
    // The server stops first to wake a reader blocked on its socket; stop() then ends the loop,
    // and only after that can the join return.
    server.stop();
    rig.client->stop();
    for (auto& t : readers) t.join();

    // A refused port and a port beyond 65535 wait 10 s between attempts, without end.
    Rig other;
    std::thread r1([&] { other.client->_reader2(dead); });
    // This is 74316, which would become 8780 if cut to 16 bits. It has to fail as it is and not
    // reach that other port.
    std::thread r2([&] { other.client->_reader2(65536 + 8780); });
    ASSERT_TRUE(eventually([&] { return other.waits.count() >= 4; }));
    other.client->stop();
    r1.join();
    r2.join();
    for (double w : other.waits.waits()) EXPECT_EQ(w, 10.0);
    std::lock_guard<std::mutex> g(other.client->_lock);
    // Attempts alone create no entry; a port appears here only once it has delivered something.
    EXPECT_TRUE(other.client->_state.chain_at.empty());
}

}  // namespace
}  // namespace feed_test

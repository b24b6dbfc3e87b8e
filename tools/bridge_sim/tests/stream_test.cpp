// The server on ephemeral loopback ports, read by raw socket clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "testing/temp_dir.h"
#include "tools/bridge_sim/bridge_sim.h"
#include "tools/bridge_sim/tests/line_client.h"
#include "tools/bridge_sim/tests/messages.h"

namespace bridge_sim {
namespace {

using bridge_sim_test::check_line;
using bridge_sim_test::LineClient;
using bridge_sim_test::MarketFacts;

ServerConfig serve(const std::string& market, Profile p = Profile::quiet) {
    ServerConfig c;
    c.sim.market = market;
    c.sim.profile = p;
    c.sim.history_minutes = 60;
    c.port = 0;
    return c;
}

MarketFacts facts(const std::string& market) {
    if (market == "GC") return {0.1, 5.0};
    if (market == "ES") return {0.25, 5.0};
    return {0.25, 25.0};
}

// Checks every line and counts the types; reports the first bad line.
std::map<std::string, int> tally(const std::vector<std::string>& lines, const MarketFacts& m,
                                 std::size_t* biggest_snapshot = nullptr) {
    std::map<std::string, int> n;
    for (const auto& line : lines) {
        const auto r = check_line(line, m);
        EXPECT_EQ(r.error, "") << line.substr(0, 300);
        if (!r.error.empty()) break;
        ++n[r.type];
        if (r.snap) ++n["dom/snap"];
        if (r.snap && biggest_snapshot) *biggest_snapshot = std::max(*biggest_snapshot, std::min(r.bids, r.asks));
    }
    return n;
}

TEST(Stream, EveryLineIsAKnownMessageForEveryMarket) {
    for (const std::string market : {"NQ", "ES", "GC"}) {
        SCOPED_TRACE(market);
        Server server(serve(market));
        server.start();
        LineClient client(server.port());
        const auto lines = client.read(2.5);
        std::size_t levels = 0;
        auto n = tally(lines, facts(market), &levels);
        EXPECT_GE(n["bars_end"], 1);  // a new minute sends the history again
        EXPECT_EQ(n["bar"], 61 * n["bars_end"]);  // the history and the forming bar
        EXPECT_EQ(n["probe"], 1);
        EXPECT_GE(n["dom/snap"], 3);
        EXPECT_GT(n["dom"], n["dom/snap"]);
        EXPECT_EQ(levels, 1500u);
        EXPECT_GE(n["quote"], 1);
        EXPECT_GE(n["x"], 14);  // every root, each second
        EXPECT_GE(n["es"], 2);
        EXPECT_GE(n["opt"], 400);
        EXPECT_EQ(n["opttrade2"], 0);  // not a type of the primary stream
        EXPECT_FALSE(client.ended());
    }
}

TEST(Stream, SecondaryPortsCarryTheEsChain) {
    ServerConfig cfg = serve("NQ", Profile::busy);
    cfg.ports2 = {{0, true}, {0, false}};
    Server server(cfg);
    server.start();
    ASSERT_EQ(server.ports2().size(), 2u);
    LineClient es(server.ports2()[0]), opts(server.ports2()[1]);
    auto n = tally(es.read(1.5), facts("ES"));
    EXPECT_GE(n["quote"], 1);
    EXPECT_GE(n["dom/snap"], 1);
    EXPECT_GE(n["bars_end"], 1);
    EXPECT_GE(n["opttrade"], 1);
    int prints2 = 0;
    const auto lines = opts.read(5.0, [&](const std::string& l) {
        return l.find("\"opttrade2\"") != std::string::npos && ++prints2 >= 3;
    });
    auto m = tally(lines, facts("ES"));
    EXPECT_GE(m["opt"], 1000);
    EXPECT_GE(m["opttrade2"], 3);
    for (const auto& [type, count] : m)
        EXPECT_TRUE(type == "opt" || type == "opttrade" || type == "opttrade2") << type;
}

TEST(Stream, TwoClientsReceiveTheSameStream) {
    Server server(serve("NQ", Profile::busy));
    server.start();
    LineClient a(server.port());
    a.read(0.2);
    LineClient b(server.port());
    const auto la = a.read(1.5);
    const auto lb = b.read(1.0);
    // b's opening ends with its book snapshot; from there on it must be a stretch of a's lines.
    std::size_t k = 0;
    while (k < lb.size() && lb[k].find("\"snap\":true") == std::string::npos) ++k;
    ASSERT_LT(k + 200, lb.size());
    bool matched = false;
    for (std::size_t j = 0; j < la.size() && !matched; ++j) {
        if (la[j] != lb[k + 1]) continue;
        std::size_t len = 0;
        while (j + len < la.size() && k + 1 + len < lb.size() && la[j + len] == lb[k + 1 + len]) ++len;
        matched = len >= 200 && (j + len == la.size() || k + 1 + len == lb.size());
    }
    EXPECT_TRUE(matched);
    EXPECT_EQ(server.connections(), 2u);
}

TEST(Stream, FaultsEndOrSpoilConnectionsAsAsked) {
    struct Case {
        const char* fault;
        bool ends;
        std::error_code error;
        const char* tail;
    };
    const Case cases[] = {
        {"close:0.6", true, asio::error::eof, ""},
        {"reset:0.6", true, asio::error::connection_reset, ""},
        {"truncate:0.6", true, asio::error::eof, "{\"type\":\"quote\",\"price\":1.25,\"vol\":1}"},
        {"silent:0.6", false, {}, ""},
        {"broken:0.4", false, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ServerConfig cfg = serve("NQ");
        cfg.sim.history_minutes = 5;
        cfg.faults = {parse_fault(c.fault)};
        Server server(cfg);
        server.start();
        LineClient client(server.port());
        const auto lines = client.read(2.0);
        EXPECT_EQ(client.ended(), c.ends);
        if (c.ends) {
            EXPECT_EQ(client.error(), c.error) << client.error().message();
        }
        EXPECT_EQ(client.tail(), c.tail);
        int broken = 0;
        for (const auto& l : lines) {
            const auto r = check_line(l, facts("NQ"));
            if (r.error.rfind("not JSON", 0) == 0) ++broken;
            else EXPECT_EQ(r.error, "") << l.substr(0, 200);
        }
        EXPECT_EQ(broken > 0, std::string(c.fault).rfind("broken", 0) == 0);
        if (std::string(c.fault).rfind("silent", 0) == 0) {
            const std::size_t before = client.bytes();
            client.read(1.0);
            EXPECT_EQ(client.bytes(), before);
            EXPECT_FALSE(client.ended());
            EXPECT_EQ(server.connections(), 1u);
        }
        if (c.ends) {  // a reconnect starts over with the bar history
            LineClient again(server.port());
            const auto l2 = again.read(0.5, [](const std::string& l) { return l == "{\"type\":\"bars_end\"}"; });
            ASSERT_FALSE(l2.empty());
            EXPECT_EQ(l2.back(), "{\"type\":\"bars_end\"}");
        }
    }
}

TEST(Stream, ATakenPortIsAClearError) {
    Server first(serve("GC"));
    first.start();
    ServerConfig cfg = serve("GC");
    cfg.port = first.port();
    Server second(cfg);
    try {
        second.start();
        FAIL() << "the second server listened on a taken port";
    } catch (const ListenError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(std::to_string(first.port())), std::string::npos) << what;
        EXPECT_NE(what.find("already in use"), std::string::npos) << what;
    }
}

TEST(Stream, ReplayPlaysARecordingAtItsPace) {
    testing_support::TempDir dir;
    SimConfig sim;
    sim.market = "NQ";
    sim.history_minutes = 5;
    const auto file = dir / "nq.ndjson";
    const std::size_t n = dump(sim, file, 3.0, 1736952000.0);
    std::vector<std::string> want;
    {
        std::istringstream in(testing_support::read_text(file));
        for (std::string l; std::getline(in, l);) want.push_back(l);
    }
    ASSERT_EQ(want.size(), n);

    ServerConfig fast = serve("NQ");
    fast.replay = file;
    fast.speed = 0.0;
    Server s0(fast);
    s0.start();
    LineClient c0(s0.port());
    std::size_t count0 = 0;
    EXPECT_EQ(c0.read(5.0, [&](const std::string&) { return ++count0 == want.size(); }), want);

    ServerConfig paced = fast;
    paced.speed = 1.5;  // three seconds of market in about two
    Server s1(paced);
    s1.start();
    LineClient c1(s1.port());
    auto got = c1.read(0.3);
    EXPECT_LT(got.size(), want.size());
    const auto rest = c1.read(8.0, [&, count = got.size()](const std::string&) mutable {
        return ++count == want.size();
    });
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, want);
    EXPECT_FALSE(c1.ended());  // the connection stays open at the end of the file

    ServerConfig looped = fast;
    looped.loop = true;
    Server s2(looped);
    s2.start();
    LineClient c2(s2.port());
    std::size_t count2 = 0;
    const auto twice = c2.read(5.0, [&](const std::string&) { return ++count2 == 2 * want.size(); });
    ASSERT_EQ(twice.size(), 2 * want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), twice.begin() + static_cast<long>(want.size())));
}

TEST(Stream, StopClosesEveryConnection) {
    ServerConfig cfg = serve("ES");
    cfg.ports2 = {{0, false}};
    Server server(cfg);
    server.start();
    LineClient a(server.port()), b(server.ports2()[0]);
    a.read(0.3);
    server.stop();
    a.read(2.0);
    b.read(2.0);
    EXPECT_TRUE(a.ended());
    EXPECT_TRUE(b.ended());
    server.stop();  // a second stop does nothing
}

}  // namespace
}  // namespace bridge_sim

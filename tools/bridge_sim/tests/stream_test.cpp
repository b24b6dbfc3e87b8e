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

// A busy CI machine delays the server's steps and the client's reads alike, so the tests read
// until what they wait for has arrived and keep a generous deadline only as a backstop.
constexpr double PATIENCE = 30.0;

// Checks lines as they come and counts the types; reports the first bad line.
struct Tally {
    explicit Tally(MarketFacts f) : m(f) {}

    // True once a bad line has been seen, so a reader can stop there.
    bool add(const std::string& line) {
        if (bad) return true;
        const auto r = check_line(line, m);
        EXPECT_EQ(r.error, "") << line.substr(0, 300);
        if (!r.error.empty()) return bad = true;
        ++n[r.type];
        if (r.type == "bar") ++bars_open;
        if (r.type == "bars_end") bars_open = 0;
        if (r.snap) {
            ++n["dom/snap"];
            biggest_snapshot = std::max(biggest_snapshot, std::min(r.bids, r.asks));
        }
        return false;
    }

    MarketFacts m;
    std::map<std::string, int> n;
    std::size_t biggest_snapshot = 0;
    int bars_open = 0;  // bars since the last bars_end (a history still arriving)
    bool bad = false;
};

TEST(Stream, EveryLineIsAKnownMessageForEveryMarket) {
    for (const std::string market : {"NQ", "ES", "GC"}) {
        SCOPED_TRACE(market);
        Server server(serve(market));
        server.start();
        LineClient client(server.port());
        // Two seconds of the quiet stream carry all of this; read until it is there and no
        // bar history is half sent.
        Tally t(facts(market));
        auto& n = t.n;
        client.read(PATIENCE, [&](const std::string& line) {
            return t.add(line) ||
                   (t.bars_open == 0 && n["bars_end"] >= 1 && n["dom/snap"] >= 3 && n["dom"] > n["dom/snap"] &&
                    n["quote"] >= 1 && n["x"] >= 14 && n["es"] >= 2 && n["opt"] >= 400);
        });
        EXPECT_FALSE(t.bad);
        EXPECT_GE(n["bars_end"], 1);  // a new minute sends the history again
        EXPECT_EQ(t.bars_open, 0);
        EXPECT_EQ(n["bar"], 61 * n["bars_end"]);  // the history and the forming bar
        EXPECT_EQ(n["probe"], 1);
        EXPECT_GE(n["dom/snap"], 3);
        EXPECT_GT(n["dom"], n["dom/snap"]);
        EXPECT_EQ(t.biggest_snapshot, 1500u);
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
    Tally te(facts("ES"));
    auto& n = te.n;
    es.read(PATIENCE, [&](const std::string& line) {
        return te.add(line) || (n["quote"] >= 1 && n["dom/snap"] >= 1 && n["bars_end"] >= 1 && n["opttrade"] >= 1);
    });
    EXPECT_FALSE(te.bad);
    EXPECT_GE(n["quote"], 1);
    EXPECT_GE(n["dom/snap"], 1);
    EXPECT_GE(n["bars_end"], 1);
    EXPECT_GE(n["opttrade"], 1);
    Tally to(facts("ES"));
    auto& m = to.n;
    opts.read(PATIENCE, [&](const std::string& line) {
        return to.add(line) || (m["opt"] >= 1000 && m["opttrade2"] >= 3);
    });
    EXPECT_FALSE(to.bad);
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
    // b's opening ends with its book snapshot; from there on it must be a stretch of a's lines.
    std::size_t k = std::string::npos;
    std::size_t count = 0;
    const auto lb = b.read(PATIENCE, [&](const std::string& l) {
        if (k == std::string::npos && l.find("\"snap\":true") != std::string::npos) k = count;
        ++count;
        return k != std::string::npos && count > k + 1 + 300;
    });
    ASSERT_NE(k, std::string::npos);
    ASSERT_LT(k + 300, lb.size());
    // a reads on until its newest lines are b's newest lines (a tail long enough to be unique).
    const std::size_t tail = 50;
    std::vector<std::string> la;
    a.read(PATIENCE, [&](const std::string& l) {
        la.push_back(l);
        return la.size() >= tail && std::equal(lb.end() - tail, lb.end(), la.end() - tail);
    });
    bool matched = false;
    for (std::size_t j = 0; j < la.size() && !matched; ++j) {
        if (la[j] != lb[k + 1]) continue;
        std::size_t len = 0;
        while (j + len < la.size() && k + 1 + len < lb.size() && la[j + len] == lb[k + 1 + len]) ++len;
        matched = len >= 200 && k + 1 + len == lb.size() && j + len == la.size();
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
        const bool broken_fault = std::string(c.fault).rfind("broken", 0) == 0;
        int spoilt = 0;
        // An ending fault is read to its end, a broken stream until a few spoilt lines have
        // come, a silent one for a while past the fault's moment.
        auto lines = client.read(c.ends || broken_fault ? PATIENCE : 2.0, [&](const std::string& l) {
            return broken_fault && check_line(l, facts("NQ")).error.rfind("not JSON", 0) == 0 && ++spoilt >= 2;
        });
        if (broken_fault) {  // the stream goes on after a spoilt line
            const auto more = client.read(0.5);
            lines.insert(lines.end(), more.begin(), more.end());
        }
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
        EXPECT_EQ(broken > 0, broken_fault);
        if (std::string(c.fault).rfind("silent", 0) == 0) {
            // Bytes already on their way may still trickle in on a loaded machine; then a
            // whole second passes without one and the connection stays open.
            std::size_t before = client.bytes();
            for (int i = 0; i < 10; ++i) {
                client.read(1.0);
                if (client.bytes() == before) break;
                before = client.bytes();
            }
            EXPECT_EQ(client.bytes(), before);
            EXPECT_FALSE(client.ended());
            EXPECT_EQ(server.connections(), 1u);
        }
        if (c.ends) {  // a reconnect starts over with the bar history
            LineClient again(server.port());
            const auto l2 = again.read(PATIENCE, [](const std::string& l) { return l == "{\"type\":\"bars_end\"}"; });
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
    EXPECT_EQ(c0.read(PATIENCE, [&](const std::string&) { return ++count0 == want.size(); }), want);

    ServerConfig paced = fast;
    paced.speed = 1.5;  // three seconds of market in about two
    Server s1(paced);
    s1.start();
    LineClient c1(s1.port());
    auto got = c1.read(0.3);
    EXPECT_LT(got.size(), want.size());
    const auto rest = c1.read(PATIENCE, [&, count = got.size()](const std::string&) mutable {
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
    const auto twice = c2.read(PATIENCE, [&](const std::string&) { return ++count2 == 2 * want.size(); });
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
    a.read(PATIENCE);  // returns as soon as the connection ends
    b.read(PATIENCE);
    EXPECT_TRUE(a.ended());
    EXPECT_TRUE(b.ended());
    server.stop();  // a second stop does nothing
}

}  // namespace
}  // namespace bridge_sim

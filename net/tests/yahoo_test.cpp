/*
 * Tests YahooClient from the address it builds to the values it parses, using canned JSON from a
 * loopback server. The fixture's handlers record the parameters of the request and choose a
 * document by symbol, so a test can check both what was sent and what was read. Symbols with
 * special documents stand for the empty and error cases; other chart requests get the same three
 * bars. The last test has no server and checks a failed connection.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "net/tarsel_net.h"
#include "testing/loopback_http_server.h"

using testing_support::LoopbackServer;

namespace {

// A chart document with three bars, the middle one without a close, and a last price.
const char* kChart = R"({"chart":{"result":[{"meta":{"symbol":"NQ=F","regularMarketPrice":21034.5},
 "timestamp":[1700000000,1700000060,1700000120],
 "indicators":{"quote":[{"open":[10.0,11.0,12.0],"high":[10.5,11.5,12.5],"low":[9.5,10.5,11.5],
  "close":[10.2,null,12.1],"volume":[100,200,null]}]}}],"error":null}})";

// Written by the server's handlers and read by the test body, which run on different threads,
// hence the mutex.
struct Seen {
    std::mutex mu;
    std::string path, range, interval, symbols;
};

// Member order matters: the handlers use seen, yahoo is built from http and srv.base(), and
// destruction runs in reverse, so the server goes before the record it writes to.
class Yahoo : public ::testing::Test {
protected:
    Seen seen;
    LoopbackServer srv{[this](httplib::Server& s) {
        s.Get(R"(/v8/finance/chart/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The lock covers only the recording and is released before the answer is
                // prepared.
                std::lock_guard<std::mutex> lock(seen.mu);
                seen.path = req.matches[1];
                seen.range = req.get_param_value("range");
                seen.interval = req.get_param_value("interval");
            }
            const std::string sym = req.matches[1];
            // EMPTY has a result without timestamps or price, which is no failure; NONE has a null
            // result and an error object, which must throw.
            if (sym == "EMPTY")
                res.set_content(R"({"chart":{"result":[{"meta":{}}],"error":null}})", "application/json");
            else if (sym == "NONE")
                res.set_content(R"({"chart":{"result":null,"error":{"code":"Not Found","description":"No data found"}}})",
                                "application/json");
            else
                res.set_content(kChart, "application/json");
        });
        s.Get("/v7/finance/quote", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string sym = req.get_param_value("symbols");
            {
                std::lock_guard<std::mutex> lock(seen.mu);
                seen.symbols = sym;
            }
            // The null price checks that one missing fact leaves the others readable. Any other
            // symbol gets an empty result list.
            if (sym == "MNQ=F")
                res.set_content(R"({"quoteResponse":{"result":[{"symbol":"MNQ=F","openInterest":123456,
                    "previousClose":21000.25,"regularMarketPrice":null}],"error":null}})",
                                "application/json");
            else
                res.set_content(R"({"quoteResponse":{"result":[],"error":null}})", "application/json");
        });
    }};
    net::HttpClient http{{.user_agent = "Mozilla/5.0"}};
    net::YahooClient yahoo{http, srv.base()};
};

}  // namespace

TEST_F(Yahoo, HistoryDropsBarsWithoutPrices) {
    const auto bars = yahoo.history("NQ=F", "1d", "1m");
    // The bar at 1700000060 has a null close and is dropped, so bars[1] is the third of the
    // document.
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].t, 1700000000);
    EXPECT_EQ(bars[0].close, 10.2);
    EXPECT_EQ(bars[0].volume, 100);
    EXPECT_EQ(bars[1].t, 1700000120);
    EXPECT_EQ(bars[1].open, 12.0);
    // A null volume counts as 0 and does not cost the bar its place.
    EXPECT_EQ(bars[1].volume, 0.0);
    std::lock_guard<std::mutex> lock(seen.mu);
    // Sent as NQ%3DF; the server decodes it before matching.
    EXPECT_EQ(seen.path, "NQ=F");
    EXPECT_EQ(seen.range, "1d");
    EXPECT_EQ(seen.interval, "1m");
}

TEST_F(Yahoo, DailyClosesAndLastPrice) {
    // The null close is skipped and not reported as 0.
    EXPECT_EQ(yahoo.daily_closes("QQQ", "2y"), (std::vector<double>{10.2, 12.1}));
    {
        std::lock_guard<std::mutex> lock(seen.mu);
        // The caller passes no interval here: daily_closes sets it itself.
        EXPECT_EQ(seen.interval, "1d");
        EXPECT_EQ(seen.range, "2y");
    }
    EXPECT_EQ(yahoo.last_price("MNQ=F"), 21034.5);
    EXPECT_FALSE(yahoo.last_price("EMPTY").has_value());
    EXPECT_TRUE(yahoo.history("EMPTY", "7d", "1m").empty());
    EXPECT_THROW(yahoo.history("NONE", "1d", "1d"), net::NetError);
}

TEST_F(Yahoo, QuoteFacts) {
    const auto q = yahoo.quote("MNQ=F");
    EXPECT_EQ(q.open_interest, 123456.0);
    EXPECT_EQ(q.previous_close, 21000.25);
    EXPECT_FALSE(q.regular_market_price.has_value());
    {
        std::lock_guard<std::mutex> lock(seen.mu);
        EXPECT_EQ(seen.symbols, "MNQ=F");
    }
    // An empty result list is an error for quote(), whereas history() returns no bars when there
    // is no table.
    EXPECT_THROW(yahoo.quote("ZZZ"), net::NetError);
}

TEST_F(Yahoo, SymbolsAreCheckedBeforeAnyRequest) {
    // In turn: empty, a path separator, a query, 17 characters where 16 are allowed, and a space.
    for (const char* bad : {"", "A/B", "QQQ?x=1", "ABCDEFGHIJKLMNOPQ", "Q Q"})
        EXPECT_THROW(yahoo.history(bad, "1d", "1d"), std::invalid_argument) << bad;
    // Let through, this range would add a parameter of its own to the query.
    EXPECT_THROW(yahoo.history("QQQ", "1d&x=2", "1d"), std::invalid_argument);
    EXPECT_THROW(yahoo.quote("A B"), std::invalid_argument);
}

TEST(YahooOffline, UnreachableServiceFails) {
    net::HttpClient http({.timeout_s = 2.0});
    net::YahooClient yahoo(http, "http://127.0.0.1:1");
    // The transport failure reaches the caller with its type unchanged.
    EXPECT_THROW(yahoo.daily_closes("NQ=F", "1d"), net::TransportError);
}

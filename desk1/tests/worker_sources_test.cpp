// The price and bar sources: the bridge's shapes, the web history, the broker and the replay
// table through an injected reader.
#include <gtest/gtest.h>

#include <atomic>

#include "desk1/tests/worker_fixture.h"
#include "net/tarsel_net.h"
#include "testing/loopback_http_server.h"

namespace {

using worker_testing::Rig;

// A web-history service with two bars and a last price (or none when price_ is 0).
struct Web {
    // The server's handler reads and writes these three while the test body does the same from its
    // own thread, so they are atomic. They stand before srv, so they exist before it starts and
    // outlive it.
    std::atomic<int> requests{0};
    // The last price in hundredths: 2103450 is sent as 21034.5.
    std::atomic<int> price_centi{2103450};
    std::atomic<bool> empty{false};
    testing_support::LoopbackServer srv{[this](httplib::Server& s) {
        s.Get(R"(/v8/finance/chart/(.+))", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            if (empty) {
                res.set_content(R"({"chart":{"result":[{"meta":{}}],"error":null}})", "application/json");
                return;
            }
            const std::string price = price_centi ? fmt::format("{}", price_centi / 100.0) : "0";
            // The two bars are a minute apart and close at 10.2 and 11.2. The tests tell the web
            // history from the bridge's bars by these numbers.
            res.set_content(R"({"chart":{"result":[{"meta":{"regularMarketPrice":)" + price +
                                R"(},"timestamp":[1700000000,1700000060],"indicators":{"quote":[{"open":[10.0,11.0],"high":[10.5,11.5],"low":[9.5,10.5],"close":[10.2,11.2],"volume":[100,200]}]}}],"error":null}})",
                            "application/json");
        });
    }};
    // The client is declared before yahoo, which is built from it and from the address of the
    // running server.
    net::HttpClient http;
    net::YahooClient yahoo{http, srv.base()};
};

// Replaces the bridge's bars under its lock, so a reader that takes the lock sees no half-filled
// list. Row i opens at 100 + i, which lets a test read a row's original index from its price.
// Timed rows are 60 s apart with a break of 172800 s after row n / 2; untimed rows carry time 0.
void put_bars(Rig& rig, std::size_t n, bool timed) {
    std::lock_guard<std::mutex> g(rig.client->_lock);
    rig.client->_state.bars.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const double t = timed ? 1'600'000'000.0 + 60.0 * static_cast<double>(i) + (i > n / 2 ? 172800.0 : 0.0) : 0.0;
        rig.client->_state.bars.push_back({100.0 + i, 101.0 + i, 99.0 + i, 100.5 + i, 7.0, 0, 0, t});
    }
}

TEST(Sources, BridgeBarShapes) {
    Web web;
    Rig rig;
    rig.seams.yahoo = &web.yahoo;
    // Between two minutes on purpose: the newest grid time must come out as 1'700'000'040, the
    // start of the running minute.
    rig.clock.set_now(1'700'000'042.9);

    put_bars(rig, 4, true);  // too few: the web history, six columns
    auto b = rig.core()._candles();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->cols, 6);
    EXPECT_EQ(b->rows(), 2u);
    // This is the service's own first timestamp. It is no multiple of 60, so the web bars were not
    // moved to the grid.
    EXPECT_EQ(b->at(0, 0), 1'700'000'000.0);

    put_bars(rig, 10, false);  // untimed: grid times in column 0 and again in column 6
    b = rig.core()._candles();
    ASSERT_EQ(b->cols, 7);
    ASSERT_EQ(b->rows(), 10u);
    for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(b->at(i, 6), b->at(i, 0));
    EXPECT_EQ(b->at(9, 0), 1'700'000'040.0);
    EXPECT_EQ(b->at(0, 1), 100.0);

    // Of 40,000 rows the first 10,000 are dropped, so row 0 of the result is original row 10,000:
    // open 10,100 and real time 1'600'600'000. The break after row 20,000 shows in column 6, while
    // column 0 runs on in steps of 60 s.
    put_bars(rig, 40'000, true);  // the newest 30,000 on the grid, real times kept
    b = rig.core()._candles();
    ASSERT_EQ(b->rows(), 30'000u);
    EXPECT_EQ(b->at(29'999, 0), 1'700'000'040.0);
    EXPECT_EQ(b->at(0, 0), 1'700'000'040.0 - 29'999.0 * 60.0);
    EXPECT_EQ(b->at(0, 6), 1'600'000'000.0 + 60.0 * 10'000);
    EXPECT_EQ(b->at(29'999, 6), 1'600'000'000.0 + 60.0 * 39'999 + 172800.0);
    EXPECT_EQ(b->at(0, 1), 10'100.0);
}

TEST(Sources, PricesBySource) {
    Web web;
    Rig rig;
    rig.seams.yahoo = &web.yahoo;
    EXPECT_FALSE(rig.core()._live_price());  // bridge without a price: no web request
    EXPECT_EQ(web.requests, 0);
    rig.feed(R"({"type":"quote","price":21000.25})");
    // An optional compared with a number is unequal when empty, so this also checks that a price
    // is there.
    EXPECT_EQ(rig.core()._live_price(), 21000.25);

    Rig live(Rig::base_settings("live"));
    live.seams.yahoo = &web.yahoo;
    EXPECT_EQ(live.core()._live_price(), 21034.5);
    // The service now sends a price of 0, which must count as no price. The answer is then 11.2,
    // the close of the second bar.
    web.price_centi = 0;  // no last price: the newest close of the one-day history
    EXPECT_EQ(live.core()._live_price(), 11.2);
    web.empty = true;
    EXPECT_FALSE(live.core()._live_price());
    EXPECT_FALSE(live.core()._candles());  // an empty history: no bars
}

TEST(Sources, ReplayTableIsReadOnceAndItsTailTaken) {
    // The result is capped at 1500 rows: 700 rows come back whole, 50,000 rows are cut to their
    // last 1500.
    for (const std::size_t rows : {std::size_t{700}, std::size_t{50'000}}) {
        SCOPED_TRACE(rows);
        Rig rig(Rig::base_settings("internal"));
        int reads = 0;
        rig.seams.read_table = [&](const std::filesystem::path& p) {
            EXPECT_EQ(p, "/nonexistent/nq_1min_continuous.parquet");
            // The first read fails and the second succeeds. Three calls of _candles below
            // therefore make two reads: the failure is not remembered, the good table is.
            if (++reads == 1) throw tarsel_parquet::ParquetError("truncated file");
            tarsel_parquet::Table t;
            t.rows = rows;
            for (const char* name : {"ts_event", "open", "high", "low", "close", "volume", "symbol"}) {
                tarsel_parquet::Column c;
                c.name = name;
                // Times step by 60.5 s, so rounding to whole minutes would show. The other columns
                // hold the row index, so the first close of the tail tells where the cut was made:
                // 50,000 - 1500 = 48,500.
                for (std::size_t i = 0; i < rows; ++i) c.values.push_back(name[0] == 't' ? 1.7e9 + 60.5 * i : static_cast<double>(i));
                t.columns.push_back(c);
            }
            return t;
        };
        auto& core = rig.core();
        // No price comes from the replay source, and the table is not read for it: a read here
        // would have used up the throwing first one.
        EXPECT_FALSE(core._live_price());
        EXPECT_THROW(core._candles(), tarsel_parquet::ParquetError);  // not kept: read again next time
        const auto a = core._candles();
        const auto b = core._candles();
        EXPECT_EQ(reads, 2);
        ASSERT_TRUE(a);
        EXPECT_EQ(*a, *b);
        EXPECT_EQ(a->cols, 6);
        EXPECT_EQ(a->rows(), std::min<std::size_t>(rows, 1500));
        EXPECT_EQ(a->at(a->rows() - 1, 0), 1.7e9 + 60.5 * (rows - 1));
        EXPECT_EQ(a->at(0, 4), static_cast<double>(rows - a->rows()));
    }
}

TEST(Sources, ReplayMessagesNameTheColumnAndWhyItIsMissing) {
    const struct {
        const char* what;
        std::vector<tarsel_parquet::SkippedColumn> skipped;
        const char* message;
    } cases[] = {
        {"absent", {}, "replay file has no column ts_event"},
        {"skipped", {{"ts_event", "type BYTE_ARRAY"}},
         "replay file column ts_event is of a kind the reader skips (type BYTE_ARRAY)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig(Rig::base_settings("internal"));
        rig.seams.read_table = [&](const std::filesystem::path&) {
            tarsel_parquet::Table t;
            t.rows = 1;
            t.skipped = c.skipped;
            // One valid row in each column but ts_event, so the time column is the sole cause of
            // the error.
            for (const char* name : {"open", "high", "low", "close", "volume"})
                t.columns.push_back({name, {}, {1.0}, {1}});
            return t;
        };
        try {
            rig.core()._candles();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST(Sources, BrokerMissingFailsWithTheLoadersError) {
    Rig rig(Rig::base_settings("ibkr"));
    try {
        rig.core()._candles();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "broker_feed: no broker feed installed");
    }
    rig.seams.broker = [] {
        struct One : broker_feed::Feed {
            std::optional<double> live_price() override { return 5.0; }
            std::optional<std::vector<broker_feed::Candle>> candles(int n) override {
                // The broker is asked for 30,000 candles, the same number at which the bridge's
                // bars are capped.
                EXPECT_EQ(n, 30000);
                return std::vector<broker_feed::Candle>{{60, 1, 2, 0, 1.5, 3}};
            }
        };
        return std::shared_ptr<broker_feed::Feed>(std::make_shared<One>());
    };
    // The core in use so far was created before the broker seam was set. Dropping it makes the
    // next core() call start over with the broker in place.
    rig.core_.reset();
    EXPECT_EQ(rig.core()._live_price(), 5.0);
    EXPECT_EQ(rig.core()._candles()->data, (std::vector<double>{60, 1, 2, 0, 1.5, 3}));
}

}  // namespace

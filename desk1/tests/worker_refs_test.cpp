// Session references by source and the open-interest regime with its history file.
#include <gtest/gtest.h>

#include <fstream>

#include <atomic>
#include <cstdlib>
#include <ctime>

#include "common/csv.h"
#include "desk1/tests/worker_fixture.h"
#include "net/tarsel_net.h"
#include "testing/loopback_http_server.h"

namespace {

using testing_support::read_text;
using testing_support::write_text;
using worker_testing::Rig;

// The quote service: open interest and previous close as set, counting requests.
struct QuoteWeb {
    std::atomic<int> requests{0};
    std::atomic<double> oi{150'000.9};
    std::atomic<double> prev{21000.25};
    testing_support::LoopbackServer srv{[this](httplib::Server& s) {
        s.Get("/v7/finance/quote", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content(fmt::format(R"({{"quoteResponse":{{"result":[{{"symbol":"MES=F","openInterest":{},"previousClose":{}}}],"error":null}}}})",
                                        oi.load(), prev.load()),
                            "application/json");
        });
    }};
    net::HttpClient http;
    net::YahooClient yahoo{http, srv.base()};
};

// Noon UTC: the same local date in every zone within eleven hours of UTC.
constexpr double DAY1 = 1'699'963'200.0;  // 2023-11-14 12:00 UTC

struct RefsRig : Rig {
    RefsRig() {
        if (const char* tz = std::getenv("TZ")) old_tz = tz;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        seams.yahoo = &web.yahoo;
        config.ET = common::TimeZone::new_york();
        clock.set_now(DAY1);
    }
    // n bars from 18:00 New York on 2023-11-13: all overnight bars.
    void bars(std::size_t n) {
        std::lock_guard<std::mutex> g(client->_lock);
        client->_state.bars.clear();
        for (std::size_t i = 0; i < n; ++i)
            client->_state.bars.push_back({100.0, 101.0 + static_cast<double>(i % 7), 99.0, 100.5, 1.0, 0, 0,
                                           1'699'916'400.0 + 60.0 * static_cast<double>(i)});
    }
    ~RefsRig() {
        if (old_tz) ::setenv("TZ", old_tz->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    std::filesystem::path hist() const { return dir / "oi_history.csv"; }
    std::optional<std::string> old_tz;
    QuoteWeb web;
};

TEST(Refs, BridgeNeedsOneHundredTwentyBarsThenAddsTheRegimeFromTheNextDay) {
    RefsRig rig;
    rig.bars(119);
    auto r = rig.core()._refs();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->empty());
    EXPECT_EQ(rig.web.requests, 0);

    rig.bars(120);
    r = rig.core()._refs();
    EXPECT_EQ(r->onh, 107.0);
    EXPECT_EQ(r->onl, 99.0);
    EXPECT_FALSE(r->oi_reg);  // first run: one row only
    EXPECT_EQ(read_text(rig.hist()), "2023-11-14,150000,21000.25\r\n");
    EXPECT_EQ(rig.web.requests, 1);

    r = rig.core()._refs();  // the same day: no request
    EXPECT_EQ(rig.web.requests, 1);

    rig.clock.set_now(DAY1 + 86400.0);
    rig.web.oi = 140'000.0;
    rig.web.prev = 21000.0;
    r = rig.core()._refs();
    EXPECT_EQ(r->oi_reg, "long_liq");
    EXPECT_EQ(r->oi, 140'000.0);
    EXPECT_EQ(read_text(rig.hist()), "2023-11-14,150000,21000.25\r\n2023-11-15,140000,21000.0\r\n");

    rig.clock.set_now(DAY1 + 2 * 86400.0);
    rig.web.oi = 0.0;  // no open interest: nothing written, asked again next pass
    r = rig.core()._refs();
    EXPECT_EQ(r->oi_reg, "long_liq");
    rig.core()._refs();
    EXPECT_EQ(rig.web.requests, 4);
    EXPECT_EQ(read_text(rig.hist()), "2023-11-14,150000,21000.25\r\n2023-11-15,140000,21000.0\r\n");
}

TEST(Refs, RegimeLabels) {
    struct Case {
        const char* oi0;
        const char* px0;
        const char* oi1;
        const char* px1;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"1000", "100.0", "1005", "100.0", "new_longs"},  // exactly half a percent is not flat; dpx 0 is up
        {"1000", "100.0", "1005", "99.0", "new_shorts"},
        {"1000", "100.0", "995", "100.0", "short_cover"},
        {"1000", "100.0", "995", "99.5", "long_liq"},
        {"1000", "100.0", "1004", "50.0", "flat"},
        {"0", "100.0", "5000", "101.0", "flat"},
        {"1000", "abc", "1005", "100.0", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.oi1) + " " + c.px1);
        RefsRig rig;
        write_text(rig.hist(), fmt::format("2023-11-13,{},{}\r\n2023-11-14,{},{},extra\r\n", c.oi0, c.px0, c.oi1, c.px1));
        const auto r = rig.core()._oi_regime();
        EXPECT_EQ(r.oi_reg, c.want);
        EXPECT_EQ(rig.web.requests, 0);  // the last row is dated today
    }
}

TEST(Refs, RewriteKeepsTheNewestNinetyRowsAndReplacesTodaysRow) {
    RefsRig rig;
    std::string text;
    for (int i = 0; i < 94; ++i) text += fmt::format("2023-08-{:02d},{},1.0\r\n", i % 28 + 1, 1000 + i);
    // A row already dated today is replaced; the last row (yesterday's) makes the fetch happen.
    text += "2023-11-14,5,5.0\r\nshort,row\r\n2023-11-13,6,6.0\r\n";
    write_text(rig.hist(), text);
    const auto r = rig.core()._oi_regime();
    const auto rows = common::parse_csv(read_text(rig.hist()));
    ASSERT_EQ(rows.size(), 90u);
    EXPECT_EQ(rows.back(), (common::CsvRow{"2023-11-14", "150000", "21000.25"}));
    EXPECT_EQ(rows[rows.size() - 2], (common::CsvRow{"2023-11-13", "6", "6.0"}));
    EXPECT_EQ(r.oi_reg, "new_longs");
}

TEST(Refs, AHugeHistoryIsReadByItsTailOnly) {
    RefsRig rig;
    // Two million rows (about 60 MB) of an outside writer: only the kept tail matters.
    {
        std::string block;
        for (int i = 0; i < 20'000; ++i) block += "2023-01-01,1000,1.0\r\n";
        std::ofstream out(rig.hist(), std::ios::binary);
        for (int k = 0; k < 100; ++k) out << block;
        out << "2023-11-13,6,6.0\r\n";
    }
    const auto r = rig.core()._oi_regime();
    const auto rows = common::parse_csv(read_text(rig.hist()));
    ASSERT_EQ(rows.size(), 90u);
    EXPECT_EQ(rows[rows.size() - 2], (common::CsvRow{"2023-11-13", "6", "6.0"}));
    EXPECT_EQ(rows.back(), (common::CsvRow{"2023-11-14", "150000", "21000.25"}));
    EXPECT_EQ(r.oi_reg, "new_longs");
}

TEST(Refs, ReplayDaysAndOvernightWindow) {
    const auto table = [](std::size_t rows, double start) {
        tarsel_parquet::Table t;
        t.rows = rows;
        for (const char* name : {"ts_event", "high", "low"}) {
            tarsel_parquet::Column c;
            c.name = name;
            for (std::size_t i = 0; i < rows; ++i) {
                const double x = static_cast<double>(i);
                c.values.push_back(name[0] == 't' ? start + 60.0 * x : name[0] == 'h' ? 100.0 + x : 50.0 - x);
            }
            t.columns.push_back(c);
        }
        return t;
    };
    struct Case {
        std::size_t rows;
        gex_glowmap::SessionRefs want;
    };
    const auto refs = [](std::optional<double> pdh, std::optional<double> pdl, std::optional<double> onh,
                         std::optional<double> onl) {
        gex_glowmap::SessionRefs r;
        r.pdh = pdh, r.pdl = pdl, r.onh = onh, r.onl = onl;
        return r;
    };
    constexpr double MIDNIGHT = 1'699'920'000.0;  // 2023-11-14 00:00 UTC
    const Case cases[] = {
        {60, refs({}, {}, {}, {})},            // no overnight window, no NaN
        {61, refs({}, {}, 100.0, 50.0)},       // the window is the first row
        {700, refs({}, {}, 739.0, -589.0)},    // one day: overnight levels only
        {2000, refs(1539.0, -1389.0, 2039.0, -1889.0)},  // 1440 + 560 rows
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        Rig rig(Rig::base_settings("internal"));
        rig.seams.read_table = [&](const std::filesystem::path&) { return table(c.rows, MIDNIGHT); };
        const auto r = rig.core()._refs();
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, c.want);
    }
    // Other sources: always empty, the history file untouched.
    Rig live(Rig::base_settings("live"));
    EXPECT_TRUE(live.core()._refs()->empty());
    EXPECT_FALSE(std::filesystem::exists(live.dir / "oi_history.csv"));
    // A replay table without its columns fails the call.
    Rig bad(Rig::base_settings("internal"));
    bad.seams.read_table = [](const std::filesystem::path&) { return tarsel_parquet::Table{}; };
    EXPECT_THROW(bad.core()._refs(), std::runtime_error);
}

}  // namespace

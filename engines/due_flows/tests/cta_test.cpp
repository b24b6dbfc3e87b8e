/*
 * Tests the trend proxy and the volatility range on synthetic price series, with a loopback chart
 * server in place of the real one and a clock the test moves. The proxy tests follow the cache
 * through its states: fresh, oversized, absent, old and damaged. The range tests mostly set the
 * proxy's closes by hand, since VolControl reads that field directly. Where a result must come
 * from the cache alone, the history source throws or returns an empty list.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/csv.h"
#include "common/format.h"
#include "engines/due_flows/due_flows.h"
#include "engines/due_flows/tests/support.h"
#include "testing/loopback_http_server.h"

using namespace due_flows;
using due_flows_test::Fixture;

namespace {

// An exponential trend with a sine wave on top, the same on every run, so the tests can expect
// exact rounded readings; f is the wave's step in radians per close.
std::vector<double> series(int n, double drift, double amp, double f) {
    std::vector<double> c;
    for (int i = 0; i < n; ++i) c.push_back(20000.0 * std::exp(drift * i + amp * std::sin(i * f)));
    return c;
}

void write_cache(const std::filesystem::path& p, const std::vector<double>& closes) {
    std::string text = common::csv_row({"close"});
    for (double c : closes) text += common::csv_row({common::shortest_repr(c)});
    testing_support::write_text(p, text);
}

// Moves the file's own time back, because the proxy judges a cache by its modification time.
void age_file(const std::filesystem::path& p, double seconds) {
    std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) -
                                            std::chrono::duration_cast<std::filesystem::file_time_type::duration>(
                                                std::chrono::duration<double>(seconds)));
}

// The same list fills open, high, low and close, with timestamps one day apart.
std::string chart_doc(const std::vector<double>& closes) {
    std::string ts, cl;
    for (std::size_t i = 0; i < closes.size(); ++i) {
        ts += (i ? "," : "") + std::to_string(1700000000 + 86400 * i);
        cl += (i ? "," : "") + common::shortest_repr(closes[i]);
    }
    return R"({"chart":{"result":[{"meta":{"symbol":"NQ=F"},"timestamp":[)" + ts +
           R"(],"indicators":{"quote":[{"open":[)" + cl + R"(],"high":[)" + cl + R"(],"low":[)" + cl +
           R"(],"close":[)" + cl + R"(]}]}}],"error":null}})";
}

// A chart server whose answer the test sets: a document, an error status, or a hang.
struct ChartServer {
    // Atomic because the server's thread uses these while the test's thread sets or reads them.
    std::atomic<int> hits{0};
    std::atomic<int> status{200};
    std::atomic<bool> hang{false};
    std::string body;  // set before the first request
    testing_support::LoopbackServer srv{[this](httplib::Server& s) {
        s.set_keep_alive_max_count(1);  // no idle connection keeps the server from stopping
        s.Get(R"(/v8/finance/chart/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            ++hits;
            // Any other range or interval is refused, so a successful download also shows that two
            // years of daily bars were asked for.
            if (req.get_param_value("range") != "2y" || req.get_param_value("interval") != "1d") {
                res.status = 400;
                return;
            }
            // Longer than the 0.5 and 0.3 second time-outs the tests give the client.
            if (hang) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.status = status;
            res.set_content(body, "application/json");
        });
    }};
};

class Cta : public ::testing::Test {
protected:
    Fixture fx;
    ChartServer server;
    // Declared after fx and server because its initialiser uses both. The proxy copies the frame,
    // but the clock in it is a pointer, so moving fx.clock reaches the proxy.
    CTAProxy proxy{fx.frame, yahoo_history(server.srv.base(), 0.5)};
    const std::filesystem::path& cache() const { return fx.frame.settings.DAILY_CACHE; }
};

}  // namespace

TEST_F(Cta, AFreshCacheIsReadAndNothingIsDownloaded) {
    write_cache(cache(), series(300, 0.0004, 0.01, 0.7));
    // The cache file carries the machine's real time, so the test clock must match it for the age
    // to come out near zero.
    fx.clock.set(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    const auto r = proxy.compute();
    EXPECT_EQ(server.hits, 0);
    ASSERT_TRUE(r);
    // The rounded parts below average 1.025; the reading comes from the unrounded ones.
    EXPECT_EQ(r->z, 1.02);
    EXPECT_EQ(r->pos, "LONG");
    const std::array<std::pair<int, double>, 4> parts{{{20, 0.57}, {60, 1.08}, {120, 1.15}, {252, 1.3}}};
    EXPECT_EQ(r->parts, parts);
}

// A cache over its cap is never read whole: set aside and told once, then downloaded afresh.
TEST_F(Cta, AnOversizedCacheIsSetAsideAndReplaced) {
    write_cache(cache(), series(300, 0.0004, 0.01, 0.7));
    std::filesystem::resize_file(cache(), 300u << 20);  // sparse
    fx.clock.set(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    std::vector<std::string> told;
    proxy.tell = [&](const std::string& line) { told.push_back(line); };
    server.body = chart_doc(series(300, 0.0004, 0.01, 0.7));
    // By its time the file is fresh, so this check does not download although the server has an
    // answer ready; the read fails and no closes are left.
    EXPECT_FALSE(proxy.compute());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("over its 1 MB cap"), std::string::npos) << told[0];
    EXPECT_EQ(std::filesystem::file_size(cache().string() + ".unreadable"), 300u << 20);
    fx.clock.advance(21601.0);  // the next freshness check
    EXPECT_TRUE(proxy.compute()) << "the next check finds no cache and downloads one";
    EXPECT_EQ(told.size(), 1u);
}

TEST_F(Cta, NoCacheAndAFailingServerGiveNothingAndNoRetryForSixHours) {
    server.status = 500;
    fx.clock.set(1.8e9);
    // The calls run from second 0 to second 21540, all within the interval that the first one
    // started.
    for (int minute = 0; minute < 360; ++minute) {
        EXPECT_FALSE(proxy.compute());
        fx.clock.advance(60.0);
    }
    EXPECT_EQ(server.hits, 1);
    EXPECT_FALSE(std::filesystem::exists(cache()));
    // After the loop the clock stands at exactly 21600 seconds, which does not yet count as over
    // the limit.
    fx.clock.advance(1.0);  // now past six hours since the check
    proxy.compute();
    EXPECT_EQ(server.hits, 2);
}

TEST_F(Cta, AnOldCacheIsUsedWhenTheServerFailsOrHangs) {
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    fx.clock.set(now);
    for (bool hang : {false, true}) {
        SCOPED_TRACE(hang ? "hang" : "error");
        write_cache(cache(), series(300, -0.0006, 0.012, 0.45));
        // One second past the 72000 limit. The file is written a little after now was taken, which
        // makes it slightly younger, and the spare second covers that.
        age_file(cache(), 72001.0);
        server.status = hang ? 200 : 503;
        server.hang = hang;
        server.body = chart_doc(series(300, 0.0004, 0.01, 0.7));
        // A new proxy for each case: the first one would hold its closes and skip the check for
        // six hours.
        CTAProxy p(fx.frame, yahoo_history(server.srv.base(), 0.3));
        const auto r = p.compute();
        ASSERT_TRUE(r);
        // The falling cached series gives -1.36, while the server's rising one would give 1.02, so
        // the value shows which list was used.
        EXPECT_EQ(r->z, -1.36);
        EXPECT_EQ(r->pos, "SHORT");
    }
}

TEST_F(Cta, ADownloadNeedsTwoHundredSixtyClosesAndIsCachedExactly) {
    fx.clock.set(1.8e9);
    server.body = chart_doc(series(259, 0.0004, 0.01, 0.7));
    EXPECT_FALSE(proxy.compute());
    EXPECT_FALSE(std::filesystem::exists(cache())) << "259 closes change nothing";

    std::vector<double> closes = series(260, 0.0004, 0.01, 0.7);
    closes[0] = 21000.0;
    server.body = chart_doc(closes);
    fx.clock.advance(21601.0);
    ASSERT_TRUE(proxy.compute()) << "exactly 260 closes give a reading";
    EXPECT_EQ(proxy.closes, closes);
    const std::string text = testing_support::read_text(cache());
    EXPECT_TRUE(text.starts_with("close\r\n21000.0\r\n")) << text.substr(0, 40);
    EXPECT_TRUE(text.ends_with("\r\n"));
    // With a source that throws, these closes can come from nowhere but the file.
    CTAProxy again(fx.frame, [](std::string_view) -> std::vector<double> { throw std::runtime_error("offline"); });
    again._load_cache();
    EXPECT_EQ(again.closes, closes) << "the cache reads back to the very closes written";
}

TEST_F(Cta, CacheAndHistoryEdgeCases) {
    const auto with_cache = [&](const std::string& text) {
        testing_support::write_text(cache(), text);
        CTAProxy p(fx.frame, [](std::string_view) -> std::vector<double> { throw std::runtime_error("offline"); });
        p._load_cache();
        return p.closes;
    };
    EXPECT_TRUE(with_cache("close\r\n1.0\r\n\r\n2.0\r\n").size() == 2) << "empty lines are skipped";
    EXPECT_TRUE(with_cache("close\r\n1.0\r\n\r\nabc\r\n2.0\r\n").empty()) << "one bad row empties the list";
    EXPECT_TRUE(with_cache("close\r\n1.0\r\n-5.0\r\n").empty()) << "closes are prices";
    EXPECT_TRUE(with_cache("price\r\n1.0\r\n").empty());
    EXPECT_TRUE(with_cache("").empty());
    EXPECT_EQ(with_cache("date,close\r\nx,3.5\r\n"), std::vector<double>{3.5});

    proxy.closes.assign(300, 21000.0);
    // Marks the freshness check as just done, so compute works on the closes set by hand and
    // touches neither file nor server.
    proxy._t = fx.clock.monotonic();
    EXPECT_FALSE(proxy.compute()) << "a flat history has no spread";

    std::vector<double> jump = series(300, 0.0, 0.003, 0.9);
    // ln 1.2 is about 0.18, and the jump itself lifts the daily spread to about 0.0116, so the raw
    // 20-day z is near 3.5. Unclipped, it would pull the mean up to nearly 2.
    jump.back() *= 1.2;
    proxy.closes = jump;
    const auto r = proxy.compute();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->parts[0], (std::pair<int, double>{20, 3.0})) << "a raw z above 3 is clipped";
    EXPECT_EQ(r->z, 1.85);
}

TEST(CtaBand, OneCloseOutsideTheMarketsBandSpoilsTheCacheTheDownloadAndTheRange) {
    Fixture fx;
    fx.frame.settings.band = *tarsel_instruments::band_of("NQ");
    std::vector<double> closes = series(300, 0.0004, 0.01, 0.7);
    // Turns a close of about 21,000 into one of about 21 million.
    closes[150] *= 1000.0;
    struct Source {
        std::vector<double> got;
        std::vector<double> operator()(std::string_view) const { return got; }
    };
    // The cache.
    write_cache(fx.frame.settings.DAILY_CACHE, closes);
    // The empty source falls short of 260 closes, so a refresh cannot supply any either.
    CTAProxy cached(fx.frame, Source{{}});
    cached._load_cache();
    EXPECT_TRUE(cached.closes.empty());
    EXPECT_FALSE(cached.compute());
    // The download: never cached, never used.
    std::filesystem::remove(fx.frame.settings.DAILY_CACHE);
    // 300 closes are enough in number, so it is the band that refuses this list.
    CTAProxy fetched(fx.frame, Source{closes});
    fetched._refresh();
    EXPECT_TRUE(fetched.closes.empty());
    EXPECT_FALSE(std::filesystem::exists(fx.frame.settings.DAILY_CACHE));
    // Closes handed straight to the range.
    fetched.closes = closes;
    // Close 150 lies far outside the last 23 closes that the two windows use, yet it spoils the
    // range because the whole list is checked.
    EXPECT_FALSE(VolControl(fetched).compute());
    fetched.closes[150] /= 1000.0;
    EXPECT_TRUE(VolControl(fetched).compute());
}

TEST(VolControlRange, ReadingsOverTheProxysCloses) {
    Fixture fx;
    CTAProxy cta(fx.frame, [](std::string_view) -> std::vector<double> { throw std::runtime_error("offline"); });
    VolControl vc(cta);
    EXPECT_FALSE(vc.compute()) << "nothing before the proxy has closes";

    struct Case { double f; double lo, hi, rv, d_rv; };
    // In the first case volatility falls from about 0.273 to 0.268, so exposure rises by about
    // 0.008: 0.008 / 2.5 * 150,000 is about 480, and with 400,000 about 1280. In the other two it
    // rises, so both bounds are negative and the larger asset figure gives lo.
    for (const Case c : {Case{1.3, 480, 1279, 0.268, -0.0049}, Case{1.4, -3067, -1150, 0.295, 0.0133},
                         Case{1.2, -158, -59, 0.254, 0.0005}}) {
        SCOPED_TRACE(c.f);
        cta.closes = series(100, 0.0002, 0.02, c.f);
        const auto r = vc.compute();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->lo, c.lo);
        EXPECT_EQ(r->hi, c.hi);
        EXPECT_EQ(r->rv, c.rv);
        EXPECT_EQ(r->d_rv, c.d_rv);
        EXPECT_LE(r->lo, r->hi);
    }
    // Both below the target: exposures capped at 1, so no flow, but the volatilities show.
    cta.closes = series(300, 0.0004, 0.01, 0.7);
    auto r = vc.compute();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->lo, 0.0);
    EXPECT_EQ(r->hi, 0.0);
    EXPECT_EQ(r->rv, 0.076);
    EXPECT_EQ(r->d_rv, -0.0021);

    cta.closes = series(60, 0.0002, 0.02, 1.3);
    EXPECT_TRUE(vc.compute()) << "60 closes are enough";
    cta.closes.pop_back();
    EXPECT_FALSE(vc.compute()) << "59 are not";

    cta.closes = series(100, 0.0002, 0.02, 1.3);
    // 22 equal closes make 21 zero returns, so the current window has no spread; the earlier
    // window still holds the step onto 20000.
    std::fill(cta.closes.end() - 22, cta.closes.end(), 20000.0);
    EXPECT_FALSE(vc.compute()) << "the last 22 closes equal";
    cta.closes = series(100, 0.0002, 0.02, 1.3);
    std::fill(cta.closes.end() - 23, cta.closes.end(), 20000.0);
    // Now the current window has one move in it, and it is the earlier window that holds 21 zero
    // returns.
    cta.closes.back() = 20100.0;
    EXPECT_FALSE(vc.compute()) << "only the newest differs from the 22 before it";
}

TEST(VolControlRange, AShortCacheGivesARangeButNoTrendReading) {
    Fixture fx;
    write_cache(fx.frame.settings.DAILY_CACHE, series(100, 0.0002, 0.02, 1.3));
    fx.clock.set(std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    CTAProxy cta(fx.frame, [](std::string_view) -> std::vector<double> { throw std::runtime_error("offline"); });
    VolControl vc(cta);
    // No reading below 260 closes, but the call has loaded the cache into closes, and the range
    // needs just 60.
    EXPECT_FALSE(cta.compute());
    EXPECT_EQ(cta.closes.size(), 100u);
    const auto r = vc.compute();
    ASSERT_TRUE(r);
    // The same series as the first case above, so the same lower bound after a trip through the
    // file.
    EXPECT_EQ(r->lo, 480.0);
}

/*
 * Runs HttpClient against a real HTTP server on the loopback interface. Each test that needs a
 * server starts its own with the handlers registered by routes(), then checks what get() returns
 * or which exception it throws. The handlers are built around the client's limits: one answers
 * late, one sends a large body and two return error statuses. The percent-encoding test needs no
 * server.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "net/tarsel_net.h"
#include "testing/loopback_http_server.h"

using testing_support::LoopbackServer;

namespace {

void routes(httplib::Server& s) {
    s.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
        // The bars keep the three values apart, so an absent header shows as an empty field.
        res.set_content(req.get_header_value("User-Agent") + "|" + req.get_header_value("X-One") +
                            "|" + req.get_header_value("X-Two"),
                        "text/plain");
    });
    s.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    s.Get("/broken", [](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_content("down", "text/plain");
    });
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        // Longer than both the 0.2 s time-out and the 700 ms bound in the time-out test, which
        // relies on this order.
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        res.set_content("late", "text/plain");
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(5000, 'x'), "text/plain");
    });
}

}  // namespace

TEST(Http, GetSendsTheClientAndRequestHeaders) {
    LoopbackServer srv(routes);
    net::HttpClient http({.user_agent = "Mozilla/5.0", .headers = {{"X-One", "1"}}});
    const auto r = http.get(srv.base() + "/echo", {{"X-Two", "2"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "Mozilla/5.0|1|2");
    // The connection is reused for the next request.
    EXPECT_EQ(http.get(srv.base() + "/echo").body, "Mozilla/5.0|1|");
}

TEST(Http, ErrorStatusesCarryTheStatus) {
    LoopbackServer srv(routes);
    net::HttpClient http;
    for (const auto& [path, status] : {std::pair{"/missing", 404L}, std::pair{"/broken", 503L}}) {
        try {
            http.get(srv.base() + path);
            FAIL() << path << " did not fail";
        } catch (const net::HttpError& e) {
            EXPECT_EQ(e.status(), status);
            EXPECT_NE(std::string(e.what()).find(std::to_string(status)), std::string::npos);
        }
    }
}

TEST(Http, TimeOutAndRefusedConnectionAreTransportErrors) {
    LoopbackServer srv(routes);
    // With these 5 s the slow answer would arrive in time, so a time-out below proves that the
    // value passed to get() wins.
    net::HttpClient http({.timeout_s = 5.0});
    const auto t0 = std::chrono::steady_clock::now();
    try {
        http.get(srv.base() + "/slow", {}, 0.2);
        FAIL() << "no time-out";
    } catch (const net::TransportError& e) {
        EXPECT_TRUE(e.timed_out());
        EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
    }
    // Less than the handler's 800 ms, so get() must have given up before the answer was sent.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(700));

    try {
        http.get("http://127.0.0.1:1/nothing");
        FAIL() << "connected to a closed port";
    } catch (const net::TransportError& e) {
        // A refused connection raises the same type as a time-out, and this flag is what tells
        // them apart.
        EXPECT_FALSE(e.timed_out());
    }
}

TEST(Http, BodyBoundAndOtherSchemesRefused) {
    LoopbackServer srv(routes);
    net::HttpClient small({.max_body_bytes = 1000});
    EXPECT_THROW(small.get(srv.base() + "/big"), net::TransportError);
    net::HttpClient http;
    // The same 5000 bytes pass under the default bound, so the failure above comes from the limit
    // of 1000.
    EXPECT_EQ(http.get(srv.base() + "/big").body.size(), 5000u);
    EXPECT_THROW(http.get("file:///etc/hostname"), net::TransportError);
    EXPECT_THROW(http.get("ftp://127.0.0.1:1/x"), net::TransportError);
}

TEST(Http, PercentEncoding) {
    EXPECT_EQ(net::percent_encode("QQQ"), "QQQ");
    EXPECT_EQ(net::percent_encode("^NDX"), "%5ENDX");
    // '=' is byte 0x3D.
    EXPECT_EQ(net::percent_encode("NQ=F"), "NQ%3DF");
    EXPECT_EQ(net::percent_encode("BRK.B-x_~"), "BRK.B-x_~");
    EXPECT_EQ(net::percent_encode("a/b?c d"), "a%2Fb%3Fc%20d");
}

/*
 * Follows option data from served JSON to the printed report in four layers: option symbols, the
 * chain document, a session talking HTTP, and the report text. The helpers at the top build
 * symbols, option rows, whole chain documents and price charts as text, so a test spells out just
 * the members it is about. The Served fixture hands those documents out from a loopback server,
 * records the requests it gets, and supplies a fake clock whose day matches the expiries in the
 * chain. Server handlers and test bodies share the recorded requests and a replaceable chart, so
 * both sides lock the same mutex.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <sstream>
#include <thread>

#include "common/eastern.h"
#include "gamma/gex.h"
#include "gamma/tests/local_noon.h"
#include "net/tarsel_net.h"
#include "testing/loopback_http_server.h"
#include "testing/fake_clock.h"

using namespace gex;
using testing_support::LoopbackServer;

namespace {

using gamma_test::local_noon;

// The option symbol of an expiry `dte` days after `today`.
std::string occ(std::int64_t today, int dte, char right, double strike) {
    const common::CivilDate d = common::civil_from_days(today + dte);
    char buf[32];
    // The strike goes out in thousandths, padded to eight digits. Adding 0.5 before the cast
    // rounds instead of truncating: 462.5 becomes 462500.5, then 462500, printed as 00462500.
    std::snprintf(buf, sizeof buf, "QQQ%02d%02d%02d%c%08lld", d.year % 100, d.month, d.day, right,
                  static_cast<long long>(strike * 1000.0 + 0.5));
    return buf;
}

// `oi` and `iv` are pasted in as raw JSON, not as quoted strings, so a caller can pass a number,
// null or a quoted word. `extra` has to bring its own leading comma, because it directly follows
// the iv value.
std::string option_json(const std::string& sym, const std::string& oi, const std::string& iv,
                        const std::string& extra = "") {
    return R"({"option":")" + sym + R"(","open_interest":)" + oi + R"(,"iv":)" + iv + extra + "}";
}

// `spot_members` is the inside of the data object, without braces. It must not be empty, since a
// comma follows it.
std::string document(const std::string& spot_members, const std::vector<std::string>& options) {
    std::string out = R"({"timestamp":"2025-03-14 12:00:00","data":{)" + spot_members + R"(,"options":[)";
    for (std::size_t i = 0; i < options.size(); ++i) out += (i ? "," : "") + options[i];
    return out + "]}}";
}

// One candle whose close is the argument. std::to_string writes six decimals (480.000000), which
// is still a valid JSON number.
std::string chart(double close) {
    return R"({"chart":{"result":[{"meta":{},"timestamp":[1741953600],"indicators":{"quote":[{"open":[1],"high":[1],"low":[1],"close":[)" +
           std::to_string(close) + R"(],"volume":[1]}]}}],"error":null}})";
}

// A well-formed reply whose result has neither timestamps nor quotes, which is how the scale test
// stands in for absent price history.
const char* kEmptyChart = R"({"chart":{"result":[{"meta":{}}],"error":null}})";

}  // namespace

// The root may be padded with spaces, and the last eight digits are thousandths: 00012500 reads as
// 12.5.
TEST(Occ, SymbolsAndStrikes) {
    const auto a = parse_occ("QQQ250321C00480000");
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(common::iso_date(common::civil_from_days(a->expiry_days)), "2025-03-21");
    EXPECT_TRUE(a->call);
    EXPECT_EQ(a->strike, 480.0);
    const auto b = parse_occ("SPXW  250321P00012500");
    ASSERT_TRUE(b.has_value());
    EXPECT_FALSE(b->call);
    EXPECT_EQ(b->strike, 12.5);
    // In order: a trailing character, no root and a seven-digit strike, a right other than C or P,
    // month 13, 30 February, and a letter inside the date.
    for (const char* bad : {"QQQ250321C00480000X", "250321C0048000", "QQQ250321X00480000",
                            "QQQ251321C00480000", "QQQ250230P00480000", "QQQ25032AC00480000"})
        EXPECT_FALSE(parse_occ(bad).has_value()) << bad;
}

TEST(ChainDocument, RowsFiltersAndSpot) {
    const std::int64_t today = 20000;
    // Four of these ten rows survive: the one expiring today, the one on day 60, and the two at
    // 462.5. The horizon is therefore inclusive at both ends.
    const std::vector<std::string> opts = {
        option_json(occ(today, 0, 'C', 480), "100", "0.2", R"(,"gamma":0.05,"volume":12)"),  // today
        option_json(occ(today, 60, 'P', 470), "50", "0.25"),   // on the horizon
        option_json(occ(today, 61, 'P', 470), "50", "0.25"),   // beyond it
        option_json(occ(today, -1, 'C', 480), "50", "0.25"),   // expired yesterday
        option_json(occ(today, 5, 'C', 490), "null", "0.2"),   // no open interest
        option_json(occ(today, 5, 'C', 490), "0", "0.2"),
        option_json(occ(today, 5, 'C', 490), "10", "0"),       // no volatility
        option_json(occ(today, 5, 'C', 490) + "X", "10", "0.2"),  // not a symbol: skipped
        option_json(occ(today, 5, 'P', 462.5), "10", "0.3", R"(,"gamma":null)"),
        option_json(occ(today, 12, 'P', 462.5), "11", "0.3"),  // same strike, other expiry
    };
    // Both spot members are present and differ, which shows that a usable current_price wins over
    // close.
    const auto [spot, t] = parse_chain_document(document(R"("current_price":481.5,"close":480)", opts), 60, today);
    EXPECT_EQ(spot, 481.5);
    ASSERT_EQ(t.size(), 4u);
    // Rows keep the order of the document; nothing is sorted, and the two 462.5 puts stay separate
    // because their expiries differ.
    EXPECT_EQ(t.strike, (std::vector<double>{480, 470, 462.5, 462.5}));
    EXPECT_EQ(t.kind, (std::vector<std::string>{"call", "put", "put", "put"}));
    EXPECT_EQ(t.oi, (std::vector<double>{100, 50, 10, 11}));
    // An option expiring today gets half a day, not zero. With T = 0 the kernels would mask it and
    // its exposure would vanish.
    EXPECT_EQ(t.T[0], 0.5 / 365.0);
    EXPECT_EQ(t.T[1], 60.0 / 365.0);
    // A gamma that is null or absent reads as 0.0, and so does an absent volume; neither drops the
    // row.
    EXPECT_EQ(t.cgamma, (std::vector<double>{0.05, 0.0, 0.0, 0.0}));
    EXPECT_EQ(t.vol, (std::vector<double>{12, 0, 0, 0}));
    ASSERT_TRUE(t.exp.has_value());
    EXPECT_EQ((*t.exp)[3], common::iso_date(common::civil_from_days(today + 12)));

    // A current_price that is zero, null or absent falls back to close.
    const std::vector<std::string> one = {option_json(occ(today, 3, 'C', 480), "1", "0.2")};
    for (const char* members : {R"("current_price":0,"close":479.5)", R"("current_price":null,"close":479.5)",
                                R"("close":479.5)"})
        EXPECT_EQ(parse_chain_document(document(members, one), 60, today).first, 479.5) << members;
}

TEST(ChainDocument, Failures) {
    const std::int64_t today = 20000;
    // Valid in form, but its one row expired three days ago, so filtering leaves an empty table.
    // That is reported as an error, not returned as an empty chain.
    const std::vector<std::string> expired = {option_json(occ(today, -3, 'C', 480), "100", "0.2")};
    try {
        parse_chain_document(document(R"("current_price":480)", expired), 60, today);
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No usable options returned by CBOE");
    }
    const std::vector<std::string> one = {option_json(occ(today, 3, 'C', 480), "1", "0.2")};
    // Malformed input throws, unlike rows that are merely filtered out. A row with no symbol
    // member fails the whole document, while a symbol that doesn't parse is skipped; an open
    // interest of null is skipped, while the text "many" throws.
    EXPECT_ANY_THROW(parse_chain_document("not json", 60, today));
    EXPECT_ANY_THROW(parse_chain_document(R"({"nodata":{}})", 60, today));
    EXPECT_ANY_THROW(parse_chain_document(document(R"("current_price":null)", one), 60, today));
    EXPECT_ANY_THROW(parse_chain_document(R"({"data":{"current_price":480}})", 60, today));
    EXPECT_ANY_THROW(parse_chain_document(
        document(R"("current_price":480)", {R"({"open_interest":1,"iv":0.2})"}), 60, today));
    EXPECT_ANY_THROW(parse_chain_document(
        document(R"("current_price":480)", {option_json(occ(today, 3, 'C', 480), R"("many")", "0.2")}),
        60, today));
}

// Member order matters here: the server is declared after the state its handlers use, so it is
// built after that state and destroyed before it.
class Served : public ::testing::Test {
protected:
    // The clock and `today` both come from local_noon(), so an expiry written as today + 7 is also
    // seven days away for the session.
    testing_support::FakeClock clock{local_noon()};
    std::int64_t today = local_day_number(local_noon());
    // Guards `targets`, `user_agent` and `qqq_chart`, which server threads and the test body both
    // touch.
    std::mutex mu;
    std::vector<std::string> targets;
    std::string user_agent;
    std::string qqq_chart = chart(480.0);

    std::string chain_doc() const {
        // Puts below spot, calls above; one strike above spot only.
        return document(R"("current_price":480.0,"close":479.0)",
                        {option_json(occ(today, 7, 'P', 460), "30000", "0.24"),
                         option_json(occ(today, 7, 'P', 470), "40000", "0.22"),
                         option_json(occ(today, 7, 'C', 480), "5000", "0.2"),
                         option_json(occ(today, 7, 'P', 480), "5000", "0.2"),
                         option_json(occ(today, 21, 'C', 490), "60000", "0.19")});
    }

    // A call and a put of one expiry and volatility on each strike: every strike nets exactly 0.
    std::string ties_doc() const {
        std::vector<std::string> opts;
        for (const double k : {460.0, 470.0, 490.0, 500.0})
            for (const char right : {'C', 'P'}) opts.push_back(option_json(occ(today, 7, right, k), "1000", "0.2"));
        // No close member is needed, since current_price is usable.
        return document(R"("current_price":480.0)", opts);
    }

    LoopbackServer srv{[this](httplib::Server& s) {
        s.Get(R"(/api/global/delayed_quotes/options/(.+)\.json)",
              [this](const httplib::Request& req, httplib::Response& res) {
                  {
                      // The lock covers just the recording and is released before the SLOW branch
                      // sleeps, so a test can read `targets` while that handler is still running.
                      std::lock_guard<std::mutex> lock(mu);
                      // The target is kept as sent, with percent escapes, whereas the match used
                      // below comes from the decoded path.
                      targets.push_back(req.target);
                      user_agent = req.get_header_value("User-Agent");
                  }
                  const std::string sym = req.matches[1];
                  if (sym == "DENIED") {
                      res.status = 403;
                  } else if (sym == "SLOW") {
                      // Must stay well above the 0.2 s limit of the time-out test and below the
                      // default limit of 5 s.
                      std::this_thread::sleep_for(std::chrono::milliseconds(700));
                      res.set_content(chain_doc(), "application/json");
                  } else if (sym == "QQQ") {
                      res.set_content(chain_doc(), "application/json");
                  } else if (sym == "TIES") {
                      res.set_content(ties_doc(), "application/json");
                  } else {
                      res.status = 404;
                  }
              });
        s.Get(R"(/v8/finance/chart/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string sym = req.matches[1];
            std::lock_guard<std::mutex> lock(mu);
            // Any symbol but NQ=F gets `qqq_chart`, so a test changes the QQQ side alone by
            // replacing that string.
            res.set_content(sym == "NQ=F" ? chart(21000.0) : qqq_chart, "application/json");
        });
    }};

    // `{sym}` is a literal placeholder that the session replaces with the escaped ticker. The
    // second member is the bare server root, to which the session adds the chart path.
    SessionEndpoints endpoints(double timeout_s = 5.0) const {
        return {srv.base() + "/api/global/delayed_quotes/options/{sym}.json", srv.base(), timeout_s};
    }
};

TEST_F(Served, FetchChainRequestAndTable) {
    Session s(endpoints(), &clock);
    const auto [spot, t] = s.fetch_chain("QQQ", HORIZON_DAYS);
    EXPECT_EQ(spot, 480.0);
    EXPECT_EQ(t.size(), 5u);
    // The handler compares names case-sensitively, so a lower-case ticker ends in a 404; had the
    // session upper-cased it, this call would succeed.
    EXPECT_THROW(s.fetch_chain("qqq", HORIZON_DAYS), net::HttpError);  // the ticker as passed
    EXPECT_THROW(s.fetch_chain("^NDX", HORIZON_DAYS), net::HttpError);
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(user_agent, "Mozilla/5.0");
    // One request per call, in call order, so a failed fetch is not retried. The caret arrives
    // escaped as %5E.
    EXPECT_EQ(targets, (std::vector<std::string>{"/api/global/delayed_quotes/options/QQQ.json",
                                                 "/api/global/delayed_quotes/options/qqq.json",
                                                 "/api/global/delayed_quotes/options/%5ENDX.json"}));
}

TEST_F(Served, HttpErrorTimeOutAndBadTicker) {
    // DENIED answers at once and fits into 0.2 s; SLOW needs 0.7 s and does not.
    Session s(endpoints(0.2), &clock);
    try {
        s.fetch_chain("DENIED", 60);
        FAIL() << "no failure";
    } catch (const net::HttpError& e) {
        EXPECT_EQ(e.status(), 403);
    }
    try {
        s.fetch_chain("SLOW", 60);
        FAIL() << "no time-out";
    } catch (const net::TransportError& e) {
        EXPECT_TRUE(e.timed_out());
    }
    // Empty, a path separator, a space, a query string, and 17 characters. Each would change the
    // URL or is over the length limit, so it is refused before a request is made.
    for (const char* bad : {"", "QQQ/../x", "Q Q", "QQQ?x=1", "ABCDEFGHIJKLMNOPQ"})
        EXPECT_THROW(s.fetch_chain(bad, 60), std::invalid_argument) << bad;
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(targets.size(), 2u);  // the bad tickers never reached the server
}

TEST_F(Served, ComputeAddsTheSecondWalls) {
    Session s(endpoints(), &clock);
    const GexLevels lv = s.compute();
    EXPECT_EQ(lv.spot, 480.0);
    EXPECT_EQ(lv.call_wall, 490.0);
    EXPECT_FALSE(lv.call_wall2.has_value());  // one strike above spot
    EXPECT_TRUE(lv.put_wall.has_value());
    EXPECT_TRUE(lv.put_wall2.has_value());
    EXPECT_NE(*lv.put_wall, *lv.put_wall2);
    // The call and put at 480 cancel, which leaves the puts at 460 and 470 against the calls at
    // 490, and the puts outweigh them.
    EXPECT_LT(lv.total, 0.0);
}

TEST_F(Served, EqualStrikesGoToTheLowerWall) {
    Session s(endpoints(), &clock);
    // With each strike netting 0 the size of the exposure decides nothing, so the walls show the
    // tie rule alone. Below spot this makes 460 the first wall although 470 is nearer.
    const GexLevels lv = s.compute("TIES");
    EXPECT_EQ(lv.total, 0.0);
    EXPECT_EQ(lv.call_wall, 490.0);
    EXPECT_EQ(lv.call_wall2, 500.0);
    EXPECT_EQ(lv.put_wall, 460.0);
    EXPECT_EQ(lv.put_wall2, 470.0);
    EXPECT_EQ(lv.hvl, 460.0);
}

TEST_F(Served, ScaleAndItsMissingHistory) {
    Session s(endpoints(), &clock);
    const ScalePair ok = s.nq_scale();
    ASSERT_TRUE(ok.scale && ok.nq);
    EXPECT_DOUBLE_EQ(*ok.scale, 21000.0 / 480.0);
    EXPECT_EQ(*ok.nq, 21000.0);
    {
        std::lock_guard<std::mutex> lock(mu);
        // Replaced under the lock because the server is already running and may read it from
        // another thread.
        qqq_chart = kEmptyChart;
    }
    const ScalePair missing = s.nq_scale();
    // The NQ chart is still served, yet `nq` is empty too: the pair is filled in together or not
    // at all.
    EXPECT_FALSE(missing.scale || missing.nq);
    {
        std::lock_guard<std::mutex> lock(mu);
        qqq_chart = chart(0.0);
    }
    // A QQQ close of 0 gives no scale instead of a division by zero.
    EXPECT_FALSE(s.nq_scale().scale.has_value());
    // The chain URL still points at the live server; just the chart address is unreachable.
    // nq_scale() reports that as an empty scale and does not throw.
    Session offline({srv.base() + "/{sym}", "http://127.0.0.1:1", 1.0}, &clock);
    EXPECT_FALSE(offline.nq_scale().scale.has_value());
}

TEST_F(Served, ReportOfAServedChain) {
    Session s(endpoints(), &clock);
    std::ostringstream out, err;
    EXPECT_EQ(run_report(s, out, err), 0);
    EXPECT_TRUE(err.str().empty());
    const std::string text = out.str();
    const GexLevels lv = s.compute();
    // Computing again gives the same text because the served chain is constant and the fake clock
    // stands still between the calls.
    EXPECT_EQ(text, format_report(lv, s.nq_scale(), clock.now()));
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 17u);
    EXPECT_EQ(lines[0], std::string(60, '='));
    EXPECT_EQ(lines[3], "  QQQ spot      480.00");
    EXPECT_EQ(lines[4], "  NQ front      21000.0   (NQ/QQQ = 43.750)");
    EXPECT_EQ(lines[6], "  Regime        NEGATIVE (trend/whippy)");
    EXPECT_EQ(lines[8], "  Call Wall 2        n/a");
    // 490 times the 43.75 scale is 21437.5.
    EXPECT_EQ(lines[9], "  Call Wall       490.00   ->  NQ    21437.5");
}

TEST_F(Served, ReportFailsCleanlyWithoutANetwork) {
    // Both endpoints are unreachable, so the report fails at the download.
    Session s({"http://127.0.0.1:1/api/global/delayed_quotes/options/{sym}.json", "http://127.0.0.1:1", 2.0},
              &clock);
    std::ostringstream out, err;
    // The failure comes back as status 1 with one line on the error stream; no exception escapes
    // and no partial report is written.
    EXPECT_EQ(run_report(s, out, err), 1);
    EXPECT_TRUE(out.str().empty());
    const std::string e = err.str();
    // rfind with start position 0 can match just at the front, so this is a prefix test.
    EXPECT_EQ(e.rfind("gex: ", 0), 0u) << e;
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1);
}

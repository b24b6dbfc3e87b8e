// The market's plausible band on the stream: a scaled, negated or absurd stream is unusable, the
// last good state stays, the feed ages as in silence and the refusals are visible.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "feed/tests/feed_fixture.h"
#include "registry/ports2.h"

namespace feed_test {
namespace {

// The first two numbers are the lowest and highest plausible price, the last the largest option
// print. The test of option quotes and prints relies on the two bands differing there: a print of
// 50001 lots is one past NQ's 50000 yet well inside ES's 500000.
Settings nq_band() {
    Settings s;
    s.band = bridge_feed::Band{75.0, 300'000.0, 20'000.0, 50'000.0};
    s.es_band = bridge_feed::Band{60.0, 80'000.0, 100'000.0, 500'000.0};
    return s;
}

// The secondary ports an NQ desk reads by default.
std::vector<std::int64_t> default_ports2() {
    // Taken from the product's own default constant, so the option test below runs over the ports
    // a desk would really read.
    std::vector<std::int64_t> ports;
    for (const auto& piece : tarsel_instruments::port_pieces(tarsel_instruments::DEFAULT_PORTS2))
        ports.push_back(*piece.port);
    return ports;
}

// Two levels a side is the least that works here: a snapshot of three levels is refused, as the
// book tests show. It leaves a best bid of 20999.75 and exactly one print, at 21000.25, and the
// tests below compare against these figures.
void seed(Client& c) {
    c._apply_line(R"({"type":"dom","snap":true,"bids":[[20999.75,5],[20999.5,7]],"asks":[[21000.25,4],[21000.5,9]]})");
    c._apply_line(R"({"type":"quote","price":21000.25,"vol":3})");
}

TEST(PlausibleBand, RefusedPricesLeaveTheLastGoodStateAndAgeTheFeed) {
    struct Case {
        const char* what;
        double scale;
    };
    // The tiny scale turns 21000 into 0.000000021, still above zero, so a check of the sign alone
    // would let it through; only the lower bound of the band stops it.
    for (const Case k : {Case{"scaled x1000", 1000.0}, Case{"negated", -1.0}, Case{"tiny", 1e-12}}) {
        SCOPED_TRACE(k.what);
        Rig rig(nq_band());
        Client& c = *rig.client;
        c.start();
        seed(c);
        // No age at all, rather than zero, means that nothing has been refused yet.
        EXPECT_FALSE(c.refused_age());
        ASSERT_NEAR(*c.feed_age(), 0.0, 1e-9);
        for (int i = 0; i < 40; ++i) {
            // The clock moves before each group of messages, so 40 steps of 0.5 s end at 20 s and
            // the last refusal falls on the final clock reading. That is why the refused age is 0
            // while the feed age is 20.
            rig.clock.advance(0.5);
            const double p = (21000.0 + i % 4) * k.scale;
            c._apply_line(fmt::format(R"({{"type":"quote","price":{},"vol":2}})", p));
            // The quarter-point offsets are scaled too, so the book keeps its shape in the scaled
            // cases. Negated, it turns over: around -21000 the best bid is -20999.75 and the ask
            // -21000.25.
            c._apply_line(fmt::format(R"({{"type":"dom","snap":true,"bids":[[{},5],[{},7]],"asks":[[{},4],[{},9]]}})",
                                      p - 0.25 * k.scale, p - 0.5 * k.scale, p + 0.25 * k.scale, p + 0.5 * k.scale));
            c._apply_line(fmt::format(R"({{"type":"dom","bids":[[{},3]]}})", p));
            // The fourth kind of message. If any of the four had stamped the feed, its age below
            // would come out under 20 s.
            c._apply_line(fmt::format(R"({{"type":"bar","o":{0},"h":{0},"l":{0},"c":{0},"v":5,"t":1700000000}})", p));
        }
        EXPECT_EQ(c.live_price(), 21000.25);
        const auto book = c.dom();
        ASSERT_EQ(book.bids.size(), 2u);
        EXPECT_EQ(book.bids.front().price, 20999.75);
        // The window of a million seconds takes in the whole test, so the single print is the one
        // from seed().
        EXPECT_EQ(c.recent_prints(1e6).size(), 1u);
        // Twenty seconds of refused messages age the feed and the book as silence would.
        EXPECT_NEAR(*c.feed_age(), 20.0, 1e-6);
        EXPECT_NEAR(*c.book_age(), 20.0, 1e-6);
        ASSERT_TRUE(c.refused_age());
        EXPECT_NEAR(*c.refused_age(), 0.0, 1e-6);
    }
}

TEST(PlausibleBand, PrintsAndLevelsBeyondTheLargestPrintAreUnusable) {
    Rig rig(nq_band());
    Client& c = *rig.client;
    c.start();
    seed(c);
    c._apply_line(R"({"type":"quote","price":21000.5,"vol":1e9})");
    EXPECT_EQ(c.live_price(), 21000.5);  // the price is good, the size is not
    EXPECT_EQ(c.recent_prints(1e6).size(), 1u);
    // One oversized level refuses the whole snapshot, not just that level: the best bid keeps its
    // seeded size of 5.
    EXPECT_FALSE(c._apply_line(R"({"type":"dom","snap":true,"bids":[[20999.75,5e5],[20999.5,7]],"asks":[[21000.25,4],[21000.5,9]]})"));
    EXPECT_EQ(c.dom().bids.front().size, 5.0);
    // A book of levels in the band is taken even when it is locked; the readout flags it.
    EXPECT_TRUE(c._apply_line(R"({"type":"dom","snap":true,"bids":[[21000.25,5],[21000,7]],"asks":[[21000.25,4],[21000.5,9]]})"));
    EXPECT_EQ(c.dom().bids.front().price, 21000.25);
}

TEST(PlausibleBand, OptionQuotesAndPrintsOutsideTheBandNeverReachTheStores) {
    Rig rig(nq_band());
    Client& c = *rig.client;
    // The flow needs a delta for the contract; with 0.5 the good four-lot print is worth 4 * 0.5 =
    // 2.
    c.set_delta_map(bridge_feed::DeltaMap{{bridge_feed::OptionKey{"20250117", 21000.0, "C"}, 0.5}});
    const std::string good_quote = R"({"type":"opt","exp":"20250117","k":21000,"cp":"C","bid":10,"ask":11,"oi":5,"u":21000})";
    const std::string good_print = R"({"type":"opttrade","exp":"20250117","k":21000,"cp":"C","px":10.5,"sz":4,"bid":10,"ask":11})";
    c._apply_line(good_quote);
    c._apply_line(good_print);
    struct Case {
        const char* what;
        const char* line;
    };
    // The quotes here use strikes other than 21000, so one that slipped through would show up as a
    // second chain row instead of overwriting the good one.
    const Case cases[] = {
        {"a billion lots", R"({"type":"opttrade","exp":"20250117","k":21000,"cp":"C","px":10.5,"sz":1e9,"bid":10,"ask":11})"},
        {"just past the largest print", R"({"type":"opttrade","exp":"20250117","k":21000,"cp":"C","px":10.5,"sz":50001})"},
        {"print strike x1000", R"({"type":"opttrade","exp":"20250117","k":21000000,"cp":"C","px":10.5,"sz":4})"},
        {"print below the band", R"({"type":"opttrade","exp":"20250117","k":50,"cp":"C","px":10.5,"sz":4})"},
        {"negative print price", R"({"type":"opttrade","exp":"20250117","k":21000,"cp":"C","px":-10.5,"sz":4})"},
        {"print price beyond any futures price", R"({"type":"opttrade","exp":"20250117","k":21000,"cp":"C","px":4e5,"sz":4})"},
        {"quote x1000", R"({"type":"opt","exp":"20250117","k":21000000,"cp":"C","bid":10000,"ask":11000,"oi":5,"u":21000000})"},
        {"spot x1000", R"({"type":"opt","exp":"20250117","k":21100,"cp":"C","bid":10,"ask":11,"u":21000000})"},
        {"negative bid", R"({"type":"opt","exp":"20250117","k":21100,"cp":"C","bid":-1,"ask":11})"},
        {"NaN ask", R"({"type":"opt","exp":"20250117","k":21100,"cp":"C","bid":1,"ask":NaN})"},
        {"negative strike", R"({"type":"opt","exp":"20250117","k":-21100,"cp":"C","bid":1,"ask":2})"},
    };
    const auto ports2 = default_ports2();
    // Pins the list before the loops use it: with no ports, the checks made per port would pass
    // without testing anything.
    ASSERT_EQ(ports2, (std::vector<std::int64_t>{8780, 8771, 8772}));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        c._apply_line(k.line);
        // Every secondary port carries ES's options: judged by ES's band, whose largest option
        // print is ten times NQ's.
        for (const std::int64_t port : ports2)
            EXPECT_EQ(rig.apply2(port, k.line), std::string_view(k.what) == "just past the largest print") << port;
    }
    // One lot past ES's own limit of 500000, with a strike inside its band, so only the size can
    // be the reason for refusal.
    const std::string past_es = R"({"type":"opttrade","exp":"20250117","k":5000,"cp":"C","px":10.5,"sz":500001})";
    for (const std::int64_t port : ports2) EXPECT_FALSE(rig.apply2(port, past_es)) << port;
    const auto snap = c.chain_state();
    ASSERT_EQ(snap.rows.size(), 1u);
    EXPECT_EQ(snap.rows[0].strike, 21000.0);
    EXPECT_EQ(snap.spot, 21000.0);
    // Minus infinity as the starting time asks for every print held, whatever its stamp.
    ASSERT_EQ(c.opt_prints(-HUGE_VAL).size(), 1u);
    const auto flow = c.opt_flow(300.0);
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->n, 1);
    // The print at 10.5 lies halfway between bid 10 and ask 11, so the absolute value leaves its
    // direction out of the check.
    EXPECT_DOUBLE_EQ(std::fabs(flow->net_delta), 4 * 0.5);  // one four-lot print, not a billion
    for (const std::int64_t port : ports2) EXPECT_TRUE(c.chain2_state(port).rows.empty()) << port;
    std::lock_guard<std::mutex> g(c._lock);
    // One print per port: the 50001-lot case got in on each, the 500001-lot one on none.
    ASSERT_EQ(c._state._opt_tape2.size(), ports2.size());
    for (const auto& pr : c._state._opt_tape2) EXPECT_EQ(pr.sz, 50001.0);
}

TEST(PlausibleBand, DefaultBandStillRefusesNegativeFuturesPrices) {
    Rig rig;
    Client& c = *rig.client;
    c.start();
    seed(c);
    c._apply_line(R"({"type":"quote","price":-5,"vol":1})");
    // Apart from its sign this book is acceptable: four levels, bids under asks, a spread of 0.25.
    // The refusal can only come from the negative prices.
    EXPECT_FALSE(c._apply_line(R"({"type":"dom","snap":true,"bids":[[-5,5],[-5.25,7]],"asks":[[-4.75,4],[-4.5,9]]})"));
    EXPECT_EQ(c.live_price(), 21000.25);
    EXPECT_TRUE(c.refused_age());
}

}  // namespace
}  // namespace feed_test

// Hostile lines through the real line path: numbers that misread, malformed literals and absurd
// magnitudes are dropped or unusable, leave the live state as it was, and no reader turns
// non-finite.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "feed/fuzz/reader_check.h"
#include "feed/tests/feed_fixture.h"

namespace feed_test {
namespace {

// Gives the readers something to report, so that damage from a hostile line would show. The totals
// later tests rely on are two prints of 2 and 3, and 2 contracts of option volume.
void seed_session(Client& c) {
    for (int i = 0; i < 30; ++i) {
        // The doubled braces are fmt's escape for literal ones; only close, volume and time are
        // filled in. The close cycles through 21001, 21002 and 21003, inside the bar's low and
        // high.
        c._apply_line(fmt::format(R"({{"type":"bar","o":21000,"h":21004,"l":20998,"c":{},"v":{},"t":{}}})",
                                  21001 + i % 3, 100 + i, 1'699'990'000 + 60 * i));
    }
    c._apply_line(R"({"type":"bars_end"})");
    c._apply_line(R"({"type":"dom","snap":true,"bids":[[20999.75,5],[20999.5,7]],"asks":[[21000.25,4],[21000.5,9]]})");
    c._apply_line(R"({"type":"quote","price":21000.0,"vol":2})");
    c._apply_line(R"({"type":"quote","price":21000.25,"vol":3})");
    c._apply_line(R"({"type":"x","s":"ES","px":5000.5,"t":1699999990})");
    c._apply_line(R"({"type":"x","s":"ES","px":5001.0,"t":1700000000})");
    c._apply_line(R"({"type":"es","price":5001.0})");
    c._apply_line(R"({"type":"opt","exp":"20250117","k":21000,"cp":"C","bid":10,"ask":11,"oi":5,"u":21000})");
    c._apply_line(R"({"type":"opttrade","exp":"20250117","k":21000,"cp":"C","px":10.5,"sz":2,"bid":10,"ask":11})");
}

// What the readers hand out, in one comparable text.
std::string readout(Client& c) {
    // An absent value is written as -1, so a value that vanishes changes the text just as a wrong
    // one does.
    std::string out = fmt::format("price={} ", c.live_price().value_or(-1));
    for (const auto& l : c.dom().bids) out += fmt::format("b{}x{} ", l.price, l.size);
    for (const auto& l : c.dom().asks) out += fmt::format("a{}x{} ", l.price, l.size);
    for (const auto& p : c.recent_prints(1e6)) out += fmt::format("p{}x{} ", p.price, p.size);
    out += fmt::format("bars={} ", c.bars().size());
    for (const auto& [k, v] : c.opt_volume()) out += fmt::format("ov{}={} ", k.strike, v);
    for (const auto& r : c.chain_state().rows) out += fmt::format("q{}:{}/{}/{} ", r.strike, r.bid, r.ask, r.oi.value_or(-1));
    out += fmt::format("spot={} ", c.chain_state().spot.value_or(-1));
    for (const auto& [root, q] : c.cross_state()) out += fmt::format("x{}={} ", root, q.px);
    if (const auto e = c.es_state()) out += fmt::format("es={} ", e->es_px);
    if (const auto s = c.tape_stats()) out += fmt::format("tape={}/{} ", s->all_vol, s->n_prints);
    if (const auto f = c.flow()) out += fmt::format("flow={}/{} ", f->cvd, f->vol);
    return out;
}

TEST(HostileLines, AreDroppedOrUnusableAndChangeNothing) {
    // The rig only records threads by default. That matters here because readout calls flow, which
    // starts the client, and no reader should run beside the test.
    Rig rig;
    Client& c = *rig.client;
    seed_session(c);
    const std::string before = readout(c);
    // Shows that the seed took effect. If the readers had nothing to report, the comparisons below
    // would hold whatever the lines did.
    ASSERT_NE(before.find("price=21000.25"), std::string::npos) << before;

    // Lines that must not parse at all.
    for (const char* line : {R"({"type":"quote","price":NaN.25})", R"({"type":"quote","price":Infinity.5})",
                             R"({"type":"quote","price":NaNe1})", R"({"type":"quote","price":Infinitye1})",
                             R"({"type":"quote","price":-Infinityx})", R"({"type":"quote","price":-NaN})",
                             R"({"type":"quote","price":1e400})"}) {
        SCOPED_TRACE(line);
        // _apply_line reports a line that does not parse by returning false, not by throwing.
        // Several of these start with a valid NaN or Infinity, so the parser must also reject what
        // follows the literal.
        EXPECT_FALSE(c._apply_line(line));
    }
    // Lines that parse but whose values are unusable or make the message malformed.
    const std::string big = "18446744073709551615999";
    // The first price is too small for a double and rounds to zero. The second is the largest
    // unsigned 64-bit value with 999 appended, so it fits no 64-bit integer. The value 1e308 is
    // still finite, as a double reaches about 1.8e308, so a check for NaN and infinity alone would
    // let it in.
    for (const std::string& line : {
             std::string(R"({"type":"quote","price":0.0000000000000000000000000000000000000000000000000000000009739e-283})"),
             R"({"type":"quote","price":)" + big + "}", std::string(R"({"type":"quote","price":1e308})"),
             std::string(R"({"type":"quote","price":"-1e10"})"), std::string(R"({"type":"es","price":1e308})"),
             std::string(R"({"type":"x","s":"ES","px":1e308})"), std::string(R"({"type":"x","s":"ES","px":1e-300})"),
             std::string(R"({"type":"dom","bids":[[21000,1e308]]})"), std::string(R"({"type":"dom","asks":[[1e308,1]]})"),
             std::string(R"({"type":"opttrade","exp":"20250117","k":21000,"cp":"C","px":10.5,"sz":1e308})"),
             std::string(R"({"type":"opttrade","exp":"20250117","k":21000,"cp":"C","px":10.5,"sz":-1e308})"),
             std::string(R"({"type":"opttrade","exp":"20250117","k":21000,"cp":"C","px":10.5,"sz":-1})"),
             std::string(R"({"type":"opttrade","exp":"20250117","k":1e308,"cp":"C","px":10.5,"sz":1})"),
             std::string(R"({"type":"opt","exp":"20250117","k":21000,"cp":"C","bid":1e308,"ask":11})"),
             std::string(R"({"type":"opt","exp":"20250117","k":21000,"cp":"C","bid":10,"ask":11,"oi":1e308})"),
             std::string(R"({"type":"opt","exp":"20250117","k":21000,"cp":"C","bid":10,"ask":11,"u":1e308})")}) {
        SCOPED_TRACE(line);
        c._apply_line(line);
        // Compared after each line, so the trace names the one that changed something. The return
        // value is not checked, since what counts here is the state left behind.
        EXPECT_EQ(readout(c), before);
    }
    EXPECT_EQ(bridge_feed::check::first_nonfinite_reader(c), "");

    // The secondary ports take the same bounds.
    EXPECT_FALSE(rig.apply2(8780, R"({"type":"opttrade","exp":"e","k":1,"cp":"C","px":1,"sz":-1e308})"));
    EXPECT_FALSE(rig.apply2(8780, R"({"type":"opt","exp":"e","k":1,"cp":"C","bid":1,"ask":2,"oi":1e308})"));
    // The refused option quote must not leave an empty row behind for its port.
    EXPECT_TRUE(rig.client->chain2_state(8780).rows.empty());
}

TEST(HostileLines, AbsurdSizesAndBarsKeepEveryReaderFinite) {
    Rig rig;
    Client& c = *rig.client;
    seed_session(c);
    // Together with the two seeded prints this makes 62, enough for tape_stats to answer; below 60
    // prints it returns nothing.
    for (int i = 0; i < 60; ++i) c._apply_line(R"({"type":"quote","price":21000.5,"vol":1})");
    for (int i = 0; i < 3; ++i) {
        // Repeated because one such size is still finite, while the sum of two, 2e308, overflows
        // to infinity and would spoil the totals.
        c._apply_line(R"({"type":"quote","price":21000.5,"vol":1e308})");  // the price counts, the size does not
        c._apply_line(R"({"type":"opttrade","exp":"20250117","k":21000,"cp":"C","px":10.5,"sz":1e308})");
    }
    // A history with absurd bars among good ones: the absurd ones are left out.
    for (const char* bar : {R"({"type":"bar","o":21000,"h":21001,"l":20999,"c":21000,"v":1e308,"t":1699999000})",
                            R"({"type":"bar","o":21000,"h":21001,"l":20999,"c":21000,"v":10,"bv":1e308,"sv":-1e308})",
                            R"({"type":"bar","o":1e308,"h":1e308,"l":1e308,"c":1e308,"v":10})",
                            R"({"type":"bar","o":21000,"h":21001,"l":20999,"c":21000,"v":10,"t":1e300})",
                            R"({"type":"bar","o":21000,"h":21001,"l":20999,"c":21000.5,"v":10,"t":1699999060})",
                            R"({"type":"bar","o":21000,"h":21001,"l":20999,"c":21000.5,"v":12,"t":1699999120})"}) {
        c._apply_line(bar);
    }
    // Closes the new history, which replaces the 30 seeded bars. Of the six bars sent, those with
    // an absurd volume, buy and sell split, price or time are dropped one by one, so 2 remain, not
    // 32.
    c._apply_line(R"({"type":"bars_end"})");
    EXPECT_EQ(c.bars().size(), 2u);
    EXPECT_EQ(c.live_price(), 21000.5);
    const auto stats = c.tape_stats();
    ASSERT_TRUE(stats);
    // The seeded sizes 2 and 3 plus 60 quotes of size 1; the three quotes with absurd sizes add
    // nothing.
    EXPECT_EQ(stats->all_vol, 65.0);
    // Only one contract has traded, so the first entry is the seeded one, still at its size of 2.
    EXPECT_EQ(c.opt_volume().begin()->second, 2.0);
    EXPECT_EQ(bridge_feed::check::first_nonfinite_reader(c), "");
}

}  // namespace
}  // namespace feed_test

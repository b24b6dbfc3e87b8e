/*
 * Checks the cross-market measures on synthetic histories that end at one fixed instant: look-back
 * moves of a basket root, ES extremes, and the ES/NQ divergence read. Small builders make evenly
 * spaced samples, and a test then overwrites a few prices so that the expected result can be
 * worked out by hand. The functions are called directly with the time or cut-offs they need, so no
 * test depends on the wall clock. Many cases sit exactly on a window edge or half a second beyond
 * it, which pins down which edges are inclusive.
 */
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <vector>

#include "feed/measures/measures.h"

using bridge_feed::CrossQuote;
using bridge_feed::measures::cross_quote;
using bridge_feed::CrossSample;
using bridge_feed::measures::es_extremes;
using bridge_feed::EsSample;
using bridge_feed::PrintTuple;
using bridge_feed::measures::ret_key;
using bridge_feed::measures::smt_decide;
using bridge_feed::measures::smt_walk;
using bridge_feed::measures::SmtLists;

namespace {

// The stamp is 54,000 s into its UTC day. Being a whole number, it keeps the one-second steps and
// half-second offsets below exact in a double.
constexpr double T1500 = 1'700'060'400.0;  // "15:00:00" of the worked example
const std::vector<double> DEFAULT_RETS{300.0, 900.0};

// One sample a second from `from` to T1500, priced 99.0 except where `px` says.
std::vector<CrossSample> ticks(double from, std::vector<std::pair<double, double>> px = {}) {
    // Stamps are matched by equality, so an override off the one-second grid is silently ignored,
    // and the last of two overrides for one stamp wins.
    std::vector<CrossSample> v;
    for (double t = from; t <= T1500; t += 1.0) {
        double p = 99.0;
        for (auto [at, price] : px)
            if (at == t) p = price;
        v.push_back({t, p});
    }
    return v;
}

std::vector<std::string> keys(const CrossQuote& q) {
    std::vector<std::string> out;
    for (const auto& kv : q.rets) out.push_back(kv.first);
    return out;
}

// The fraction is cut off, not rounded, and a window that is no number throws instead of giving a
// key.
TEST(CrossBasket, RetKeysTruncateWholeSeconds) {
    EXPECT_EQ(ret_key(300.0), "ret300");
    EXPECT_EQ(ret_key(60.5), "ret60");
    EXPECT_EQ(ret_key(0.0), "ret0");
    EXPECT_THROW(ret_key(std::nan("")), std::invalid_argument);
}

TEST(CrossBasket, WorkedExample) {
    // The history starts 1,200 s back, beyond the longer window, so both moves have a base sample.
    const auto s = ticks(T1500 - 1200, {{T1500, 100.0}, {T1500 - 300, 99.5}, {T1500 - 900, 98.0}});
    auto q = cross_quote(s, DEFAULT_RETS, T1500 + 2.5);
    ASSERT_TRUE(q);
    EXPECT_DOUBLE_EQ(q->px, 100.0);
    EXPECT_DOUBLE_EQ(q->age, 2.5);
    EXPECT_EQ(keys(*q), (std::vector<std::string>{"ret300", "ret900"}));
    // The first star follows the pointer from find, the second opens the optional. Both must hold
    // a value, so the tests for an absent move stop at has_value.
    EXPECT_DOUBLE_EQ(**q->find("ret300"), 100.0 / 99.5 - 1.0);
    EXPECT_DOUBLE_EQ(**q->find("ret900"), 100.0 / 98.0 - 1.0);

    // A history starting at 14:46:10 cannot reach back 900 s.
    const auto late = ticks(T1500 - 830, {{T1500, 100.0}, {T1500 - 300, 99.5}});
    q = cross_quote(late, DEFAULT_RETS, T1500);
    EXPECT_FALSE(q->find("ret900")->has_value());
    EXPECT_DOUBLE_EQ(**q->find("ret300"), 100.0 / 99.5 - 1.0);
}

TEST(CrossBasket, HistoryMustReachBackTheWholeWindow) {
    const std::vector<CrossSample> one{{T1500, 100.0}};
    auto q = cross_quote(one, DEFAULT_RETS, T1500);
    ASSERT_TRUE(q);
    EXPECT_FALSE(q->find("ret300")->has_value());
    EXPECT_FALSE(q->find("ret900")->has_value());

    // A sample exactly 300 s back is far enough: 100 / 80 - 1 = 0.25. Half a second less history
    // leaves the move absent, though its key is still listed.
    const std::vector<CrossSample> exact{{T1500 - 300.0, 80.0}, {T1500, 100.0}};
    EXPECT_DOUBLE_EQ(**cross_quote(exact, DEFAULT_RETS, T1500)->find("ret300"), 0.25);
    const std::vector<CrossSample> short_by_half{{T1500 - 299.5, 80.0}, {T1500, 100.0}};
    EXPECT_FALSE(cross_quote(short_by_half, DEFAULT_RETS, T1500)->find("ret300")->has_value());

    EXPECT_FALSE(cross_quote({}, DEFAULT_RETS, T1500));
}

TEST(CrossBasket, StoppedRootKeepsItsLastWindows) {
    const auto s = ticks(T1500 - 400, {{T1500, 100.0}, {T1500 - 300, 80.0}});
    // Ten minutes pass without a sample. Only the age grows; the move is still measured back from
    // the newest sample, not from the time of the call.
    auto q = cross_quote(s, DEFAULT_RETS, T1500 + 600.0);
    EXPECT_DOUBLE_EQ(q->age, 600.0);
    EXPECT_DOUBLE_EQ(**q->find("ret300"), 0.25);
}

TEST(CrossBasket, WindowsShapeTheRecord) {
    const auto s = ticks(T1500 - 400, {{T1500, 100.0}, {T1500 - 300, 80.0}});
    const std::vector<double> one{60.5}, none{}, zero{0.0}, twins{300.0, 300.9};
    EXPECT_EQ(keys(*cross_quote(s, one, T1500)), (std::vector<std::string>{"ret60"}));
    EXPECT_TRUE(cross_quote(s, none, T1500)->rets.empty());
    // With a window of zero the newest sample is its own base, so the move is 100 / 100 - 1 = 0.
    EXPECT_DOUBLE_EQ(**cross_quote(s, zero, T1500)->find("ret0"), 0.0);
    auto q = cross_quote(s, twins, T1500);
    EXPECT_EQ(keys(*q), (std::vector<std::string>{"ret300"}));
    // 300.9 s back the base is the sample stamped 300 s back (the first inside the window).
    EXPECT_DOUBLE_EQ(**q->find("ret300"), 0.25);
    // A later window with the same whole seconds replaces the earlier value under its key.
    const std::vector<CrossSample> uneven{{T1500 - 400, 99.0}, {T1500 - 300.5, 50.0}, {T1500 - 300, 80.0}, {T1500, 100.0}};
    // The 300.0 window starts from 80.0 and gives 0.25; the 300.9 window starts from 50.0 and
    // gives 1.0, the value that remains.
    q = cross_quote(uneven, twins, T1500);
    EXPECT_EQ(keys(*q), (std::vector<std::string>{"ret300"}));
    EXPECT_DOUBLE_EQ(**q->find("ret300"), 1.0);
}

std::vector<EsSample> es_hist(int n, double newest, double step = 10.0) {
    std::vector<EsSample> v;
    // Counts down so that the oldest entry comes first and the last one is stamped exactly
    // `newest`.
    for (int i = n - 1; i >= 0; --i) v.push_back({newest - step * i, 5000.0});
    return v;
}

// Thirty entries 10 s apart span only 290 s and still give a record, so the entry count decides,
// not a filled window.
TEST(EsState, NeedsThirtyEntriesAndAPrice) {
    EXPECT_FALSE(es_extremes(es_hist(29, T1500), 5000.0));
    EXPECT_FALSE(es_extremes(es_hist(30, T1500), std::nullopt));
    auto e = es_extremes(es_hist(30, T1500), 5001.25);
    ASSERT_TRUE(e);
    EXPECT_DOUBLE_EQ(e->es_px, 5001.25) << "the state's price, not the newest entry";
}

TEST(EsState, WindowsAnchoredOnTheNewestEntryInclusive) {
    auto h = es_hist(40, T1500);  // 390 s of entries
    h.insert(h.begin(), EsSample{T1500 - 1800.0, 4990.0});
    h.insert(h.begin(), EsSample{T1500 - 1800.5, 4000.0});  // beyond both windows
    // With two entries put in front, the 31st from the end is the one 300 s back. The next insert
    // goes right before it, which keeps the stamps ascending.
    h[h.size() - 31] = {T1500 - 300.0, 5010.0};
    h.insert(h.end() - 31, EsSample{T1500 - 300.5, 5020.0});  // only in the 30-minute pair
    auto e = es_extremes(h, 5000.0);
    ASSERT_TRUE(e);
    // The entry at exactly 300 s counts and the 5020 at 300.5 s does not. In the longer pair, 4990
    // at exactly 1,800 s counts while 4000 half a second earlier is left out.
    EXPECT_DOUBLE_EQ(e->es_hi5, 5010.0);
    EXPECT_DOUBLE_EQ(e->es_lo5, 5000.0);
    EXPECT_DOUBLE_EQ(e->es_hi30, 5020.0);
    EXPECT_DOUBLE_EQ(e->es_lo30, 4990.0);
}

// One ES entry and one NQ print every 20 s over the last 30 minutes, flat unless changed.
struct SmtFixture {
    std::deque<EsSample> es;
    std::deque<PrintTuple> nq;
    SmtFixture() {
        // Gives 180 entries per market, the oldest 1,790 s back and so inside the default
        // look-back. The index arithmetic of es_at and nq_at depends on this 10 s step.
        for (double t = T1500 - 1790; t <= T1500; t += 10.0) {
            es.push_back({t, 5000.0});
            nq.push_back({t, 20000.0, 1.0, 1});
        }
    }
    // Both markets are cut at the same two instants, so smt_decide compares like with like: `cut`
    // bounds the look-back and `ce` parts the older entries from the recent ones.
    std::optional<bridge_feed::SmtRead> read(double win = 1800.0, double confirm = 300.0) const {
        SmtLists l;
        const double cut = T1500 - win, ce = T1500 - confirm;
        smt_walk(es, cut, ce, l.es_old, l.es_new, [](const EsSample& s) { return s.price; });
        smt_walk(nq, cut, ce, l.nq_old, l.nq_new, [](const PrintTuple& p) { return p.price; });
        return smt_decide(l);
    }
    // Moves one entry: ago seconds before the newest, to px.
    void es_at(double ago, double px) { es[es.size() - 1 - std::size_t(ago / 10)].price = px; }
    // Counts back from the newest entry: 60 s gives index 6 from the end. An `ago` between two
    // steps lands on the newer entry, and one above 1,790 would run past the front.
    void nq_at(double ago, double px) { nq[nq.size() - 1 - std::size_t(ago / 10)].price = px; }
};

// Highs are judged before lows: an ES high with an NQ low reads -1, although the low is
// unconfirmed as well. Lows decide only when the highs agree, as when both markets make a high and
// ES alone makes a low. `who` names the market that did not follow.
TEST(Smt, DivergenceCases) {
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> es, nq;  // (seconds ago, price)
        int div;
        const char* who;
    } cases[] = {
        // Worked example: ES makes a new high in the last 5 minutes, NQ does not.
        {"unconfirmed ES high", {{1200, 5010}, {60, 5012.25}}, {{1200, 20050}, {60, 20044.5}}, -1, "NQ"},
        {"unconfirmed NQ high", {{1200, 5010}}, {{60, 20060}}, -1, "ES"},
        {"equal high is no new high", {{1200, 5010}, {60, 5010}}, {}, 0, ""},
        {"both highs, ES low only", {{60, 5010}, {30, 4990}}, {{60, 20060}}, +1, "NQ"},
        {"ES high and NQ low", {{60, 5010}}, {{60, 19950}}, -1, "NQ"},
        {"NQ low unconfirmed", {}, {{60, 19950}}, +1, "ES"},
        {"nothing new", {}, {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case keeps the moved prices of one case out of the next.
        SmtFixture f;
        for (auto [ago, px] : c.es) f.es_at(ago, px);
        for (auto [ago, px] : c.nq) f.nq_at(ago, px);
        auto r = f.read();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->div, c.div);
        EXPECT_EQ(r->who, c.who);
    }
}

TEST(Smt, WarmingWithoutEnoughEntriesOrWithoutAnOldPart) {
    SmtFixture f;
    while (f.es.size() > 59) f.es.pop_front();
    // The 59 entries left still reach 580 s back, so there are ES entries older than the
    // confirmation window and the count alone causes the refusal.
    EXPECT_FALSE(f.read()) << "59 ES entries";
    SmtFixture g;
    // Both cut-offs fall on the same instant, which leaves no room for an older part to compare
    // with.
    EXPECT_FALSE(g.read(1800.0, 1800.0)) << "confirmation window covers the whole look-back";
    EXPECT_TRUE(g.read());
}

}  // namespace

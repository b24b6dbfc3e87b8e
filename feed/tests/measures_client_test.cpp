// The feed-derived measures read through the client: what the stream stores is what they see,
// their caches live in the state, and the delta maps replace whole.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "feed/tests/feed_fixture.h"

namespace feed_test {
namespace {

using bridge_feed::DeltaMap;
using bridge_feed::OptionKey;

// Equal to the time the rig's clock starts at, so stamps written as T0 plus or minus seconds can
// be compared with what the client stamps itself.
constexpr double T0 = 1'700'000'000.0;

std::string quote(double px, double vol) { return fmt::format(R"({{"type":"quote","price":{},"vol":{}}})", px, vol); }
std::string es(double px) { return fmt::format(R"({{"type":"es","price":{}}})", px); }
std::string opttrade(const char* cp, double k, double px, double sz, double bid, double ask) {
    return fmt::format(R"({{"type":"opttrade","exp":"2025-03-21","k":{},"cp":"{}","px":{},"sz":{},"bid":{},"ask":{}}})", k,
                       cp, px, sz, bid, ask);
}
// A full-book snapshot of one bid and one ask level plus far filler levels that stay untracked.
std::string snap(double bid_px, double bid_sz, double ask_px, double ask_sz) {
    // With the price at 100, as the iceberg test sets it, the filler bids at 70 and 71 lie about
    // 30 points away.
    return fmt::format(R"({{"type":"dom","snap":true,"bids":[[{},{}],[70,1],[71,1]],"asks":[[{},{}],[119,1]]}})", bid_px,
                       bid_sz, ask_px, ask_sz);
}

TEST(MeasuresClient, BarFlowReadsTheStoredHistory) {
    Rig rig;
    // With no history there is no result, yet the call still asks for the client's thread, which
    // the rig records without running.
    EXPECT_FALSE(rig.client->flow());
    EXPECT_EQ(rig.kinds().size(), 1u) << "flow starts the client";
    for (int i = 0; i < 6; ++i) {
        rig.apply(fmt::format(R"({{"type":"bar","o":10,"h":11,"l":9,"c":10,"v":10,"bv":6,"sv":4,"t":{}}})", 60 * (i + 1)));
    }
    rig.apply(R"({"type":"bars_end"})");
    const auto f = rig.client->flow(30);
    ASSERT_TRUE(f);
    // Each bar adds 6 - 4 = 2, so all six would give 12. The result of 10, like the five points of
    // the series, shows that one bar is left out.
    EXPECT_DOUBLE_EQ(f->cvd, 10.0);
    EXPECT_EQ(rig.client->flow_series(240).size(), 5u);
}

TEST(MeasuresClient, RecentPrintsCutOnTheWallClock) {
    Rig rig;
    EXPECT_TRUE(rig.client->recent_prints().empty());
    rig.apply(quote(100.0, 1));
    rig.clock.advance(0.5);
    rig.apply(quote(100.25, 2));
    rig.apply(quote(100.5, 0));  // no size: no print
    rig.clock.advance(3.0);
    // The clock is at T0 + 3.5, so the cut falls at T0 + 0.5. The second print lies exactly on it
    // and counts; the first, 3.5 s old, does not.
    auto p = rig.client->recent_prints(3.0);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0], (bridge_feed::PrintTuple{T0 + 0.5, 100.25, 2.0, 1}));
    EXPECT_EQ(rig.client->recent_prints(2700.0).size(), 2u);
    EXPECT_TRUE(rig.kinds().empty()) << "recent_prints does not start the client";
}

// A result is kept per window for one second, but an empty one is not kept. Otherwise the call at
// 59 prints would hide the 60th, which arrives with the clock unchanged since that call.
TEST(MeasuresClient, TapeStatsCacheServesOneSecondPerWindow) {
    Rig rig;
    for (int i = 0; i < 59; ++i) {
        rig.apply(quote(100.0 + (i % 2) * 0.25, 5));
        rig.clock.advance(1.0);
    }
    EXPECT_FALSE(rig.client->tape_stats()) << "59 prints: warming";
    rig.apply(quote(100.0, 5));
    const auto first = rig.client->tape_stats(60);
    ASSERT_TRUE(first) << "warming results are not cached: the 60th print counts at once";
    EXPECT_EQ(first->n_prints, 60);

    rig.clock.advance(0.4);
    rig.apply(quote(100.25, 50));
    EXPECT_EQ(rig.client->tape_stats(60.0)->n_prints, 60) << "60 and 60.0 share one entry, served for 1 s";
    EXPECT_EQ(rig.client->tape_stats(300)->n_prints, 61) << "each window has its own entry";
    rig.clock.advance(0.6);
    // The clock is now at T0 + 60, so the very first print is exactly 60 s old and still inside
    // the window. That is why the count is 61 and not 60.
    EXPECT_EQ(rig.client->tape_stats(60)->n_prints, 61) << "1.0 s after the stamp it recomputes";
    {
        std::lock_guard<std::mutex> g(rig.client->_lock);
        EXPECT_EQ(rig.client->_state._tape_stats_cache.size(), 2u);
    }
}

TEST(MeasuresClient, IcebergCycleThroughBookSnapshots) {
    Rig rig;
    rig.apply(snap(99.0, 100, 101.0, 10));
    EXPECT_EQ(rig.client->liquidity_dynamics(), bridge_feed::IcebergRead{}) << "no price yet";
    {
        std::lock_guard<std::mutex> g(rig.client->_lock);
        EXPECT_TRUE(rig.client->_state._ice.empty());
    }
    // Sets the price without adding a print. The snapshot before it recorded nothing, because
    // without a price there is no way to tell which levels are near.
    rig.apply(quote(100.0, 0));
    // The bid falls from 100 to 40 and refills to 85, then does so again, which makes two cycles.
    // The ask stays at 10 and so counts none.
    for (double s : {100.0, 40.0, 85.0, 40.0, 85.0}) {
        rig.apply(snap(99.0, s, 101.0, 10));
        rig.clock.advance(1.0);
    }
    EXPECT_EQ(rig.client->liquidity_dynamics(), (bridge_feed::IcebergRead{99.0, 2, std::nullopt, 0}));
    {
        std::lock_guard<std::mutex> g(rig.client->_lock);
        EXPECT_FALSE(rig.client->_state._ice.contains(70.0)) << "30 points away: untracked";
    }
    // Incremental updates and rejected snapshots are no sightings; the record ages out.
    rig.clock.advance(125.0);
    rig.apply(R"({"type":"dom","bids":[[99,100]]})");
    EXPECT_EQ(rig.client->liquidity_dynamics().iceberg_bid_n, 2) << "nothing is pruned without a snapshot";
    // The bid has moved to 98, so this snapshot does not renew the record at 99. That record was
    // last seen 126 s ago and is now pruned.
    rig.apply(snap(98.0, 10, 101.0, 10));
    EXPECT_EQ(rig.client->liquidity_dynamics(), bridge_feed::IcebergRead{});
}

TEST(MeasuresClient, DeltaMapsReplaceWhole) {
    Rig rig;
    Client& c = *rig.client;
    const OptionKey call{"2025-03-21", 20000.0, "C"}, put{"2025-03-21", 19900.0, "P"};
    EXPECT_TRUE(c.delta_map()->empty());
    DeltaMap first{{call, 0.5}, {put, -0.4}};
    c.set_delta_map(first);
    const auto held = c.delta_map();
    first[call] = 0.9;
    EXPECT_DOUBLE_EQ(held->at(call), 0.5) << "the pushed map is a copy";
    // Neither an empty map nor a null pointer clears the deltas, so a caller cannot use them to
    // reset the map.
    c.set_delta_map(DeltaMap{});
    c.set_delta_map(nullptr);
    EXPECT_EQ(c.delta_map(), held) << "an empty push keeps the map";
    c.set_delta_map(DeltaMap{{call, 0.6}});
    // The new map has only the call. Were it merged into the old one, the put would still be
    // there.
    EXPECT_FALSE(c.delta_map()->count(put));
    EXPECT_EQ(held->size(), 2u) << "a map handed out earlier stays as it was";
    c.set_delta_map2(DeltaMap{{put, -0.3}});
    EXPECT_DOUBLE_EQ(c.delta_map()->at(call), 0.6) << "the ES map is apart";
    EXPECT_DOUBLE_EQ(c.DELTA_MAP2.load()->at(put), -0.3);
}

TEST(MeasuresClient, OptionPrintsAndVolume) {
    Rig rig;
    Client& c = *rig.client;
    EXPECT_TRUE(c.opt_prints(0.0).empty());
    EXPECT_TRUE(c.opt_volume().empty());
    rig.apply(opttrade("C", 20000, 10, 3, 9.5, 10.5));
    rig.clock.advance(1.0);
    rig.apply(opttrade("C", 20000, 10, 4, 9.5, 10.5));
    rig.apply(opttrade("P", 19900, 10, 5, 9.5, 10.5));
    ASSERT_EQ(c.opt_prints(0.0).size(), 3u);
    EXPECT_DOUBLE_EQ(c.opt_prints(0.0).front().sz, 3.0) << "oldest first";
    // The bound is exclusive: the two prints stamped exactly T0 + 1.0 are not returned, while a
    // bound just below gives both.
    EXPECT_TRUE(c.opt_prints(T0 + 1.0).empty());
    EXPECT_EQ(c.opt_prints(T0 + 0.999).size(), 2u) << "every print of the newest time";
    auto vol = c.opt_volume();
    EXPECT_DOUBLE_EQ(vol.at(OptionKey{"2025-03-21", 20000.0, "C"}), 7.0);
    vol.clear();
    EXPECT_EQ(c.opt_volume().size(), 2u) << "the copy is the caller's";
}

TEST(MeasuresClient, HedgingPressureOverTheLastWindow) {
    Rig rig;
    Client& c = *rig.client;
    EXPECT_FALSE(c.opt_flow());
    rig.apply(opttrade("C", 20000, 10.0, 10, 9.5, 10.5));  // at the mid: customers buy
    rig.apply(opttrade("P", 19900, 9.0, 10, 9.5, 10.5));   // below: customers sell puts
    rig.apply(opttrade("C", 20000, 1.0, 2, 0, 10.5));      // one-sided quote: a buy
    EXPECT_FALSE(c.opt_flow()) << "no delta pushed yet";
    c.set_delta_map(DeltaMap{{{"2025-03-21", 20000.0, "C"}, 0.5}, {{"2025-03-21", 19900.0, "P"}, -0.4}});
    rig.clock.advance(300.0);
    rig.apply(opttrade("C", 20000, 10.0, 0, 9.5, 10.5));  // size 0: skipped, yet the newest print
    rig.clock.advance(2.0);
    // The clock is at T0 + 302, so this window begins exactly at the first three prints.
    auto r = c.opt_flow(302.0);
    ASSERT_TRUE(r) << "prints exactly at the window's edge count";
    // Size times delta, with the sign turned for a sale: 10 x 0.5 = 5, -10 x -0.4 = 4 and 2 x 0.5
    // = 1.
    EXPECT_DOUBLE_EQ(r->net_delta, 5.0 + 4.0 + 1.0);
    EXPECT_EQ(r->n, 3);
    // Measured from the print of size 0 at T0 + 300, although that print is left out of the count
    // of 3.
    EXPECT_DOUBLE_EQ(r->last_s, 2.0);
    // One second less moves the cut to T0 + 1. Only the print of size 0 remains, which alone gives
    // no result.
    EXPECT_FALSE(c.opt_flow(301.0)) << "the counted prints left the window";
    EXPECT_FALSE(c.es_flow()) << "no secondary tape";

    ASSERT_TRUE(rig.apply2(8780, R"({"type":"opttrade2","exp":"2025-03-21","k":5000,"cp":"C","px":5,"sz":4,"bid":4,"ask":6})"));
    EXPECT_FALSE(c.es_flow()) << "no ES delta";
    c.set_delta_map2(DeltaMap{{{"2025-03-21", 5000.0, "C"}, 0.25}});
    // The trade at 5 is at the middle of 4 and 6, so it counts as a buy: 4 x 0.25 = 1.
    EXPECT_DOUBLE_EQ(c.es_flow()->net_delta, 1.0);
}

TEST(MeasuresClient, CrossBasketWindowsOnTheBridgeStamps) {
    Rig rig;
    Client& c = *rig.client;
    EXPECT_TRUE(c.cross_state().empty());
    // Stamps run from T0 - 300 to T0. Only the first has price 80, so the 300 s return is right
    // only if that exact sample is the base: 100 / 80 - 1 = 0.25.
    for (int i = 0; i <= 300; ++i) {
        rig.apply(fmt::format(R"({{"type":"x","s":"ES","px":{},"t":{}}})", i == 0 ? 80.0 : 100.0, T0 - 300 + i));
    }
    rig.apply(fmt::format(R"({{"type":"x","s":"GC","px":2000,"t":{}}})", T0 - 10));
    const auto b = c.cross_state();
    ASSERT_EQ(b.size(), 2u);
    const auto& es_q = b.at("ES");
    EXPECT_DOUBLE_EQ(es_q.age, 0.0);
    EXPECT_DOUBLE_EQ(**es_q.find("ret300"), 0.25);
    // The key exists but its value is empty, since the samples reach back only 300 s. Callers have
    // to check both levels before reading a return.
    EXPECT_FALSE(es_q.find("ret900")->has_value());
    EXPECT_DOUBLE_EQ(b.at("GC").age, 10.0);
    EXPECT_EQ(c.cross_state({60.5}).at("ES").rets.size(), 1u);
}

TEST(MeasuresClient, CrossHistoryCopiesOneRootOldestFirst) {
    Rig rig;
    Client& c = *rig.client;
    EXPECT_TRUE(c.cross_history("ES").empty()) << "no basket yet";
    rig.apply(fmt::format(R"({{"type":"x","s":"ES","px":100,"t":{}}})", T0 - 2));
    rig.apply(fmt::format(R"({{"type":"x","s":"ES","px":101,"t":{}}})", T0 - 1.5));
    rig.apply(fmt::format(R"({{"type":"x","s":"ES","px":102,"t":{}}})", T0));
    rig.apply(fmt::format(R"({{"type":"x","s":"YM","px":40000,"t":{}}})", T0));
    const auto h = c.cross_history("ES");
    ASSERT_EQ(h.size(), 2u);
    // The message at T0 - 1.5 was merged, so the sample keeps its first stamp while taking the
    // price 101.
    EXPECT_DOUBLE_EQ(h[0].t, T0 - 2);
    EXPECT_DOUBLE_EQ(h[0].px, 101.0) << "a sample within a second takes the new price";
    EXPECT_DOUBLE_EQ(h[1].px, 102.0);
    EXPECT_TRUE(c.cross_history("RTY").empty());
}

TEST(MeasuresClient, EsStateCachedForOneSecond) {
    Rig rig;
    Client& c = *rig.client;
    EXPECT_FALSE(c.es_state());
    for (int i = 0; i < 29; ++i) {
        rig.apply(es(5000.0 + i));
        rig.clock.advance(1.0);
    }
    EXPECT_FALSE(c.es_state()) << "29 entries";
    rig.apply(es(4990.0));
    auto e = c.es_state();
    ASSERT_TRUE(e);
    // The samples rise from 5000 to 5028 before the last one drops to 4990, which is therefore
    // both the current price and the low.
    EXPECT_EQ(*e, (bridge_feed::EsState{4990.0, 5028.0, 4990.0, 5028.0, 4990.0}));
    rig.clock.advance(0.4);
    rig.apply(es(6000.0));
    EXPECT_EQ(c.es_state(), e) << "served from the cache";
    rig.clock.advance(0.6);
    EXPECT_DOUBLE_EQ(c.es_state()->es_hi5, 6000.0);
    EXPECT_TRUE(rig.kinds().empty()) << "es_state does not start the client";
}

TEST(MeasuresClient, SmtReadsBothMarketsAndCachesEveryResult) {
    Rig rig;
    Client& c = *rig.client;
    // Unlike tape_stats, this read caches an empty result too, so the next two seconds stay empty
    // whatever arrives.
    EXPECT_FALSE(c.smt_state()) << "nothing yet; the warming read is kept for 2 s";
    // 70 ES and NQ entries 20 s apart up to now, then a new ES high that NQ does not make.
    rig.clock.set(T0 - 1400.0);
    // 70 steps of 20 s bring the clock back from T0 - 1400 to T0, the time at which the empty read
    // was cached. The checks below count their two seconds from there.
    for (int i = 0; i < 70; ++i) {
        rig.apply(es(5000.0));
        rig.apply(quote(20000.0, 1));
        rig.clock.advance(20.0);
    }
    rig.apply(es(5002.25));
    rig.apply(quote(20000.0, 1));
    rig.clock.set(T0 + 1.0);
    EXPECT_FALSE(c.smt_state()) << "served from the cache";
    rig.clock.set(T0 + 2.0);
    auto r = c.smt_state();
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (bridge_feed::SmtRead{-1, "NQ"}));
    rig.clock.advance(1.9);
    // There is one cached read for all windows, so the arguments make no difference until it
    // expires. This call comes 1.9 s after it was stored.
    EXPECT_EQ(c.smt_state(60.0, 10.0), r) << "other windows within 2 s get the cached read";
}

}  // namespace
}  // namespace feed_test

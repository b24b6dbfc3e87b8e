/*
 * Checks how option prints turn into a signed dealer hedging figure, and how the tape walks cut by
 * time. The pressure tests go through one helper that takes prints newest first and looks deltas
 * up in a map; the tape test calls the walks directly on a deque.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "feed/measures/measures.h"

using bridge_feed::HedgingPressure;
using bridge_feed::measures::customer_side;
using bridge_feed::DeltaMap;
using bridge_feed::measures::hedging_pressure;
using bridge_feed::OptionKey;
using bridge_feed::OptionPrint;
using bridge_feed::measures::prints_after;
using bridge_feed::measures::prints_since;

namespace {

constexpr double NOW = 1'700'000'000.0;
const OptionKey CALL{"2025-03-21", 20000.0, "C"};
const OptionKey PUT{"2025-03-21", 19900.0, "P"};

OptionPrint print(const OptionKey& k, double t, double px, double sz, double bid, double ask) {
    return OptionPrint{t, k.exp, k.strike, k.cp, px, sz, bid, ask};
}

std::optional<HedgingPressure> pressure(std::vector<OptionPrint> newest_first, const DeltaMap& m,
                                        double last_t) {
    // The tables list prints newest first, while hedging_pressure is handed them oldest first. The
    // vector is a copy, so a caller can pass the same list again.
    std::reverse(newest_first.begin(), newest_first.end());
    return hedging_pressure(newest_first, NOW, last_t, [&](const OptionPrint& p) -> std::optional<double> {
        auto it = m.find(bridge_feed::measures::key_of(p));
        // An option missing from the map gives nullopt, which is not the same as a delta of 0: the
        // first is skipped, the second is counted.
        if (it == m.end()) return std::nullopt;
        return it->second;
    });
}

TEST(HedgingPressure, CustomerSideFromTheMid) {
    struct Case {
        double px, bid, ask;
        int side;
    } cases[] = {
        {10.0, 9.0, 11.0, 1},   // at the mid: a customer buy
        {10.5, 9.0, 11.0, 1},
        {9.5, 9.0, 11.0, -1},
        {1.0, 0.0, 11.0, 1},    // no two-sided quote: a buy at any price
        {1.0, 9.0, 0.0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.px << " in " << c.bid << "/" << c.ask);
        EXPECT_EQ(customer_side(print(CALL, NOW, c.px, 1, c.bid, c.ask)), c.side);
    }
}

TEST(HedgingPressure, SignedDeltaTimesSize) {
    const DeltaMap m{{CALL, 0.5}, {PUT, -0.4}};
    struct Case {
        OptionKey key;
        double px;
        double want;
    } cases[] = {
        {CALL, 10.0, 5.0},   // customers buy calls: dealers buy futures
        {CALL, 9.0, -5.0},   // customers sell calls
        {PUT, 10.0, -4.0},   // customers buy puts: dealers sell futures
        {PUT, 9.0, 4.0},
    };
    for (const Case& c : cases) {
        // The mid of 9.5/10.5 is 10, so a price of 10 is a buy and 9 a sell. Selling 10 puts gives
        // -1 x -0.4 x 10 = 4.
        auto r = pressure({print(c.key, NOW - 5, c.px, 10, 9.5, 10.5)}, m, NOW - 5);
        ASSERT_TRUE(r);
        EXPECT_DOUBLE_EQ(r->net_delta, c.want);
        EXPECT_EQ(r->n, 1);
        EXPECT_DOUBLE_EQ(r->last_s, 5.0);
    }
}

TEST(HedgingPressure, SkippedPrintsAndTheNewestPrintsAge) {
    const OptionKey zero{"2025-03-21", 25000.0, "C"};
    const DeltaMap m{{CALL, 0.5}, {zero, 0.0}};
    // Newest first: a zero-size print (skipped, but the newest on the tape), an unknown
    // option (skipped), a zero-delta print (counted with weight 0), a counted call.
    std::vector<OptionPrint> w = {print(CALL, NOW - 1, 10, 0, 9, 11), print(PUT, NOW - 2, 10, 5, 9, 11),
                                  print(zero, NOW - 3, 1, 7, 0.9, 1.1), print(CALL, NOW - 4, 10, 2, 9, 11)};
    auto r = pressure(w, m, NOW - 1);
    ASSERT_TRUE(r);
    // Only the call at NOW - 4 adds weight: 1 x 0.5 x 2 = 1.0. The zero-delta print raises n to 2,
    // and the age comes from the last_t passed in, not from the newest counted print.
    EXPECT_DOUBLE_EQ(r->net_delta, 1.0);
    EXPECT_EQ(r->n, 2);
    EXPECT_DOUBLE_EQ(r->last_s, 1.0);
    // When no print can be counted the result is empty, not a pressure of zero.
    EXPECT_FALSE(pressure(w, DeltaMap{}, NOW - 1)) << "no delta pushed yet";
    EXPECT_FALSE(pressure({}, m, NOW - 1));
}

TEST(OptionTape, TailWalksStopAtTheWindow) {
    std::deque<OptionPrint> tape;
    for (double t : {NOW - 400, NOW - 300, NOW - 20, NOW - 10, NOW - 10}) tape.push_back(print(CALL, t, 1, 1, 0, 0));
    EXPECT_EQ(prints_since(tape, NOW - 300).size(), 4u) << "a print exactly at the cut counts";
    EXPECT_EQ(prints_after(tape, 0.0).size(), 5u);
    // Unlike prints_since, this cut is exclusive: both prints at NOW - 10 drop out together, and a
    // cut a millisecond earlier brings both back.
    EXPECT_TRUE(prints_after(tape, NOW - 10).empty());
    EXPECT_EQ(prints_after(tape, NOW - 10.001).size(), 2u);
    EXPECT_EQ(prints_after(tape, NOW - 300).front().t, NOW - 20) << "oldest first";
    EXPECT_TRUE(prints_after(std::deque<OptionPrint>{}, 0.0).empty());
}

}  // namespace

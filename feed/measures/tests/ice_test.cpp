/*
 * Feeds made-up book snapshots to track_ice, one second apart, and checks the history records this
 * leaves, either directly or through ice_copy and iceberg_read. One test skips the tracking and
 * hands iceberg_read ready-made records, so the choice between levels is checked apart from the
 * counting of refills.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "feed/measures/measures.h"

using bridge_feed::IceHistory;
using bridge_feed::IceSide;
using bridge_feed::IceState;
using bridge_feed::measures::ice_copy;
using bridge_feed::measures::IceCopy;
using bridge_feed::measures::iceberg_read;
using bridge_feed::measures::track_ice;

namespace {

constexpr double T0 = 1'700'000'000.0;
using Book = std::vector<std::pair<double, double>>;  // a book side in message order

// Both sides share one history and one time stamp, and the clock moves on only after the pair.
// Setting now before a snap therefore fixes the time of that snap.
struct Tracker {
    IceHistory h;
    double now = T0;
    void snap(const Book& bids, const Book& asks, std::optional<double> px = 100.0) {
        track_ice(h, bids, px, IceSide::bid, now);
        track_ice(h, asks, px, IceSide::ask, now);
        now += 1.0;
    }
    // Dereferences the lookup unchecked, so the level must be in the history.
    const bridge_feed::IceLevel& at(double p) const { return *h.find(p); }
};

TEST(Iceberg, FirstSnapshotTracksLevelsWithinFifteenPoints) {
    Tracker tr;
    // With the price at 100, 85 and 115 lie exactly 15 points away and count; 84.75 and 115.25 lie
    // just outside.
    tr.snap({{85.0, 10}, {84.75, 10}, {99.0, 3}}, {{115.0, 7}, {115.25, 7}});
    EXPECT_EQ(tr.h.size(), 3u);
    for (double p : {85.0, 99.0, 115.0}) {
        ASSERT_TRUE(tr.h.contains(p)) << p;
        EXPECT_EQ(tr.at(p).state, IceState::full);
        EXPECT_EQ(tr.at(p).refills, 0);
    }
    EXPECT_EQ(tr.at(115.0).side, IceSide::ask);
}

TEST(Iceberg, EatenAndRefilledAgainstTheDecayedPeak) {
    Tracker tr;
    // The peak of 100 has decayed to 99.5 when 40 arrives: that is below 0.45 x 99.5 = 44.775, so
    // the level is eaten, and the return to 85 counts as one refill.
    for (double s : {100.0, 40.0, 85.0}) tr.snap({{99.0, s}}, {});
    EXPECT_EQ(tr.at(99.0).state, IceState::full);
    EXPECT_EQ(tr.at(99.0).refills, 1);
    EXPECT_DOUBLE_EQ(tr.at(99.0).last, 85.0);
    for (double s : {40.0, 85.0}) tr.snap({{99.0, s}}, {});
    EXPECT_EQ(tr.at(99.0).refills, 2);

    Tracker thin;
    for (double s : {100.0, 46.0}) thin.snap({{99.0, s}}, {});
    EXPECT_EQ(thin.at(99.0).state, IceState::full) << "46 is above 0.45 x 99.5";

    // Vanishing from the book is no sighting: coming back at full size is no refill.
    Tracker gone;
    gone.snap({{99.0, 100.0}}, {});
    gone.snap({{98.0, 5.0}}, {});
    gone.snap({{99.0, 100.0}}, {});
    EXPECT_EQ(gone.at(99.0).refills, 0);
    EXPECT_EQ(gone.at(99.0).state, IceState::full);
}

TEST(Iceberg, SlowShrinkAtTheDecayRateNeverEats) {
    Tracker half, one;
    double s_half = 100.0, s_one = 100.0;
    int eaten_at = -1;
    // The size in half falls exactly as fast as its peak, so their ratio stays at 1. The ratio in
    // one first drops below 0.45 at step 159 (158.5 rounded up), well inside the 400 steps.
    for (int k = 0; k < 400; ++k) {
        half.snap({{99.0, s_half}}, {});
        one.snap({{99.0, s_one}}, {});
        if (eaten_at < 0 && one.at(99.0).state == IceState::eaten) eaten_at = k;
        s_half *= 0.995;
        s_one *= 0.99;
    }
    EXPECT_EQ(half.at(99.0).state, IceState::full);
    // 1 % a step falls to 45 % of the peak decaying 0.5 % a step after ln 0.45 / ln(0.99/0.995).
    EXPECT_EQ(eaten_at, static_cast<int>(std::ceil(std::log(0.45) / std::log(0.99 / 0.995))));
}

TEST(Iceberg, RecordsExpireAfterTheTtlAndNothingMovesWithoutAPrice) {
    Tracker tr;
    tr.snap({{99.0, 10}, {98.0, 10}}, {});
    // Overrides the clock, so 99.0, last seen at T0, is 119 s old here. 98.0 stays because each
    // snapshot sees it again.
    tr.now = T0 + 119.0;
    tr.snap({{98.0, 10}}, {});
    EXPECT_EQ(tr.h.size(), 2u) << "119 s old stays";
    tr.now = T0 + 121.0;
    tr.snap({{98.0, 10}}, {});
    EXPECT_FALSE(tr.h.contains(99.0)) << "121 s old is forgotten";
    EXPECT_TRUE(tr.h.contains(98.0));

    Tracker none;
    none.snap({{99.0, 10}}, {}, std::nullopt);
    EXPECT_TRUE(none.h.empty());
    EXPECT_EQ(iceberg_read(ice_copy(none.h), std::nullopt), bridge_feed::IcebergRead{});
}

TEST(Iceberg, ReadPicksTheStrongestLevelEachSide) {
    using bridge_feed::IcebergRead;
    // The order of the records in the vector stands for their age. In the tie case 98 and 95 both
    // have 3 refills and 98 comes first; 97 is older still but loses with 2.
    auto rec = [](double p, int refills, double max, IceSide side) { return IceCopy{p, refills, max, side}; };
    struct Case {
        const char* name;
        std::vector<IceCopy> recs;
        IcebergRead want;
    } cases[] = {
        {"threshold passes", {rec(99, 2, 5.0, IceSide::bid)}, {99.0, 2, std::nullopt, 0}},
        {"one refill", {rec(99, 1, 50, IceSide::bid)}, {}},
        {"small peak", {rec(99, 3, 4.9, IceSide::bid)}, {}},
        {"tie goes to the older record",
         {rec(97, 2, 9, IceSide::bid), rec(98, 3, 9, IceSide::bid), rec(95, 3, 9, IceSide::bid)},
         {98.0, 3, std::nullopt, 0}},
        {"more refills win", {rec(98, 3, 9, IceSide::bid), rec(96, 4, 9, IceSide::bid)}, {96.0, 4, std::nullopt, 0}},
        {"bid above the price", {rec(101, 5, 9, IceSide::bid)}, {}},
        {"ask below the price", {rec(99, 5, 9, IceSide::ask)}, {}},
        {"at the price, own side", {rec(100, 2, 9, IceSide::ask)}, {std::nullopt, 0, 100.0, 2}},
        {"both sides",
         {rec(100, 2, 9, IceSide::bid), rec(104, 6, 9, IceSide::ask)},
         {100.0, 2, 104.0, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(iceberg_read(c.recs, 100.0), c.want);
    }
}

TEST(Iceberg, TiesGoToTheLevelSeenFirstAndAForgottenLevelStartsAgain) {
    Tracker tr;
    // 96 is seen before 95 (message order), both refill twice.
    for (double s : {100.0, 30.0, 90.0, 30.0, 90.0}) tr.snap({{96.0, s}, {95.0, s}}, {});
    EXPECT_EQ(iceberg_read(ice_copy(tr.h), 100.0).iceberg_bid, 96.0);
    // 96 is forgotten, then seen again: it is now the newer record and starts from zero.
    tr.now += 130.0;
    // 95 outlives the same gap because the first snapshot after it shows the level again: its
    // count runs on to 6, two for each of three rounds.
    for (double s : {100.0, 30.0, 90.0, 30.0, 90.0}) tr.snap({{95.0, s}}, {});
    for (double s : {100.0, 30.0, 90.0, 30.0, 90.0}) tr.snap({{96.0, s}, {95.0, s}}, {});
    EXPECT_EQ(tr.at(96.0).refills, 2);
    EXPECT_EQ(tr.at(95.0).refills, 6);
    // Levels the counts at 2 each, so only age decides: 95 now wins although the messages list 96
    // first.
    tr.h.find(95.0)->refills = 2;
    EXPECT_EQ(iceberg_read(ice_copy(tr.h), 100.0).iceberg_bid, 95.0);
}

TEST(Iceberg, FullEatenRefillCycleIsReported) {
    Tracker tr;
    // The bid keeps its size of 20 and so never refills, which leaves the bid half of the reading
    // empty.
    for (double s : {100.0, 30.0, 90.0, 30.0, 90.0}) tr.snap({{97.0, 20}}, {{103.0, s}});
    const auto read = iceberg_read(ice_copy(tr.h), 100.0);
    EXPECT_EQ(read, (bridge_feed::IcebergRead{std::nullopt, 0, 103.0, 2}));
}

}  // namespace

// Reversion zones and reaction zones.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "desk1/chart/reversion.h"
#include "desk1/chart/zones.h"

namespace {

using namespace gex_glowmap;

// Base input for the reversion tests: both sources present and a close, but no level set. On its
// own it yields no zone, so a test sees only the levels it adds.
RevSources at_price(double price) {
    RevSources s;
    s.have_bars = true;
    s.have_levels = true;
    s.price = price;
    return s;
}

TEST(Reversion, WorkedExampleWithExactLabels) {
    // Above the price, 20100 and 20125 lie 25 apart, within the merge distance of 30, and join;
    // 20400 stays a zone of its own. Below, 19950 and 19965 join, while 19800 is too far off.
    RevSources s = at_price(20000);
    s.near_cw = 20100;
    s.call_wall = 20125;
    s.hvl = 19950;
    s.vwap = 19965;
    s.pdh = 20400;
    s.put_wall = 19800;
    s.flip = 0.0;  // a zero level is no candidate
    const RevPass r = compute_reversion(s);
    ASSERT_TRUE(r.down.shown && r.up.shown);
    // "down" is the zone above the price, from which a move would revert downward, and "up" the
    // one below. Mind the tags: near_cw carries CallWall, and call_wall carries farCW.
    EXPECT_EQ(r.down.label, "REVERT v 20,108  [CallWall+farCW]");
    EXPECT_EQ(r.up.label, "REVERT ^ 19,955  [HVL+VWAP]");
    // The centre is the weighted mean: CallWall weighs 3.0 and farCW 1.5, so 20100 + 25 * 1.5 /
    // 4.5 = 20108.33.
    EXPECT_NEAR(r.down.pos, 20108.333333333332, 1e-9);
    EXPECT_DOUBLE_EQ(r.up.pos, 19955.0);
    ASSERT_TRUE(r.zones.down && r.zones.up);
    EXPECT_DOUBLE_EQ(r.zones.down->w, 4.5);
    EXPECT_EQ(r.zones.down->tags, "CallWall+farCW");
    EXPECT_EQ(r.zones.up->center, r.up.pos);
    EXPECT_EQ(r.zones.up->tags, "HVL+VWAP");
}

TEST(Reversion, ChainingJoinsGapsUpToTheMergeDistance) {
    // At 20,000 the merge distance is 30: each step is measured from the member added last.
    const auto chain = [](double last) {
        // The gaps are 25, 25 and last - 20100. With 20130 the last gap is exactly 30 and still
        // joins, although the zone then spans 80; with 20131 it is 31 and splits off. The joined
        // weight is 3 + 1.5 + 3 + 2 = 9.5.
        return rev_zones_of({{20050, 3.0, "CallWall"}, {20075, 1.5, "farCW"}, {20100, 3.0, "HVL"}, {last, 2.0, "Flip"}},
                            20000 * REV_TOL_FRAC);
    };
    const auto one = chain(20130);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].tags, "CallWall+farCW+HVL+Flip");
    EXPECT_DOUBLE_EQ(one[0].w, 9.5);
    const auto two = chain(20131);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].tags, "Flip");

    // The same price from two sources: one zone in collection order, each label once.
    const auto same = rev_zones_of({{20100, 1.5, "farCW"}, {20100, 3.0, "CallWall"}, {20100, 1.3, "farCW"}}, 30);
    ASSERT_EQ(same.size(), 1u);
    // Ordering ties by weight would put CallWall first, so equal prices have to keep the order in
    // which they came in.
    EXPECT_EQ(same[0].tags, "farCW+CallWall");
}

TEST(Reversion, WeightBeatsNearness) {
    RevSources s = at_price(20000);
    s.pdl = 19990;      // w 1.3, scores 1.247
    s.near_pw = 19700;  // with farPW: w 4.5, scores 1.289
    s.put_wall = 19700;
    // Both scores fit w * exp(-distance / 240): 1.3 at distance 10 gives 1.247, and 4.5 at
    // distance 300 gives 1.289. The margin is small, so a slight change to a weight or to the
    // decay can flip the winner.
    const RevPass r = compute_reversion(s);
    ASSERT_TRUE(r.up.shown);
    EXPECT_EQ(r.up.label, "REVERT ^ 19,700  [PutWall+farPW]");
    EXPECT_FALSE(r.down.shown) << "every zone lies below";
    EXPECT_FALSE(r.zones.down);
}

TEST(Reversion, NothingToShow) {
    struct Case {
        const char* name;
        RevSources s;
    };
    // Each input below has one reason to give nothing. Most also hold a level that would otherwise
    // form a zone, so the result can be put down to that reason.
    RevSources at = at_price(20000);
    at.hvl = 20000;  // exactly at the price: neither side
    RevSources no_levels = at_price(20000);
    no_levels.have_levels = false;
    // These two levels are set to show that have_levels gates the whole pass, not just the walls.
    no_levels.vwap = 19990;
    no_levels.pdh = 20100;
    RevSources no_bars = at_price(20000);
    no_bars.have_bars = false;
    no_bars.hvl = 19990;
    RevSources bad_close = at_price(0.0);
    bad_close.hvl = 19990;
    RevSources negative = bad_close;
    negative.price = -5;
    RevSources nan_level = at_price(20000);
    // Comparisons with a NaN are false, so such a level is neither above nor below the price and
    // would also upset a sort.
    nan_level.hvl = std::nan("");
    const Case cases[] = {{"zone at the price", at},          {"levels empty", no_levels},
                          {"no bars", no_bars},               {"zero close", bad_close},
                          {"negative close", negative},       {"not-a-number level", nan_level},
                          {"no candidate", at_price(20000)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RevPass r = compute_reversion(c.s);
        EXPECT_FALSE(r.up.shown);
        EXPECT_FALSE(r.down.shown);
        // Comparing with an empty RevZones checks that the stored zones agree with the hidden
        // labels.
        EXPECT_EQ(r.zones, RevZones{});
    }
}

TEST(Reversion, SmallCentreHasNoSeparator) {
    RevSources s = at_price(900);
    // A single level is its own centre, and 950.4 is printed rounded to a whole number.
    s.pdh = 950.4;
    EXPECT_EQ(compute_reversion(s).down.label, "REVERT v 950  [PDH]");
}

TEST(ReactionZones, ExampleWithAndWithoutTheThirdRejection) {
    // With avg 4 the joining distance is 6 and the padding 1.6. Sorted, 20004 and 20010 are
    // exactly 6 apart and join, giving 20002.4 to 20011.6. 20090 and 20100 are 10 apart, and a
    // lone rejection makes no band.
    std::vector<double> p = {20010, 20004, 20050, 20052, 20090, 20100};
    auto z = reaction_zones(p, 4.0, false);
    ASSERT_TRUE(z);
    ASSERT_EQ(z->size(), 2u);
    EXPECT_NEAR((*z)[0].lo, 20002.4, 1e-9);
    EXPECT_NEAR((*z)[0].hi, 20011.6, 1e-9);
    EXPECT_NEAR((*z)[1].lo, 20048.4, 1e-9);
    EXPECT_NEAR((*z)[1].hi, 20053.6, 1e-9);

    // 20055.5 is 3.5 above 20052, so it joins the second band, which now has three members and
    // moves to the front.
    p.push_back(20055.5);
    z = reaction_zones(p, 4.0, false);
    ASSERT_EQ(z->size(), 2u);
    EXPECT_EQ((*z)[0].count, 3u) << "the band with most rejections comes first";
    EXPECT_NEAR((*z)[0].lo, 20048.4, 1e-9);
    EXPECT_NEAR((*z)[0].hi, 20057.1, 1e-9);
    EXPECT_NEAR((*z)[1].lo, 20002.4, 1e-9);
}

TEST(ReactionZones, ChainingSevenBandsFewPricesAndFocusMode) {
    // avg 2: tol 3; 100, 102.5, 105 chain into one group 5 apart end to end.
    auto z = reaction_zones(std::vector<double>{105.0, 100.0, 102.5}, 2.0, false);
    ASSERT_EQ(z->size(), 1u);
    EXPECT_NEAR((*z)[0].lo, 99.2, 1e-9);
    EXPECT_NEAR((*z)[0].hi, 105.8, 1e-9);
    EXPECT_EQ(reaction_zones(std::vector<double>{100.0, 103.0}, 2.0, false)->size(), 1u);  // exactly tol
    EXPECT_TRUE(reaction_zones(std::vector<double>{100.0, 103.001}, 2.0, false)->empty());
    // Too few prices give an engaged but empty result, which is not the same as no value.
    EXPECT_TRUE(reaction_zones(std::vector<double>{100.0}, 2.0, false)->empty());
    EXPECT_TRUE(reaction_zones(std::vector<double>{}, 2.0, false)->empty());

    std::vector<double> seven;
    // Seven pairs of equal prices, 50 apart, make seven bands of two. Six are kept, so the last
    // one is the band at 350, and 350 - 0.4 = 349.6.
    for (int i = 0; i < 7; ++i) seven.insert(seven.end(), {100.0 + 50 * i, 100.0 + 50 * i});
    z = reaction_zones(seven, 1.0, false);
    ASSERT_EQ(z->size(), 6u);
    EXPECT_NEAR(z->back().lo, 349.6, 1e-9) << "equal counts keep price order; the highest is dropped";

    // No value, unlike an empty list, tells apply_reaction_zones to leave the drawn regions as
    // they are.
    EXPECT_FALSE(reaction_zones(seven, 1.0, true)) << "focus mode changes nothing";
}

}  // namespace

// The book readout's bands, smoothing and label specs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desk1/book/dom_readout.h"

using namespace gex_glowmap::book;
using bridge_feed::BookLadder;
using bridge_feed::BookSide;

namespace {

std::vector<std::string> texts(const std::vector<DomLabelSpec>& v) {
    std::vector<std::string> out;
    for (const auto& s : v) out.push_back(s.text);
    return out;
}

// Size of the label pool handed to draw_dom; it caps the number of specs whatever band count is
// asked for.
constexpr std::size_t LABELS = 30;

TEST(DomReadout, BandIndexHalvesGoToTheEvenBand) {
    // 100..125 over 10 bands: 2.5 points a band; 101.25 -> 40.5 -> band 40, 103.75 -> 41.5 -> band 42.
    DomSmoothing st;
    // A ladder is bids first, then asks, each level a price and a size.
    const BookLadder dom{{{101.25, 10}}, {{103.75, 20}}};
    const auto specs = draw_dom(dom, {900, 100, 125}, 10, LABELS, st);
    ASSERT_EQ(specs.size(), 2u);
    // The band height is remembered beside the averages because the band numbers used as keys mean
    // nothing without it.
    EXPECT_EQ(st._dom_ema_bin, 2.5);
    // With no memory the first pass takes the raw total. Rounding halves away from zero would put
    // 101.25 in band 41 instead of 40.
    EXPECT_EQ(st._dom_band_ema.at(40), 10.0);
    EXPECT_EQ(st._dom_band_ema.at(42), 20.0);
    EXPECT_EQ(specs[0].y, 103.75) << "highest mean price first";
    EXPECT_EQ(specs[0].x, 900);
    EXPECT_EQ(specs[0].color, std::optional<std::string>(DOM_ASK_COLOR));
    EXPECT_EQ(specs[1].color, std::optional<std::string>(DOM_BID_COLOR));

    // Two points of view: quarter-point bands, one per level.
    const BookLadder fine{{{100.0, 5}, {99.75, 6}}, {{100.25, 7}, {100.5, 8}}};
    // 2 points over 10 bands would be 0.2 a band, which is raised to the smallest height of 0.25.
    // st is reused on purpose: the new height discards the bands held from before.
    EXPECT_EQ(draw_dom(fine, {0, 99, 101}, 10, LABELS, st).size(), 4u);
    EXPECT_EQ(st._dom_ema_bin, 0.25);
}

TEST(DomReadout, SmoothingPerPassRestartedByAnyChangeOfBandHeight) {
    struct Case {
        const char* name;
        std::vector<double> totals;  // one band, pass by pass
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"10 grows to 20", {10, 10, 20}, {"10", "10", "13"}},
        {"100 falls to 10", {100, 100, 10, 10, 10}, {"100", "100", "73", "54", "41"}},
    };
    // Each pass moves the shown size 0.3 of the way to the new total: 10 + 0.3 * 10 = 13, and 100
    // - 0.3 * 90 = 73, then 54.1, then 40.87, shown as 41.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is made once per case and carried through its passes; a fresh one inside the
        // loop below would show the raw totals.
        DomSmoothing st;
        std::vector<std::string> got;
        for (double total : c.totals) {
            const auto specs = draw_dom({{{20000.0, total}}, {}}, {0, 19990, 20010}, 10, LABELS, st);
            got.push_back(specs.at(0).text);
            EXPECT_FALSE(specs[0].color) << "one-sided book: colour left as it was";
        }
        EXPECT_EQ(got, c.shown);
    }
    // A change of span by any amount starts again from the band's total.
    DomSmoothing st;
    // The 20-point view gives bands of exactly 2. The next call widens it by a millionth, and as
    // heights are compared exactly, the label reads 10; smoothing would have given 73.
    draw_dom({{{20000.0, 100}}, {}}, {0, 19990, 20010}, 10, LABELS, st);
    EXPECT_EQ(texts(draw_dom({{{20000.0, 10}}, {}}, {0, 19990, 20010.000001}, 10, LABELS, st)),
              (std::vector<std::string>{"10"}));
}

TEST(DomReadout, HiddenAndEmptyPassesKeepTheMemory) {
    DomSmoothing st;
    // The size filter acts on the labels, not on the memory, so a band too small to show still
    // enters the average.
    EXPECT_TRUE(draw_dom({{{20000.0, 2.9}}, {}}, {0, 19990, 20010}, 10, LABELS, st).empty()) << "2.9 is never shown";
    EXPECT_EQ(st._dom_band_ema.size(), 1u) << "kept, though not shown";

    st = DomSmoothing{};
    draw_dom({{{20000.0, 100}}, {}}, {0, 19990, 20010}, 10, LABELS, st);
    // Copied before the two blank passes, so the comparison after them shows that neither cleared
    // the averages nor let them decay towards zero.
    const auto kept = st._dom_band_ema;
    EXPECT_TRUE(draw_dom({}, {0, 19990, 20010}, 10, LABELS, st).empty()) << "both sides empty";
    EXPECT_TRUE(draw_dom({{{21000.0, 5}}, {}}, {0, 19990, 20010}, 10, LABELS, st).empty()) << "nothing in view";
    EXPECT_EQ(st._dom_band_ema, kept);
    // 100 + 0.3 * (10 - 100) = 73: the average goes on from 100 as if the blank passes had not
    // happened.
    EXPECT_EQ(texts(draw_dom({{{20000.0, 10}}, {}}, {0, 19990, 20010}, 10, LABELS, st)),
              (std::vector<std::string>{"73"})) << "back with the same band height: the old value again";

    // Levels exactly at the range ends count; an inverted range takes every level.
    DomSmoothing s2;
    EXPECT_EQ(draw_dom({{{19990.0, 5}}, {{20010.0, 6}}}, {0, 19990, 20010}, 10, LABELS, s2).size(), 2u);
    DomSmoothing s3;
    // 19000 and 21000 lie outside the range whichever way round it is read, so both appear only
    // because the filter is off. The band height then falls back to 0.25.
    EXPECT_EQ(draw_dom({{{19000.0, 5}}, {{21000.0, 6}}}, {0, 20010, 19990}, 10, LABELS, s3).size(), 2u);
    EXPECT_EQ(s3._dom_ema_bin, 0.25);
}

TEST(DomReadout, TheLargestBandsListedFromTheTop) {
    // Fourteen bands of 2.5 points (35-point view), sizes 10..23, then a tie.
    BookSide bids;
    // Sizes grow as prices fall: 2500 holds 10 and 2467.5 holds 23. Choosing by size and choosing
    // by price therefore give different answers.
    for (int i = 0; i < 14; ++i) bids.push_back({2500.0 - 2.5 * i, 10.0 + i});
    DomSmoothing st;
    // The band count has two roles: it divides the view (35 / 14 = 2.5) and limits how many bands
    // are listed.
    const auto specs = draw_dom({bids, {}}, {0, 2465, 2500}, 14, LABELS, st);
    ASSERT_EQ(specs.size(), 14u);
    // An empty price range takes every level in quarter-point bands: fourteen candidates for ten.
    DomSmoothing st10;
    // Bands are chosen by size and then listed by price. Sizes 14 to 23 win, so the list runs from
    // 2490 down to 2467.5.
    const auto top = draw_dom({bids, {}}, {0, 0, 0}, 10, LABELS, st10);
    ASSERT_EQ(top.size(), 10u);
    EXPECT_EQ(top.front().y, 2500.0 - 2.5 * 4) << "the four smallest (the top four prices) are left out";
    EXPECT_EQ(top.front().text, "14");
    EXPECT_EQ(top.back().y, 2500.0 - 2.5 * 13);

    // Equal sizes: the one met earlier wins the last place.
    DomSmoothing tie;
    const auto one = draw_dom({{{100.0, 5}, {50.0, 5}}, {}}, {0, 0, 0}, 1, LABELS, tie);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].y, 100.0);

    // DOM_BANDS 0 gives one band, 100 gives one per label.
    BookSide many;
    // At steps of 0.25 each level has a band to itself, so forty bands compete and the limit alone
    // decides the count.
    for (int i = 0; i < 40; ++i) many.push_back({1000.0 - 0.25 * i, 5.0 + i});
    // One state per call, so the first draw leaves nothing behind for the second.
    DomSmoothing a, b;
    EXPECT_EQ(draw_dom({many, {}}, {0, 0, 0}, 0, LABELS, a).size(), 1u);
    EXPECT_EQ(draw_dom({many, {}}, {0, 0, 0}, 100, LABELS, b).size(), 30u);
}

TEST(DomReadout, ABandHoldingBothBestPrices) {
    DomSmoothing st;
    // 10 bands over 100 points: 10-point bands; both best prices fall in band 2000.
    const BookLadder dom{{{19999.0, 4}, {19950.0, 9}}, {{20001.0, 6}, {20050.0, 9}}};
    // 19999 / 10 = 1999.9 and 20001 / 10 = 2000.1 both round to 2000. The outer levels fall in
    // bands 1995 and 2005, which makes three labels.
    const auto specs = draw_dom(dom, {0, 19950, 20050}, 10, LABELS, st);
    ASSERT_EQ(specs.size(), 3u);
    EXPECT_EQ(specs[1].text, "10") << "bid and ask sizes summed";
    // A label sits at the size-weighted mean of its band, not at the middle: (4 * 19999 + 6 *
    // 20001) / 10 = 20000.2. The mid is 20000, so the ask colour applies.
    EXPECT_EQ(specs[1].y, 20000.2);
    EXPECT_EQ(specs[1].color, std::optional<std::string>(DOM_ASK_COLOR)) << "mean above the mid";

    DomSmoothing at_mid;
    // Equal sizes put the mean exactly on the mid of 20000, which pins down that the tie goes to
    // the ask side.
    const auto even = draw_dom({{{19999.0, 5}}, {{20001.0, 5}}}, {0, 19950, 20050}, 10, LABELS, at_mid);
    ASSERT_EQ(even.size(), 1u);
    EXPECT_EQ(even[0].color, std::optional<std::string>(DOM_ASK_COLOR)) << "exactly at the mid";
}

}  // namespace

namespace {

TEST(DomReadout, LockedOrCrossedBookIsFlaggedOnTheLabelAtTheTouch) {
    struct Case {
        const char* what;
        BookLadder dom;
        std::string flag;
    };
    const std::vector<Case> cases = {
        {"normal", {{{99.75, 10}, {99.5, 20}}, {{100.0, 10}, {100.25, 20}}}, ""},
        {"locked", {{{100.0, 10}, {99.5, 20}}, {{100.0, 10}, {100.25, 20}}}, "LOCKED"},
        {"crossed", {{{100.5, 10}, {99.5, 20}}, {{100.0, 10}, {100.25, 20}}}, "CROSSED"},
        {"one side", {{{100.5, 10}}, {}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(book_flag(c.dom), c.flag);
        DomSmoothing st;
        // Bands are 0.25 high here. The locked bid and ask share the band at 100, but the crossed
        // ones fall in two bands, and still a single label may carry the flag.
        const auto specs = draw_dom(c.dom, {0, 99, 101}, 10, LABELS, st);
        ASSERT_FALSE(specs.empty());
        int flagged = 0;
        for (const auto& s : specs) {
            if (s.color == std::optional<std::string>(DOM_FLAG_COLOR)) {
                ++flagged;
                // A search rather than an equality, since the text may hold more than the flag.
                EXPECT_NE(s.text.find(c.flag), std::string::npos) << s.text;
            }
        }
        // The count also covers the books without a flag, where finding an empty string in the
        // text would prove nothing.
        EXPECT_EQ(flagged, c.flag.empty() ? 0 : 1);
    }
}

}  // namespace

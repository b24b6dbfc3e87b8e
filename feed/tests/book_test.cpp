// Book messages, the readout, resting ages, consume marks and the live price.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "feed/measures/price_rules.h"
#include "feed/tests/feed_fixture.h"

namespace feed_test {
namespace {

using bridge_feed::BookLevel;

// Writes the pairs in the order given, repeats included, because some tests depend on a duplicate
// price or on which pair comes first. An empty list gives "[]".
std::string pairs(const std::vector<std::pair<double, double>>& ps) {
    std::string out = "[";
    for (std::size_t i = 0; i < ps.size(); ++i) {
        out += fmt::format("{}[{}, {}]", i ? ", " : "", ps[i].first, ps[i].second);
    }
    return out + "]";
}

// A whole book, meant to replace the stored one. The doubled braces are literal braces to fmt.
std::string snap(const std::vector<std::pair<double, double>>& b, const std::vector<std::pair<double, double>>& a) {
    return fmt::format(R"({{"type":"dom","snap":true,"bids":{},"asks":{}}})", pairs(b), pairs(a));
}

// Without the snap field the same message edits the stored book level by level.
std::string update(const std::vector<std::pair<double, double>>& b, const std::vector<std::pair<double, double>>& a) {
    return fmt::format(R"({{"type":"dom","bids":{},"asks":{}}})", pairs(b), pairs(a));
}

// A copy of the stored book that stays valid after the lock is released and further messages
// arrive. The sorted maps make comparisons independent of the store's own order. Stamps are held
// by price alone, so a price on both sides has one stamp.
struct BookView {
    std::map<double, double> bids, asks, stamps;
    std::optional<int> depth;
    std::optional<double> dom_t, feed_t;
};

BookView view(Rig& rig) {
    std::lock_guard<std::mutex> g(rig.client->_lock);
    const auto& s = rig.client->_state;
    BookView v;
    for (const auto& e : s.bk_bid) v.bids[e.key] = e.value;
    for (const auto& e : s.bk_ask) v.asks[e.key] = e.value;
    for (const auto& e : s.bk_time) v.stamps[e.key] = e.value;
    v.depth = s.bk_depth_n;
    v.dom_t = s.dom_t;
    v.feed_t = s.feed_t;
    return v;
}

TEST(Snapshot, AcceptanceTable) {
    // Each row is applied after a good 4-level book stored at t0; "accepted" says whether the
    // row replaced it.
    struct Row {
        const char* what;
        std::string msg;
        bool accepted;
        // Checked only for accepted rows; after a refusal the depth must still be the 4 of the
        // first book.
        int depth;
    };
    // What counts is the number of distinct prices with a size above zero, both sides together:
    // three are too few, four will do. The second row has five pairs, but two are of size 0,
    // leaving three. The spread is bounded above only: 124 - 99 = 25.0 passes and 25.25 does not,
    // while the crossed book, at -2, is taken.
    const std::vector<Row> rows = {
        {"2 bids and 1 ask", snap({{99, 1}, {98, 1}}, {{100, 1}}), false, 0},
        {"5 pairs, 2 of size 0", snap({{99, 1}, {98, 0}, {97, 1}}, {{100, 1}, {101, 0}}), false, 0},
        {"a repeated price counts once", snap({{99, 1}, {99, 2}}, {{100, 1}, {101, 1}}), false, 0},
        {"spread exactly 25.0", snap({{99, 1}, {98, 1}}, {{124, 1}, {125, 1}}), true, 4},
        {"spread 25.25", snap({{99, 1}, {98, 1}}, {{124.25, 1}, {125, 1}}), false, 0},
        {"crossed", snap({{101, 1}, {100, 1}}, {{99, 1}, {98, 1}}), true, 4},
        {"10 bids, no asks", snap({{90, 1}, {91, 1}, {92, 1}, {93, 1}, {94, 1}, {95, 1}, {96, 1}, {97, 1}, {98, 1},
                                    {99, 1}},
                                   {}),
         true, 10},
        {"snap 1 selects a snapshot", R"({"type":"dom","snap":1,"bids":[[99,1],[98,1]],"asks":[[100,1],[101,1]]})",
         true, 4},
        {"empty", snap({}, {}), false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig;
        // No row below has a price of 10, so whether that bid is still there tells a replaced book
        // from a kept one.
        rig.apply(snap({{10, 1}, {9, 1}}, {{11, 1}, {12, 1}}));
        const double t0 = rig.clock.now();
        rig.clock.advance(1.0);
        rig.apply(row.msg);
        const BookView v = view(rig);
        // A well-formed snapshot shows that the feed is alive even when its book is not taken, so
        // feed_t moves in both cases and dom_t only on acceptance. Malformed messages, tested
        // below, move neither.
        EXPECT_EQ(v.feed_t, t0 + 1.0);
        EXPECT_EQ(v.dom_t, row.accepted ? t0 + 1.0 : t0);
        EXPECT_EQ(v.depth, row.accepted ? row.depth : 4);
        EXPECT_EQ(v.bids.count(10) == 0, row.accepted);
    }
}

TEST(Snapshot, TrimsAroundItsOwnMid) {
    Rig rig;
    // mid = 1000.0; a bid exactly 750.0 below stays, one 750.25 below goes, with its stamp.
    rig.apply(snap({{999, 1}, {250, 2}, {249.75, 3}}, {{1001, 1}, {1750, 1}, {1750.25, 1}}));
    const BookView v = view(rig);
    EXPECT_EQ(v.bids, (std::map<double, double>{{250, 2}, {999, 1}}));
    EXPECT_EQ(v.asks, (std::map<double, double>{{1001, 1}, {1750, 1}}));
    EXPECT_EQ(v.stamps.size(), 4u);
    EXPECT_EQ(v.depth, 4);
}

TEST(Snapshot, MalformedPairsLeaveTheBookAlone) {
    // A triple, a size in words, a NaN price, an infinite size and an object in place of a list.
    // Some carry good pairs as well, but a snapshot is taken whole or not at all, so none of these
    // reaches the book.
    for (const char* bad : {R"({"type":"dom","snap":true,"bids":[[99,1,2]],"asks":[]})",
                            R"({"type":"dom","snap":true,"bids":[[99,"lots"]],"asks":[]})",
                            R"({"type":"dom","snap":true,"bids":[[NaN,1],[98,1]],"asks":[[100,1],[101,1]]})",
                            R"({"type":"dom","snap":true,"bids":[[99,Infinity],[98,1]],"asks":[[100,1],[101,1]]})",
                            R"({"type":"dom","snap":true,"bids":{"99":1},"asks":[]})"}) {
        SCOPED_TRACE(bad);
        Rig rig;
        rig.apply(snap({{10, 1}, {9, 1}}, {{11, 1}, {12, 1}}));
        rig.clock.advance(1.0);
        EXPECT_THROW(rig.apply(bad), bridge_feed::FieldError);
        const BookView v = view(rig);
        EXPECT_EQ(v.bids.size(), 2u);
        EXPECT_EQ(v.dom_t, rig.clock.now() - 1.0);
        EXPECT_EQ(v.feed_t, rig.clock.now() - 1.0);  // an unusable message does not refresh the feed
    }
}

TEST(Incremental, EditsInPlaceAndKeepsDepth) {
    Rig rig;
    rig.apply(update({}, {}));  // no pairs: still stamps both times
    EXPECT_EQ(view(rig).dom_t, rig.clock.now());
    rig.apply(snap({{99, 1}, {98, 1}}, {{100, 1}, {101, 1}}));
    rig.clock.advance(1.0);
    // Each kind of edit at once: 99 gets a new size, 97 and 102 are added, 98 and 100 are removed
    // by size 0, and the negative size at 50 adds nothing.
    rig.apply(update({{99, 5}, {97, 2}, {98, 0}, {50, -1}}, {{100, 0}, {102, 3}}));
    BookView v = view(rig);
    EXPECT_EQ(v.bids, (std::map<double, double>{{97, 2}, {99, 5}}));
    EXPECT_EQ(v.asks, (std::map<double, double>{{101, 1}, {102, 3}}));
    EXPECT_EQ(v.stamps.at(99), rig.clock.now());
    EXPECT_EQ(v.stamps.at(98), rig.clock.now() - 1.0);  // a removal leaves the stamp
    EXPECT_EQ(v.depth, 4);

    // A bad pair ends the update: the pairs before it stay, neither dom_t nor feed_t is stamped.
    rig.clock.advance(1.0);
    EXPECT_THROW(rig.apply(R"({"type":"dom","bids":[[96,1],[95,NaN],[94,1]]})"), bridge_feed::FieldError);
    v = view(rig);
    EXPECT_EQ(v.bids.count(96), 1u);
    EXPECT_EQ(v.bids.count(94), 0u);
    EXPECT_EQ(v.dom_t, rig.clock.now() - 1.0);
    EXPECT_EQ(v.feed_t, rig.clock.now() - 1.0);

    // An ask side that is no list of pairs fails only after the bid side was applied.
    EXPECT_THROW(rig.apply(R"({"type":"dom","bids":[[93,1]],"asks":{"100":1}})"), bridge_feed::FieldError);
    v = view(rig);
    EXPECT_EQ(v.bids.count(93), 1u);
    EXPECT_EQ(v.dom_t, rig.clock.now() - 1.0);
}

TEST(Snapshot, RestingSpans) {
    Rig rig;
    const double t0 = 100.0;
    // Sends a snapshot at an absolute time. The four fixed levels keep it acceptable when 80 is
    // left out, so only that level comes and goes.
    auto at = [&](double t, bool with_level) {
        rig.clock.set(t);
        std::vector<std::pair<double, double>> bids = {{90, 1}, {89, 1}};
        if (with_level) bids.push_back({80, 5});
        rig.apply(snap(bids, {{91, 1}, {92, 1}}));
    };
    // find() gives a pointer into the store, so the span is copied while the lock is held; an
    // unknown price gives no value.
    auto span = [&](double p) -> std::optional<bridge_feed::RestSpan> {
        std::lock_guard<std::mutex> g(rig.client->_lock);
        const auto* s = rig.client->_state.bk_age_b.find(p);
        return s ? std::optional(*s) : std::nullopt;
    };
    at(t0, true);
    at(101.5, true);
    EXPECT_EQ(span(80)->first_seen, 100.0);
    EXPECT_EQ(span(80)->last_seen, 101.5);
    // Missing from one snapshot, the level keeps its span, with the last sighting unchanged.
    at(102.0, false);
    EXPECT_EQ(span(80)->last_seen, 101.5);
    // Back 1.5 s after its last sighting, the level carries on from 100.0 instead of starting
    // anew, so a short flicker does not reset its age.
    at(103.0, true);
    EXPECT_EQ(span(80)->first_seen, 100.0);
    EXPECT_EQ(span(80)->last_seen, 103.0);
    at(105.5, false);  // 2.5 s after its last sighting: gone
    EXPECT_FALSE(span(80));
    at(107.7, true);  // 2.2 s after the previous snapshot: every span restarts
    EXPECT_EQ(span(90)->first_seen, 107.7);
    EXPECT_EQ(span(80)->first_seen, 107.7);

    // Ages run from the first sighting to the present clock, not to the latest snapshot: 110.0 -
    // 107.7 = 2.3.
    rig.clock.set(110.0);
    const auto ages = rig.client->book_level_ages();
    EXPECT_NEAR(ages.bids.at(90), 2.3, 1e-9);
    EXPECT_NEAR(ages.asks.at(91), 2.3, 1e-9);
}

TEST(Dom, FilterTable) {
    Rig rig;
    const double now = rig.clock.now();
    // This price sets both limits of the readout: bids above it and asks below it are cut, and so
    // is anything more than 500 away from it.
    rig.apply(R"({"type":"quote","price":1000})");
    // An incremental book with every case at once; stamps set through the clock.
    rig.clock.set(now - 20.5);
    // Updates stamp only the prices they name, so 990 and 991 keep their old stamps when the rest
    // of the book arrives later.
    rig.apply(update({{990, 1}}, {}));  // stale
    rig.clock.set(now - 20.0);
    rig.apply(update({{991, 1}}, {}));  // exactly 20 s: kept
    rig.clock.set(now);
    // Bids 1000 and 500 sit exactly on the limits and stay, while 1000.25 and 499.75 fall just
    // outside. The asks mirror this: 1000 and 1500 stay, 999.75 and 1500.25 go.
    rig.apply(update({{1000, 1}, {500, 1}, {499.75, 1}, {1000.25, 1}, {995, 1}},
                     {{1000, 2}, {1500, 2}, {1500.25, 2}, {999.75, 2}, {1001, 2}}));
    const auto ladder = rig.client->dom();
    // Both sides are read from the inside out: bids from the highest down, asks from the lowest
    // up.
    EXPECT_EQ(ladder.bids, (std::vector<BookLevel>{{1000, 1}, {995, 1}, {991, 1}, {500, 1}}));
    EXPECT_EQ(ladder.asks, (std::vector<BookLevel>{{1000, 2}, {1001, 2}, {1500, 2}}));
    {
        std::lock_guard<std::mutex> g(rig.client->_lock);
        EXPECT_TRUE(rig.client->_state.bk_bid.contains(990));  // filtered from the copy only
    }
    EXPECT_EQ(rig.kinds().size(), 1u);  // dom starts the client
}

TEST(Dom, ACrossedBookStaysCrossedThroughTheCutAtThePrice) {
    // Builds each ladder in a rig of its own; a null quote leaves the client without a last price,
    // so nothing is cut at it.
    const auto ladder_of = [](std::vector<std::pair<double, double>> bids, std::vector<std::pair<double, double>> asks,
                              const char* quote) {
        Rig rig;
        if (quote) rig.apply(quote);
        rig.apply(update(bids, asks));
        return rig.client->dom();
    };
    std::vector<std::pair<double, double>> bids, asks;
    // The bids run from 30560.75 down to 30551.0, all above the quoted 30550.75, so the cut at the
    // price removes every one and of the asks leaves only the best. What remains no longer looks
    // crossed, so the ladder has to carry a mark that reflects the book before the cut.
    for (int i = 0; i < 40; ++i) {
        bids.push_back({30560.75 - 0.25 * i, 5});
        asks.push_back({30550.75 - 0.25 * i, 5});  // every ask 10 points under every bid
    }
    const struct {
        const char* what;
        bridge_feed::BookLadder ladder;
        bool crossed;
        const char* flag;
    } cases[] = {
        {"crossed, cut at the last price", ladder_of(bids, asks, R"({"type":"quote","price":30550.75})"), true,
         "CROSSED"},
        {"crossed, no price", ladder_of(bids, asks, nullptr), true, "CROSSED"},
        {"locked", ladder_of({{100, 1}, {99.75, 1}}, {{100, 1}, {100.25, 1}}, R"({"type":"quote","price":100})"),
         false, "LOCKED"},
        {"ordinary", ladder_of({{99.75, 1}}, {{100, 1}}, R"({"type":"quote","price":100})"), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.ladder.crossed, c.crossed);
        EXPECT_EQ(bridge_feed::book_flag(c.ladder), c.flag);
    }
}

TEST(Dom, NoPriceMeansNoBandAndDepthIsCut) {
    Rig rig;
    std::vector<std::pair<double, double>> bids;
    // The bids reach down to 725.25, but the readout stops after 1000 levels, at 1000 - 999 * 0.25
    // = 750.25. With a price, the limit of 500 would apply as well.
    for (int i = 0; i < 1100; ++i) bids.push_back({1000.0 - i * 0.25, 1});
    rig.apply(update(bids, {{900, 1}}));  // an ask below the bids stays without a price
    const auto ladder = rig.client->dom();
    ASSERT_EQ(ladder.bids.size(), 1000u);
    EXPECT_EQ(ladder.bids.front().price, 1000.0);
    EXPECT_EQ(ladder.bids.back().price, 1000.0 - 999 * 0.25);
    EXPECT_EQ(ladder.asks, (std::vector<BookLevel>{{900, 1}}));
    EXPECT_EQ(rig.client->book_depth(), 0);  // incremental books keep no depth or ages
    EXPECT_TRUE(rig.client->book_level_ages().bids.empty());
}

TEST(Consume, HidesUntilRestampedOrExpired) {
    Rig rig;
    rig.apply(update({{99, 1}, {98, 1}, {97, 1}}, {{100, 1}, {98, 2}}));
    // Both ends of the range are included, and the marks go by price, not by side.
    rig.client->consume(98, 99);
    auto prices = [&](const bridge_feed::BookSide& side) {
        std::vector<double> out;
        for (const auto& l : side) out.push_back(l.price);
        return out;
    };
    auto ladder = rig.client->dom();
    EXPECT_EQ(prices(ladder.bids), (std::vector<double>{97}));
    EXPECT_EQ(prices(ladder.asks), (std::vector<double>{100}));  // 98 is hidden on both sides

    rig.apply(update({{98, 4}}, {}));  // same clock reading: a stamp equal to the mark keeps it hidden
    EXPECT_EQ(prices(rig.client->dom().bids), (std::vector<double>{97}));
    rig.clock.advance(0.5);
    rig.apply(update({{98, 4}}, {}));  // re-stamped after the mark: shows again at once
    EXPECT_EQ(prices(rig.client->dom().bids), (std::vector<double>{98, 97}));

    // 0.5 s has already passed since the marks were set, so this makes 8.0 s, and the quarter
    // second below takes them past the limit. 99 then returns without a new message: its own stamp
    // is still well under 20 s old.
    rig.clock.advance(7.5);  // the mark on 99 is exactly 8.0 s old: still hidden
    EXPECT_EQ(prices(rig.client->dom().bids), (std::vector<double>{98, 97}));
    rig.clock.advance(0.25);
    EXPECT_EQ(prices(rig.client->dom().bids), (std::vector<double>{99, 98, 97}));

    rig.client->consume(200, 100);  // lo above hi marks nothing, but purges old marks
    std::lock_guard<std::mutex> g(rig.client->_lock);
    EXPECT_TRUE(rig.client->_state.bk_consumed.empty());
}

TEST(LivePrice, Table) {
    struct Row {
        const char* what;
        std::vector<std::pair<double, double>> bids, asks;
        // Ages the bids only; the asks are stamped at the present time, so one stale side is
        // enough to leave no price.
        double bid_age;  // seconds since the bids were stamped
        std::optional<double> expect;
    };
    // The price is the mid of the best levels, rounded to a quarter. 100.00/100.25 gives 100.125,
    // or 400.5 quarters, which goes to the even 400 and so to 100.0; 100.25/100.50 gives 401.5
    // quarters, which goes to 402 and so to 100.5. Equal best prices still give a mid, crossed
    // ones do not, and a spread of exactly 500 is the widest allowed.
    const std::vector<Row> rows = {
        {"half goes to the even multiple", {{100.0, 1}}, {{100.25, 1}}, 0, 100.0},
        {"100.25/100.50", {{100.25, 1}}, {{100.5, 1}}, 0, 100.5},
        {"100.00/100.50", {{100.0, 1}}, {{100.5, 1}}, 0, 100.25},
        {"locked", {{100.0, 1}}, {{100.0, 1}}, 0, 100.0},
        {"crossed", {{100.25, 1}}, {{100.0, 1}}, 0, std::nullopt},
        {"spread 500", {{100.0, 1}}, {{600.0, 1}}, 0, 350.0},
        {"spread over 500", {{100.0, 1}}, {{600.25, 1}}, 0, std::nullopt},
        {"stale bids", {{100.0, 1}}, {{100.25, 1}}, 20.5, std::nullopt},
        {"bids exactly 20 s old", {{100.0, 1}}, {{100.25, 1}}, 20.0, 100.0},
        {"one side only", {{100.0, 1}}, {}, 0, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig;
        const double now = rig.clock.now();
        rig.clock.set(now - row.bid_age);
        // The two sides go in separate updates so that each is stamped at its own clock reading.
        rig.apply(update(row.bids, {}));
        rig.clock.set(now);
        rig.apply(update({}, row.asks));
        EXPECT_EQ(rig.client->live_price(), row.expect);
    }
    // Once a quote has arrived it is the answer, however old and whatever the book says.
    Rig rig;
    // This book alone would give 200.5, far enough from the quote to show which of the two was
    // used.
    rig.apply(update({{200, 1}}, {{201, 1}}));
    rig.apply(R"({"type":"quote","price":100.25})");
    rig.clock.advance(36000);
    EXPECT_EQ(rig.client->live_price(), 100.25);
}

}  // namespace
}  // namespace feed_test

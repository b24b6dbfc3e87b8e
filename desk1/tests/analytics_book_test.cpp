// The book block: refresh and replay, the gate, walls, imbalance, pools and paths, session
// references, tape and icebergs, absorption, and a failing body.
#include <stdexcept>

#include <fmt/format.h>

#include "desk1/tests/analytics_fixture.h"

namespace analytics_test {
namespace {

using bridge_feed::BookSide;

constexpr double PX = 20000.0;

// n levels from the inside out, one point apart, starting one point from PX.
BookSide side(int n, double size, int dir) {
    BookSide s;
    for (int i = 0; i < n; ++i) s.push_back({PX + dir * (1.0 + i), size});
    return s;
}

struct BookRig : Rig {
    explicit BookRig(std::string source = "quantower") : Rig(std::move(source)) { ohlc = flat_bars(20); }
    std::shared_ptr<const LiveAnalytics> run(double px = PX) {
        pass(px);
        return last;
    }
};

TEST(AnalyticsBook, RefreshReplayAndRefresh) {
    BookRig r;
    r.dom = {side(20, 10.0, -1), side(20, 5.0, +1)};
    r.dom.asks[5].size = 100.0;  // ask wall at PX + 6
    const auto a = r.run();
    ASSERT_TRUE(a->book.ask_wall);
    EXPECT_EQ(*a->book.ask_wall, PX + 6.0);
    EXPECT_NEAR(*a->book.obi, (120.0 - 155.0) / 275.0, 1e-12);

    // 0.1 s later the book changed and the price moved past the wall: the cache is replayed.
    r.clock.advance(0.1);
    r.dom = {side(3, 1.0, -1), side(1, 1.0, +1)};
    const auto b = r.run(PX + 8.0);
    EXPECT_EQ(b->book, a->book);
    EXPECT_EQ(*b->book.ask_wall, PX + 6.0);

    // 0.25 s after the first refresh: a new refresh, with four sizes the body is skipped.
    r.clock.advance(0.15);
    const auto c = r.run();
    EXPECT_EQ(c->book, BookKeys{});
    ASSERT_TRUE(r.ana->_l2_cache);
    EXPECT_EQ(*r.ana->_l2_cache, BookKeys{});

    // Five sizes on one side pass the gate.
    r.clock.advance(0.25);
    r.dom = {side(5, 4.0, -1), {}};
    const auto d = r.run();
    EXPECT_EQ(*d->book.book_n, (std::array<std::int64_t, 2>{5, 0}));
    EXPECT_EQ(*d->book.obi, 1.0);
    EXPECT_FALSE(d->book.liq_above.present());
    EXPECT_FALSE(d->book.path_above_r.present());
}

TEST(AnalyticsBook, WallsBoundsTiesAndRatios) {
    struct Case {
        const char* name;
        BookSide bids, asks;
        std::optional<double> bid_wall, ask_wall;
        std::optional<double> ask_ratio;
    };
    const BookSide base_b = side(10, 8.0, -1), base_a = side(10, 8.0, +1);
    auto with = [](BookSide s, double price, double size) {
        for (auto& l : s)
            if (l.price == price) l.size = size;
        return s;
    };
    const std::vector<Case> cases = {
        {"8/30 example", base_b, with(base_a, PX + 6, 30.0), std::nullopt, PX + 6, 3.75},
        {"exactly 3 x med", base_b, with(base_a, PX + 6, 24.0), std::nullopt, PX + 6, 3.0},
        {"a hair below", base_b, with(base_a, PX + 6, 23.999), std::nullopt, std::nullopt, std::nullopt},
        {"ask at px + range counts", base_b, with(base_a, PX + 10, 40.0), std::nullopt, PX + 10, 5.0},
        {"ask tie: lower price", base_b, with(with(base_a, PX + 3, 40.0), PX + 7, 40.0), std::nullopt, PX + 3, 5.0},
        {"bid tie: higher price", with(with(base_b, PX - 2, 40.0), PX - 9, 40.0), base_a, PX - 2, std::nullopt, std::nullopt},
        {"bid at px - range counts", with(base_b, PX - 10, 40.0), base_a, PX - 10, std::nullopt, std::nullopt},
        {"levels on the wrong side", BookSide{{PX, 500}, {PX - 1, 8}, {PX - 2, 8}},
         BookSide{{PX, 500}, {PX + 1, 8}, {PX + 2, 8}}, std::nullopt, std::nullopt, std::nullopt},
        {"med 0", side(10, 0.0, -1), with(side(10, 0.0, +1), PX + 2, 50.0), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BookRig r;
        r.dom = {c.bids, c.asks};
        const auto lv = r.run();
        EXPECT_EQ(lv->book.bid_wall.opt(), c.bid_wall);
        EXPECT_EQ(lv->book.ask_wall.opt(), c.ask_wall);
        EXPECT_EQ(lv->book.bid_wall_r.present(), c.bid_wall.has_value());
        if (c.ask_ratio) {
            EXPECT_DOUBLE_EQ(*lv->book.ask_wall_r, *c.ask_ratio);
        }
        EXPECT_TRUE(lv->book.book_n.present());
    }
    // med 0: no walls, but the pools still run.
    BookRig r;
    r.dom = {side(10, 0.0, -1), [] { auto s = side(10, 0.0, +1); s[1].size = 50.0; return s; }()};
    const auto lv = r.run();
    EXPECT_TRUE(lv->book.liq_above.present());
    EXPECT_FALSE(lv->book.path_above_r.present());

    // 60 bid levels: only 40 enter the median, every one within range is a wall candidate.
    BookRig deep;
    BookSide bids;
    for (int i = 0; i < 60; ++i) bids.push_back({PX - 0.25 * (i + 1), 8.0});
    bids[45].size = 30.0;  // PX - 11.5: out of range
    bids[38].size = 30.0;  // PX - 9.75
    deep.dom = {bids, {}};
    EXPECT_EQ(*deep.run()->book.bid_wall, PX - 9.75);
}

TEST(AnalyticsBook, ImbalancePoolsAndPaths) {
    BookRig r;
    // 20 bids of 10 and 20 asks of 5 near the touch.
    r.dom = {side(20, 10.0, -1), side(20, 5.0, +1)};
    auto lv = r.run();
    EXPECT_NEAR(*lv->book.obi, 1.0 / 3.0, 1e-12);
    EXPECT_DOUBLE_EQ(*lv->book.depth_topn, 180.0);

    // The pool example: asks at +1, +1.25, +1.5 (10, 20, 30) and +10 (100), bids to fill the gate.
    r.clock.advance(0.25);
    r.dom = {side(5, 10.0, -1), BookSide{{PX + 1.0, 10}, {PX + 1.25, 20}, {PX + 1.5, 30}, {PX + 10.0, 100}}};
    lv = r.run();
    // Sizes 10 x 6, 20, 30, 100: med 10.
    ASSERT_TRUE(lv->book.pools_above);
    ASSERT_EQ(lv->book.pools_above->size(), 2u);
    EXPECT_DOUBLE_EQ(*lv->book.liq_above, PX + 10.0);
    EXPECT_DOUBLE_EQ(*lv->book.liq_above_sz, 100.0);
    EXPECT_NEAR((*lv->book.pools_above)[1].centre, PX + (10 * 1.0 + 20 * 1.25 + 30 * 1.5) / 60.0, 1e-9);
    EXPECT_DOUBLE_EQ(*lv->book.path_above_r, 20.0 / 10.0);
    EXPECT_EQ(*lv->book.book_n, (std::array<std::int64_t, 2>{5, 4}));

    // One path level: the ratio is written as 0.0.
    r.clock.advance(0.25);
    r.dom = {side(5, 6.0, -1), BookSide{{PX + 1.5, 30}, {PX + 10.0, 100}}};
    lv = r.run();
    EXPECT_EQ(*lv->book.path_above_r, 0.0);

    // A level exactly a zone below the pool is not on the path.
    r.clock.advance(0.25);
    r.dom = {side(5, 6.0, -1), BookSide{{PX + 1.0, 10}, {PX + 8.0, 10}, {PX + 10.0, 100}}};
    lv = r.run();
    EXPECT_EQ(*lv->book.path_above_r, 0.0);

    // The first 12 levels of both sides empty: no imbalance, even with deeper size.
    r.clock.advance(0.25);
    BookSide deep = side(14, 0.0, -1);
    deep[12].size = deep[13].size = 50.0;
    r.dom = {deep, {}};
    lv = r.run();
    EXPECT_FALSE(lv->book.obi.present());
    EXPECT_FALSE(lv->book.depth_topn.present());
}

TEST(AnalyticsBook, ACrossedBookHasNoImbalance) {
    BookRig r;
    r.line(R"({"type":"quote","price":20000})");
    // Every ask 10 points under every bid: cut at the price, the ladder holds 20,000 on both sides.
    std::string bids, asks;
    for (int i = 0; i < 80; ++i) {
        const double b = 20010.0 - 0.25 * i;
        bids += (i ? "," : "") + fmt::format("[{},8]", b);
        asks += (i ? "," : "") + fmt::format("[{},8]", b - 10.0);
    }
    r.line(R"({"type":"dom","snap":true,"bids":[)" + bids + R"(],"asks":[)" + asks + "]}");
    r.dom = r.client->dom();
    ASSERT_TRUE(r.dom.crossed);
    ASSERT_FALSE(r.dom.bids.empty());
    ASSERT_FALSE(r.dom.asks.empty());
    const auto lv = r.run();
    EXPECT_TRUE(lv->book.crossed);
    EXPECT_FALSE(lv->book.obi.present());
}

TEST(AnalyticsBook, YoungLevelsWeighAQuarter) {
    BookRig r;
    // A book on the client: its level ages come back for the pools.
    r.line(R"({"type":"dom","snap":true,"bids":[[19999,8],[19998,8],[19997,8]],"asks":[[20001,40],[20002,8],[20003,8]]})");
    r.dom = r.client->dom();
    auto lv = r.run();
    // Every level rested 0 s: weights 0.25.
    EXPECT_DOUBLE_EQ(*lv->book.liq_above_sz, 0.25 * 56.0);
    for (int i = 0; i < 5; ++i) {
        r.clock.advance(1.0);
        r.line(R"({"type":"dom","snap":true,"bids":[[19999,8],[19998,8],[19997,8]],"asks":[[20001,40],[20002,8],[20003,8]]})");
    }
    lv = r.run();
    EXPECT_DOUBLE_EQ(*lv->book.liq_above_sz, 56.0);

    EXPECT_EQ(r.ana->book_read_failures.level_ages, 0u);

    // A failing age read leaves the ages out and is counted; pools still computed at full weight.
    auto cfg = r.ana->config();
    cfg.bridge.book_level_ages = []() -> bridge_feed::LevelAges { throw std::runtime_error("down"); };
    r.ana = std::make_unique<Analytics>(cfg);
    lv = r.run();
    EXPECT_DOUBLE_EQ(*lv->book.liq_above_sz, 56.0);
    EXPECT_EQ(r.ana->book_read_failures.level_ages, 1u);
}

TEST(AnalyticsBook, SessionReferencesSkipZeroAndEmpty) {
    BookRig r;
    r.dom = {side(5, 6.0, -1), side(5, 6.0, +1)};
    auto lv = r.run();
    for (const char* k : {"settle", "wk_open", "pdh", "pdl", "onh", "onl", "oi_reg"}) EXPECT_FALSE(lookup(*lv, k)) << k;

    r.refs.settle = 0.0;
    r.refs.oi_reg = "";
    r.refs.pdh = 20100.0;
    r.refs.onl = 19900.0;
    r.refs.oi = 5000.0;
    r.clock.advance(0.25);
    lv = r.run();
    EXPECT_FALSE(lv->book.settle.present());
    EXPECT_FALSE(lv->book.oi_reg.present());
    EXPECT_EQ(*lv->book.pdh, 20100.0);
    EXPECT_EQ(*lv->book.onl, 19900.0);
}

TEST(AnalyticsBook, TapeEsAndIcebergsOnTheBridgeOnly) {
    for (const char* src : {"quantower", "live"}) {
        SCOPED_TRACE(src);
        BookRig r;
        r.ana = std::make_unique<Analytics>([&] { auto c = r.ana->config(); c.source = src; return c; }());
        for (int i = 0; i < 70; ++i) {
            r.line(R"({"type":"quote","price":20000,"vol":3})");
            r.line(R"({"type":"es","price":)" + std::to_string(5000 + i % 5) + "}");
            r.clock.advance(1.0);
        }
        r.dom = {side(5, 6.0, -1), side(5, 6.0, +1)};
        const auto lv = r.run();
        const bool bridge = std::string(src) == "quantower";
        EXPECT_EQ(lv->book.tape_bignet.present(), bridge);
        EXPECT_EQ(lv->book.tape_ratez.present(), bridge);
        EXPECT_EQ(lv->book.es_px.present(), bridge);
        EXPECT_EQ(lv->book.es_hi30.present(), bridge);
        EXPECT_EQ(lv->book.iceberg_bid.present(), bridge);
        if (bridge) {
            EXPECT_EQ(*lv->book.es_hi5, 5004.0);
            // No qualifying iceberg level: empty prices, zero counts, all four present.
            EXPECT_TRUE(lv->book.iceberg_bid.empty());
            EXPECT_TRUE(lv->book.iceberg_ask.empty());
            EXPECT_EQ(*lv->book.iceberg_bid_n, 0);
            EXPECT_EQ(*lv->book.iceberg_ask_n, 0);
        }
    }
    // A failing tape read does not stop the iceberg step, and each failing read is counted once
    // a refresh; a tape read that worked keeps its keys when the ES read after it fails.
    BookRig r;
    auto cfg = r.ana->config();
    cfg.bridge.tape_stats = [](double) -> std::optional<bridge_feed::TapeStats> { throw std::runtime_error("down"); };
    r.ana = std::make_unique<Analytics>(cfg);
    r.dom = {side(5, 6.0, -1), side(5, 6.0, +1)};
    auto lv = r.run();
    EXPECT_FALSE(lv->book.es_px.present());
    EXPECT_TRUE(lv->book.iceberg_bid.present());
    EXPECT_EQ(r.ana->book_read_failures.tape_es, 1u);
    EXPECT_EQ(r.ana->book_read_failures.icebergs, 0u);

    cfg.bridge.tape_stats = [](double) { return std::optional<bridge_feed::TapeStats>(bridge_feed::TapeStats{.big_net = 3}); };
    cfg.bridge.es_state = []() -> std::optional<bridge_feed::EsState> { throw std::runtime_error("down"); };
    cfg.bridge.liquidity_dynamics = []() -> bridge_feed::IcebergRead { throw std::runtime_error("down"); };
    r.ana = std::make_unique<Analytics>(cfg);
    lv = r.run();
    EXPECT_EQ(*lv->book.tape_bignet, 3);
    EXPECT_FALSE(lv->book.es_px.present());
    EXPECT_FALSE(lv->book.iceberg_bid.present());
    EXPECT_EQ(r.ana->book_read_failures.tape_es, 1u);
    EXPECT_EQ(r.ana->book_read_failures.icebergs, 1u);
    r.clock.advance(0.25);
    r.run();
    EXPECT_EQ(r.ana->book_read_failures.icebergs, 2u);
}

TEST(AnalyticsBook, AbsorptionBoundaries) {
    struct Case {
        const char* name;
        double px;
        std::optional<double> buyfrac;
        std::optional<double> vol;
        std::optional<double> bid_wall, ask_wall;
        std::optional<std::int64_t> want;
    };
    const double BW = PX - 5.0, AW = PX + 5.0;
    const std::vector<Case> cases = {
        {"on the bid wall, 0.4", BW, 0.4, 10.0, BW, std::nullopt, 1},
        {"DOM_TOUCH above the bid wall", BW + 3.0, 0.4, 10.0, BW, std::nullopt, 1},
        {"0.25 below the bid wall", BW - 0.25, 0.4, 10.0, BW, std::nullopt, std::nullopt},
        {"bid side at 0.41", BW, 0.41, 10.0, BW, std::nullopt, std::nullopt},
        {"on the ask wall, 0.6", AW, 0.6, 10.0, std::nullopt, AW, -1},
        {"DOM_TOUCH below the ask wall", AW - 3.0, 0.6, 10.0, std::nullopt, AW, -1},
        {"above the ask wall", AW + 0.25, 0.6, 10.0, std::nullopt, AW, std::nullopt},
        {"buyfrac 0.5", PX, 0.5, 10.0, PX - 1.0, PX + 1.0, std::nullopt},
        {"no volume", BW, 0.4, 0.0, BW, std::nullopt, std::nullopt},
        {"volume absent", BW, 0.4, std::nullopt, BW, std::nullopt, std::nullopt},
        {"no buyfrac", BW, std::nullopt, 10.0, BW, std::nullopt, std::nullopt},
        {"wall price 0", 1.0, 0.4, 10.0, 0.0, std::nullopt, std::nullopt},
        {"both walls near: bid first", PX, 0.4, 10.0, PX - 1.0, PX + 1.0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(absorb_side(c.px, c.buyfrac, c.vol, c.bid_wall, c.ask_wall, 3.0), c.want);
    }

    // Inside a refresh the test reads the walls of the same tick.
    BookRig r("live");
    LiveAnalytics lv;
    lv.levels = r.levels;
    lv.of_buyfrac = 0.3;
    lv.of_vol = 50.0;
    r.dom = {BookSide{{PX - 2.0, 80}, {PX - 3.0, 8}, {PX - 4.0, 8}}, BookSide{{PX + 1.0, 8}, {PX + 2.0, 8}}};
    r.ana->_book_block(lv, PX, r.inputs());
    EXPECT_EQ(*lv.book.bid_wall, PX - 2.0);
    EXPECT_EQ(lv.book.absorb_side.opt(), 1);
}

TEST(AnalyticsBook, FailingBodyReplaysTheOlderCache) {
    BookRig r;
    r.dom = {side(20, 10.0, -1), side(20, 5.0, +1)};
    const auto first = r.run();
    const BookKeys good = first->book;
    ASSERT_TRUE(good.obi);

    r.ana->cal_step = [](LiveAnalytics&) { throw std::runtime_error("broken"); };
    r.clock.advance(0.25);
    r.dom = {side(20, 1.0, -1), side(20, 50.0, +1)};
    EXPECT_THROW(r.run(), std::runtime_error);
    EXPECT_EQ(r.last, first);
    ASSERT_TRUE(r.ana->_l2_cache);
    EXPECT_EQ(*r.ana->_l2_cache, good);

    // The next ticks replay the older keys; the next refresh is 0.25 s after the failed one.
    r.ana->cal_step = nullptr;
    r.clock.advance(0.1);
    EXPECT_EQ(r.run()->book, good);
    r.clock.advance(0.15);
    EXPECT_NE(r.run()->book, good);
}

}  // namespace
}  // namespace analytics_test

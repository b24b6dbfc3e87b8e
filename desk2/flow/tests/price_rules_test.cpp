// The bad-print and crossed-book rules desk 1 applies, on desk 2's stages: a wild quote never
// becomes the desk's price or a ledger row, a crossed book never shows a spread.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "desk2/flow/tests/core_fixture.h"
#include "feed/measures/price_rules.h"

namespace {

using tarsel2_testing::CoreRig;

int rows(tarsel2_db::T2DB& db) {
    SQLite::Statement q(db.conn.database(), "SELECT COUNT(*) FROM flow_desk_log");
    return q.executeStep() ? q.getColumn(0).getInt() : -1;
}

void quote(CoreRig& rig, double px) { rig.line(fmt::format(R"({{"type":"quote","price":{},"vol":1}})", px)); }

TEST(PriceRules, ALoneWildQuoteIsNoPriceStripOrLedgerRow) {
    CoreRig rig;
    auto core = rig.make();
    rig.market(21000.0);
    core->_tick_1s(rig.clock.now());
    EXPECT_EQ(core->_price(), 21000.0);
    // One quote 48 % off during a reconnect storm, polled by every stage for a minute.
    quote(rig, 31000.25);
    for (int i = 0; i < 60; ++i) {
        rig.clock.advance(1.0);
        core->_tick_1s(rig.clock.now());
    }
    core->_tick_60s(rig.clock.now());
    EXPECT_FALSE(core->_price());
    EXPECT_FALSE(rig.rec.strips.back()->px);
    EXPECT_FALSE(core->status_now().px);
    EXPECT_EQ(rows(rig.db), 0);
    for (const auto& s : core->series.px_hist) EXPECT_EQ(s.px, 21000.0);
    // The market coming back is believed at once.
    quote(rig, 21000.5);
    rig.clock.advance(1.0);
    core->_tick_1s(rig.clock.now());
    EXPECT_EQ(rig.rec.strips.back()->px, 21000.5);
    core->_tick_60s(rig.clock.now());
    EXPECT_EQ(rows(rig.db), 1);
}

TEST(PriceRules, ARealGapIsTakenAfterTheRunOfRefusalsDeskOneWaitsFor) {
    CoreRig rig;
    auto core = rig.make();
    rig.market(21000.0);
    EXPECT_EQ(core->_price(), 21000.0);
    int refused = 0;
    for (int i = 0; i < bridge_feed::ESCAPE_REJECTS; ++i) {
        quote(rig, 21500.0 + 0.25 * i);
        if (!core->_price()) ++refused;
    }
    EXPECT_EQ(refused, bridge_feed::ESCAPE_REJECTS - 1);
    EXPECT_EQ(core->_price(), 21500.0 + 0.25 * (bridge_feed::ESCAPE_REJECTS - 1));
    quote(rig, 21510.0);
    EXPECT_EQ(core->_price(), 21510.0);  // the new level is the reference now
}

TEST(PriceRules, BeforeAnyBelievedPriceTheLastBarCloseIsTheReference) {
    CoreRig rig;
    auto core = rig.make();
    rig.line(R"({"type":"bar","o":21000,"h":21001,"l":20999,"c":21000,"v":5,"t":1700000000})");
    rig.line(R"({"type":"bars_end"})");
    quote(rig, 31000.25);
    EXPECT_FALSE(core->_price());
    quote(rig, 21002.0);
    EXPECT_EQ(core->_price(), 21002.0);
}

TEST(PriceRules, AWildPriceNeverReachesTheBookEngines) {
    CoreRig rig;
    auto core = rig.make();
    rig.market(21000.0);
    EXPECT_EQ(core->_price(), 21000.0);
    quote(rig, 31000.25);
    tarsel2::FastTimers t;
    core->fast_pass(t);
    EXPECT_FALSE(core->eng.micro.snapshot().prem);  // no premium against a price the desk refuses
    quote(rig, 21000.25);
    core->fast_pass(t);
    EXPECT_TRUE(core->eng.micro.snapshot().prem);
}

TEST(PriceRules, ALockedOrCrossedBookIsFlaggedAndACrossedOneShowsNoInsideMarket) {
    // The readout keeps bids at or below the last price and asks at or above it; a book crossed
    // by 10 points cut there holds one level each side at the price, and is still crossed.
    struct Case {
        const char* what;
        const char* book;
        const char* flag;
        const char* chip;
        bool priced = true;
    };
    const Case cases[] = {
        {"normal", R"({"type":"dom","snap":true,"bids":[[20999.75,5],[20999.5,5]],"asks":[[21000.25,4],[21000.5,4]]})", "",
         "BOOK thin 4"},
        {"locked", R"({"type":"dom","snap":true,"bids":[[21000,5],[20999.75,5]],"asks":[[21000,4],[21000.25,4]]})",
         "LOCKED", "BOOK LOCKED"},
        {"crossed", R"({"type":"dom","snap":true,"bids":[[21001,5],[21000.75,5]],"asks":[[21000.25,4],[21000.5,4]]})",
         "CROSSED", "BOOK CROSSED", false},
        {"crossed at the price",
         R"({"type":"dom","snap":true,"bids":[[21010,5],[21005,5],[21000,5],[20995,5]],)"
         R"("asks":[[21000,4],[20995,4],[20990,4],[20985,4]]})",
         "CROSSED", "BOOK CROSSED"},
    };
    const char* normal = cases[0].book;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoreRig rig;
        auto core = rig.make();
        tarsel2::FastTimers t;
        const bool crosses = std::string(c.flag) == "CROSSED";
        if (crosses) {
            // A normal minute first: the engine holds a reading the crossed book must not show.
            rig.line(normal);
            quote(rig, 21000.0);
            for (int s = 0; s < 60; ++s) {
                core->fast_pass(t);
                rig.clock.advance(1.0);
            }
            core->_tick_1s(rig.clock.now());
            ASSERT_TRUE(rig.rec.meters.back()->spread && rig.rec.meters.back()->prem && rig.rec.meters.back()->imb);
            const auto row = core->ledger_record(21000.0, std::nullopt);
            ASSERT_FALSE(tarsel_sqlite::is_null(row.at("spread")));
        }
        rig.line(c.book);
        if (c.priced) quote(rig, 21000.0);
        core->fast_pass(t);
        core->_tick_1s(rig.clock.now());
        const auto& m = *rig.rec.meters.back();
        EXPECT_EQ(m.book_flag, c.flag);
        if (std::string(c.flag) == "LOCKED") {
            EXPECT_EQ(m.spread, 0.0);
        }
        if (std::string(c.flag) == "CROSSED") {
            EXPECT_FALSE(m.spread);
            EXPECT_FALSE(m.prem);
            EXPECT_FALSE(m.imb);
            // The minute row stores none of them, never 0.0.
            const auto row = core->ledger_record(21000.0, std::nullopt);
            for (const char* key : {"spread", "micro_prem", "book_imb"})
                EXPECT_TRUE(tarsel_sqlite::is_null(row.at(key))) << key;
        }
        EXPECT_EQ(rig.rec.strips.back()->integ.front().text, c.chip);
    }
}

}  // namespace

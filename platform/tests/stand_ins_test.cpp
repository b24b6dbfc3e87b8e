// The broker-feed and macro-tone stand-ins: loaders, the file-backed forms and their errors.
#include <gtest/gtest.h>

#include "common/env.h"
#include "platform/broker_feed/broker_feed.h"
#include "platform/macro_mood/macro_mood.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::TempDir;
using testing_support::write_text;

TEST(BrokerFeed, WithoutALoaderEveryCallFailsWithTheLoadersError) {
    // The loader outlives a single test, so it is cleared first and not assumed to be absent.
    broker_feed::set_loader({});
    EXPECT_THROW(broker_feed::live_price(), broker_feed::BrokerError);
    try {
        broker_feed::candles(10);
        FAIL();
    } catch (const broker_feed::BrokerError& e) {
        EXPECT_STREQ(e.what(), "broker_feed: no broker feed installed");
    }
}

TEST(BrokerFeed, FileStandInGivesTheNewestCloseAndTheLastRows) {
    TempDir dir;
    write_text(dir / "bars.csv", "t,o,h,l,c,v\n100,1,2,0.5,1.5,10\n160,1.5,3,1,2.5,20\n220,2.5,4,2,3.5,30\n");
    common::MapEnv env{{"TARSEL_BROKER_FILE", (dir / "bars.csv").string()}};
    ASSERT_TRUE(broker_feed::install_from_env(env));
    // 3.5 is the close of the last row, t = 220.
    EXPECT_EQ(broker_feed::live_price(), 3.5);
    const auto rows = broker_feed::candles(2);
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    // Two of the three rows are asked for, and they come oldest first, so index 0 is t = 160.
    EXPECT_EQ((*rows)[0], (broker_feed::Candle{160, 1.5, 3, 1, 2.5, 20}));

    // The file is rewritten without a new install, so these checks need it to be read again on
    // each call. An empty file means no data, not an error.
    write_text(dir / "bars.csv", "");
    EXPECT_FALSE(broker_feed::live_price());
    EXPECT_FALSE(broker_feed::candles(5));
    // A value that is not a number in a data row is an error, not a row to pass over.
    write_text(dir / "bars.csv", "100,1,2,0.5,1.5,10\n160,x,3,1,2.5,20\n");
    EXPECT_THROW(broker_feed::candles(5), broker_feed::BrokerError);
    broker_feed::set_loader({});
    EXPECT_FALSE(broker_feed::install_from_env(common::MapEnv{}));
}

TEST(MacroMood, LoaderFileAndErrors) {
    macro_mood::set_loader({});
    EXPECT_THROW(macro_mood::tone(1.0), macro_mood::MacroError);

    TempDir dir;
    // A null and a missing key both end as an empty field (btc_chg, copper_chg), and an unknown
    // key is ignored whatever its type.
    write_text(dir / "tone.json", R"({"risk_tone": 0.4, "vix_lvl": 14.5, "btc_chg": null, "other": "x"})");
    ASSERT_TRUE(macro_mood::install_from_env(common::MapEnv{{"TARSEL_MACRO_FILE", (dir / "tone.json").string()}}));
    const macro_mood::Tone t = macro_mood::tone(std::nullopt);
    EXPECT_EQ(t.risk_tone, 0.4);
    EXPECT_EQ(t.vix_lvl, 14.5);
    EXPECT_FALSE(t.btc_chg);
    EXPECT_FALSE(t.copper_chg);

    // A known key with the wrong type fails, and so does a document below that is valid JSON but
    // not an object.
    write_text(dir / "tone.json", R"({"risk_tone": "high"})");
    EXPECT_THROW(macro_mood::tone(0.5), macro_mood::MacroError);
    write_text(dir / "tone.json", "[1, 2]");
    EXPECT_THROW(macro_mood::tone(0.5), macro_mood::MacroError);
    macro_mood::set_loader({});
}

}  // namespace

// Growth streams the stream never promises against: every store stays within its cap and
// keeps the newest (or nearest) data.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

#include "feed/tests/feed_fixture.h"

namespace feed_test {
namespace {

using namespace bridge_feed;

TEST(Caps, IncrementalBookKeepsTheLevelsNearestThePrice) {
    Rig rig;
    Client& c = *rig.client;
    c._apply_line(R"({"type":"quote","price":20000.0})");
    // New bid prices spreading away from the price, each line also deleting one it added before.
    for (int line = 0; line < 300; ++line) {
        std::string pairs;
        for (int k = 0; k < 50; ++k) pairs += fmt::format("[{},{}],", 20000.0 - 0.25 * (line * 50 + k + 1), 1 + k);
        pairs += fmt::format("[{},0]", 20000.0 - 0.25 * (line * 50 + 1));
        ASSERT_TRUE(c._apply_line(R"({"type":"dom","bids":[)" + pairs + "]}"));
    }
    {
        std::lock_guard<std::mutex> g(c._lock);
        EXPECT_LE(c._state.bk_bid.size(), BOOK_SIDE_CAP);
        EXPECT_GT(c._state.bk_bid.size(), BOOK_SIDE_CAP / 2);
        EXPECT_LE(c._state.bk_time.size(), c._state.bk_bid.size() + c._state.bk_ask.size() + BOOK_SIDE_CAP);
        EXPECT_TRUE(c._state.bk_bid.contains(19999.5));      // near the price: kept
        EXPECT_FALSE(c._state.bk_bid.contains(20000.0 - 0.25 * 9'500));  // farthest at the first trim: gone
    }
    // The readout is the band's first DOM_DEPTH levels, inside first.
    const auto ladder = c.dom();
    ASSERT_EQ(ladder.bids.size(), static_cast<std::size_t>(DOM_DEPTH));
    EXPECT_EQ(ladder.bids.front().price, 19999.5);
}

TEST(Caps, NewBasketRootsDropTheStalest) {
    Rig rig;
    Client& c = *rig.client;
    for (int i = 0; i < 200; ++i) {
        rig.clock.advance(1.0);
        c._apply_line(fmt::format(R"({{"type":"x","s":"R{}","px":10}})", i));
        c._apply_line(R"({"type":"x","s":"ES","px":5000})");  // a root that keeps streaming
    }
    std::lock_guard<std::mutex> g(c._lock);
    EXPECT_EQ(c._state.cross.size(), CROSS_ROOTS_CAP);
    EXPECT_TRUE(c._state.cross.contains("ES"));
    EXPECT_TRUE(c._state.cross.contains("R199"));
    EXPECT_FALSE(c._state.cross.contains("R0"));
}

TEST(Caps, FuturesTapeKeepsTheNewestPrints) {
    Rig rig;
    Client& c = *rig.client;
    std::lock_guard<std::mutex> g(c._lock);
    for (std::size_t i = 0; i < TAPE_CAP + 10; ++i) c._tape_add(20000.0 + static_cast<double>(i % 8), 1.0);
    EXPECT_EQ(c._state._tape.size(), TAPE_CAP);
    EXPECT_EQ(c._state._tape.back().price, 20000.0 + static_cast<double>((TAPE_CAP + 9) % 8));
}

TEST(Caps, OptionVolumeKeepsTheContractsTradedLast) {
    Rig rig;
    Client& c = *rig.client;
    const std::size_t n = OPT_VOL_CAP + 100;
    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_TRUE(c._apply_line(fmt::format(
            R"({{"type":"opttrade","exp":"20250117","k":{},"cp":"C","px":1,"sz":2,"bid":1,"ask":1.5}})", 1000 + i)));
    }
    const auto vol = c.opt_volume();
    EXPECT_LE(vol.size(), OPT_VOL_CAP);
    EXPECT_EQ(vol.at(OptionKey{"20250117", static_cast<double>(1000 + n - 1), "C"}), 2.0);
    EXPECT_FALSE(vol.contains(OptionKey{"20250117", 1000.0, "C"}));
}

TEST(Caps, ProbeLogMovesAsideWhenFull) {
    Rig rig;
    Client& c = *rig.client;
    const std::string filler(100'000, 'x');
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(c._apply_line(fmt::format(R"({{"type":"probe","symbols":"{}{}"}})", i, filler)));
    }
    const auto log = rig.dir.path() / "probe_log.txt";
    const auto old = rig.dir.path() / "probe_log.txt.1";
    ASSERT_TRUE(std::filesystem::exists(old));
    EXPECT_LE(std::filesystem::file_size(log), PROBE_LOG_CAP);
    EXPECT_LE(std::filesystem::file_size(old), PROBE_LOG_CAP);
    EXPECT_GT(std::filesystem::file_size(log) + std::filesystem::file_size(old), 5'000'000u);
}

}  // namespace
}  // namespace feed_test

// Growth streams the stream never promises against: every store stays within its cap and
// keeps the newest (or nearest) data.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <functional>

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

// What a store does to its keys and entries: every hash, comparison, copy and assignment.
std::uint64_t touched = 0;
struct CountedKey {
    int id = 0;
    explicit CountedKey(int i) : id(i) {}
    CountedKey(const CountedKey& o) : id(o.id) { ++touched; }
    CountedKey& operator=(const CountedKey& o) {
        ++touched;
        id = o.id;
        return *this;
    }
    bool operator==(const CountedKey& o) const {
        ++touched;
        return id == o.id;
    }
};
struct CountedHash {
    std::size_t operator()(const CountedKey& k) const {
        ++touched;
        return std::hash<int>{}(k.id);
    }
};
struct CountedEntry {
    double t = 0.0;
    explicit CountedEntry(double x) : t(x) {}
    CountedEntry(const CountedEntry& o) : t(o.t) { ++touched; }
    CountedEntry& operator=(const CountedEntry& o) {
        ++touched;
        t = o.t;
        return *this;
    }
};

// Per put, what a flood of new keys through a full store costs it, a re-quote after each.
template <std::size_t Cap>
double touched_a_put_when_full() {
    AgedStore<CountedKey, CountedEntry, CountedHash, Cap> store;
    double t = 0.0;
    for (int i = 0; i < static_cast<int>(Cap); ++i) store.put(CountedKey(i), CountedEntry(++t));
    constexpr int flood = 3000;
    touched = 0;
    for (int i = 0; i < flood; ++i) {
        store.put(CountedKey(static_cast<int>(Cap) + i), CountedEntry(++t));
        store.put(CountedKey(static_cast<int>(Cap) + i), CountedEntry(++t));  // a re-quote evicts nothing
    }
    const double a_put = static_cast<double>(touched) / (2.0 * flood);
    EXPECT_EQ(store.size(), Cap);
    EXPECT_EQ(store.entries().front().first.id, flood) << "the stalest went first";
    return a_put;
}

// A full store's eviction looks at one key, not at the store: a put into a store of 20,000 does to
// its keys and entries what it does in one of 200, and a handful of things at that.
TEST(Caps, AFullChainEvictsAtAConstantCost) {
    const double small = touched_a_put_when_full<200>();
    const double large = touched_a_put_when_full<20'000>();
    EXPECT_LE(large, 12.0) << "small store: " << small;
    EXPECT_LE(large, small * 1.5 + 1.0) << "a put's cost grew with the store: " << small << " -> " << large;
}

// A full chain store makes room by the contract quoted longest ago, a re-quoted contract keeping
// its place in the stored order; the same through a secondary port.
TEST(Caps, FullChainDropsTheContractQuotedLongestAgo) {
    const auto key = [](std::size_t i) { return OptionKey{"2025-01-17", 100.0 + static_cast<double>(i), "C"}; };
    ChainStore store;
    double t = 0.0;
    for (std::size_t i = 0; i < CHAIN_CAP; ++i) store.put(key(i), ChainEntry{1.0, 2.0, std::nullopt, ++t});
    store.put(key(0), ChainEntry{1.5, 2.5, 7.0, ++t});  // re-quoted: now the newest
    store.put(key(2), ChainEntry{1.5, 2.5, 7.0, ++t});
    store.put(key(CHAIN_CAP), ChainEntry{1.0, 2.0, std::nullopt, ++t});      // drops 1
    store.put(key(CHAIN_CAP + 1), ChainEntry{1.0, 2.0, std::nullopt, ++t});  // drops 3
    store.put(key(CHAIN_CAP + 1), ChainEntry{3.0, 4.0, std::nullopt, ++t});  // a quote, no drop
    ASSERT_EQ(store.size(), CHAIN_CAP);
    const auto entries = store.entries();
    ASSERT_EQ(entries.size(), CHAIN_CAP);
    EXPECT_EQ(entries[0].first, key(0));
    EXPECT_EQ(entries[0].second.oi, 7.0);
    EXPECT_EQ(entries[1].first, key(2)) << "first-stored order, the dropped ones gone";
    EXPECT_EQ(entries[2].first, key(4));
    EXPECT_EQ(entries[entries.size() - 2].first, key(CHAIN_CAP));
    EXPECT_EQ(entries.back().first, key(CHAIN_CAP + 1));
    EXPECT_EQ(entries.back().second.bid, 3.0);

    Rig rig;
    Client& c = *rig.client;
    for (std::size_t i = 0; i < CHAIN_CAP + 2; ++i) {
        if (i == CHAIN_CAP) {
            ASSERT_TRUE(rig.apply2(8780, R"({"type":"opt","exp":"E","k":1,"cp":"C","ask":2})"));
        }
        rig.clock.advance(0.001);
        ASSERT_TRUE(rig.apply2(8780, fmt::format(R"({{"type":"opt","exp":"E","k":{},"cp":"C","ask":2}})", 1 + i)));
    }
    std::lock_guard<std::mutex> g(c._lock);
    const auto port = c._state.chain_at.at(8780).chain.entries();
    ASSERT_EQ(port.size(), CHAIN_CAP);
    EXPECT_EQ(port.front().first.strike, 1.0) << "re-quoted before the store filled over";
    EXPECT_EQ(port[1].first.strike, 4.0);
    EXPECT_EQ(port.back().first.strike, static_cast<double>(CHAIN_CAP + 2));
}

}  // namespace
}  // namespace feed_test

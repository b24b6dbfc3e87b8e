// The measures read while a reader thread streams every kind of message: the lock is taken
// only around copies and caches, and nothing is called with it held.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "feed/tests/feed_fixture.h"

namespace feed_test {
namespace {

using bridge_feed::DeltaMap;
using bridge_feed::OptionKey;

// The pusher gives these two keys opposite deltas from one number, so a reader can tell a whole
// map from a mixed one by comparing the two values.
const OptionKey CALL{"2025-03-21", 20000.0, "C"};
const OptionKey PUT{"2025-03-21", 19900.0, "P"};

// One thread applies lines, one replaces the delta maps and three call the measures in a loop.
// Only the first has a fixed length; the others run until it sets done.
TEST(MeasuresStress, ReadersBesideAStreamingReader) {
    Rig rig;
    Client& c = *rig.client;
    std::atomic<bool> done{false};

    std::thread reader([&] {
        for (int i = 0; i < 3000; ++i) {
            // Nine prices in quarter steps from 20000.0 to 20002.0, a spread of 0.01 %, far inside
            // the 0.4 % that bad_print allows.
            const double px = 20000.0 + (i % 9) * 0.25;
            c._apply_line(fmt::format(R"({{"type":"quote","price":{},"vol":{}}})", px, 1 + i % 7));
            c._apply_line(fmt::format(R"({{"type":"dom","snap":true,"bids":[[{},{}],[{},5],[{},5]],"asks":[[{},4],[{},6]]}})",
                                      px - 0.25, 10 + i % 50, px - 0.5, px - 0.75, px + 0.25, px + 0.5));
            c._apply_line(fmt::format(R"({{"type":"es","price":{}}})", 5000.0 + (i % 5)));
            c._apply_line(fmt::format(R"({{"type":"x","s":"ES","px":{}}})", 5000.0 + (i % 3)));
            c._apply_line(R"({"type":"opttrade","exp":"2025-03-21","k":20000,"cp":"C","px":10,"sz":2,"bid":9,"ask":11})");
            c._apply_line2(8780, R"({"type":"opttrade2","exp":"2025-03-21","k":5000,"cp":"P","px":3,"sz":1,"bid":2,"ask":4})");
            // A finished bar history arrives on passes 0, 100 and so on up to 2900, which makes 30
            // in the run.
            if (i % 100 == 0) {
                c._apply_line(R"({"type":"bar","o":10,"h":11,"l":9,"c":10,"v":10,"bv":6,"sv":4,"t":60})");
                c._apply_line(R"({"type":"bars_end"})");
            }
            // 3000 passes of 0.2 s move the test clock on by 600 s, so prints age while the
            // readers work.
            rig.clock.advance(0.2);
        }
        // Set after the last line is applied. The pusher and the readers loop on it, so without it
        // their joins below would never return.
        done = true;
    });
    std::thread pusher([&] {
        for (int i = 0; !done; ++i) {
            const double d = 0.5 + (i % 3) * 0.1;
            // Both values come from the same d, for example 0.6 and -0.6 when i % 3 is 1. A new
            // map is passed on each turn.
            c.set_delta_map(DeltaMap{{CALL, d}, {PUT, -d}});
            c.set_delta_map2(DeltaMap{{{"2025-03-21", 5000.0, "P"}, -0.3}});
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> readers;
    std::atomic<long> reads{0};
    std::atomic<long> torn{0};
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done) {
                (void)c.flow();
                (void)c.flow_series();
                (void)c.recent_prints(3.0);
                (void)c.recent_prints(2700.0);
                (void)c.tape_stats(60);
                (void)c.opt_prints(0.0);
                (void)c.opt_volume();
                (void)c.opt_flow();
                (void)c.es_flow();
                (void)c.liquidity_dynamics();
                (void)c.cross_state();
                (void)c.es_state();
                (void)c.smt_state();
                // A map handed out is never changed: its two deltas always match.
                const auto m = c.delta_map();
                // The map is empty until the first push, and at() throws on a missing key, so
                // emptiness is checked first. Exact comparison is right here because negating a
                // double loses nothing.
                if (!m->empty() && m->at(CALL) != -m->at(PUT)) ++torn;
                ++reads;
            }
        });
    }
    reader.join();
    pusher.join();
    for (auto& t : readers) t.join();
    // Guards the torn check: zero torn maps would prove nothing if no reader had finished a pass.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_TRUE(c.tape_stats(300));
    EXPECT_TRUE(c.opt_flow());
    EXPECT_TRUE(c.es_flow());
}

}  // namespace
}  // namespace feed_test

// Readers streaming while three threads poll and one swaps the price hook: run under
// ThreadSanitizer, this is the check that every shared member is touched under the lock.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "feed/tests/feed_fixture.h"
#include "testing/scripted_tcp_server.h"

namespace feed_test {
namespace {

using namespace testing_support;

// Builds n rounds of messages, each ended by a line feed, so the result can be sent as it is and
// sent again back to back. Prices climb in quarter points and wrap after 40 rounds: i = 39 gives
// 20009.75 and i = 40 is back at 20000.
std::string burst(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        const double px = 20000.0 + (i % 40) * 0.25;
        out += fmt::format(R"({{"type":"quote","price":{},"vol":{}}})", px, 1 + i % 3) + "\n";
        out += fmt::format(R"({{"type":"dom","bids":[[{},5]],"asks":[[{},6]]}})", px - 0.25, px + 0.25) + "\n";
        // Rounds 0, 10, 20 and so on add a full book, so burst(50) holds five snapshots among its
        // fifty single-level updates.
        if (i % 10 == 0) {
            std::string bids, asks;
            // k starts at 1, so the bids run from px - 0.25 down to px - 7.5 and the asks mirror
            // them. The comma precedes every level but the first, which keeps the array valid
            // JSON.
            for (int k = 1; k <= 30; ++k) {
                bids += fmt::format("{}[{},{}]", k > 1 ? "," : "", px - k * 0.25, k);
                asks += fmt::format("{}[{},{}]", k > 1 ? "," : "", px + k * 0.25, k);
            }
            out += fmt::format(R"({{"type":"dom","snap":true,"bids":[{}],"asks":[{}]}})", bids, asks) + "\n";
            out += R"({"type":"bar","o":1,"h":2,"l":1,"c":2,"v":3,"t":60})" "\n";
            out += R"({"type":"bars_end"})" "\n";
        }
        // The strikes cycle through 100 to 106. These seven distinct values are what the wait for
        // seven chain rows below depends on.
        out += fmt::format(R"({{"type":"opt","exp":"E","k":{},"cp":"C","bid":1,"ask":2,"u":{}}})", 100 + i % 7, px) + "\n";
        out += fmt::format(R"({{"type":"opttrade","exp":"E","k":{},"cp":"P","px":1,"sz":2}})", 100 + i % 7) + "\n";
        out += fmt::format(R"({{"type":"x","s":"ES","px":{},"t":{}}})", 5000 + i, 1000 + i) + "\n";
        out += fmt::format(R"({{"type":"es","price":{}}})", 5000 + i) + "\n";
    }
    return out;
}

TEST(Stress, ReadersStreamWhileThreadsPoll) {
    TcpScript stream;
    for (int round = 0; round < 40; ++round) {
        // Forty bursts of 50 rounds, with 5 ms between them, spread the traffic out so that reads
        // and polls interleave.
        stream.push_back(tcp_send(burst(50)));
        stream.push_back(tcp_pause(0.005));
    }
    stream.push_back(tcp_hold());
    ScriptedTcpServer primary({}, stream);
    ScriptedTcpServer secondary({}, stream);
    {
        Settings s = loopback(primary.port());
        s.chain2 = true;
        Rig rig(s, true);
        rig.env.set("GEX_PORTS2", std::to_string(secondary.port()));
        // Relaxed order is enough: the counter publishes no other data, and nothing reads its
        // value.
        std::atomic<int> hooked{0};
        rig.client->PRICE_CB = [&](double, double) { hooked.fetch_add(1, std::memory_order_relaxed); };
        rig.client->start();

        std::atomic<bool> run{true};
        std::vector<std::thread> pollers;
        pollers.emplace_back([&] {
            while (run) {
                const auto ladder = rig.client->dom();
                (void)rig.client->live_price();
                rig.client->consume(20000.0, 20001.0);
                (void)ladder;
            }
        });
        pollers.emplace_back([&] {
            while (run) {
                (void)rig.client->feed_age();
                (void)rig.client->book_age();
                (void)rig.client->book_depth();
                (void)rig.client->book_level_ages();
                (void)rig.client->connected();
            }
        });
        pollers.emplace_back([&] {
            while (run) {
                (void)rig.client->bars_t();
                (void)rig.client->chain_state();
                (void)rig.client->chain2_state(secondary.port());
            }
        });
        // Even turns install the hook and odd turns clear it, so the client meets both a callable
        // and an empty one while prices arrive.
        std::thread swapper([&] {
            for (int i = 0; run; ++i) {
                if (i % 2) rig.client->PRICE_CB = nullptr;
                else rig.client->PRICE_CB = [&](double, double) { hooked.fetch_add(1, std::memory_order_relaxed); };
            }
        });
        // These checks are EXPECT and not ASSERT on purpose of control flow: an ASSERT would
        // return from the test with joinable threads, and destroying those ends the process.
        EXPECT_TRUE(primary.wait_played(0, 30.0));
        EXPECT_TRUE(secondary.wait_played(0, 30.0));
        // Played by the server does not yet mean applied by the client, hence the repeated check.
        EXPECT_TRUE(eventually([&] { return rig.client->chain2_state(secondary.port()).rows.size() == 7; }));
        // The loops have no other exit, so the flag must drop before the joins.
        run = false;
        for (auto& t : pollers) t.join();
        swapper.join();
        EXPECT_TRUE(rig.client->live_price().has_value());
        // Sixty is 30 bids plus 30 asks, the size of one snapshot.
        EXPECT_EQ(rig.client->book_depth(), 60);
        primary.stop();
        secondary.stop();
    }
}

}  // namespace
}  // namespace feed_test

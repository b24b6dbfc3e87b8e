/*
 * Hammers one shared clock from eight threads to prove no sleep is lost.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "testing/fake_clock.h"

TEST(FakeClock, SleepsFromManyThreadsAllAdvanceIt) {
    const testing_support::FakeClock clock(0.0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) clock.sleep(0.5);
        });
    for (auto& t : threads) t.join();
    // Halves add up exactly in binary, so exact equality holds in any thread order.
    EXPECT_EQ(clock.now(), 8 * 2000 * 0.5);
    EXPECT_EQ(clock.monotonic(), 1000.0 + 8 * 2000 * 0.5);
}

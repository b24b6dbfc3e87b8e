// The fast loop feeds the locked engines while the slow thread reads them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engines/microflow/tests/support.h"

namespace microflow_test {
namespace {

// The expected counts below depend on this: at 0.05 s a pass, 3000 passes make the 150 s that the
// microprice test checks for.
constexpr int PASSES = 3000;

// Twenty levels from 100.0 down to 95.25. The sizes cycle through 5..11 with i, so one pass
// differs from the next.
BookSide bids_at(int i) {
    BookSide b;
    for (int k = 0; k < 20; ++k) b.push_back({100.0 - 0.25 * k, 5.0 + (i + k) % 7});
    return b;
}
// Twenty levels from 100.25 up to 105.0, with sizes of 5..9.
BookSide asks_at(int i) {
    BookSide a;
    for (int k = 0; k < 20; ++k) a.push_back({100.25 + 0.25 * k, 5.0 + (i * 3 + k) % 5});
    return a;
}

// Runs feed(i) for every pass on one thread and read() on another until the feeder is done.
template <class Feed, class Read>
void race(Feed feed, Read read) {
    std::atomic<bool> done{false};
    // The reader spins without a pause to overlap the feeder as much as it can. It tests the flag
    // first, so on a slow start read() may not run at all.
    std::thread reader([&] {
        while (!done.load()) read();
    });
    for (int i = 0; i < PASSES; ++i) feed(i);
    done = true;
    // Must come before the return: the reader holds references to done and read, and the callers
    // look at their counters without a lock afterwards.
    reader.join();
}

TEST(Threads, OfiFeederAgainstReader) {
    microflow::OFIEngine e;
    std::size_t seen = 0;
    // One pass per second, so the feed spans 50 minutes.
    race([&](int i) { e.update(bids_at(i), asks_at(i), 100.0 + 0.25 * (i % 9), T + 1.0 * i); },
         [&] {
             seen += e.series().size();
             (void)e.snapshot();
             common::JsonDocument doc;
             (void)e.state().to_json(doc.GetAllocator());
         });
    EXPECT_GE(e.state().buckets.size(), 12u);
    (void)seen;
}

TEST(Threads, MicropriceFeederAgainstReader) {
    microflow::Microprice m;
    race([&](int i) { m.update(bids_at(i), asks_at(i), 100.25, T + 0.05 * i); },
         [&] {
             const auto s = m.snapshot();
             EXPECT_TRUE(s.empty() || (s.micro && s.prem && s.imb && s.spread));
             (void)m.series();
         });
    EXPECT_EQ(m.series().size(), 150u);
}

TEST(Threads, SweepFeederAgainstReader) {
    microflow::SweepResiliency s;
    std::size_t events = 0;
    race([&](int i) {
             const double now = T + 0.25 * i;
             s.feed_book(bids_at(i), asks_at(i), 100.0, now);
             std::vector<PrintTuple> p;
             for (int k = 0; k < 5; ++k)  // a sweep up every few minutes, cooldown permitting
                 p.push_back({now - 0.5 * (4 - k), 100.0 + 2.0 * k, 20.0, +1});
             s.feed_prints(p, now);
         },
         [&] {
             events += s.poll_events().size();
             (void)s.snapshot();
             (void)s.state();
         });
    // Runs after the join and picks up what the reader had not polled when the feeder finished;
    // without it the total would hang on thread timing.
    events += s.poll_events().size();
    EXPECT_GE(events, 3u);
}

}  // namespace
}  // namespace microflow_test

// The dispatcher: quotes, the print tape's tick rule, the price hook, cross-asset and ES samples.
#include <gtest/gtest.h>

#include <filesystem>

#include "feed/tests/feed_fixture.h"

namespace feed_test {
namespace {

using bridge_feed::PrintTuple;

// Prices that read as zero, as empty or as non-finite are passed over without an error, while text
// that is no number raises FieldError. Either way there is no stored price, no print and no hook
// call.
TEST(Quote, UnusablePricesChangeNothing) {
    Rig rig;
    int calls = 0;
    rig.client->PRICE_CB = [&](double, double) { ++calls; };
    // Zero in every spelling, non-finite numbers, and no price at all: the quote is ignored.
    for (const char* msg : {R"({"type":"quote","price":0})", R"({"type":"quote","price":null})",
                            R"({"type":"quote","price":""})", R"({"type":"quote","price":"0"})",
                            R"({"type":"quote","price":false})", R"({"type":"quote"})",
                            R"({"type":"quote","price":NaN,"vol":3})", R"({"type":"quote","price":Infinity})",
                            R"({"type":"quote","price":"-inf"})"}) {
        SCOPED_TRACE(msg);
        rig.apply(msg);
    }
    EXPECT_THROW(rig.apply(R"({"type":"quote","price":"abc"})"), bridge_feed::FieldError);
    std::lock_guard<std::mutex> g(rig.client->_lock);
    EXPECT_FALSE(rig.client->_state.price);
    EXPECT_FALSE(rig.client->_state.feed_t);
    EXPECT_TRUE(rig.client->_state._tape.empty());
    EXPECT_EQ(calls, 0);
}

TEST(Quote, StoresPriceAndStampsCallsTheHook) {
    Rig rig;
    std::vector<std::pair<double, double>> seen;
    rig.client->PRICE_CB = [&](double p, double t) { seen.emplace_back(p, t); };
    rig.apply(R"({"type":"quote","price":"30551.25","t":1})");
    rig.clock.advance(1.0);
    rig.apply(R"({"type":"quote","price":30552.0,"vol":NaN})");  // a non-finite size is no print
    std::lock_guard<std::mutex> g(rig.client->_lock);
    EXPECT_EQ(rig.client->_state.price, 30552.0);
    EXPECT_EQ(rig.client->_state.feed_t, rig.clock.now());
    EXPECT_TRUE(rig.client->_state._tape.empty());
    ASSERT_EQ(seen.size(), 2u);
    // The hook gets the rig's clock and not the message's own "t": the first quote carries 1 but
    // is reported at the clock reading before the 1.0 s advance.
    EXPECT_EQ(seen[0], std::make_pair(30551.25, rig.clock.now() - 1.0));
}

// The price is stored before the volume is read, so a bad volume still leaves 100 behind as the
// live price. The throw comes before the print and the hook, so neither sees this quote.
TEST(Quote, UnreadableVolumeFailsAfterThePriceIsStored) {
    Rig rig;
    int calls = 0;
    rig.client->PRICE_CB = [&](double, double) { ++calls; };
    EXPECT_THROW(rig.apply(R"({"type":"quote","price":100,"vol":"lots"})"), bridge_feed::FieldError);
    std::lock_guard<std::mutex> g(rig.client->_lock);  // the lock was released on the way out
    EXPECT_EQ(rig.client->_state.price, 100.0);
    EXPECT_TRUE(rig.client->_state._tape.empty());
    EXPECT_EQ(calls, 0);
}

// The exception has to be swallowed inside the apply, or the first rig.apply would end the test.
// The hook also stays installed, so the second quote calls it again.
TEST(Quote, FailingHookNeverStopsQuotes) {
    Rig rig;
    int calls = 0;
    rig.client->PRICE_CB = [&](double, double) {
        ++calls;
        throw std::runtime_error("hook");
    };
    rig.apply(R"({"type":"quote","price":100,"vol":1})");
    rig.apply(R"({"type":"quote","price":101,"vol":1})");
    EXPECT_EQ(calls, 2);
    std::lock_guard<std::mutex> g(rig.client->_lock);
    EXPECT_EQ(rig.client->_state.price, 101.0);
    EXPECT_EQ(rig.client->_state._tape.size(), 2u);
}

TEST(Quote, HookReplacedFromInsideItselfDoesNotDeadlock) {
    Rig rig;
    int calls = 0;
    rig.client->PRICE_CB = [&](double, double) {
        ++calls;
        // Assigning PRICE_CB waits for a running hook, as the next test shows. Here that would
        // mean the hook waiting for itself, so an assignment made from inside it has to go through
        // without the wait.
        rig.client->PRICE_CB = nullptr;
    };
    rig.apply(R"({"type":"quote","price":100})");
    rig.apply(R"({"type":"quote","price":101})");
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(static_cast<bool>(rig.client->PRICE_CB));
}

TEST(Quote, ClearingTheHookWaitsForTheCallInFlight) {
    Rig rig;
    std::atomic<bool> inside{false};
    std::atomic<bool> done{false};
    rig.client->PRICE_CB = [&](double, double) {
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        done = true;
    };
    std::thread reader([&] { rig.apply(R"({"type":"quote","price":100})"); });
    // The clear must not start before the hook has been entered; otherwise it could win the race,
    // the hook would not run and done would stay false.
    ASSERT_TRUE(eventually([&] { return inside.load(); }));
    rig.client->PRICE_CB = nullptr;
    // Checked before the join, because after it done would be true whether or not the clear had
    // waited.
    EXPECT_TRUE(done);  // the old hook had returned before the clear did
    reader.join();
}

TEST(Tape, TickRuleAndTrim) {
    Rig rig;
    // 100.00, 100.25, (101 without size), 100.25, 100.00, 100.00 -> +1 +1 +1 -1 -1
    rig.apply(R"({"type":"quote","price":100.0,"vol":1})");
    rig.apply(R"({"type":"quote","price":100.25,"vol":2})");
    // Without a size this quote adds no print, so the next 100.25 is compared with the last print,
    // also 100.25, and keeps +1. Had 101 counted, it would be a downtick and get -1.
    rig.apply(R"({"type":"quote","price":101.0})");
    rig.apply(R"({"type":"quote","price":100.25,"vol":3})");
    rig.apply(R"({"type":"quote","price":100.0,"vol":"4"})");
    rig.apply(R"({"type":"quote","price":100.0,"vol":5})");
    {
        std::lock_guard<std::mutex> g(rig.client->_lock);
        std::vector<int> sides;
        for (const auto& p : rig.client->_state._tape) sides.push_back(p.side);
        EXPECT_EQ(sides, (std::vector<int>{1, 1, 1, -1, -1}));
        EXPECT_EQ(rig.client->_state._tape[3].size, 4.0);
    }
    // A print exactly TAPE_KEEP_S older than the new one stays; older ones go.
    const double t0 = rig.clock.now();
    rig.clock.advance(1.0);
    rig.apply(R"({"type":"quote","price":100.0,"vol":1})");
    rig.clock.set(t0 + bridge_feed::TAPE_KEEP_S);
    // Makes seven prints: five at t0, now exactly TAPE_KEEP_S old, one at t0 + 1 and this one.
    rig.apply(R"({"type":"quote","price":100.0,"vol":1})");
    std::lock_guard<std::mutex> g(rig.client->_lock);
    EXPECT_EQ(rig.client->_state._tape.size(), 7u);
    rig.clock.advance(0.5);
    // Called directly because _lock is already held here and rig.apply would try to take it again.
    // Half a second past the limit the five prints from t0 go, which leaves t0 + 1, t0 +
    // TAPE_KEEP_S and the new one.
    rig.client->_tape_add(100.0, 1.0);
    EXPECT_EQ(rig.client->_state._tape.size(), 3u);
    EXPECT_EQ(rig.client->_state._tape.front().t, t0 + 1.0);
}

TEST(Cross, OneSamplePerSecondPerRoot) {
    Rig rig;
    rig.apply(R"({"type":"x","s":"ES","px":5000,"t":1000.0})");
    rig.apply(R"({"type":"x","s":"ES","px":5001,"t":1000.4})");
    rig.apply(R"({"type":"x","s":"ES","px":5002,"t":999.0})");   // earlier: updates the newest sample
    rig.apply(R"({"type":"x","s":"ES","px":5003,"t":1001.0})");  // 1.0 s after the newest: a new sample
    rig.apply(R"({"type":"x","s":"YM","px":"40000"})");           // no stamp: the local clock
    // Ignored without a report: no root, zero, NaN, unreadable price or stamp.
    rig.apply(R"({"type":"x","px":1})");
    rig.apply(R"({"type":"x","s":"","px":1})");
    rig.apply(R"({"type":"x","s":"ZN","px":0})");
    rig.apply(R"({"type":"x","s":"ZN","px":NaN})");
    rig.apply(R"({"type":"x","s":"ZN","px":"abc"})");
    rig.apply(R"({"type":"x","s":"CL","px":70,"t":"soon"})");
    std::lock_guard<std::mutex> g(rig.client->_lock);
    const auto& cross = rig.client->_state.cross;
    ASSERT_EQ(cross.at("ES").size(), 2u);
    // Merged messages change the price but not the stamp, so the spacing counts from 1000.0. Had
    // the stamp moved to 1000.4, the message at 1001.0 would be 0.6 s away and merge too.
    EXPECT_EQ(cross.at("ES")[0].t, 1000.0);
    EXPECT_EQ(cross.at("ES")[0].px, 5002.0);
    EXPECT_EQ(cross.at("ES")[1].px, 5003.0);
    EXPECT_EQ(cross.at("YM").front().t, rig.clock.now());
    // The price is checked before the root's entry is made, so ZN does not appear at all, while
    // CL, with a good price and a bad stamp, does.
    EXPECT_EQ(cross.count("ZN"), 0u);
    EXPECT_TRUE(cross.at("CL").empty());  // created before the stamp failed
}

TEST(Cross, CapacityDropsOldestOfThatRootOnly) {
    Rig rig;
    rig.apply(R"({"type":"x","s":"GC","px":2000,"t":1})");
    // Stamps run from 10 to 4210, one second apart, so each message starts its own sample. That is
    // one more than the 4200 kept, and the sample at 10 drops out. GC keeps its older stamp of 1
    // because the limit counts per root.
    for (int i = 0; i < 4201; ++i) {
        rig.apply(R"({"type":"x","s":"ES","px":5000,"t":)" + std::to_string(10 + i) + "}");
    }
    std::lock_guard<std::mutex> g(rig.client->_lock);
    EXPECT_EQ(rig.client->_state.cross.at("ES").size(), 4200u);
    EXPECT_EQ(rig.client->_state.cross.at("ES").front().t, 11.0);
    EXPECT_EQ(rig.client->_state.cross.at("GC").size(), 1u);
}

TEST(Es, EverySampleKeptFor1800Seconds) {
    Rig rig;
    const double t0 = rig.clock.now();
    // Two equal prices at one clock reading make two samples: unlike the cross roots, ES messages
    // are not merged within a second.
    rig.apply(R"({"type":"es","price":5000})");
    rig.apply(R"({"type":"es","price":5000})");
    rig.apply(R"({"type":"es","price":"0"})");
    rig.apply(R"({"type":"es","price":NaN})");
    rig.clock.set(t0 + 1800.0);
    rig.apply(R"({"type":"es","price":5001})");
    {
        std::lock_guard<std::mutex> g(rig.client->_lock);
        EXPECT_EQ(rig.client->_state._es_hist.size(), 3u);
        EXPECT_EQ(rig.client->_state.es_px, 5001.0);
    }
    // At t0 + 1800 the first two samples were exactly at the limit and stayed. A quarter second
    // later they go, leaving 5001 and 5002.
    rig.clock.advance(0.25);
    rig.apply(R"({"type":"es","price":5002})");
    std::lock_guard<std::mutex> g(rig.client->_lock);
    EXPECT_EQ(rig.client->_state._es_hist.size(), 2u);
    EXPECT_FALSE(rig.client->_state.feed_t);  // ES does not count as feed
}

// An unknown, missing or non-text type is ignored without an error; a message that is not an
// object raises FieldError. opttrade2 counts as unknown here, though _apply_line2 takes it on a
// secondary port.
TEST(Dispatch, UnknownTypesAndNonObjects) {
    Rig rig;
    for (const char* msg : {R"({"type":"opttrade2","exp":"2025-01-17","k":100,"cp":"C","px":1,"sz":1})",
                            R"({"type":"nope","price":1})", R"({"price":1})", R"({"type":5,"price":1})"}) {
        SCOPED_TRACE(msg);
        rig.apply(msg);
    }
    EXPECT_THROW(rig.apply("[1, 2]"), bridge_feed::FieldError);
    EXPECT_THROW(rig.apply("3"), bridge_feed::FieldError);
    std::lock_guard<std::mutex> g(rig.client->_lock);
    EXPECT_FALSE(rig.client->_state.price);
    EXPECT_FALSE(rig.client->_state.feed_t);
    EXPECT_TRUE(rig.client->_state.opt_tape.empty());
}

}  // namespace
}  // namespace feed_test

namespace feed_test {
namespace {

// A receive's complete lines go through in order, a line split across receives joins up, a bad line is dropped alone, and a probe's log
// line is written once the lock is free.
TEST(Chunk, LinesOfOneReceiveApplyInOrder) {
    Rig rig;
    std::vector<double> seen;
    rig.client->PRICE_CB = [&](double p, double) { seen.push_back(p); };
    bridge_feed::wire::LineCutter cutter;
    const std::string a = "{\"type\":\"quote\",\"price\":100.25,\"vol\":2}\n{\"type\":\"quote\",\"pri";
    const std::string b = "ce\":100.5}\nnot json\n\n{\"type\":\"quote\",\"price\":\"abc\"}\n"
                          "{\"type\":\"probe\",\"symbols\":\"NQ\"}\n{\"type\":\"quote\",\"price\":101}\n{\"ty";
    EXPECT_EQ(rig.client->apply_chunk(cutter, a.data(), a.size()), 1u);
    // The count covers applied lines only: the joined 100.5 quote, the probe and the 101 quote
    // make 3. The non-JSON text, the empty line and the "abc" price add nothing.
    EXPECT_EQ(rig.client->apply_chunk(cutter, b.data(), b.size()), 3u);
    EXPECT_EQ(seen, (std::vector<double>{100.25, 100.5, 101}));
    EXPECT_EQ(rig.client->live_price(), 101);
    EXPECT_EQ(rig.client->recent_prints(1e6).size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(rig.dir.path() / "probe_log.txt"));
    EXPECT_EQ(cutter.buffered(), 4u) << "the unfinished line waits for the next receive";
}

}  // namespace
}  // namespace feed_test

// Sweep resiliency: the near-book ring, detection, the baseline, refill tracking, events,
// readings and the saved state.
#include <gtest/gtest.h>

#include <limits>

#include "engines/microflow/tests/support.h"
#include "testing/fake_clock.h"

namespace microflow_test {
namespace {

using microflow::SweepResiliency;

// Prints ending at `now`, 0.5 s apart, one size each, all on one side.
std::vector<PrintTuple> tape(double now, std::vector<double> prices, double size, int side) {
    // The last print falls on now and the others step back from it: five prints run from now - 2.0
    // to now, inside the 3 s window.
    std::vector<PrintTuple> p;
    const double n = static_cast<double>(prices.size());
    for (std::size_t i = 0; i < prices.size(); ++i)
        p.push_back({now - 0.5 * (n - 1.0 - static_cast<double>(i)), prices[i], size, side});
    return p;
}

// Five prints with a span of exactly 7.0 points. At size 18 they make 90 lots, so this tape sits
// on all three detection limits at once.
const std::vector<double> UP = {100, 102, 104, 106, 107};

// A new engine for each call, so no cooldown or tracking carries over. No book is fed, as
// detection needs prints alone.
bool detects(const std::vector<PrintTuple>& prints, double now) {
    SweepResiliency s;
    s.feed_prints(prints, now);
    return s.poll_events().size() == 1;
}

// Each refused row breaks one rule and meets the others: four prints of 22.5 still make 90 lots
// over 7 points, and the two wrong-direction rows have 120 lots over 7 points. Dropping the print
// at 3.01 s leaves four prints and 72 lots.
TEST(SweepDetect, Thresholds) {
    const double N = T;
    auto three_s = tape(N, UP, 18, +1);
    three_s[0].t = N - 3.0;
    auto too_old = three_s;
    too_old[0].t = N - 3.01;
    struct Row { const char* name; std::vector<PrintTuple> prints; bool want; };
    const Row rows[] = {
        {"five prints, 90 lots, 7.0 points up", tape(N, UP, 18, +1), true},
        {"selling through the bids", tape(N, {107, 105, 103, 101, 100}, 18, -1), true},
        {"four prints", tape(N, {100, 103, 105, 107}, 22.5, +1), false},
        {"89 lots", tape(N, UP, 17.8, +1), false},
        {"6.75 points", tape(N, {100, 102, 104, 106, 106.75}, 18, +1), false},
        {"buying with the price back where it began", tape(N, {100, 104, 107, 103, 100}, 24, +1), false},
        {"selling with the price higher", tape(N, {100, 102, 104, 106, 107}, 24, -1), false},
        {"a print exactly 3.0 s old counts", three_s, true},
        {"a print 3.01 s old does not", too_old, false},
        {"a print after now counts", tape(N + 0.5, UP, 18, +1), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(detects(r.prints, N), r.want);
    }
}

TEST(SweepDetect, SweepEventFields) {
    SweepResiliency s;
    s.feed_prints(tape(T, {107.75, 105, 103, 101, 100.25}, 24, -1), T);
    const auto ev = s.poll_events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, "SWEEP");
    EXPECT_EQ(ev[0].side, -1);
    // The event carries the price of the last print, and its size is the sum of the window, 5 * 24
    // = 120.
    EXPECT_EQ(ev[0].px, 100.25);
    EXPECT_EQ(ev[0].size, 120.0);
    EXPECT_EQ(ev[0].details, "span=7.5 band=100-108");
    EXPECT_FALSE(ev[0].halflife_s);
    EXPECT_FALSE(ev[0].outcome);
    EXPECT_TRUE(s.poll_events().empty());

    // The span is printed exactly, 418.75 - 410.25 = 8.5, while the band ends are printed as whole
    // numbers.
    SweepResiliency g;
    g.feed_prints(tape(T, {410.25, 412, 414, 416, 418.75}, 20, +1), T);
    EXPECT_EQ(g.poll_events().at(0).details, "span=8.5 band=410-419");
}

TEST(SweepDetect, NoDetectionWhileTrackingOrCooling) {
    SweepResiliency s;
    s.feed_prints(tape(T, UP, 18, +1), T);
    s.feed_prints(tape(T + 250, UP, 18, +1), T + 250);  // still tracking: no book came
    EXPECT_EQ(s.poll_events().size(), 1u);
    // The second tape came after the cooldown had ended, so it was tracking that held it back. The
    // cooldown still dates from the first sweep, which shows that a refused tape does not extend
    // it.
    EXPECT_EQ(s.state().cool_until, T + 240);
    EXPECT_EQ(s.snapshot().tracking, true);

    SweepResiliency c;
    c.feed_prints(tape(T, UP, 18, +1), T);
    ASSERT_EQ(c.poll_events().size(), 1u);
    c.feed_book(side({{95, 1}}), side({{105, 1}}), 100.0, T + 90);  // no baseline: ends UNKNOWN
    EXPECT_FALSE(c.snapshot().tracking);
    // The 240 s run from the sweep at T, not from the end of tracking at T + 90. One second short
    // is refused, and the exact end is free again.
    c.feed_prints(tape(T + 239, UP, 18, +1), T + 239);
    EXPECT_TRUE(c.poll_events().empty());
    c.feed_prints(tape(T + 240, UP, 18, +1), T + 240);
    EXPECT_EQ(c.poll_events().size(), 1u);
}

TEST(SweepRing, OneEntryASecondWithAPrice) {
    SweepResiliency s;
    const auto b = side({{99, 5}});
    const auto a = side({{101, 5}});
    s.feed_book(b, a, 100.0, T);
    s.feed_book(b, a, 100.0, T + 0.999);
    EXPECT_EQ(s.ring_size(), 1u);
    s.feed_book(b, a, std::nullopt, T + 1.5);  // no price: the clock of the ring does not move
    s.feed_book(b, a, 0.0, T + 1.6);
    EXPECT_EQ(s.ring_size(), 1u);
    // This is 1.7 s after the last entry but only 0.1 s after the book priced at zero. It is
    // stored because books without a usable price do not count as entries.
    s.feed_book(b, a, 100.0, T + 1.7);
    EXPECT_EQ(s.ring_size(), 2u);
    // Twenty more entries would make 22, and the ring keeps 12.
    for (int i = 0; i < 20; ++i) s.feed_book(b, a, 100.0, T + 3 + i);
    EXPECT_EQ(s.ring_size(), 12u);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(s.feed_book(side({{nan, 1}}), a, 100.0, T + 30), std::invalid_argument);
    EXPECT_THROW(s.feed_prints({{T, nan, 1, 1}}, T), std::invalid_argument);
}

TEST(SweepBand, EndsCount) {
    const microflow::PriceSizeMap m = {{99.75, 1}, {100, 2}, {103, 4}, {107, 8}, {107.25, 16}};
    // Both ends belong to the band: 2 + 4 + 8 = 14, while 99.75 and 107.25 fall outside.
    EXPECT_EQ(SweepResiliency::_band_size(m, {100, 107}), 14.0);
    EXPECT_EQ(SweepResiliency::_band_size(m, {108, 110}), 0.0);
}

// The baseline of a sweep up through 100..107 after ring entries (offset from the sweep, ask size
// at 103), read back from the finished episode.
std::optional<double> baseline(std::vector<std::pair<double, double>> ring) {
    // Ring offsets must rise and lie at least a second apart, or an entry is not stored. The ask
    // at 140 lies outside the band and must not add its 9. The huge size at T + 90 ends the
    // episode with or without a baseline, so that last is set.
    SweepResiliency s;
    for (auto [dt, size] : ring) s.feed_book(side({{95, 3}}), side({{103, size}, {140, 9}}), 100.0, T + dt);
    s.feed_prints(tape(T, UP, 18, +1), T);
    s.feed_book(side({{95, 3}}), side({{103, 1e6}}), 100.0, T + 90);
    return s.state().last->pre;
}

TEST(SweepBaseline, UpperMedianBeforeTheCut) {
    // Sorted, the sizes are 20, 30, 40, 50, and the upper of the middle two is 40. A lone zero
    // gives no baseline at all, not a baseline of 0. The cut lies at T - 3, so depth already hit
    // by the sweep does not lower the baseline.
    EXPECT_EQ(baseline({{-10, 40}, {-9, 30}, {-8, 50}, {-7, 20}}), 40.0);
    EXPECT_EQ(baseline({{-10, 30}, {-9, 10}, {-8, 20}}), 20.0);
    EXPECT_EQ(baseline({{-10, 30}, {-9, 0}}), 30.0);
    EXPECT_EQ(baseline({{-10, 0}}), std::nullopt);
    EXPECT_EQ(baseline({{-5, 10}, {-3, 1000}}), 10.0);     // at the cut: excluded
    EXPECT_EQ(baseline({{-5, 10}, {-3.01, 1000}}), 1000.0);  // just before: upper of two
}

TEST(SweepBaseline, NearBookIsThirtyPointsEitherSide) {
    SweepResiliency s;
    s.feed_book(side({{69.75, 1000}, {70, 4}}), side({{130, 40}, {130.25, 1000}}), 100.0, T - 10);
    // The band 125 to 132 covers both 130 and 130.25. A baseline of 40 therefore proves that the
    // 1000 lots were left out by the limit of 30 points around the price 100, not by the band.
    s.feed_prints(tape(T, {125, 127, 129, 131, 132}, 18, +1), T);
    // Even a book with no levels ends the episode once 90 s have passed.
    s.feed_book({}, {}, 100.0, T + 90);
    EXPECT_EQ(s.state().last->pre, 40.0);

    SweepResiliency d;  // a sweep down measures the bids
    d.feed_book(side({{69.75, 1000}, {70, 4}}), side({{130, 40}}), 100.0, T - 10);
    d.feed_prints(tape(T, {75, 73, 71, 70, 68}, 18, -1), T);
    d.feed_book({}, {}, 100.0, T + 90);
    EXPECT_EQ(d.state().last->pre, 4.0);
}

// A sweep up in progress with a baseline of 40 at T. The SWEEP event is polled away here, so later
// polls return only what the test causes.
struct Episode {
    SweepResiliency s;
    explicit Episode(const common::Clock& clock = common::system_clock()) : s(clock) {
        s.feed_book(side({{95, 3}}), side({{103, 40}}), 100.0, T - 5);
        s.feed_prints(tape(T, UP, 18, +1), T);
        s.poll_events();
    }
    // Only the ask size at 103 varies, since a sweep up is measured on the asks within 100 to 107.
    void book(double dt, double ask) { s.feed_book(side({{95, 3}}), side({{103, ask}}), 100.0, T + dt); }
};

TEST(SweepRefill, HalfLifeClassification) {
    struct Row { double el; const char* state; };
    // The limits are inclusive: up to 20 s is FAST, up to 60 s is MID, and anything longer is
    // SLOW. At 90 s the refill is checked before giving up, so that row still gets a half-life.
    for (const Row& r : {Row{1.0, "FAST"}, Row{20.0, "FAST"}, Row{60.0, "MID"}, Row{60.5, "SLOW"}, Row{90.0, "SLOW"}}) {
        SCOPED_TRACE(r.el);
        Episode e;
        e.book(r.el - 1.0, 19.99);  // just under half of the baseline 40
        EXPECT_TRUE(e.s.snapshot().tracking);
        e.book(r.el, 20.0);         // exactly half counts
        const auto ev = e.s.poll_events();
        ASSERT_EQ(ev.size(), 1u);
        EXPECT_EQ(ev[0].kind, "REFILL");
        EXPECT_EQ(ev[0].outcome, r.state);
        EXPECT_EQ(ev[0].halflife_s, r.el);
        // The size reported is the baseline of 40, not the 20 lots that had come back, and the
        // price is that of the sweep's last print.
        EXPECT_EQ(ev[0].size, 40.0);
        EXPECT_EQ(ev[0].px, 107.0);
        EXPECT_EQ(ev[0].side, 1);
        EXPECT_EQ(ev[0].details, "band=100-107");
        EXPECT_EQ(e.s.state().last->state, r.state);
    }
}

TEST(SweepRefill, GiveUpAndUnknown) {
    Episode e;
    e.book(89, 10);
    EXPECT_TRUE(e.s.poll_events().empty());
    // At 90 s with 10 lots, under the 20 needed, the episode ends as SLOW without a half-life.
    // This is what tells it apart from a refill at 90 s.
    e.book(90, 10);
    const auto ev = e.s.poll_events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].outcome, "SLOW");
    EXPECT_FALSE(ev[0].halflife_s);
    EXPECT_EQ(ev[0].details, "band=100-107");

    SweepResiliency u;  // no ring before the sweep: no baseline
    u.feed_prints(tape(T, UP, 18, +1), T);
    u.poll_events();
    // 500 lots are no refill here, because there is no baseline to compare with. Tracking runs its
    // full 90 s and then ends without an event, so UNKNOWN appears only in the snapshot.
    u.feed_book(side({{95, 3}}), side({{103, 500}}), 100.0, T + 1);
    EXPECT_TRUE(u.snapshot().tracking);
    u.feed_book(side({{95, 3}}), side({{103, 500}}), 100.0, T + 90);
    EXPECT_TRUE(u.poll_events().empty());
    const auto snap = u.snapshot();
    EXPECT_EQ(snap.state, "UNKNOWN");
    EXPECT_FALSE(snap.half);
}

TEST(SweepEvents, QueueKeepsTheNewest32) {
    SweepResiliency s;
    // Rounds 300 s apart clear the 240 s cooldown. Sixteen rounds queue a SWEEP and a REFILL each
    // and the last only a SWEEP, 33 in all, so the very first SWEEP is dropped and its REFILL
    // leads.
    for (int k = 0; k < 17; ++k) {
        const double t = T + 300.0 * k;
        s.feed_book(side({{95, 3}}), side({{103, 40}}), 100.0, t - 5);
        s.feed_prints(tape(t, UP, 18, +1), t);
        if (k < 16) s.feed_book(side({{95, 3}}), side({{103, 40}}), 100.0, t + 1);
    }
    const auto ev = s.poll_events();  // 33 queued
    ASSERT_EQ(ev.size(), 32u);
    EXPECT_EQ(ev.front().kind, "REFILL");
    EXPECT_EQ(ev.back().kind, "SWEEP");
}

TEST(SweepSnapshot, KeysByPhase) {
    testing_support::FakeClock clock(T);
    SweepResiliency s(clock);
    EXPECT_TRUE(s.snapshot().empty());
    EXPECT_EQ(json_text(s.snapshot()), "{}");
    s.feed_book(side({{95, 3}}), side({{103, 40}}), 100.0, T - 5);
    s.feed_prints(tape(T, UP, 18, +1), T);
    EXPECT_EQ(keys_of(s.snapshot()), (std::vector<std::string>{"tracking", "dir"}));
    s.feed_book(side({{95, 3}}), side({{103, 40}}), 100.0, T + 12);
    clock.set(T + 90);
    const auto after = s.snapshot();
    EXPECT_EQ(keys_of(after), (std::vector<std::string>{"state", "half", "age_min"}));
    // The age counts from the sweep at T, 90 / 60 = 1.5 minutes, not from the refill at T + 12,
    // and it follows the clock rather than the time of the last feed.
    EXPECT_EQ(after.age_min, 1.5);
    EXPECT_EQ(after.half, 12.0);
    s.feed_prints(tape(T + 240, UP, 18, +1), T + 240);
    // A new sweep does not clear the finished episode, so both sets of keys appear until the new
    // one ends.
    EXPECT_EQ(keys_of(s.snapshot()), (std::vector<std::string>{"tracking", "dir", "state", "half", "age_min"}));
}

// last_json is pasted in as raw JSON, which lets a test pass null or a malformed episode that
// state() would not write.
common::JsonDocument saved(double t, const char* last_json, double cool_until) {
    return common::parse_json("{\"t\": " + common::shortest_repr(t) + ", \"last\": " + last_json +
                              ", \"cool_until\": " + common::shortest_repr(cool_until) + "}");
}

TEST(SweepState, RoundTripAndRefusals) {
    testing_support::FakeClock clock(T + 600);
    Episode e(clock);
    e.book(12, 40);
    const auto d = round_trip(e.s.state());
    EXPECT_EQ(keys(d), (std::vector<std::string>{"t", "last", "cool_until"}));
    EXPECT_EQ(keys(d["last"]), (std::vector<std::string>{"state", "half", "dir", "t0", "px0", "pre"}));
    SweepResiliency r(clock);
    ASSERT_TRUE(r.restore(&d));
    EXPECT_EQ(r.state().last, e.s.state().last);
    EXPECT_EQ(r.state().cool_until, T + 240);
    EXPECT_EQ(r.snapshot().age_min, 10.0);
    // A restored cooldown holds back the next sweep.
    r.feed_prints(tape(T + 200, UP, 18, +1), T + 200);
    // T + 200 is before the restored T + 240. The empty queue also shows that the REFILL still
    // waiting in the saved engine is not part of the record.
    EXPECT_TRUE(r.poll_events().empty());

    SweepResiliency f;
    EXPECT_FALSE(f.restore(nullptr, 2700, T));
    auto empty = common::parse_json("{}");
    EXPECT_FALSE(f.restore(&empty, 2700, T));
    auto no_t = common::parse_json(R"({"cool_until": 5})");
    EXPECT_FALSE(f.restore(&no_t, 2700, T));
    // A record exactly 2700 s old is still accepted. The engine f is kept through the next
    // restores, so each one is merged into what the earlier ones left.
    auto old = saved(T - 2700.0, "null", T + 10);
    EXPECT_TRUE(f.restore(&old, 2700, T));
    EXPECT_EQ(f.state().cool_until, T + 10);
    // The later cooldown end wins, so T + 5 does not shorten T + 10. The episode is taken because
    // f has none yet.
    auto lower = saved(T, R"({"state": "MID", "half": 30, "dir": -1, "t0": 5, "px0": 7, "pre": null})", T + 5);
    EXPECT_TRUE(f.restore(&lower, 2700, T));
    EXPECT_EQ(f.state().cool_until, T + 10);
    EXPECT_EQ(f.state().last->state, "MID");
    auto later = saved(T, R"({"state": "FAST", "half": 3, "dir": 1, "t0": 5, "px0": 7, "pre": 9})", T + 20);
    EXPECT_TRUE(f.restore(&later, 2700, T));
    EXPECT_EQ(f.state().last->state, "MID");  // an existing episode stays
    EXPECT_EQ(f.state().cool_until, T + 20);

    // In turn: not an object, an unknown state, a direction of 0, no t0, and a NaN t0. The
    // cooldown in each record is valid, yet it must stay at 0.0, because a record is adopted whole
    // or not at all.
    for (const char* last : {R"("FAST")", R"({"state": "QUICK", "dir": 1, "t0": 1, "px0": 2})",
                             R"({"state": "FAST", "dir": 0, "t0": 1, "px0": 2})",
                             R"({"state": "FAST", "dir": 1, "px0": 2})",
                             R"({"state": "FAST", "dir": 1, "t0": NaN, "px0": 2})"}) {
        SCOPED_TRACE(last);
        SweepResiliency g;
        auto bad = saved(T, last, T + 50);
        EXPECT_THROW(g.restore(&bad, 2700, T), common::JsonError);
        EXPECT_FALSE(g.state().last);
        EXPECT_EQ(g.state().cool_until, 0.0);
    }
    SweepResiliency g;
    auto bad_cool = common::parse_json(R"({"t": 1000000, "last": null, "cool_until": "later"})");
    EXPECT_THROW(g.restore(&bad_cool, 2700, T), common::JsonError);
    // A number written as text is accepted for cool_until, while text that is no number is an
    // error.
    auto text_cool = common::parse_json(R"({"t": 1000000, "last": null, "cool_until": "1000050.5"})");
    EXPECT_TRUE(g.restore(&text_cool, 2700, T));
    EXPECT_EQ(g.state().cool_until, T + 50.5);
}

}  // namespace
}  // namespace microflow_test

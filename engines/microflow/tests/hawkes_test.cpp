// Hawkes meter: counting each print once, the burst z, endogeneity and the saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engines/microflow/tests/support.h"
#include "testing/fake_clock.h"

namespace microflow_test {
namespace {

using microflow::HawkesMeter;

// Call i of a busy tape: 1 + i % 3 buys and 2 - i % 2 sells, stamped within the second.
std::vector<PrintTuple> second_of(int i) {
    std::vector<PrintTuple> p;
    const double t = T + i;
    // Buys fall on t, t + 0.1, t + 0.2 and sells on t + 0.05, t + 0.15, so no two prints share a
    // time and the next call's prints are all newer. The varying counts give both sides the spread
    // a z needs.
    for (int k = 0; k < 1 + i % 3; ++k) p.push_back({t + 0.1 * k, 100.0, 1.0, +1});
    for (int k = 0; k < 2 - i % 2; ++k) p.push_back({t + 0.05 + 0.1 * k, 100.0, 1.0, -1});
    return p;
}

TEST(Hawkes, FirstReadingAtTheHundredTwentiethCall) {
    HawkesMeter m;
    // Calls 0 to 118 make 119 counts, one short of a baseline, so neither a snapshot nor a history
    // entry exists yet.
    for (int i = 0; i < 119; ++i) m.feed_prints(second_of(i), T + i);
    EXPECT_TRUE(m.snapshot().empty());
    EXPECT_TRUE(m.hist().empty());
    EXPECT_EQ(json_text(m.snapshot()), "{}");
    m.feed_prints(second_of(119), T + 119);
    EXPECT_FALSE(m.snapshot().empty());
    ASSERT_EQ(m.hist().size(), 1u);
    EXPECT_EQ(m.hist()[0].t, T + 119);
    EXPECT_EQ(m.hist()[0].zb, *m.snapshot().zb);
    EXPECT_EQ(keys_of(m.snapshot()), (std::vector<std::string>{"zb", "zs", "endo", "burst"}));
}

TEST(Hawkes, ZAgainstTheBaseline) {
    // Sixty ones and sixty threes have mean 2 and deviation 1. An intensity of 3 lies one
    // deviation above, and dividing by EWMA_SD gives 1 / 0.4949, about 2.02.
    std::deque<std::int64_t> c(60, 1);
    c.insert(c.end(), 60, 3);
    const auto z = HawkesMeter::_z(3.0, c);
    ASSERT_TRUE(z);
    EXPECT_NEAR(*z, 1.0 / HawkesMeter::EWMA_SD, 1e-12);
    EXPECT_EQ(common::round_to(*z, 2), 2.02);
    c.pop_back();
    EXPECT_FALSE(HawkesMeter::_z(3.0, c));                                // 119 entries
    EXPECT_FALSE(HawkesMeter::_z(3.0, std::deque<std::int64_t>(200, 4)));  // no spread
}

TEST(Hawkes, OverlappingWindowsCountOnce) {
    HawkesMeter m;
    // The first call counts two buys and one sell. The second repeats T + 2 and T + 3, so only the
    // sell at T + 4 is new. The empty third call still appends a zero to both series.
    m.feed_prints({{T + 1, 1, 1, +1}, {T + 2, 1, 1, -1}, {T + 3, 1, 1, +1}}, T + 3);
    m.feed_prints({{T + 2, 1, 1, -1}, {T + 3, 1, 1, +1}, {T + 4, 1, 1, -1}}, T + 4);
    m.feed_prints({}, T + 5);
    m.feed_prints({{T + 9, 1, 1, +1}}, T + 6);  // ahead of the clock: raises the threshold
    // After the print at T + 9, neither T + 7 nor the repeated T + 9 is newer than the threshold,
    // so both counts are zero.
    m.feed_prints({{T + 7, 1, 1, +1}, {T + 9, 1, 1, +1}}, T + 7);
    const auto st = m.state();
    EXPECT_EQ(st.cnt_b, (std::vector<std::int64_t>{2, 0, 0, 1, 0}));
    EXPECT_EQ(st.cnt_s, (std::vector<std::int64_t>{1, 1, 0, 0, 0}));
    EXPECT_EQ(st.last_print_t, T + 9);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The valid print comes before the NaN one, yet the series still has five entries afterwards:
    // a rejected call counts nothing.
    EXPECT_THROW(m.feed_prints({{T + 10, 1, 1, 1}, {nan, 1, 1, 1}}, T + 8), std::invalid_argument);
    EXPECT_EQ(m.state().cnt_b.size(), 5u);
}

// A meter restored from counts and intensities.
HawkesMeter restored(const std::vector<std::int64_t>& b, const std::vector<std::int64_t>& s, double ew_b,
                     double ew_s) {
    // Going through the saved form lets a test choose the baseline and the current intensity
    // directly, without feeding prints that would produce them.
    microflow::HawkesState st;
    st.t = T;
    st.cnt_b = b;
    st.cnt_s = s;
    st.ew_b = ew_b;
    st.ew_s = ew_s;
    const auto d = round_trip(st);
    HawkesMeter m;
    EXPECT_TRUE(m.restore(&d, 2700.0, T));
    return m;
}

// Repeats p until n entries exist; the default of 120 is just enough for a reading.
std::vector<std::int64_t> pattern(std::vector<std::int64_t> p, std::size_t n = 120) {
    std::vector<std::int64_t> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(p[i % p.size()]);
    return out;
}

TEST(Hawkes, BurstOnTheUnroundedZ) {
    const auto alt = pattern({0, 2});  // mean 1, sd 1
    const double sd = HawkesMeter::EWMA_SD;
    // Intensities are built backwards from the wanted z: mean 1 plus 4 * sd gives z = 4. Both
    // sides reach it here, and the tie goes to BUY.
    auto both = restored(alt, alt, 1.0 + 4.0 * sd, 1.0 + 4.0 * sd).snapshot();
    EXPECT_EQ(both.burst, "BUY");
    EXPECT_EQ(restored(alt, alt, 1.0, 1.0 + 3.5 * sd).snapshot().burst, "SELL");
    // A z of 2.996 is shown as 3.0 but raises no burst, so the threshold is not applied to the
    // rounded value.
    auto near = restored(alt, alt, 1.0 + 2.996 * sd, 1.0).snapshot();
    EXPECT_EQ(near.zb, 3.0);
    EXPECT_EQ(near.burst, "");
    // A side that never printed has no z: no reading although the other side is busy.
    EXPECT_TRUE(restored(alt, pattern({0}), 5.0, 0.0).snapshot().empty());
}

TEST(Hawkes, Endogeneity) {
    struct Row { const char* name; std::vector<std::int64_t> b, s; std::optional<double> want; };
    // One print per side keeps the tape almost empty while giving each side some spread. Without
    // it there would be no z, and the snapshot would be empty before endo could be checked.
    std::vector<std::int64_t> one_b(120, 0), one_s(120, 0);
    one_b[3] = 1;
    one_s[7] = 1;
    std::vector<std::int64_t> huge_b(120, 0), huge_s(120, 0);
    huge_b[0] = 20000;
    huge_s[5] = 1;
    // The expected values follow from both sides added together. {0, 2} and {2, 0} sum to a
    // constant 2 with no variance. {4, 0, 0, 0, 0} and {1, 0, 0, 0, 0} sum to one 5 in five calls:
    // mean 1, variance 4, and 0.5 agrees with 1 - 1 / sqrt(4).
    const Row rows[] = {
        {"quiet tape", one_b, one_s, std::nullopt},
        {"no more spread than a Poisson tape", pattern({0, 2}), pattern({2, 0}), 0.0},
        {"Fano factor 4", pattern({4, 0, 0, 0, 0}), pattern({1, 0, 0, 0, 0}), 0.5},
        {"capped", huge_b, huge_s, 0.99},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto s = restored(r.b, r.s, 1.0, 1.0).snapshot();
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s.endo, r.want);
    }
    // A missing value is written as null, so the key stays in the record.
    EXPECT_NE(json_text(restored(one_b, one_s, 1, 1).snapshot()).find("\"endo\": null"), std::string::npos);
}

TEST(Hawkes, StateKeepsTheNewest900Readings) {
    testing_support::FakeClock clock(T + 2000);
    HawkesMeter m(clock);
    // Readings begin at the 120th call, so 1950 calls produce 1831, more than the 1800 the meter
    // holds.
    for (int i = 0; i < 1950; ++i) m.feed_prints(second_of(i), T + i);
    ASSERT_EQ(m.hist().size(), 1800u);
    const auto st = m.state();
    ASSERT_EQ(st.hist.size(), 900u);
    EXPECT_EQ(st.hist.back().t, T + 1949);
    EXPECT_EQ(st.cnt_b.size(), 900u);
    const auto d = round_trip(st);
    EXPECT_EQ(keys(d), (std::vector<std::string>{"t", "cnt_b", "cnt_s", "ew_b", "ew_s", "last_print_t", "hist"}));

    HawkesMeter r(clock);
    ASSERT_TRUE(r.restore(&d));
    EXPECT_EQ(r.snapshot(), m.snapshot());  // live at once
    EXPECT_EQ(r.state().last_print_t, st.last_print_t);
    EXPECT_EQ(r.hist().size(), 900u);
}

TEST(Hawkes, RestoreRefusals) {
    microflow::HawkesState st;
    // An age of exactly 2700 seconds is still accepted; half a second more is refused.
    st.t = T - 2700.0;
    st.cnt_b = {1, 2};
    st.cnt_s = {3, 4};
    auto d = round_trip(st);
    HawkesMeter m;
    EXPECT_TRUE(m.restore(&d, 2700.0, T));
    st.t = T - 2700.5;
    d = round_trip(st);
    EXPECT_FALSE(HawkesMeter().restore(&d, 2700.0, T));
    auto no_t = common::parse_json(R"({"cnt_b": [1]})");
    EXPECT_FALSE(HawkesMeter().restore(&no_t, 2700.0, T));
    EXPECT_FALSE(HawkesMeter().restore(nullptr, 2700.0, T));

    // Stale or unstamped input returns false, but malformed input throws: unequal count lengths, a
    // text count, a history entry that is too short, a NaN intensity. The counts must stay empty
    // after each throw.
    for (const char* text : {R"({"t": 1000000, "cnt_b": [1, 2, 3], "cnt_s": [1, 2]})",
                             R"({"t": 1000000, "cnt_b": [1], "cnt_s": ["1"]})",
                             R"({"t": 1000000, "hist": [[1, 2]]})", R"({"t": 1000000, "ew_b": NaN})"}) {
        SCOPED_TRACE(text);
        HawkesMeter f;
        auto bad = common::parse_json(text);
        EXPECT_THROW(f.restore(&bad, 2700.0, T), common::JsonError);
        EXPECT_TRUE(f.state().cnt_b.empty());
    }
    // A fractional count is cut toward zero.
    auto frac = common::parse_json(R"({"t": 1000000, "cnt_b": [2.9], "cnt_s": [0.5]})");
    HawkesMeter f;
    ASSERT_TRUE(f.restore(&frac, 2700.0, T));
    EXPECT_EQ(f.state().cnt_b, std::vector<std::int64_t>{2});
}

}  // namespace
}  // namespace microflow_test

// Order-flow imbalance: events from differenced books, buckets, minute pairs, the fit, readings
// and the saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engines/microflow/tests/support.h"
#include "testing/fake_clock.h"

namespace microflow_test {
namespace {

using microflow::OFIEngine;

TEST(OfiSideEvents, SizesThatMoveCancel) {
    // 101 new: +5; 100 changes 5 -> 3: -2; 99 vanishes: -3.
    EXPECT_EQ(OFIEngine::_side_events({{100.0, 5}, {99.0, 3}}, {{101.0, 5}, {100.0, 3}}), 0.0);
    EXPECT_EQ(OFIEngine::_side_events({{100.0, 5}}, {{100.0, 8}}), 3.0);
    EXPECT_EQ(OFIEngine::_side_events({{100.0, 5}}, {{100.0, 5}}), 0.0);
    // Only the first n levels count; a repeated price keeps its last size.
    const auto top = OFIEngine::_top(side({{3, 1}, {2, 1}, {2, 7}, {1, 9}}), 3);
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[1], (std::pair<double, double>{2.0, 7.0}));
}

// One bucket of two books: q = raw / max(depth average after the second book, 1).
TEST(OfiUpdate, NormalisedImbalanceOfABucket) {
    struct Row { BookSide b1, a1, b2, a2; double want; };
    const Row rows[] = {
        // depth 5, then 6.5: average 0.98 * 5 + 0.02 * 6.5 = 5.03
        {side({{100, 5}}), side({{101, 5}}), side({{100, 8}}), side({{101, 5}}), 3.0 / 5.03},
        {side({{100, 5}}), side({{101, 5}}), side({{100, 5}}), side({{101, 8}}), -3.0 / 5.03},
        // a thin book divides by the floor of 1.0
        {side({{100, 0.2}}), side({{101, 0.2}}), side({{100, 0.5}}), side({{101, 0.2}}), 0.3},
    };
    for (const Row& r : rows) {
        OFIEngine e;
        e.update(r.b1, r.a1, 100.5, T);
        EXPECT_EQ(e.state().depth_ema, (r.b1[0].size + r.a1[0].size) / 2.0);
        e.update(r.b2, r.a2, 100.5, T + 5.0);
        const auto st = e.state();
        ASSERT_EQ(st.buckets.size(), 1u);
        EXPECT_EQ(st.buckets[0].t, T + 5.0);
        EXPECT_NEAR(st.buckets[0].ofi, r.want, 1e-12);
    }
}

TEST(OfiUpdate, IgnoredBooksChangeNothing) {
    OFIEngine e;
    e.update(side({{100, 5}}), side({{101, 5}}), 100.5, T);
    e.update(side({{100, 0}}), side({{101, 0}}), 100.5, T + 1);  // no depth
    e.update({}, side({{101, 9}}), 100.5, T + 2);                // empty side
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(e.update(side({{100, nan}}), side({{101, 5}}), 100.5, T + 3), std::invalid_argument);
    EXPECT_THROW(e.update(side({{100, 5}}), side({{101, 5}}), nan, T + 3), std::invalid_argument);
    // Levels beyond the tenth are never read.
    BookSide deep;
    for (int i = 0; i < 11; ++i) deep.push_back({100.0 - i, i == 10 ? 50.0 : (i == 0 ? 5.0 : 0.0)});
    e.update(deep, side({{101, 5}}), 100.5, T + 5);
    const auto st = e.state();
    EXPECT_EQ(st.depth_ema, 5.0);
    ASSERT_EQ(st.buckets.size(), 1u);
    EXPECT_EQ(st.buckets[0].ofi, 0.0);  // the depth-0 book did not become the previous book
}

TEST(OfiUpdate, BucketClosesAtFiveSeconds) {
    OFIEngine e;
    const auto b = side({{100, 5}});
    const auto a = side({{101, 5}});
    e.update(b, a, 100.5, T);
    e.update(b, a, 100.5, T + 4.99);
    EXPECT_TRUE(e.state().buckets.empty());
    e.update(b, a, 100.5, T + 5.0);
    ASSERT_EQ(e.state().buckets.size(), 1u);
    EXPECT_EQ(e.state().buckets[0].t, T + 5.0);
}

// Books at the given offsets with the given prices; returns the pairs formed.
std::vector<microflow::OfiPair> pairs_after(std::initializer_list<std::pair<double, std::optional<double>>> books) {
    OFIEngine e;
    double size = 5.0;
    for (auto [dt, px] : books) {
        e.update(side({{100, size}}), side({{101, 5}}), px, T + dt);
        size += 1.0;
    }
    return e.state().pairs;
}

TEST(OfiUpdate, MinutesPairWithTheForwardPrice) {
    // Closed at 60, matured at an age of exactly 75.0: paired with 101 / 100 - 1.
    auto p = pairs_after({{0, 100.0}, {60, 100.0}, {135, 101.0}});
    ASSERT_EQ(p.size(), 1u);
    EXPECT_NEAR(p[0].y, 0.01, 1e-15);
    // At 75.05 s it is dropped.
    EXPECT_TRUE(pairs_after({{0, 100.0}, {60, 100.0}, {135.05, 101.0}}).empty());
    // Without a price the minute stays open and closes at 90, so it matures at 150.
    EXPECT_EQ(pairs_after({{0, 100.0}, {60, std::nullopt}, {90, 100.0}, {150, 100.0}}).size(), 1u);
    // Closed at 60, then a pause to 170: the 60 s minute is too old (110 s), the 170 s one pairs.
    OFIEngine e;
    e.update(side({{100, 5}}), side({{101, 5}}), 100.0, T);
    e.update(side({{100, 6}}), side({{101, 5}}), 100.0, T + 60);
    e.update(side({{100, 7}}), side({{101, 5}}), 100.0, T + 170);
    auto st = e.state();
    EXPECT_TRUE(st.pairs.empty());
    ASSERT_EQ(st.buckets.size(), 2u);
    EXPECT_EQ(st.buckets[1].t, T + 170);
    e.update(side({{100, 7}}), side({{101, 5}}), 100.0, T + 230);
    EXPECT_EQ(e.state().pairs.size(), 1u);
}

// One book a minute: every book closes a bucket and a minute and pairs the minute before.
void feed_minutes(OFIEngine& e, int from, int to, bool flat_price) {
    for (int k = from; k < to; ++k) {
        const double px = flat_price ? 100.0 : 100.0 + 0.25 * ((k * 7) % 5);
        e.update(side({{100, 5.0 + (k * 3) % 7}}), side({{101, 5}}), px, T + 60.0 * k);
    }
}

TEST(OfiFit, FirstFitAtTheFortiethPair) {
    OFIEngine e;
    feed_minutes(e, 0, 41, false);  // 39 pairs
    auto s = e.snapshot();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s.n_pairs, 39);
    EXPECT_FALSE(s.beta);
    EXPECT_EQ(keys_of(s), (std::vector<std::string>{"ofi_int", "ofi_z", "n_pairs"}));
    feed_minutes(e, 41, 42, false);
    s = e.snapshot();
    EXPECT_EQ(s.n_pairs, 40);
    EXPECT_TRUE(s.beta);
    EXPECT_EQ(keys_of(s), (std::vector<std::string>{"ofi_int", "ofi_z", "n_pairs", "beta", "r2"}));
}

TEST(OfiFit, FlatPriceGivesZeroSlopeAndNullR2) {
    OFIEngine e;
    feed_minutes(e, 0, 45, true);
    const auto s = e.snapshot();
    EXPECT_EQ(s.beta, 0.0);
    EXPECT_FALSE(s.r2);
    EXPECT_NE(json_text(s).find("\"r2\": null"), std::string::npos);
}

common::JsonDocument record(double t, const std::vector<double>& ofi) {
    microflow::OfiState st;
    st.t = t;
    for (std::size_t i = 0; i < ofi.size(); ++i) st.buckets.push_back({T + 5.0 * i, ofi[i]});
    return round_trip(st);
}

TEST(OfiReadings, WindowOfOneToTwelve) {
    OFIEngine e;
    std::vector<double> v;
    for (int i = 1; i <= 11; ++i) v.push_back(i);
    auto d = record(T, v);
    ASSERT_TRUE(e.restore(&d, 2700.0, T));
    EXPECT_TRUE(e.snapshot().empty());
    EXPECT_TRUE(e.series().empty());

    OFIEngine f;
    v.push_back(12);
    d = record(T, v);
    ASSERT_TRUE(f.restore(&d, 2700.0, T));
    const auto s = f.snapshot();
    EXPECT_EQ(s.ofi_int, 12.0);
    EXPECT_EQ(s.ofi_z, 1.59);
    const auto ser = f.series();
    ASSERT_EQ(ser.size(), 12u);
    EXPECT_NEAR(ser[9].z, 1.0139, 1e-4);
    EXPECT_NEAR(ser[10].z, 1.3036, 1e-4);
    EXPECT_NEAR(ser[11].z, 1.5933, 1e-4);
    EXPECT_EQ(f.series(3).size(), 3u);
    EXPECT_EQ(f.series(3)[0], ser[9]);

    OFIEngine idle;
    d = record(T, std::vector<double>(12, 0.0));
    ASSERT_TRUE(idle.restore(&d, 2700.0, T));
    EXPECT_EQ(idle.snapshot().ofi_z, 0.0);
    EXPECT_TRUE(idle.series().empty());
}

TEST(OfiState, RestoreReproducesTheReadings) {
    testing_support::FakeClock clock(T + 3000.0);
    OFIEngine e(clock);
    feed_minutes(e, 0, 50, false);
    const auto d = round_trip(e.state());
    EXPECT_EQ(keys(d), (std::vector<std::string>{"t", "buckets", "pairs", "depth_ema", "beta", "r2"}));
    OFIEngine f(clock);
    ASSERT_TRUE(f.restore(&d));
    EXPECT_EQ(f.snapshot(), e.snapshot());
    EXPECT_EQ(f.series(), e.series());
    EXPECT_EQ(f.state().depth_ema, e.state().depth_ema);
}

TEST(OfiState, RestoreRefusals) {
    OFIEngine e;
    EXPECT_FALSE(e.restore(nullptr, 2700.0, T));
    auto null_doc = common::parse_json("null");
    EXPECT_FALSE(e.restore(&null_doc, 2700.0, T));
    auto empty = common::parse_json("{}");
    EXPECT_FALSE(e.restore(&empty, 2700.0, T));
    auto no_t = common::parse_json(R"({"buckets": [[1, 2]]})");
    EXPECT_FALSE(e.restore(&no_t, 2700.0, T));
    auto d = record(T - 2700.1, {1.0});
    EXPECT_FALSE(e.restore(&d, 2700.0, T));
    d = record(T - 2700.0, {1.0});
    EXPECT_TRUE(e.restore(&d, 2700.0, T));

    // Malformed: refused with an error, and nothing of it adopted.
    OFIEngine f;
    for (const char* text : {R"([1, 2])", R"({"t": "soon"})", R"({"t": 1000000, "buckets": [[1, 2], 3]})",
                             R"({"t": 1000000, "pairs": [[1, NaN]]})", R"({"t": NaN})",
                             R"({"t": 1000000, "beta": "x"})"}) {
        SCOPED_TRACE(text);
        auto bad = common::parse_json(text);
        EXPECT_THROW(f.restore(&bad, 2700.0, T), common::JsonError);
    }
    EXPECT_TRUE(f.state().buckets.empty());
}

TEST(OfiState, KeepsTheNewest360Buckets) {
    OFIEngine e;
    std::vector<double> v;
    for (int i = 0; i < 400; ++i) v.push_back(i);
    auto d = record(T, v);
    ASSERT_TRUE(e.restore(&d, 2700.0, T));
    const auto st = e.state();
    ASSERT_EQ(st.buckets.size(), 360u);
    EXPECT_EQ(st.buckets.front().ofi, 40.0);
}

}  // namespace
}  // namespace microflow_test

// Micro-price: the weighted mid, ignored books and the premium history.
#include <gtest/gtest.h>

#include <limits>

#include "engines/microflow/tests/support.h"

namespace microflow_test {
namespace {

using microflow::Microprice;

TEST(Microprice, CheckBook) {
    Microprice m;
    EXPECT_TRUE(m.snapshot().empty());
    EXPECT_TRUE(m.series().empty());
    EXPECT_EQ(json_text(m.snapshot()), "{}");
    m.update(side({{100.00, 10}}), side({{100.25, 20}, {100.5, 99}}), 100.25, T);
    const auto s = m.snapshot();
    EXPECT_EQ(s.micro, 100.08);
    EXPECT_EQ(s.prem, 0.17);
    EXPECT_EQ(s.imb, 0.333);
    EXPECT_EQ(s.spread, 0.25);
    EXPECT_EQ(json_text(s), R"({"micro": 100.08, "prem": 0.17, "imb": 0.333, "spread": 0.25})");
    ASSERT_EQ(m.series().size(), 1u);
    // The history keeps the premium unrounded, 100.25 - 100.0833 = 0.1667, while the snapshot
    // shows 0.17.
    EXPECT_NEAR(m.series()[0].prem, 0.25 - 0.25 / 3.0, 1e-12);
}

TEST(Microprice, IgnoredAndEdgeBooks) {
    const auto bid = side({{100.0, 10}});
    const auto ask = side({{100.25, 20}});
    struct Row { const char* name; BookSide b, a; std::optional<double> px; bool accepted; double micro, imb, spread; };
    const Row rows[] = {
        {"crossed", side({{100.5, 10}}), ask, 100.25, false, 0, 0, 0},
        {"locked", side({{100.25, 10}}), ask, 100.25, true, 100.25, 0.333, 0.0},
        {"no price", bid, ask, std::nullopt, false, 0, 0, 0},
        {"zero price", bid, ask, 0.0, false, 0, 0, 0},
        {"no size", side({{100.0, 0}}), side({{100.25, 0}}), 100.25, false, 0, 0, 0},
        {"empty side", {}, ask, 100.25, false, 0, 0, 0},
        {"ask-only size", side({{100.0, 0}}), ask, 100.25, true, 100.0, 0.0, 0.25},
    };
    // A fresh engine for each row makes an ignored book show up as an empty snapshot. In the
    // ask-only row the weights give (100.0 * 20 + 100.25 * 0) / 20 = 100.0.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Microprice m;
        m.update(r.b, r.a, r.px, T);
        EXPECT_EQ(!m.snapshot().empty(), r.accepted);
        if (r.accepted) {
            EXPECT_EQ(m.snapshot().micro, r.micro);
            EXPECT_EQ(m.snapshot().imb, r.imb);
            EXPECT_EQ(m.snapshot().spread, r.spread);
        }
    }
    // An ignored book keeps the last reading.
    Microprice m;
    m.update(bid, ask, 100.25, T);
    const auto before = m.snapshot();
    m.update(side({{100.5, 10}}), ask, 100.25, T + 1);
    EXPECT_EQ(m.snapshot(), before);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Unlike the books passed over silently above, a NaN price is an error, but it must leave the
    // last reading whole too.
    EXPECT_THROW(m.update(side({{nan, 10}}), ask, 100.25, T + 2), std::invalid_argument);
    EXPECT_EQ(m.snapshot(), before);
}

TEST(Microprice, HistoryOncePerSecond) {
    Microprice m;
    const auto bid = side({{100.0, 10}});
    const auto ask = side({{100.25, 20}});
    m.update(bid, ask, 100.25, T);
    m.update(bid, side({{100.25, 10}}), 100.25, T + 0.5);  // values change, no sample
    EXPECT_EQ(m.series().size(), 1u);
    EXPECT_EQ(m.snapshot().imb, 0.5);
    m.update(bid, ask, 100.25, T + 1.0);
    EXPECT_EQ(m.series().size(), 2u);
    m.update(bid, ask, 100.25, T - 5.0);  // a clock that steps back adds nothing
    // This is half a second after the sample at T + 1.0. Had the step back moved the sample time
    // to T - 5, a third entry would appear here.
    m.update(bid, ask, 100.25, T + 1.5);
    EXPECT_EQ(m.series().size(), 2u);
    // These 1800 samples follow the two at T and T + 1.0. The cap drops the oldest two, which
    // leaves T + 2 to T + 1801.
    for (int i = 2; i <= 1801; ++i) m.update(bid, ask, 100.25, T + i);
    const auto s = m.series();
    ASSERT_EQ(s.size(), Microprice::HIST_CAP);
    EXPECT_EQ(s.front().t, T + 2);
}

}  // namespace
}  // namespace microflow_test

// Percentile ranks, Eastern dates and the meter's constants.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engines/microflow/tests/support.h"
#include "testing/fake_clock.h"

namespace microflow_test {
namespace {

using microflow::_pctile;

std::deque<double> one_to(int n) {
    std::deque<double> v;
    for (int i = 1; i <= n; ++i) v.push_back(i);
    return v;
}

TEST(Pctile, NeedsThirtyFiniteValues) {
    EXPECT_FALSE(_pctile(one_to(29), 5.0));
    // The rank is the share of values not above x, so the largest of thirty gives 100.
    EXPECT_EQ(_pctile(one_to(30), 30.0), 100.0);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<std::optional<double>> with_nones;
    for (int i = 1; i <= 30; ++i) with_nones.push_back(i);
    for (int i = 0; i < 10; ++i) with_nones.push_back(std::nullopt);
    // 15 of 30 numbers are at or below 15. Counting the ten empty entries too would give 37.5.
    EXPECT_EQ(_pctile(with_nones, 15.0), 50.0);  // nones are not in the denominator

    // 39 entries, but just 29 are finite, so the minimum is not met.
    std::deque<double> with_nan = one_to(29);
    for (int i = 0; i < 10; ++i) with_nan.push_back(i % 2 ? nan : inf);
    EXPECT_FALSE(_pctile(with_nan, 5.0));
}

TEST(Pctile, RanksWithTiesToEven) {
    const auto forty = one_to(40);
    struct Row { double x; double want; };
    // Equal values count: 1.0 ranks 1 of 40, or 2.5, while 0.5 ranks below them all.
    for (const Row& r : {Row{40.0, 100.0}, Row{0.5, 0.0}, Row{1.0, 2.5}, Row{10.5, 25.0}}) {
        SCOPED_TRACE(r.x);
        EXPECT_EQ(_pctile(forty, r.x), r.want);
    }
    const auto eighty = one_to(80);
    // 1 of 80 is 1.25, which binary stores exactly, so the tie rule decides; rounding halves up
    // would give 1.3.
    EXPECT_EQ(_pctile(eighty, 1.0), 1.2);  // 1.25 to even
    EXPECT_EQ(_pctile(eighty, 3.0), 3.8);  // 3.75 to even
    // NaN compares false with every number, so nothing is counted.
    EXPECT_EQ(_pctile(eighty, std::numeric_limits<double>::quiet_NaN()), 0.0);
}

TEST(EtDate, ZoneAndFixedFallback) {
    const auto zone = common::TimeZone::new_york();
    ASSERT_TRUE(zone.has_value()) << "the zone database is needed for this test";
    struct Row { double ts; common::CivilDate with_zone; common::CivilDate fallback; };
    // The fallback is a constant four hours behind UTC. It agrees with the zone in July, but in
    // winter 04:30 UTC is 23:30 of the previous day in New York and 00:30 by the fallback. The
    // March rows fall before that day's clock change, so the zone is still five hours behind.
    const Row rows[] = {
        {utc(2026, 3, 8, 4, 59, 59), {2026, 3, 7}, {2026, 3, 8}},
        {utc(2026, 3, 8, 5, 0, 0), {2026, 3, 8}, {2026, 3, 8}},
        {utc(2026, 7, 1, 3, 59, 59), {2026, 6, 30}, {2026, 6, 30}},
        {utc(2026, 7, 1, 4, 0, 0), {2026, 7, 1}, {2026, 7, 1}},
        {utc(2026, 1, 15, 4, 30), {2026, 1, 14}, {2026, 1, 15}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ts);
        EXPECT_EQ(microflow::et_date_in(r.ts, zone), r.with_zone);
        EXPECT_EQ(microflow::et_date_in(r.ts, std::nullopt), r.fallback);
    }
}

TEST(EtDate, ZeroReadsTheClock) {
    // 16:00 UTC is midday in New York, far from a date change, so the result does not depend on
    // the zone database.
    testing_support::FakeClock clock(utc(2026, 7, 1, 16));
    EXPECT_EQ(microflow::_et_date(0.0, clock), (common::CivilDate{2026, 7, 1}));
    EXPECT_EQ(microflow::_et_date(std::nullopt, clock), (common::CivilDate{2026, 7, 1}));
}

TEST(HawkesConstants, FromTheirFormulas) {
    // The values equal 1 - exp(-0.5) and sqrt(ALPHA / (2 - ALPHA)), the latter being the deviation
    // of an exponential average of independent unit-variance inputs.
    EXPECT_DOUBLE_EQ(microflow::HawkesMeter::ALPHA, 0.3934693402873666);
    EXPECT_DOUBLE_EQ(microflow::HawkesMeter::EWMA_SD, 0.49489257663023106);
}

}  // namespace
}  // namespace microflow_test

/*
 * Checks the option delta push and the realised-volatility mirror by calling each directly on a
 * core built by the rig. Deltas are read back through the client's delta map, so the tests cover
 * what was stored as well as what was computed. The mirror is fed hand-made minute bars and a
 * blend set on the handoff, which are its two inputs.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "desk2/flow/tests/core_fixture.h"

namespace {

using bridge_feed::OptionKey;
using tarsel2_testing::CoreRig;

// The Eastern date of the rig's clock shifted by days, as ISO text.
std::string day_text(const CoreRig& rig, int days) {
    const auto today = surface_watch::et_now(surface_watch::EtClock(rig.clock, common::TimeZone::new_york())).date;
    return common::iso_date(common::civil_from_days(common::days_from_civil(today) + days));
}

double delta(const CoreRig& rig, const OptionKey& k) {
    // A missing key reads as NAN, which fails every near, greater or less check below, so a
    // dropped key can't pass unnoticed.
    const auto m = rig.client->delta_map();
    const auto it = m->find(k);
    return it == m->end() ? NAN : it->second;
}

TEST(DeltaPush, ZeroRateDeltasPerKey) {
    CoreRig rig;
    auto core = rig.make();
    const std::string d30 = day_text(rig, 30);
    surface_watch::IvGrid g;
    g[{d30, 21000.0, "C"}] = 0.2;
    g[{d30, 21000.0, "P"}] = 0.2;
    g[{d30 + "T16:00:00", 21100.0, "c"}] = 0.2;  // read by its date
    g[{d30, 21200.0, "CALL"}] = 0.2;
    g[{d30, 20800.0, "X"}] = 0.2;  // anything but C is a put
    g[{day_text(rig, 0), 21000.0, "C"}] = 0.2;
    g[{day_text(rig, -3), 21000.0, "C"}] = 0.2;  // past expiries count as half a day too
    g[{d30, 20900.0, "C"}] = NAN;
    g[{d30, 20950.0, "C"}] = 0.0;
    g[{"soon", 21000.0, "C"}] = 0.2;
    core->_push_deltas(g, 21000.0);
    // At the money the log term is zero: T = 30/365, d1 = 0.5 * 0.2 * 0.2867 = 0.0287, so the call
    // is N(d1) = 0.5114 and the put is that less 1.
    EXPECT_NEAR(delta(rig, {d30, 21000.0, "C"}), 0.5114, 1e-4);
    EXPECT_NEAR(delta(rig, {d30, 21000.0, "P"}), -0.4886, 1e-4);
    EXPECT_GT(delta(rig, {d30 + "T16:00:00", 21100.0, "C"}), 0.0);
    EXPECT_GT(delta(rig, {d30, 21200.0, "C"}), 0.0);
    EXPECT_LT(delta(rig, {d30, 20800.0, "P"}), 0.0);
    const double half_day = 0.5 * (1.0 + std::erf(0.5 * 0.2 * std::sqrt(0.5 / 365.0) / std::sqrt(2.0)));
    EXPECT_DOUBLE_EQ(delta(rig, {day_text(rig, 0), 21000.0, "C"}), half_day);
    EXPECT_DOUBLE_EQ(delta(rig, {day_text(rig, -3), 21000.0, "C"}), half_day);
    EXPECT_EQ(rig.client->delta_map()->size(), 7u);  // the NaN, zero and undated keys drop alone

    surface_watch::IvGrid bad;
    bad[{d30, 21000.0, "C"}] = -0.1;
    bad[{"x", 21000.0, "C"}] = 0.2;
    core->_push_deltas(bad, 21000.0);
    EXPECT_EQ(rig.client->delta_map()->size(), 7u);  // nothing computable: the old map stays
}

// One bar a minute, with all four prices equal to the close, since the mirror reads closes alone.
std::vector<bridge_feed::TimedBar> bars_of(const std::vector<double>& closes) {
    std::vector<bridge_feed::TimedBar> out;
    for (std::size_t i = 0; i < closes.size(); ++i) {
        const double c = closes[i];
        out.push_back({60.0 * i, c, c, c, c, 100.0});
    }
    return out;
}

TEST(VrpMirror, RatioOfThePopulationDeviationToTheBlend) {
    CoreRig rig;
    auto core = rig.make();
    core->handoff.atm_blend = 0.20;
    std::vector<double> closes{21000.0};
    // Thirty alternating returns of +0.001 and -0.001 have mean 0 and population deviation 0.001.
    // Dividing by 29 instead of 30 would give about 3.687 and fail the tolerance.
    for (int i = 0; i < 30; ++i) closes.push_back(closes.back() * std::exp(i % 2 ? -0.001 : 0.001));
    closes.push_back(99999.0);  // the forming minute plays no part
    core->series.tb_cache = bars_of(closes);
    ASSERT_TRUE(core->_vrp_mirror());
    EXPECT_NEAR(*core->_vrp_mirror(), 3.625, 0.001);

    // 40 rows: the 8 oldest play no part either.
    std::vector<double> forty(8, 1.0);
    forty.insert(forty.end(), closes.begin(), closes.end());
    core->series.tb_cache = bars_of(forty);
    EXPECT_NEAR(*core->_vrp_mirror(), 3.625, 0.001);

    // Equal closes are a real answer of zero, unlike the nullopt for too little data.
    core->series.tb_cache = bars_of(std::vector<double>(31, 21000.0));
    EXPECT_EQ(core->_vrp_mirror(), 0.0);
    // Nine bars are one short of the minimum of ten.
    core->series.tb_cache = bars_of(std::vector<double>(9, 21000.0));
    EXPECT_FALSE(core->_vrp_mirror());
    core->series.tb_cache = bars_of({21000.0, 21001.0, NAN, 21002.0, 21003.0, 21004.0, 21005.0, 21006.0, 21007.0, 21008.0, 1.0});
    EXPECT_FALSE(core->_vrp_mirror());
    core->series.tb_cache = bars_of(closes);
    core->handoff.atm_blend = std::nullopt;
    EXPECT_FALSE(core->_vrp_mirror());
    core->handoff.atm_blend = 0.0;
    EXPECT_FALSE(core->_vrp_mirror());
}

}  // namespace

/*
 * Checks the gamma level calculations and their printed report on small hand-made inputs. Some
 * cases build an option table and run it through gex_by_strike, levels_from_df or gex_advanced.
 * Others hand a ready per-strike series to walls_of or gex_advanced, which pins exact results
 * without depending on how a row's value is computed. One case runs both routes and compares them.
 * The report case fills a GexLevels directly, and no state is shared between cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/clock.h"
#include "gamma/gex.h"

using namespace gex;

namespace {

struct Opt {
    double K;
    const char* kind;
    double oi;
};

// Options of one expiry and one volatility; per-strike sign and size follow kind and oi.
OptionChainTable table(const std::vector<Opt>& rows, double iv = 0.2, double T = 0.1) {
    // The columns are parallel: each row adds one entry to all seven. A column of another length
    // makes the table malformed, which FromATableMatchesItsSeries provokes by shortening oi.
    OptionChainTable t;
    for (const Opt& o : rows) {
        t.strike.push_back(o.K);
        t.kind.emplace_back(o.kind);
        t.oi.push_back(o.oi);
        t.iv.push_back(iv);
        t.T.push_back(T);
        t.cgamma.push_back(0.0);
        t.vol.push_back(0.0);
    }
    return t;
}

}  // namespace

TEST(Levels, WallsTotalAndHvl) {
    // Puts below, calls above, a big call position at spot.
    const auto t = table({{90, "put", 3000}, {95, "put", 5000}, {95, "call", 500},
                          {100, "call", 20000}, {105, "call", 4000}, {110, "call", 1000}});
    const GexLevels lv = levels_from_df(100.0, t);
    const ByStrike bs = gex_by_strike(100.0, t);
    // Six rows give five strikes, because the put and the call at 95 are netted into one.
    ASSERT_EQ(bs.size(), 5u);
    double total = 0.0;
    for (const auto& [k, v] : bs) total += v;
    EXPECT_EQ(lv.spot, 100.0);
    EXPECT_DOUBLE_EQ(lv.total, total);
    EXPECT_EQ(lv.call_wall, 105.0);  // the strike at spot is on neither side...
    EXPECT_EQ(lv.put_wall, 95.0);
    EXPECT_EQ(lv.hvl, 100.0);        // ...but it is the HVL
    EXPECT_EQ(lv.flip, gamma_flip(100.0, t));
    // Two strikes lie above spot and two below, yet levels_from_df leaves the second walls unset;
    // walls_of does fill them, as a later case shows.
    EXPECT_FALSE(lv.call_wall2.has_value());
    EXPECT_FALSE(lv.put_wall2.has_value());
}

TEST(Levels, OneSidedAndSignedEdgeCases) {
    // Every strike above spot negative: the least negative is the call wall.
    const auto neg = table({{105, "put", 5000}, {110, "put", 100}, {95, "put", 50}});
    // The call wall is the greatest signed value, not the greatest size: 110 with 100 open is less
    // negative than 105 with 5000.
    EXPECT_EQ(levels_from_df(100.0, neg).call_wall, 110.0);
    // Every strike below spot positive: the smallest is the put wall.
    const auto pos = table({{90, "call", 10}, {95, "call", 5000}, {105, "call", 50}});
    EXPECT_EQ(levels_from_df(100.0, pos).put_wall, 90.0);
    // No strike below spot; no sign change either.
    const GexLevels above = levels_from_df(100.0, table({{105, "call", 9000}, {120, "call", 100}}));
    EXPECT_FALSE(above.put_wall.has_value());
    EXPECT_FALSE(above.flip.has_value());
    EXPECT_EQ(above.hvl, 105.0);
    // Equal values (zero open interest) go to the lowest strike.
    const auto ties = table({{102, "call", 0}, {104, "call", 0}, {98, "put", 0}, {96, "put", 0}});
    const GexLevels t = levels_from_df(100.0, ties);
    EXPECT_EQ(t.call_wall, 102.0);
    EXPECT_EQ(t.put_wall, 96.0);
    EXPECT_EQ(t.hvl, 96.0);

    EXPECT_THROW(levels_from_df(100.0, OptionChainTable{}), std::runtime_error);
}

TEST(Levels, GroupingSkipsRowsWithoutAFiniteStrikeOrValue) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const std::vector<double> k = {100, 100, nan, 105, 105};
    const std::vector<double> g = {2.0, inf, 7.0, nan, -1.0};
    // Just the first and last pairs are finite in both parts. An infinite or NaN value let into a
    // sum would swallow its strike, so 100 keeps 2.0 and 105 keeps -1.0.
    EXPECT_EQ(net_by_strike(k, g), (ByStrike{{100, 2.0}, {105, -1.0}}));
    // Second walls need two strikes on their side; the wall itself is left out.
    const Walls w = walls_of(ByStrike{{90, -5}, {95, -3}, {98, -5}, {105, 4}}, 100.0);
    // 90 and 98 tie at -5, so the lower strike is the wall and 98 the runner-up, ahead of 95 at
    // -3.
    EXPECT_EQ(w.put, 90.0);
    EXPECT_EQ(w.put2, 98.0);
    EXPECT_EQ(w.call, 105.0);
    EXPECT_FALSE(w.call2.has_value());
    EXPECT_EQ(w.hvl, 90.0);
    EXPECT_FALSE(walls_of(ByStrike{}, 100.0).hvl.has_value());
}

TEST(Advanced, FromAPerStrikeSeries) {
    const OptionChainTable unused;
    auto adv = [&](const ByStrike& bs, double spot = 100.0) { return gex_advanced(spot, unused, &bs); };

    const GexAdvanced empty = adv({});
    // An empty series still has an intensity, 0.0, while a malformed table leaves even that unset;
    // the two outcomes can be told apart by this field.
    EXPECT_EQ(empty.gamma_intensity, 0.0);
    EXPECT_FALSE(empty.pin_strength || empty.gamma_com || empty.gravity_pts ||
                 empty.wall_dom_call || empty.wall_dom_put || empty.gamma_range_pts);

    const GexAdvanced one = adv({{104.0, 7.0}});
    EXPECT_EQ(one.gamma_intensity, 1.0);
    EXPECT_EQ(one.pin_strength, 1.0);
    EXPECT_EQ(one.gamma_com, 104.0);
    EXPECT_EQ(one.gravity_pts, 4.0);
    EXPECT_FALSE(one.wall_dom_call || one.wall_dom_put || one.gamma_range_pts);

    const GexAdvanced cancel = adv({{95.0, -3.0}, {105.0, 3.0}});
    EXPECT_EQ(cancel.gamma_intensity, 0.0);
    EXPECT_EQ(cancel.pin_strength, 0.5);
    // The centre of mass weighs strikes by size without sign: (95 * 3 + 105 * 3) / 6 = 100. Signed
    // weights would sum to zero here and leave nothing to divide by.
    EXPECT_EQ(cancel.gamma_com, 100.0);

    struct Dom {
        double a, b;
        double want;
    };
    // Dominance is the largest value over the runner-up: 5 / 1 = 5. With a runner-up that is not
    // positive, 9.9 is given instead of a ratio. It is no cap, since 100 / 0.5 = 200 passes
    // through.
    for (const Dom& d : {Dom{5, 1, 5.0}, Dom{5, -1, 9.9}, Dom{-1, -5, 9.9}, Dom{100, 0.5, 200.0}}) {
        SCOPED_TRACE(testing::Message() << d.a << " " << d.b);
        // Swapping the two strikes must not matter: the ranking goes by value, not by distance
        // from spot.
        EXPECT_EQ(adv({{101.0, d.b}, {103.0, d.a}}).wall_dom_call, d.want);
        EXPECT_EQ(adv({{101.0, d.a}, {103.0, d.b}}).wall_dom_call, d.want);
    }
    EXPECT_EQ(adv({{90.0, -2.0}, {95.0, -6.0}}).wall_dom_put, 3.0);
    EXPECT_EQ(adv({{90.0, 1.0}, {95.0, -6.0}}).wall_dom_put, 9.9);

    // A strike at spot counts in intensity and centre of mass, in neither wall side.
    const GexAdvanced at = adv({{100.0, 10.0}, {105.0, 1.0}});
    // Counting 100 on the call side would give 10 / 1; without it 105 stands alone and has no
    // runner-up.
    EXPECT_FALSE(at.wall_dom_call.has_value());
    EXPECT_NEAR(*at.gamma_com, (1000.0 + 105.0) / 11.0, 1e-12);

    // Range: needs more than four strikes.
    EXPECT_FALSE(adv({{96, 1}, {98, 1}, {102, 1}, {104, 1}}).gamma_range_pts.has_value());
    // The running sums go from 1 at 96 to 5 at 106, so the range is 106 - 96 = 10.
    EXPECT_EQ(adv({{96, 1}, {98, 1}, {102, 1}, {104, 1}, {106, 1}}).gamma_range_pts, 10.0);
    // Lowest cumulative at 98, highest at 106.
    EXPECT_EQ(adv({{96, -1}, {98, -2}, {102, 1}, {104, 1}, {106, 4}}).gamma_range_pts, 8.0);
}

TEST(Advanced, FromATableMatchesItsSeries) {
    const auto t = table({{90, "put", 3000}, {95, "put", 5000}, {100, "call", 20000},
                          {105, "call", 4000}, {110, "call", 1000}, {115, "call", 300}});
    const ByStrike bs = gex_by_strike(100.0, t);
    const GexAdvanced a = gex_advanced(100.0, t);
    const GexAdvanced b = gex_advanced(100.0, OptionChainTable{}, &bs);
    EXPECT_EQ(a.gamma_intensity, b.gamma_intensity);
    EXPECT_EQ(a.pin_strength, b.pin_strength);
    EXPECT_EQ(a.gamma_range_pts, b.gamma_range_pts);
    EXPECT_TRUE(a.wall_dom_call && a.wall_dom_put);
    // A malformed table gives the empty record, never an exception.
    auto bad = t;
    bad.oi.pop_back();
    const GexAdvanced none = gex_advanced(100.0, bad);
    EXPECT_FALSE(none.gamma_intensity.has_value());
}

TEST(Report, LayoutWithAndWithoutTheScale) {
    GexLevels lv;
    // Exact in binary and halfway between two cents; the expected 480.12 is the half-to-even
    // rounding.
    lv.spot = 480.125;
    lv.total = -2.5e9;
    lv.flip = std::nullopt;
    lv.call_wall = 500.0;
    lv.call_wall2 = 510.0;
    lv.put_wall = 470.0;
    lv.put_wall2 = std::nullopt;
    lv.hvl = 480.0;
    const double now = 1741953600.0;
    // Taking the expected stamp from common::local_stamp, not from a literal, keeps the test
    // independent of the machine's time zone.
    std::string stamp = common::local_stamp(now).substr(0, 16);
    stamp[10] = ' ';
    const std::string eq(60, '='), dash(60, '-');

    // Each NQ level is the QQQ level times 43.75, as in 510 * 43.75 = 22312.5; unset levels print
    // n/a with no arrow.
    const std::string with = format_report(lv, {43.75, 21000.0}, now);
    const std::string want_with =
        eq + "\n" +
        "  GEX LEVELS   QQQ   " + stamp + "\n" +
        eq + "\n" +
        "  QQQ spot      480.12\n"
        "  NQ front      21000.0   (NQ/QQQ = 43.750)\n"
        "  Total GEX/1%  -2.50 $Bn\n"
        "  Regime        NEGATIVE (trend/whippy)\n" +
        dash + "\n" +
        "  Call Wall 2     510.00   ->  NQ    22312.5\n"
        "  Call Wall       500.00   ->  NQ    21875.0\n"
        "  Gamma Flip         n/a\n"
        "  HVL (pin)       480.00   ->  NQ    21000.0\n"
        "  Put Wall        470.00   ->  NQ    20562.5\n"
        "  Put Wall 2         n/a\n" +
        eq + "\n" +
        "  Type the NQ numbers into the level inputs of your charting indicator.\n" + eq + "\n";
    EXPECT_EQ(with, want_with);

    // A total of exactly zero prints with a plus sign but falls in the NEGATIVE regime.
    lv.total = 0.0;
    const std::string without = format_report(lv, {}, now);
    EXPECT_EQ(without.find("NQ front"), std::string::npos);
    EXPECT_NE(without.find("  Total GEX/1%  +0.00 $Bn\n  Regime        NEGATIVE (trend/whippy)\n"),
              std::string::npos);
    EXPECT_NE(without.find("  Call Wall       500.00   ->  NQ \n"), std::string::npos);
    EXPECT_EQ(without.find("Type the NQ"), std::string::npos);
    EXPECT_EQ(without.substr(without.size() - 61), eq + "\n");

    lv.total = 3.456e9;
    EXPECT_NE(format_report(lv, {}, now).find("+3.46 $Bn\n  Regime        POSITIVE (mean-revert)"),
              std::string::npos);
}

// Own gamma levels behind the sanity gate, and the proxy-chain probe.
#include <cmath>
#include <stdexcept>

#include "surface_fixture.h"

namespace {

using namespace surface_test;
using surface_watch::GammaStack;
using surface_watch::own_levels;

// Spot for these tests; the strikes are laid out from it.
constexpr double SPOT = 20000.0;

// A chain table of `n` rows, strikes 10 apart around spot; the eight nearest carry `near`.
gex::OptionChainTable table(std::size_t n, const std::vector<double>& near) {
    // Row 0 sits on spot, row 1 is a call at 20010, row 2 a put at 19980: puts fill the lower
    // side, calls the upper, and the strikes are not in sorted order.
    gex::OptionChainTable t;
    for (std::size_t i = 0; i < n; ++i) {
        // Distance 10 i, alternating sides: row i is the (i + 1)-th nearest.
        t.strike.push_back(SPOT + 10.0 * static_cast<double>(i) * (i % 2 ? 1.0 : -1.0));
        t.kind.push_back(i % 2 ? "call" : "put");
        t.oi.push_back(100.0);
        // Past the end of near the volatility is 0.2, so an empty near gives a table that passes
        // the ATM gate.
        t.iv.push_back(i < near.size() ? near[i] : 0.2);
        t.T.push_back(10.0 / 365.0);
        t.cgamma.push_back(0.0);
        t.vol.push_back(0.0);
    }
    return t;
}

GammaStack stack_with(gex::OptionChainTable t) {
    GammaStack s;
    // The replaced builder ignores its rows and returns its own copy of the table; the other steps
    // of the stack keep their defaults.
    s.chain_df_from_quotes = [t](std::span<const gex::ChainRow>, double, const gex::QuoteTableOptions&) { return t; };
    return s;
}

// One row gets past the "no chain" refusal; under a replaced builder its contents do not matter.
const std::vector<ChainRow> ONE_ROW = {{"2026-07-02", SPOT, "C", 10, 11, 5.0}};

TEST(OwnLevels, RefusalTexts) {
    FakeClock clock(ny(2026, 7, 1, 11, 0));
    EXPECT_EQ(own_levels({}, SPOT, clock).error, "no chain");
    EXPECT_EQ(own_levels(ONE_ROW, 0.0, clock).error, "no chain");
    EXPECT_EQ(own_levels(ONE_ROW, std::nullopt, clock).error, "no chain");
    // 39 rows is one short: the cases below get through with 40.
    EXPECT_EQ(own_levels(ONE_ROW, SPOT, clock, stack_with(table(39, {}))).error, "thin chain (39)");
    // The real builder on rows without open interest: an empty table.
    std::vector<ChainRow> no_oi = ONE_ROW;
    no_oi[0].oi.reset();
    EXPECT_EQ(own_levels(no_oi, SPOT, clock).error, "thin chain (0)");

    const double nan = std::nan("");
    // near holds the volatilities of the eight rows closest to spot; a nullopt error means levels
    // are expected. The gate compares the unrounded median and only the message rounds: 0.0599 is
    // refused although it reads 0.06, while 0.06 itself and 1.2 pass.
    struct Case {
        std::vector<double> near;
        std::optional<std::string> error;
    } cases[] = {
        {std::vector<double>(8, 0.06), std::nullopt},
        {std::vector<double>(8, 1.2), std::nullopt},
        {{0.10, 0.11, 0.12, 0.13, 0.14, 0.15, 0.16, 0.17}, std::nullopt},
        {std::vector<double>(8, 0.0549), "ATM IV 0.05 out of sane band"},
        {std::vector<double>(8, 0.0599), "ATM IV 0.06 out of sane band"},
        {std::vector<double>(8, 1.2001), "ATM IV 1.20 out of sane band"},
        // Arithmetic median 0.05 fails although the upper one (0.08) would pass.
        {{0.02, 0.08, 0.02, 0.08, 0.02, 0.08, 0.02, 0.08}, "ATM IV 0.05 out of sane band"},
        {{nan, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2}, "ATM IV nan out of sane band"},
    };
    for (const auto& c : cases) {
        const auto r = own_levels(ONE_ROW, SPOT, clock, stack_with(table(40, c.near)));
        EXPECT_EQ(r.error, c.error) << c.near[1];
        EXPECT_EQ(r.levels.has_value(), !c.error.has_value());
    }
}

TEST(OwnLevels, LevelsFromTheLiveChainWithRegimeAndAdvancedState) {
    const ScopedTz tz("America/New_York");
    FakeClock clock(ny(2026, 7, 1, 11, 0));
    ChainSpec spec;
    spec.spot = SPOT;
    spec.dte = {1, 8};
    // 25 strikes from 19400 to 20600, two expiries and two sides make 100 rows, well over the 40
    // needed.
    spec.strikes = strikes_around(SPOT, 50.0, 12);
    // 0.18 at spot, rising to 0.192 at the outermost strikes 600 points away, so the ATM median
    // stays inside the band.
    spec.vol = [](int, double k, bool) { return 0.18 + 2e-5 * std::fabs(k - SPOT); };
    const auto rows = priced_chain(spec);
    const auto r = own_levels(rows, SPOT, clock);
    ASSERT_TRUE(r.levels) << r.error.value_or("");
    EXPECT_FALSE(r.error);
    const auto& lv = *r.levels;
    // The expected levels come from the same rows, spot and clock through the library's own calls,
    // so the doubles can be compared for exact equality.
    const auto df = gex::chain_df_from_quotes(surface_watch::to_gex_rows(rows), SPOT, {.clock = &clock});
    const auto want = gex::levels_from_df(SPOT, df);
    EXPECT_EQ(lv.spot, SPOT);
    EXPECT_EQ(lv.total, want.total);
    EXPECT_EQ(lv.call_wall, want.call_wall);
    EXPECT_EQ(lv.put_wall, want.put_wall);
    EXPECT_EQ(lv.flip, want.flip);
    EXPECT_EQ(lv.hvl, want.hvl);
    EXPECT_EQ(lv.regime, want.total > 0 ? "POSITIVE" : "NEGATIVE");
    EXPECT_TRUE(lv.gamma_intensity);
    EXPECT_TRUE(lv.wall_dom_call);
    EXPECT_FALSE(lv.price);
}

TEST(OwnLevels, RegimeOnTheSignOfTotal) {
    FakeClock clock(ny(2026, 7, 1, 11, 0));
    // The split is strict and has no tolerance: a total of 0 reads NEGATIVE, 1e-12 already
    // POSITIVE.
    for (const auto& [total, regime] : {std::pair{0.0, "NEGATIVE"}, std::pair{1e-12, "POSITIVE"}, std::pair{-5.0, "NEGATIVE"}}) {
        auto s = stack_with(table(40, {}));
        // The init capture copies the structured binding; before C++20 a lambda could not capture
        // one by its plain name.
        s.levels_from_df = [total = total](double spot, const gex::OptionChainTable&) {
            gex::GexLevels lv;
            lv.spot = spot;
            lv.total = total;
            lv.hvl = spot;
            return lv;
        };
        const auto r = own_levels(ONE_ROW, SPOT, clock, s);
        ASSERT_TRUE(r.levels);
        EXPECT_EQ(r.levels->regime, regime) << total;
        EXPECT_FALSE(r.levels->call_wall);
    }
}

TEST(OwnLevels, AllStrikesBelowSpotStillGiveLevels) {
    FakeClock clock(ny(2026, 7, 1, 11, 0));
    auto t = table(40, {});
    // Squeezes the strikes tenfold around 19500: the highest, 20390, lands on 19539, so even the
    // calls lie below spot.
    for (auto& k : t.strike) k = SPOT - 500.0 + (k - SPOT) * 0.1;
    const auto r = own_levels(ONE_ROW, SPOT, clock, stack_with(t));
    ASSERT_TRUE(r.levels) << r.error.value_or("");
    EXPECT_FALSE(r.levels->call_wall);
    EXPECT_FALSE(r.levels->wall_dom_call);
    EXPECT_TRUE(r.levels->put_wall);
}

TEST(OwnLevels, AFailingStepBecomesRecomputeFailed) {
    FakeClock clock(ny(2026, 7, 1, 11, 0));
    auto s = stack_with(table(40, {}));
    s.levels_from_df = [](double, const gex::OptionChainTable&) -> gex::GexLevels { throw std::runtime_error("no strikes"); };
    EXPECT_EQ(own_levels(ONE_ROW, SPOT, clock, s).error, "recompute failed: no strikes");
    auto a = stack_with(table(40, {}));
    // levels_from_df still works here; a failure in the advanced step alone is enough to turn the
    // result into an error.
    a.gex_advanced = [](double, const gex::OptionChainTable&, const gex::ByStrike*) -> gex::GexAdvanced {
        throw std::logic_error("advanced");
    };
    EXPECT_EQ(own_levels(ONE_ROW, SPOT, clock, a).error, "recompute failed: advanced");
    GammaStack b;
    b.chain_df_from_quotes = [](std::span<const gex::ChainRow>, double, const gex::QuoteTableOptions&) -> gex::OptionChainTable {
        throw std::invalid_argument("columns differ");
    };
    const auto r = own_levels(ONE_ROW, SPOT, clock, b);
    EXPECT_EQ(r.error, "recompute failed: columns differ");
    EXPECT_FALSE(r.levels);
}

// ---- probe -------------------------------------------------------------------------------------

surface_watch::ChainSnapshot chain_with_median(std::size_t n, double lower, double median, std::optional<double> spot = 500.0) {
    surface_watch::ChainSnapshot s;
    s.spot = spot;
    for (std::size_t i = 0; i < n; ++i) {
        // The first half runs down from lower, the second up from median, so with lower < median
        // the sorted element n / 2 is exactly median. The rows themselves are not in strike order.
        const double k = i < n / 2 ? lower - static_cast<double>(i) : median + static_cast<double>(i - n / 2);
        s.rows.push_back({"2026-07-02", k, "C", 1, 2, std::nullopt});
    }
    return s;
}

TEST(QqqProbe, FirstQualifyingPortWins) {
    std::map<std::int64_t, surface_watch::ChainSnapshot> ports;
    std::vector<std::int64_t> asked;
    // Logs each port asked, throws for 9999 and answers an unknown port with an empty snapshot.
    // ports is held by reference, so later entries change the answers.
    auto call = [&](std::int64_t p) -> surface_watch::ChainSnapshot {
        asked.push_back(p);
        if (p == 9999) throw std::runtime_error("down");
        return ports.count(p) ? ports.at(p) : surface_watch::ChainSnapshot{};
    };
    // An explicit empty list asks no port; the log below holds just the two defaults of the second
    // call.
    EXPECT_FALSE(surface_watch::qqq_probe(call, {}));
    EXPECT_FALSE(surface_watch::qqq_probe(call));
    EXPECT_EQ(asked, (std::vector<std::int64_t>{8771, 8772}));

    ports[8771] = chain_with_median(50, 6000, 6050);  // ES scale
    ports[8772] = chain_with_median(50, 310, 320);
    auto r = surface_watch::qqq_probe(call);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->port, 8772);
    EXPECT_EQ(r->n, 50);
    // An average of the middle pair, 310 and 320, would give 315.
    EXPECT_EQ(r->median_k, 320.0);  // the 26th of 50
    EXPECT_EQ(r->spot, 500.0);

    // A missing spot does not disqualify a chain, and the search stops at the first match without
    // asking 8772.
    ports[8771] = chain_with_median(50, 480, 500, std::nullopt);
    asked.clear();
    r = surface_watch::qqq_probe(call);
    EXPECT_EQ(r->port, 8771);
    EXPECT_FALSE(r->spot);
    EXPECT_EQ(asked, (std::vector<std::int64_t>{8771}));

    // A port that throws is passed over and the next one is tried.
    r = surface_watch::qqq_probe(call, {9999, 8772});
    EXPECT_EQ(r->port, 8772);
}

TEST(QqqProbe, RowCountAndMedianBand) {
    struct Case {
        std::size_t n;
        double median;
        bool qualifies;
    } cases[] = {{49, 500, false}, {50, 500, true}, {50, 300.0, true}, {50, 1200.0, true},
                 {50, 299.99, false}, {50, 1200.01, false}};
    for (const auto& c : cases) {
        // The middle strikes are one apart, so an averaged median would fail the 300 case at 299.5
        // and pass the 1200.01 case at 1199.51. Both ends of the band are included.
        const auto snap = chain_with_median(c.n, c.median - 1, c.median);
        const auto r = surface_watch::qqq_probe([&](std::int64_t) { return snap; }, {8771});
        EXPECT_EQ(r.has_value(), c.qualifies) << c.n << " " << c.median;
    }
}

}  // namespace

// The implied-volatility grid, the New York helpers and the two ATM readings.
#include <cmath>
#include <limits>

#include "surface_fixture.h"

namespace {

using namespace surface_test;
using surface_watch::IvGrid;
using surface_watch::OptionKey;
using surface_watch::SpreadMap;

constexpr double SPOT = 20000.0;
const common::CivilDate JULY_1{2026, 7, 1};  // a Wednesday

TEST(IvGrid, RecoversTheVolatilityEveryQuoteWasPricedAt) {
    FakeClock clock(ny(2026, 7, 1, 11, 0));
    ChainSpec spec;
    spec.dte = {0, 1, 7, 30};
    spec.strikes = strikes_around(SPOT, 50.0, 10);
    // The volatility depends on expiry, strike and side, so a mix-up of rows would show. The
    // one-day put at 20050 gets 0.15 + 0.002 + 0.0005 + 0.01 = 0.1625.
    spec.vol = [](int dte, double k, bool call) { return 0.15 + 0.002 * dte + 1e-5 * std::fabs(k - SPOT) + (call ? 0.0 : 0.01); };
    const auto rows = priced_chain(spec);
    const auto res = surface_watch::iv_grid(rows, SPOT, et_on(clock));
    ASSERT_TRUE(res.meta);
    EXPECT_EQ(res.grid.size(), rows.size());
    EXPECT_EQ(res.meta->n, static_cast<std::int64_t>(rows.size()));
    EXPECT_EQ(res.meta->spot, SPOT);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        // meta->dte runs parallel to the input rows, so the row's index finds its days to expiry.
        const int dte = static_cast<int>(res.meta->dte[i]);
        const auto it = res.grid.find(OptionKey{r.exp, r.strike, r.cp});
        ASSERT_NE(it, res.grid.end()) << r.exp << " " << r.strike << r.cp;
        EXPECT_NEAR(it->second, spec.vol(dte, r.strike, r.cp == "C"), 1e-9) << r.exp << " " << r.strike << r.cp;
        // The spread is relative: ask less bid, here 1.0, divided by the mid.
        EXPECT_DOUBLE_EQ(res.meta->spread.at(it->first), 1.0 / (0.5 * (r.bid + r.ask)));
    }
}

TEST(IvGrid, MaskSidesDatesAndDuplicates) {
    FakeClock clock(ny(2026, 7, 1, 11, 0));
    const double k = SPOT + 100.0;
    const double p1 = model_price(SPOT, k, 1, 0.2, true);
    const double p1p = model_price(SPOT, k, 1, 0.2, false);
    const std::string d1 = date_plus(JULY_1, 1);
    // Fields run expiry, strike, side, bid, ask. Rows 3, 4, 5 and 7 are centred on the model
    // price, so the mid gives back the volatility they were priced at.
    const std::vector<ChainRow> rows = {
        {date_plus(JULY_1, -1), k, "C", p1 - 1, p1 + 1, {}},         // 0 past expiry
        {d1, k, "C", p1, 0.0, {}},                                  // 1 no ask
        {"garbage-ex", k, "C", p1 - 1, p1 + 1, {}},                 // 2 no date: NaN dte, strike kept
        {d1 + "T16:00:00", k, "c", p1 - 1, p1 + 1, {}},             // 3 date-time text, lower-case side
        {d1, k, "Call", 0.0, 2 * p1, {}},                           // 4 no bid: spread 2.0
        {d1, k, "put", p1p + 1, p1p - 1, {}},                       // 5 crossed: negative spread
        {d1, k + 50, "", p1p, p1p + 2, {}},                         // 6 empty side is a put; replaced by 7
        {d1, k + 50, "P", model_price(SPOT, k + 50, 1, 0.3, false) - 1, model_price(SPOT, k + 50, 1, 0.3, false) + 1, {}},
        {d1, k, "CALL", -5.0, 4.0, {}},                             // 8 mid below 0
    };
    const auto res = surface_watch::iv_grid(rows, SPOT, et_on(clock));
    ASSERT_TRUE(res.meta);
    // Rows 3 to 7 pass the mask, but 6 and 7 share a key, so n is 4: it counts grid entries, not
    // accepted rows.
    EXPECT_EQ(res.meta->n, 4);
    EXPECT_EQ(res.meta->dte[0], -1.0);
    EXPECT_TRUE(std::isnan(res.meta->dte[2]));
    EXPECT_EQ(res.meta->k[2], k);
    EXPECT_EQ(res.meta->dte[3], 1.0);
    // dte and k keep an entry for every input row, masked ones included, so that an index always
    // means the same row.
    ASSERT_EQ(res.meta->k.size(), rows.size());

    // The key keeps the expiry text as given, so this is a different option from the plain date,
    // while the side is normalised to C.
    EXPECT_NEAR(res.grid.at(OptionKey{d1 + "T16:00:00", k, "C"}), 0.2, 1e-9);
    // Row 8 has the same key and comes later, but its mid is (-5 + 4) / 2 = -0.5. It is rejected
    // and row 4 stays in place.
    EXPECT_NEAR(res.grid.at(OptionKey{d1, k, "C"}), 0.2, 1e-9);
    // A bid of 0 and an ask of 2 * p1 have p1 as their mid, so the spread is 2 * p1 / p1 = 2.0.
    EXPECT_EQ(res.meta->spread.at(OptionKey{d1, k, "C"}), 2.0);
    EXPECT_NEAR(res.grid.at(OptionKey{d1, k, "P"}), 0.2, 1e-9);
    // A crossed quote still has a usable mid. Its spread, -2 over the mid, keeps the sign.
    EXPECT_LT(res.meta->spread.at(OptionKey{d1, k, "P"}), 0.0);
    EXPECT_NEAR(res.grid.at(OptionKey{d1, k + 50, "P"}), 0.3, 1e-9);
    // The spread comes from row 7 like the volatility, so a later duplicate replaces both
    // together.
    EXPECT_NEAR(res.meta->spread.at(OptionKey{d1, k + 50, "P"}), 2.0 / model_price(SPOT, k + 50, 1, 0.3, false), 1e-12);
}

TEST(IvGrid, EmptyInputsGiveNoMetaWhileMaskedRowsGiveNZero) {
    FakeClock clock(ny(2026, 7, 1, 11, 0));
    // One row has expired and the other has no ask, so both are masked for different reasons.
    const std::vector<ChainRow> past = {{"2026-06-30", SPOT, "C", 10, 12, {}}, {"2026-07-02", SPOT, "P", 10, 0, {}}};
    for (const std::optional<double> spot : {std::optional<double>{}, std::optional<double>{0.0}}) {
        const auto res = surface_watch::iv_grid(past, spot, et_on(clock));
        EXPECT_TRUE(res.grid.empty());
        EXPECT_FALSE(res.meta);
    }
    EXPECT_FALSE(surface_watch::iv_grid({}, SPOT, et_on(clock)).meta);

    const auto res = surface_watch::iv_grid(past, SPOT, et_on(clock));
    ASSERT_TRUE(res.meta);
    // With a spot and at least one row there is always a meta, even when no row survives; its day
    // and strike columns are still filled.
    EXPECT_EQ(res.meta->n, 0);
    EXPECT_EQ(res.meta->dte, (std::vector<double>{-1.0, 1.0}));
    EXPECT_EQ(res.meta->k, (std::vector<double>{SPOT, SPOT}));
    EXPECT_TRUE(res.meta->spread.empty());
}

TEST(IvGrid, DaysCountFromTheNewYorkDateWhateverTheMachineZone) {
    const ScopedTz tz("Asia/Tokyo");
    const std::vector<ChainRow> rows = {{"2026-07-02", SPOT, "C", 10, 12, {}}};
    // The two moments are two seconds apart across New York midnight. In Tokyo both fall on 2
    // July, so counting from the machine's date would give 0 both times.
    struct Case {
        double now;
        double dte;
    } cases[] = {{ny(2026, 7, 1, 23, 59, 59), 1.0}, {ny(2026, 7, 2, 0, 0, 1), 0.0}};
    for (const auto& c : cases) {
        FakeClock clock(c.now);
        EXPECT_EQ(surface_watch::iv_grid(rows, SPOT, et_on(clock)).meta->dte[0], c.dte) << c.now;
    }
}

TEST(NewYorkTime, FallsBackToUtcMinusFourWithoutTheZone) {
    // 2026-01-15T03:30Z: 22:30 on the 14th in New York (EST), 23:30 on the 14th at UTC-4.
    FakeClock clock(1768447800.0);
    const auto fixed = surface_watch::et_now(et_on(clock, false));
    EXPECT_EQ(fixed.date, (common::CivilDate{2026, 1, 14}));
    // The fallback is a fixed offset without winter time, so in January it runs one hour ahead of
    // the real zone.
    EXPECT_EQ(fixed.hour, 23);
    EXPECT_EQ(fixed.minute, 30);
    // Weekdays count from Monday as 0, which makes 2 a Wednesday.
    EXPECT_EQ(fixed.weekday, 2);
    const auto zoned = surface_watch::et_now(et_on(clock));
    EXPECT_EQ(zoned.date, (common::CivilDate{2026, 1, 14}));
    EXPECT_EQ(zoned.hour, 22);
    // An hour later it is 00:30 on the 15th at UTC-4, so the date has already turned, while New
    // York's own clock would show 23:30 on the 14th.
    EXPECT_EQ(surface_watch::_et(1768447800.0 + 3600, et_on(clock, false)).date, (common::CivilDate{2026, 1, 15}));
}

// ---- ATM ---------------------------------------------------------------------------------------

// Quotes of one expiry at distances 0, 10, 20, ... from spot (calls above, puts below).
void add_expiry(IvGrid& g, const std::string& exp, const std::vector<double>& ivs, double first_dist = 0.0) {
    for (std::size_t i = 0; i < ivs.size(); ++i) {
        const double d = first_dist + 10.0 * static_cast<double>(i);
        // Strikes rise from spot while the side alternates, so each quote has its own distance and
        // there are no ties unless a test adds them.
        g[OptionKey{exp, SPOT + d, i % 2 ? "P" : "C"}] = ivs[i];
    }
}
// Of eight values the upper median is the one at index 4: 0.34 for this set and 0.24 for the next,
// so the result tells which expiry answered.
const std::vector<double> FRONT = {0.30, 0.31, 0.32, 0.33, 0.34, 0.35, 0.36, 0.37};
const std::vector<double> NEXT = {0.20, 0.21, 0.22, 0.23, 0.24, 0.25, 0.26, 0.27};

TEST(AtmFromGrid, SameDayExpiryOnlyInRegularHours) {
    IvGrid g;
    add_expiry(g, "2026-06-30", {0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9, 0.9});  // yesterday: never
    add_expiry(g, "2026-07-01", FRONT);
    add_expiry(g, "2026-07-02", NEXT);
    // Regular hours take in 09:30 and leave out 16:00. Outside them the expiry of the day itself
    // is skipped and the next day's 0.24 answers.
    struct Case {
        int h, m;
        double want;
    } cases[] = {{9, 29, 0.24}, {9, 30, 0.34}, {15, 59, 0.34}, {16, 0, 0.24}, {3, 0, 0.24}};
    for (const auto& c : cases) {
        FakeClock clock(ny(2026, 7, 1, c.h, c.m, 30));
        EXPECT_EQ(surface_watch::atm_iv_from_grid(g, SPOT, nullptr, et_on(clock)), c.want) << c.h << ":" << c.m;
    }
}

TEST(AtmFromGrid, IlliquidQuotesDropAndThinExpiriesGiveWay) {
    FakeClock clock(ny(2026, 7, 1, 11, 0));
    IvGrid g;
    add_expiry(g, "2026-07-02", FRONT);
    add_expiry(g, "2026-07-03", NEXT);
    SpreadMap spreads;
    for (const auto& [key, iv] : g) spreads[key] = 0.05;
    // Three of the front's eight too wide: five are left, so the next expiry answers.
    for (int i = 0; i < 3; ++i) spreads[OptionKey{"2026-07-02", SPOT + 10.0 * i, i % 2 ? "P" : "C"}] = 0.3501;
    // Six liquid quotes are needed. An expiry with five is passed over as a whole instead of being
    // topped up from the next one.
    EXPECT_EQ(surface_watch::atm_iv_from_grid(g, SPOT, &spreads, et_on(clock)), 0.24);
    // Without a spread map nothing is filtered, so the front expiry keeps its eight quotes and
    // answers itself.
    EXPECT_EQ(surface_watch::atm_iv_from_grid(g, SPOT, nullptr, et_on(clock)), 0.34);
    EXPECT_FALSE(surface_watch::atm_iv_from_grid(g, 0.0, nullptr, et_on(clock)));
    EXPECT_FALSE(surface_watch::atm_iv_from_grid(g, std::nullopt, nullptr, et_on(clock)));
    EXPECT_FALSE(surface_watch::atm_iv_from_grid({}, SPOT, nullptr, et_on(clock)));
}

TEST(AtmFromGrid, SpreadFilterBoundary) {
    FakeClock clock(ny(2026, 7, 1, 11, 0));
    // Five liquid quotes and a candidate nearest spot: with the candidate six count (upper median
    // 0.23), without it the expiry is too thin and nothing qualifies.
    IvGrid g;
    // Starting at a distance of 10 leaves the strike at spot free for the candidate.
    add_expiry(g, "2026-07-02", {0.20, 0.21, 0.22, 0.23, 0.24}, 10.0);
    const OptionKey cand{"2026-07-02", SPOT, "C"};
    g[cand] = 0.90;
    // The limit of 0.35 is inclusive and compares the signed value, so a crossed quote at -0.4
    // passes. A key missing from the map counts as liquid too.
    struct Case {
        std::optional<double> spread;  // absent: the key is missing from the map
        std::optional<double> want;
    } cases[] = {{0.35, 0.23}, {0.3501, std::nullopt}, {2.0, std::nullopt}, {-0.4, 0.23}, {std::nullopt, 0.23}};
    for (const auto& c : cases) {
        SpreadMap spreads;
        for (const auto& [key, iv] : g) spreads[key] = 0.01;
        if (c.spread) spreads[cand] = *c.spread;
        else spreads.erase(cand);
        EXPECT_EQ(surface_watch::atm_iv_from_grid(g, SPOT, &spreads, et_on(clock)), c.want) << c.spread.value_or(-9);
    }
}

TEST(AtmFromGrid, UpperMedianOfTheEightNearestLowerVolatilityBreaksTies) {
    FakeClock clock(ny(2026, 7, 1, 11, 0));
    IvGrid g;
    add_expiry(g, "2026-07-02", NEXT);
    EXPECT_EQ(surface_watch::atm_iv_from_grid(g, SPOT, nullptr, et_on(clock)), 0.24);

    IvGrid tie;
    // Seven quotes at distances 0 to 60 are sure of a place. The two added below, both 70 away,
    // compete for the eighth.
    add_expiry(tie, "2026-07-02", {0.20, 0.21, 0.22, 0.23, 0.24, 0.25, 0.26});
    tie[OptionKey{"2026-07-02", SPOT + 70.0, "C"}] = 0.99;
    tie[OptionKey{"2026-07-02", SPOT - 70.0, "P"}] = 0.01;
    // 0.01 takes the eighth place: 0.01, 0.20 .. 0.26 has 0.23 at index 4 (0.24 with 0.99).
    EXPECT_EQ(surface_watch::atm_iv_from_grid(tie, SPOT, nullptr, et_on(clock)), 0.23);
}

TEST(AtmBlend, MeanOfTheEightNearestTableRowsDatedByTheLocalCalendar) {
    // The chain table dates expiries by the machine's calendar, so the zone is fixed to keep the
    // result the same on every machine.
    const ScopedTz tz("America/New_York");
    FakeClock clock(ny(2026, 7, 1, 11, 0));
    ChainSpec spec;
    spec.dte = {1, 45};
    spec.strikes = {SPOT - 20, SPOT + 20};
    spec.vol = [](int dte, double, bool call) { return dte == 1 ? (call ? 0.30 : 0.32) : (call ? 0.20 : 0.22); };
    auto rows = priced_chain(spec);
    ASSERT_EQ(rows.size(), 8u);
    const auto blend = surface_watch::atm_blend(rows, SPOT, clock);
    ASSERT_TRUE(blend);
    // All eight rows are equally far from spot, and each volatility occurs twice: (0.30 + 0.32 +
    // 0.20 + 0.22) / 4 = 0.26. Both expiries enter the mean.
    EXPECT_NEAR(*blend, 0.26, 1e-9);
    rows.pop_back();
    // Seven rows are one too few, and the result is empty rather than a mean of what is there.
    EXPECT_FALSE(surface_watch::atm_blend(rows, SPOT, clock));
    EXPECT_FALSE(surface_watch::atm_blend({}, SPOT, clock));
    EXPECT_FALSE(surface_watch::atm_blend(priced_chain(spec), 0.0, clock));
    // Rows without open interest never reach the table.
    spec.oi.reset();
    EXPECT_FALSE(surface_watch::atm_blend(priced_chain(spec), SPOT, clock));
}

TEST(AtmBlend, TheTwoCalendarsDisagreeAcrossTheMachineMidnight) {
    // 23:30 in New York is 12:30 the next day in Tokyo: the grid still counts today's expiry,
    // the chain table (machine calendar) has already dropped it.
    const ScopedTz tz("Asia/Tokyo");
    FakeClock clock(ny(2026, 7, 1, 23, 30));
    ChainSpec spec;
    spec.dte = {0};
    spec.strikes = strikes_around(SPOT, 20.0, 3);
    const auto rows = priced_chain(spec);
    const auto res = surface_watch::iv_grid(rows, SPOT, et_on(clock));
    // An option with 0 days left has not expired for the grid, even half an hour before New York
    // midnight, so every row is kept.
    EXPECT_EQ(res.grid.size(), rows.size());
    EXPECT_FALSE(surface_watch::atm_blend(rows, SPOT, clock));
}

}  // namespace

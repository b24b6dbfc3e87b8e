// Fixed-strike firming: the opening snapshot, the day roll and reload, the read and the heat row.
#include <cmath>
#include <map>

#include "surface_fixture.h"
#include "testing/temp_dir.h"

namespace {

using namespace surface_test;
using surface_watch::FixedStrike;
using surface_watch::IvGrid;
using surface_watch::OptionKey;
using tarsel2_db::OpenIvMap;
using tarsel2_db::OpenIvRow;

constexpr double SPOT = 20000.0;
const common::CivilDate JULY_1{2026, 7, 1};  // Wednesday

// The ledger's two calls in memory; a read can be made to fail.
class FakeStore final : public surface_watch::OpenIvStore {
public:
    // A save replaces the whole day, and for rows with the same expiry, strike and side the last
    // one wins.
    void save_open_iv(const std::string& day, const std::vector<OpenIvRow>& rows) override {
        ++saves;
        OpenIvMap m;
        for (const auto& r : rows) m[{r.exp, r.k, r.cp}] = r.iv;
        days[day] = m;
    }
    // The two empty-looking answers differ: nullopt means the read failed, while an empty map
    // means the day holds nothing. FixedStrike may take a snapshot only after the second.
    std::optional<OpenIvMap> try_load_open_iv(const std::string& day) override {
        ++loads;
        // Each failing call uses up one count, so a value of 2 makes the first two loads fail and
        // the third succeed. Failed calls are counted in loads too.
        if (failing_loads > 0) {
            --failing_loads;
            return std::nullopt;
        }
        const auto it = days.find(day);
        return it == days.end() ? OpenIvMap{} : it->second;
    }
    std::map<std::string, OpenIvMap> days;
    int saves = 0;
    int loads = 0;
    int failing_loads = 0;
};

// n options at strikes SPOT + 10 i, one expiry dte days out, all at iv.
IvGrid grid_of(int n, double iv = 0.2, int dte = 1, double first_k = SPOT) {
    IvGrid g;
    // Every option is a call at its own strike, so the grid holds exactly n keys. From SPOT, 60
    // options end at 20590, still inside the three percent band that ends at 20600.
    for (int i = 0; i < n; ++i) g[OptionKey{date_plus(JULY_1, dte), first_k + 10.0 * i, "C"}] = iv;
    return g;
}

// The window takes in 09:30:00 and leaves out 10:30:00. Each refused case breaks a single
// condition: the time, the weekday or the count of forty.
TEST(FixedStrikeSnap, OnlyAWeekdayGridOfFortyInsideTheOpeningHour) {
    struct Case {
        int d, h, m, s;
        std::size_t n;
        bool stored;
    } cases[] = {
        {1, 9, 29, 59, 40, false}, {1, 9, 30, 0, 40, true},   {1, 10, 29, 59, 40, true},
        {1, 10, 30, 0, 40, false}, {4, 10, 0, 0, 40, false},  {5, 10, 0, 0, 40, false},  // Saturday, Sunday
        {1, 9, 45, 0, 39, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.d << " " << c.h << ":" << c.m << ":" << c.s << " n=" << c.n);
        FakeClock clock(ny(2026, 7, c.d, c.h, c.m, c.s));
        // A new store and object for each case keep one case's snapshot from being reloaded by the
        // next.
        FakeStore store;
        FixedStrike fs(store, et_on(clock));
        fs.maybe_snap(grid_of(static_cast<int>(c.n)));
        EXPECT_EQ(store.saves, c.stored ? 1 : 0);
        EXPECT_EQ(fs.open_grid().size(), c.stored ? c.n : 0u);
        if (c.stored) {
            // The snapshot must be filed under the New York date, because a restart looks it up by
            // that key.
            EXPECT_EQ(store.days.at(common::iso_date({2026, 7, c.d})).size(), c.n);
        }
    }
}

TEST(FixedStrikeSnap, FirstGridOfFortyWinsAndLaterGridsAreNeverStored) {
    FakeClock clock(ny(2026, 7, 1, 9, 40));
    FakeStore store;
    FixedStrike fs(store, et_on(clock));
    // A grid that is too small is passed over without using up the day's one snapshot, so the grid
    // of forty that follows is still taken.
    fs.maybe_snap(grid_of(39));
    EXPECT_EQ(store.saves, 0);
    fs.maybe_snap(grid_of(40, 0.21));
    EXPECT_EQ(store.saves, 1);
    clock.advance(5);
    // This grid is larger and has another volatility, so an overwritten anchor would show in both
    // the save count and the grid comparison.
    fs.maybe_snap(grid_of(60, 0.3));
    EXPECT_EQ(store.saves, 1);
    EXPECT_EQ(fs.open_grid(), grid_of(40, 0.21));
    EXPECT_EQ(fs.day(), "2026-07-01");
    EXPECT_EQ(store.loads, 1);  // one reload per day roll
}

TEST(FixedStrikeSnap, RestartsReloadOrSnapAsTheLedgerAllows) {
    // The three blocks share this store, so the save count carries over: 0 after the first block,
    // 1 after the second and still 1 after the third.
    FakeStore store;
    // One stored option is enough to count as the day's snapshot. The minimum of forty applies to
    // taking a new one, not to reloading.
    store.days["2026-07-01"] = {{{date_plus(JULY_1, 1), SPOT, "C"}, 0.2}};
    {
        // 12:00 with a stored snapshot: reloaded, nothing new stored.
        FakeClock clock(ny(2026, 7, 1, 12, 0));
        FixedStrike fs(store, et_on(clock));
        // The first call of a day, whether compute or maybe_snap, rolls the day and loads its
        // anchor, so maybe_snap below already finds one.
        fs.compute(grid_of(40), SPOT, SPOT);
        fs.maybe_snap(grid_of(40));
        EXPECT_EQ(fs.open_grid().size(), 1u);
        EXPECT_EQ(store.saves, 0);
    }
    {
        // 10:05 with nothing stored: the first grid of forty becomes the anchor.
        FakeClock clock(ny(2026, 7, 2, 10, 5));
        FixedStrike fs(store, et_on(clock));
        fs.maybe_snap(grid_of(40));
        EXPECT_EQ(store.saves, 1);
        EXPECT_EQ(store.days.at("2026-07-02").size(), 40u);
    }
    {
        // 10:45 with nothing stored: no anchor, reads stay empty.
        FakeClock clock(ny(2026, 7, 3, 10, 45));
        FixedStrike fs(store, et_on(clock));
        fs.maybe_snap(grid_of(40));
        EXPECT_FALSE(fs.compute(grid_of(40), SPOT, SPOT));
        EXPECT_EQ(store.saves, 1);
    }
}

TEST(FixedStrikeSnap, FailedReloadNeverReplacesTheStoredAnchor) {
    // A restart at 10:05 whose first read of the 09:30 anchor fails must not store a new one.
    FakeStore store;
    // The anchor differs from the later grid in size (45 against 50) and in volatility, so the two
    // cannot be mistaken for each other.
    const IvGrid anchor = grid_of(45, 0.18);
    for (const auto& [k, iv] : anchor) store.days["2026-07-01"][{k.exp, k.strike, k.cp}] = iv;
    // One failure is meant for maybe_snap and one for compute. A failed load is therefore tried
    // again on the next call, and the third call gets the anchor.
    store.failing_loads = 2;
    FakeClock clock(ny(2026, 7, 1, 10, 5));
    FixedStrike fs(store, et_on(clock));
    fs.maybe_snap(grid_of(50, 0.25));
    EXPECT_FALSE(fs.compute(grid_of(50, 0.25), SPOT, SPOT));
    // The time and the grid would both allow a snapshot here. Only the failed read holds it back,
    // since a stored anchor may exist that could not be seen.
    EXPECT_EQ(store.saves, 0);
    EXPECT_TRUE(fs.open_grid().empty());
    fs.maybe_snap(grid_of(50, 0.25));  // the read succeeds now
    EXPECT_EQ(store.saves, 0);
    EXPECT_EQ(fs.open_grid(), anchor);

    // A failed read followed by an empty one: the day had nothing, so a snapshot is taken.
    FakeStore empty;
    empty.failing_loads = 1;
    FixedStrike fresh(empty, et_on(clock));
    fresh.maybe_snap(grid_of(40));
    EXPECT_EQ(empty.saves, 0);
    fresh.maybe_snap(grid_of(40));
    // The second load succeeds with an empty map, which proves that nothing was stored, so the
    // forty options become the anchor.
    EXPECT_EQ(empty.saves, 1);
}

TEST(FixedStrikeSnap, MidnightInNewYorkRollsTheDayAndClearsTheRange) {
    // At 15:00 no snapshot can be taken, so the opening grid has to come from the store filled
    // below.
    FakeClock clock(ny(2026, 7, 1, 15, 0));
    FakeStore store;
    store.days["2026-07-01"] = {};
    for (const auto& [k, iv] : grid_of(20)) store.days["2026-07-01"][{k.exp, k.strike, k.cp}] = iv;
    FixedStrike fs(store, et_on(clock));
    EXPECT_TRUE(fs.compute(grid_of(20, 0.21), SPOT, 20000.0));
    EXPECT_EQ(fs.sess_hi(), 20000.0);
    clock.set(ny(2026, 7, 2, 0, 0, 1));
    // The new day has no stored anchor, hence no read. The price 20010 arrives at 00:00:01,
    // outside regular hours, so it does not start a new range either.
    EXPECT_FALSE(fs.compute(grid_of(20, 0.21), SPOT, 20010.0));
    EXPECT_EQ(fs.day(), "2026-07-02");
    EXPECT_FALSE(fs.sess_hi());
    EXPECT_TRUE(fs.open_grid().empty());
}

// ---- compute -----------------------------------------------------------------------------------

class FixedStrikeRead : public ::testing::Test {
protected:
    // An anchor of `n` options in the read set with opening iv 0, so a live iv is the change itself.
    void anchor(const IvGrid& g) {
        // Writes straight to the store, so it must run before the test's first compute: that call
        // loads the day, and after a successful load the store is not read again that day.
        for (const auto& [k, iv] : g) store.days["2026-07-01"][{k.exp, k.strike, k.cp}] = iv;
    }
    // Session range [100, 200] sampled in regular hours.
    void range() {
        // An empty grid gives no read but its price is still sampled, which sets the range without
        // touching the anchor. It works only while the clock is in regular hours.
        fs.compute({}, SPOT, 100.0);
        fs.compute({}, SPOT, 200.0);
    }
    // Members are built in the order they are declared, so clock and store must stay above fs,
    // which is constructed from them.
    FakeClock clock{ny(2026, 7, 1, 11, 0)};
    FakeStore store;
    FixedStrike fs{store, et_on(clock)};
};

TEST_F(FixedStrikeRead, TenMatchesGiveTheUpperMedianNineGiveNothing) {
    IvGrid open = grid_of(10, 0.0), live;
    double d = 0.001;
    // Opening volatilities are 0, so these values are the changes themselves.
    for (const auto& [k, iv] : open) live[k] = (d += 0.001);  // 0.002 .. 0.011
    anchor(open);
    const auto r = fs.compute(live, SPOT, std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->n, 10);
    // Of ten sorted changes the one at index 5 is taken, the upper of the middle pair 0.006 and
    // 0.007. The repeated additions are not exact in binary; the equality holds because the
    // reported median is rounded.
    EXPECT_EQ(r->d_sigma_med, 0.007);  // sixth smallest
    // Without a price there is no position in the day's range, so the label stays empty while the
    // median is still reported.
    EXPECT_EQ(r->firming, "");
    // Nine matches are left, one below the minimum, so there is no read at all rather than a
    // weaker one.
    live.erase(live.begin());
    EXPECT_FALSE(fs.compute(live, SPOT, std::nullopt));
    EXPECT_FALSE(fs.compute({}, SPOT, std::nullopt));
    // A spot of zero or no spot leaves nothing to centre the strike band on, so the read is empty
    // even with ten matching options.
    EXPECT_FALSE(fs.compute(grid_of(10, 0.0), 0.0, std::nullopt));
    EXPECT_FALSE(fs.compute(grid_of(10, 0.0), std::nullopt, std::nullopt));
}

TEST_F(FixedStrikeRead, OnlyNearExpiriesAndStrikesInsideTheBandCount) {
    // Ten options at each expiry / strike; only the sets marked in count towards n.
    struct Case {
        int dte;
        double k0;
        bool in;
    } cases[] = {{0, SPOT, true},   {7, SPOT, true},  {8, SPOT, false},    {-1, SPOT, false},
                 {1, SPOT * 1.03, true}, {1, SPOT * 1.03 + 0.01, false}, {1, SPOT * 0.97, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "dte " << c.dte << " k " << c.k0);
        // Each case needs its own store and object, because an object loads the day's anchor only
        // once.
        FakeStore s;
        FixedStrike f(s, et_on(clock));
        IvGrid open;
        // Ten options all at one strike: both sides at five expiry spellings of the same day.
        for (int i = 0; i < 5; ++i)
            for (const char* cp : {"C", "P"})
                open[OptionKey{date_plus(JULY_1, c.dte) + (i ? "T0" + std::to_string(i) : ""), c.k0, cp}] = 0.2;
        open[OptionKey{"bad-date-x", c.k0, "C"}] = 0.2;  // skipped without error
        for (const auto& [k, iv] : open) s.days["2026-07-01"][{k.exp, k.strike, k.cp}] = iv;
        IvGrid live = open;
        for (auto& [k, iv] : live) iv = 0.21;
        const auto r = f.compute(live, SPOT, std::nullopt);
        EXPECT_EQ(r.has_value(), c.in);
        if (r) {
            // Eleven keys are in both grids, so 10 shows that the one with the unreadable date was
            // dropped without spoiling the read.
            EXPECT_EQ(r->n, 10);
        }
    }
}

TEST_F(FixedStrikeRead, FirmingLabelsAtTheirBounds) {
    anchor(grid_of(12, 0.0));
    range();
    // The sign of the change picks FIRM or SOFT, and it must exceed 0.005 in size. The position in
    // the range picks the end: (110 - 100) / 100 = 0.1 still counts as the lows and 190, at 0.9,
    // as the highs, while 150 gets no label.
    struct Case {
        double d, px;
        const char* label;
    } cases[] = {
        {0.005, 105, ""},          {0.0051, 105, "FIRM_ON_LOWS"}, {-0.0051, 105, "SOFT_ON_LOWS"},
        {-0.005, 105, ""},         {-0.0051, 195, "SOFT_ON_HIGHS"}, {0.0051, 195, "FIRM_ON_HIGHS"},
        {0.0051, 110, "FIRM_ON_LOWS"}, {0.0051, 190, "FIRM_ON_HIGHS"}, {0.0051, 150, ""},
        {0.0051, 0, ""},
    };
    for (const auto& c : cases) {
        // A px of 0 is passed as a present price of zero, not as a missing one. The missing price
        // is checked at the end of the test.
        const auto r = fs.compute(grid_of(12, c.d), SPOT, c.px == 0 ? std::optional<double>{0.0} : c.px);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->firming, c.label) << c.d << " at " << c.px;
        EXPECT_EQ(r->n, 12);
    }
    // Rounded for show, decided unrounded.
    const auto r = fs.compute(grid_of(12, 0.00504), SPOT, 105.0);
    EXPECT_EQ(r->d_sigma_med, 0.005);
    // The label is decided on 0.00504, which is over the bound, though the reported 0.005 is not.
    // It also shows that the zero price above never entered the range: with a low of 0, 105 would
    // sit at 0.525 and get no label.
    EXPECT_EQ(r->firming, "FIRM_ON_LOWS");
    EXPECT_EQ(fs.compute(grid_of(12, 0.0051), SPOT, std::nullopt)->firming, "");
}

TEST_F(FixedStrikeRead, RangeNeedsTwoPricesAndFreezesAtTheClose) {
    anchor(grid_of(12, 0.0));
    // Sampled even when the read itself is empty.
    EXPECT_FALSE(fs.compute({}, SPOT, 150.0));
    // One price gives a range of zero width, in which a position would mean dividing by zero, so
    // the label stays empty despite a change of 0.01.
    EXPECT_EQ(fs.compute(grid_of(12, 0.01), SPOT, 150.0)->firming, "");  // high == low
    fs.compute({}, SPOT, 100.0);
    fs.compute({}, SPOT, 200.0);
    // 16:00:00 is already outside regular hours, so the prices below are placed in the range but
    // do not widen it.
    clock.set(ny(2026, 7, 1, 16, 0));
    EXPECT_EQ(fs.compute(grid_of(12, 0.01), SPOT, 90.0)->firming, "FIRM_ON_LOWS");  // pos -0.1
    // (250 - 100) / 100 = 1.5: positions are not limited to 0 to 1, and a price beyond either end
    // gets that end's label.
    EXPECT_EQ(fs.compute(grid_of(12, 0.01), SPOT, 250.0)->firming, "FIRM_ON_HIGHS");
    EXPECT_EQ(fs.sess_lo(), 100.0);
    EXPECT_EQ(fs.sess_hi(), 200.0);
}

// ---- heat row ----------------------------------------------------------------------------------

TEST_F(FixedStrikeRead, HeatRowFoldsStrikesIntoCells) {
    // The expected counts fit groups of n / 13 strikes, rounded up: 14 strikes go in twos to 7
    // cells, 27 in threes to 9 and 40 in fours to 10. Thirteen strikes still get a cell each.
    struct Case {
        int strikes;
        std::size_t cells;
    } cases[] = {{13, 13}, {14, 7}, {27, 9}, {40, 10}};
    for (const auto& c : cases) {
        FakeStore s;
        FixedStrike f(s, et_on(clock));
        const IvGrid open = grid_of(c.strikes, 0.2, 1, SPOT - 200);
        for (const auto& [k, iv] : open) s.days["2026-07-01"][{k.exp, k.strike, k.cp}] = iv;
        // heat_row is given no price or day of its own here; the anchor has to be in memory first,
        // and this call puts it there.
        f.compute({}, SPOT, std::nullopt);  // the day roll loads the anchor
        IvGrid live = open;
        // The change grows with the strike, 0.0198 at 19800 and 0.01981 at 19810, so a value
        // reveals which strike it came from.
        for (auto& [k, iv] : live) iv = 0.2 + k.strike * 1e-6;
        const auto row = f.heat_row(live, SPOT);
        ASSERT_EQ(row.size(), c.cells) << c.strikes;
        if (c.strikes == 14) {
            for (std::size_t i = 0; i < row.size(); ++i) {
                // A cell of two strikes carries the upper one: the first cell holds 19800 and
                // 19810 and is labelled 19810. Its value is the upper of the two changes as well.
                EXPECT_EQ(row[i].first, SPOT - 200 + 10.0 * (2 * i + 1));
                EXPECT_NEAR(row[i].second, row[i].first * 1e-6, 1e-9);
            }
        }
    }
}

TEST_F(FixedStrikeRead, HeatRowPoolsSidesAndExpiriesOfAStrike) {
    IvGrid open, live;
    // The upper median of the four is 0.02. A mean would give 0.01 and a lower median 0.0, so the
    // expected value tells the three apart.
    const double deltas[] = {-0.01, 0.0, 0.02, 0.03};
    int i = 0;
    for (int dte : {0, 7})
        for (const char* cp : {"C", "P"}) {
            const OptionKey k{date_plus(JULY_1, dte), SPOT, cp};
            open[k] = 0.2;
            live[k] = 0.2 + deltas[i++];
        }
    // The entries from here on must all be left out. Those also present in the live grid at 0.9
    // would add a change of 0.7, and any extra strike would add a cell.
    open[OptionKey{date_plus(JULY_1, 8), SPOT, "C"}] = 0.2;      // too far out
    open[OptionKey{"no-date-at-all", SPOT, "P"}] = 0.2;           // unreadable
    open[OptionKey{date_plus(JULY_1, 1), SPOT * 1.0301, "C"}] = 0.2;  // outside the band
    open[OptionKey{date_plus(JULY_1, 1), SPOT + 10, "C"}] = 0.2;      // not in the live grid
    live[OptionKey{date_plus(JULY_1, 8), SPOT, "C"}] = 0.9;
    live[OptionKey{"no-date-at-all", SPOT, "P"}] = 0.9;
    live[OptionKey{date_plus(JULY_1, 1), SPOT * 1.0301, "C"}] = 0.9;
    live[OptionKey{date_plus(JULY_1, 1), SPOT - 10, "C"}] = 0.9;      // not in the anchor
    anchor(open);
    fs.compute({}, SPOT, std::nullopt);
    const auto row = fs.heat_row(live, SPOT);
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0].first, SPOT);
    // 0.2 + 0.02 - 0.2 is not exactly 0.02 in binary, hence the small tolerance.
    EXPECT_NEAR(row[0].second, 0.02, 1e-12);
    EXPECT_TRUE(fs.heat_row({}, SPOT).empty());
    EXPECT_TRUE(fs.heat_row(live, 0.0).empty());
    // At a spot of 40000 the band starts at 38800, so none of these strikes is inside it and the
    // row is empty.
    EXPECT_TRUE(fs.heat_row(live, SPOT * 2).empty());
    // Zero cells is an error by the caller and throws, unlike missing data, which gives an empty
    // row.
    EXPECT_THROW(fs.heat_row(live, SPOT, 0), std::invalid_argument);
}

// ---- the real ledger ---------------------------------------------------------------------------

TEST(FixedStrikeLedger, SnapshotAt0935IsStoredAndAFreshObjectReloadsIt) {
    const ScopedTz tz("America/New_York");
    testing_support::TempDir dir;
    FakeClock clock(ny(2026, 7, 1, 9, 35));
    tarsel2_db::T2DB db(dir / "tarsel2_lab.db", {100, &clock});
    ChainSpec spec;
    spec.dte = {0, 1, 7};
    spec.strikes = strikes_around(SPOT, 25.0, 10);
    const auto grid = surface_watch::iv_grid(priced_chain(spec), SPOT, et_on(clock)).grid;
    // With fewer than forty options maybe_snap would store nothing and the comparisons below would
    // mean little, so the test stops here.
    ASSERT_GE(grid.size(), 40u);
    {
        FixedStrike fs(db, et_on(clock));
        fs.maybe_snap(grid);
        EXPECT_EQ(fs.open_grid(), grid);
    }
    // 13:00 is past the opening hour, so the fresh object cannot take a snapshot of its own and
    // must read the stored one.
    clock.set(ny(2026, 7, 1, 13, 0));
    FixedStrike fresh(db, et_on(clock));
    const auto r = fresh.compute(grid, SPOT, SPOT);
    EXPECT_EQ(fresh.open_grid(), grid);  // keys and values come back exactly
    ASSERT_TRUE(r);
    EXPECT_EQ(r->d_sigma_med, 0.0);
    // Every option counts, since all expiries are at most 7 days out and all strikes lie inside
    // the band.
    EXPECT_EQ(r->n, static_cast<std::int64_t>(grid.size()));
}

TEST(FixedStrikeLedger, StoredRowsNoGridCouldWriteAreLeftOutAlone) {
    testing_support::TempDir dir;
    FakeClock clock(ny(2026, 7, 1, 12, 0));
    tarsel2_db::T2DB db(dir / "tarsel2_lab.db", {100, &clock});
    const std::string exp = date_plus(JULY_1, 1);
    std::vector<OpenIvRow> rows{{exp, SPOT, "C", 0.2}};  // the one good row
    double k = SPOT;
    // Each value gets its own strike, 20010 to 20060, so that no row overwrites another under the
    // same key. The values cover both ends: negative, zero and too small, then 5.0 and above.
    for (const double iv : {-0.2, 0.0, 0.005, 5.0, 50.0, 1e308}) rows.push_back({exp, k += 10.0, "C", iv});
    // Here the volatility is good and only the strike is impossible, so the strike has to be
    // checked on its own.
    for (const double strike : {-SPOT, 0.0}) rows.push_back({exp, strike, "P", 0.2});
    // Saving directly goes round maybe_snap, which would not write rows like these.
    db.save_open_iv("2026-07-01", rows);
    FixedStrike fs(db, et_on(clock));
    fs.compute({}, SPOT, SPOT);
    // Bad rows are dropped one by one; the good one still serves as the day's anchor.
    ASSERT_EQ(fs.open_grid().size(), 1u);
    EXPECT_EQ(fs.open_grid().begin()->second, 0.2);
}

TEST(FixedStrikeLedger, TryLoadTellsAFailedReadFromAnEmptyDay) {
    testing_support::TempDir dir;
    tarsel2_db::T2DB db(dir / "tarsel2_lab.db");
    // A day with no rows is a successful read, so the result holds a map, and the map is empty.
    EXPECT_EQ(db.try_load_open_iv("2026-07-01"), OpenIvMap{});
    db.save_open_iv("2026-07-01", {{"2026-07-02", SPOT, "C", 0.2}});
    EXPECT_EQ(db.try_load_open_iv("2026-07-01")->size(), 1u);
    // A NULL volatility cannot be read as a number, and one such row makes the read of its whole
    // day fail.
    db.conn.exec("INSERT INTO open_iv (day,exp,k,cp,iv) VALUES ('2026-07-01','2026-07-02',1.0,'P',NULL)");
    EXPECT_EQ(db.try_load_open_iv("2026-07-01"), std::nullopt);
    // load_open_iv turns the same failure into an empty map, so a caller that must not overwrite a
    // stored day needs try_load_open_iv.
    EXPECT_TRUE(db.load_open_iv("2026-07-01").empty());
    // The failure stays with its own day; another day still reads as plainly empty.
    EXPECT_EQ(db.try_load_open_iv("2026-07-02"), OpenIvMap{});
}

}  // namespace

// The level source on gamma logs GexStore wrote: freshness, the fallback and stored oddities.
#include <cmath>
#include <stdexcept>

#include "ledgers/gex_store/gex_store.h"
#include "support.h"

namespace {

using namespace to_test;
using gex_store::GexStore;
using gex_store::LevelsRow;
using touch_odds::BarrierLevels;
using touch_odds::LevelSource;
using testing_support::FakeClock;

// In order: regime, total, call wall, put wall, flip and hvl.
const LevelsRow LEVELS{"POSITIVE", 2.5e9, 21100.0, 20900.0, 21010.0, 21050.0};

// One gex_log row written at `at` by desk 1's store.
void log_at(const std::filesystem::path& db, double at, double price, const LevelsRow& lv = LEVELS) {
    // The store takes the row's stamp from its clock, so a clock fixed at the wanted time decides
    // how old the row will look.
    FakeClock clock(at);
    GexStore store(db, {100, &clock});
    store.log_gex(price, lv);
}

// Runs SQL directly on the store's table, for stamps and values of kinds that log_gex's typed
// arguments cannot express. The SQL supplies its own stamp.
void raw(const std::filesystem::path& db, const std::string& sql, const tarsel_sqlite::Params& p = {}) {
    GexStore store(db);
    store.conn.exec(sql, p);
}

touch_odds::OwnFallback own_at(double call_wall, int* calls = nullptr) {
    // Captures by value, so the returned function may outlive this call; the counter is captured
    // as a pointer and must still exist whenever the function runs.
    return [=] {
        if (calls) ++*calls;
        BarrierLevels lv;
        lv.call_wall = call_wall;
        lv.regime = "NEGATIVE";
        lv.gamma_intensity = 0.3;
        return std::pair<std::optional<BarrierLevels>, std::optional<std::string>>{lv, std::nullopt};
    };
}

// What follows the nineteenth character is cut off, so a fraction or an offset such as -07:00 does
// not shift the result. The T separator is required, an impossible date is refused, and so are an
// integer and a NULL.
TEST(StampReading, FirstNineteenCharactersAsLocalTime) {
    // The expected values hold in one time zone, so it is pinned before any stamp is parsed.
    pin_tz();
    EXPECT_EQ(touch_odds::_ep("2026-06-01T09:00:00"), JUNE_1);
    EXPECT_EQ(touch_odds::_ep("2026-06-01T09:00:00.250-07:00"), JUNE_1);
    EXPECT_EQ(touch_odds::_ep(tarsel_sqlite::Value(std::string("2026-06-01T09:00:07"))), JUNE_1 + 7);
    EXPECT_FALSE(touch_odds::_ep("2026-06-01 09:00:00"));
    EXPECT_FALSE(touch_odds::_ep("2026-02-30T09:00:00"));
    EXPECT_FALSE(touch_odds::_ep(tarsel_sqlite::Value(std::int64_t{20260601})));
    EXPECT_FALSE(touch_odds::_ep(tarsel_sqlite::Value()));
}

// The age limit of 120 seconds is inclusive: 120.0 is still fresh and 120.5 is not. Negative ages
// place the reader's clock before the stamp.
TEST(LevelSourceFreshness, AgeDecidesBetweenDeskOneAndTheFallback) {
    struct Case {
        double age;
        LevelSource want;
    } cases[] = {
        {0.0, LevelSource::TARSEL},  {120.0, LevelSource::TARSEL}, {120.5, LevelSource::OWN},
        {-3600.0, LevelSource::TARSEL},  // stamped in the future (a clock change): fresh
        {600.0, LevelSource::OWN},
        // Further ahead than any clock change: no row at all, whatever the levels say.
        {-3600.0 - 121.0, LevelSource::OWN}, {-365 * 86400.0, LevelSource::OWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        DataDir d;
        log_at(d.s.GEX_STORE, JUNE_1, 21000.25);
        // The row stays put at JUNE_1 and the reader's clock moves instead, so a negative age
        // makes the row lie in the future.
        const FakeClock now(JUNE_1 + c.age);
        int calls = 0;
        const auto [lv, src] = touch_odds::read_levels(own_at(21111.0, &calls), d.s, now);
        EXPECT_EQ(src, c.want);
        ASSERT_TRUE(lv);
        if (c.want == LevelSource::TARSEL) {
            EXPECT_EQ(calls, 0);  // never asked while desk 1's row is fresh
            EXPECT_EQ(lv->price, 21000.25);
            EXPECT_EQ(lv->regime, "POSITIVE");
            EXPECT_EQ(lv->total, 2.5e9);
            EXPECT_EQ(lv->call_wall, 21100.0);
            EXPECT_EQ(lv->put_wall, 20900.0);
            EXPECT_EQ(lv->flip, 21010.0);
            EXPECT_EQ(lv->hvl, 21050.0);
            // The stale age is filled in for the STALE answer alone; a fresh row leaves it empty.
            EXPECT_FALSE(lv->stale_s);
            EXPECT_FALSE(lv->gamma_intensity);
        } else {
            // Asked exactly once per read, which matters because a real fallback recomputes levels
            // from a whole chain.
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(lv->call_wall, 21111.0);  // the own levels, not the stale row
            EXPECT_EQ(lv->gamma_intensity, 0.3);
            EXPECT_FALSE(lv->price);
        }
    }
}

TEST(LevelSourceFreshness, StaleRowWithoutAFreshSource) {
    DataDir d;
    log_at(d.s.GEX_STORE, JUNE_1, 21000.0);
    const FakeClock now(JUNE_1 + 600.0);
    auto [lv, src] = touch_odds::read_levels({}, d.s, now);
    EXPECT_EQ(src, LevelSource::STALE);
    ASSERT_TRUE(lv && lv->stale_s);
    EXPECT_DOUBLE_EQ(*lv->stale_s, 600.0);
    EXPECT_EQ(lv->call_wall, 21100.0);

    const auto no_chain = [] {
        return std::pair<std::optional<BarrierLevels>, std::optional<std::string>>{std::nullopt, "no chain"};
    };
    // A fallback that runs but returns no levels ends the same way as having none: the old row
    // comes back with its age.
    std::tie(lv, src) = touch_odds::read_levels(no_chain, d.s, now);
    EXPECT_EQ(src, LevelSource::STALE);
    ASSERT_TRUE(lv);
    EXPECT_EQ(lv->stale_s, 600.0);
    // The tail itself never carries the stale age.
    EXPECT_FALSE(touch_odds::read_gex_log_tail(d.s, now).first->stale_s);
    // A row stamped a year ahead is no row: no levels rather than fresh or stale ones.
    DataDir ahead;
    log_at(ahead.s.GEX_STORE, JUNE_1 + 365 * 86400.0, 21000.0);
    std::tie(lv, src) = touch_odds::read_levels({}, ahead.s, FakeClock(JUNE_1));
    // STALE is also the answer when there is nothing to give, so callers must check the levels and
    // not infer them from the source.
    EXPECT_EQ(src, LevelSource::STALE);
    EXPECT_FALSE(lv);
}

TEST(LevelSourceFreshness, RaisingFallbackReachesTheCallerOnlyWhenDeskOneIsStale) {
    DataDir d;
    log_at(d.s.GEX_STORE, JUNE_1, 21000.0);
    const auto boom = []() -> std::pair<std::optional<BarrierLevels>, std::optional<std::string>> {
        throw std::runtime_error("chain read failed");
    };
    EXPECT_EQ(touch_odds::read_levels(boom, d.s, FakeClock(JUNE_1 + 60.0)).second, LevelSource::TARSEL);
    // The exception passes through read_levels even though an old row could have been returned. At
    // 60 seconds the same fallback does no harm because it is not called.
    EXPECT_THROW(touch_odds::read_levels(boom, d.s, FakeClock(JUNE_1 + 121.0)), std::runtime_error);
}

TEST(LevelSourceMissing, NoFileGivesStaleAndCreatesNone) {
    DataDir d;
    const FakeClock now(JUNE_1);
    const auto no_chain = [] {
        return std::pair<std::optional<BarrierLevels>, std::optional<std::string>>{std::nullopt, "no chain"};
    };
    // Covers both an empty function, which must not be called, and one that reports no levels.
    for (const auto& fb : {touch_odds::OwnFallback{}, touch_odds::OwnFallback{no_chain}}) {
        const auto [lv, src] = touch_odds::read_levels(fb, d.s, now);
        EXPECT_FALSE(lv);
        EXPECT_EQ(src, LevelSource::STALE);
    }
    // Reading must not create the database as a side effect, as opening a SQLite file for writing
    // may do.
    EXPECT_FALSE(std::filesystem::exists(d.s.GEX_STORE));
    EXPECT_EQ(touch_odds::read_levels(own_at(21000.0), d.s, now).second, LevelSource::OWN);
}

TEST(LevelSourceMissing, EmptyTableAndUnreadableNewestStamp) {
    DataDir d;
    { GexStore store(d.s.GEX_STORE); }
    const FakeClock now(JUNE_1);
    // An existing table without rows reads as no row, just as a missing file does.
    EXPECT_FALSE(touch_odds::read_gex_log_tail(d.s, now).first);
    log_at(d.s.GEX_STORE, JUNE_1, 21000.0);
    raw(d.s.GEX_STORE, "INSERT INTO gex_log (ts, price) VALUES ('yesterday', 1.0)");
    const auto [lv, age] = touch_odds::read_gex_log_tail(d.s, now);
    // The unreadable newest row is not replaced by the good one before it; the tail is the newest
    // row or nothing, and the age is missing along with the levels.
    EXPECT_FALSE(lv);
    EXPECT_FALSE(age);
}

TEST(LevelSourceRow, StoredValuesPassThrough) {
    DataDir d;
    // The newest row by id even when its stamp is older; NULL regime and wall.
    log_at(d.s.GEX_STORE, JUNE_1 + 30.0, 21000.0);
    raw(d.s.GEX_STORE,
        "INSERT INTO gex_log (ts, price, regime, total_gex, call_wall, put_wall, flip, hvl) "
        "VALUES ('2026-06-01T09:00:00.5+00:00', 21005, NULL, NULL, NULL, 20950.0, 21020, '21060.5')");
    // The second row's stamp is cut to 09:00:00 and read as local time, so it is 100 seconds old
    // here, while the first row would be 70. It is still chosen, because the larger id decides and
    // not the later stamp.
    const auto [lv, src] = touch_odds::read_levels({}, d.s, FakeClock(JUNE_1 + 100.0));
    EXPECT_EQ(src, LevelSource::TARSEL);
    ASSERT_TRUE(lv);
    EXPECT_EQ(lv->price, 21005.0);
    // A NULL regime becomes an empty text, while a NULL total or wall stays absent.
    EXPECT_EQ(lv->regime, "");
    EXPECT_FALSE(lv->total);
    EXPECT_FALSE(lv->call_wall);
    EXPECT_EQ(lv->put_wall, 20950.0);
    EXPECT_EQ(lv->flip, 21020.0);
    // Integers and numeric text both come out as doubles: 21005 as 21005.0 and '21060.5' as
    // 21060.5.
    EXPECT_EQ(lv->hvl, 21060.5);
    EXPECT_DOUBLE_EQ(touch_odds::read_gex_log_tail(d.s, FakeClock(JUNE_1 + 100.0)).second.value(), 100.0);
}

// One bad field discards the whole row, whether it is the price, a level or the total. Keeping the
// remaining fields would give a board with a level silently missing.
TEST(LevelSourceRow, ANewestRowOutsideTheMarketsBandIsAMissingRow) {
    const double inf = HUGE_VAL;
    const struct {
        const char* what;
        double price;
        LevelsRow lv;
    } cases[] = {
        {"price 0.5", 0.5, LEVELS},
        {"price 1e9", 1e9, LEVELS},
        {"call wall 1e9", 21000.0, {"POSITIVE", 2.5e9, 1e9, 20900.0, 21010.0, 21050.0}},
        {"flip below the band", 21000.0, {"POSITIVE", 2.5e9, 21100.0, 20900.0, 50.0, 21050.0}},
        {"total not finite", 21000.0, {"POSITIVE", inf, 21100.0, 20900.0, 21010.0, 21050.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataDir d;
        // Sets the NQ band explicitly, since the cases depend on where its limits lie.
        d.s.band = *tarsel_instruments::band_of("NQ");
        // A sound row 30 seconds older, there to show that it is not used in place of the bad
        // newest one.
        log_at(d.s.GEX_STORE, JUNE_1 - 30.0, 21000.0);
        log_at(d.s.GEX_STORE, JUNE_1, c.price, c.lv);
        const FakeClock now(JUNE_1 + 5.0);
        EXPECT_FALSE(touch_odds::read_gex_log_tail(d.s, now).first);
        // The fallback is asked although the bad row is just 5 seconds old: a rejected row counts
        // as absent, not as fresh.
        EXPECT_EQ(touch_odds::read_levels(own_at(21200.0), d.s, now).second, LevelSource::OWN);
    }
}

TEST(LevelSourceRow, ANewestRowHoldingTextIsSkippedAsAMissingRow) {
    DataDir d;
    log_at(d.s.GEX_STORE, JUNE_1, 21000.0);
    // Each turn adds one more row to the same database with text in a different column and NULL in
    // the others, so the newest row is the one under test.
    for (const char* col : {"total_gex", "call_wall", "put_wall", "flip", "hvl"}) {
        SCOPED_TRACE(col);
        raw(d.s.GEX_STORE,
            std::string("INSERT INTO gex_log (ts, price, regime, ") + col + ") VALUES (?, 21000.0, 'POSITIVE', 'n/a')",
            {std::string("2026-06-01T09:00:00")});
        const FakeClock now(JUNE_1);
        EXPECT_FALSE(touch_odds::read_gex_log_tail(d.s, now).first);
        int calls = 0;
        const auto [lv, src] = touch_odds::read_levels(own_at(21200.0, &calls), d.s, now);
        EXPECT_EQ(src, LevelSource::OWN);
        EXPECT_EQ(calls, 1);
        ASSERT_TRUE(lv);
        EXPECT_EQ(lv->call_wall, 21200.0);
        // Without a fallback the source is STALE, the same answer as for a missing file.
        EXPECT_EQ(touch_odds::read_levels({}, d.s, now).second, LevelSource::STALE);
    }
    // Numeric text still reads as its number.
    raw(d.s.GEX_STORE,
        "INSERT INTO gex_log (ts, price, regime, call_wall) VALUES (?, '21000.0', 'POSITIVE', ' 21150 ')",
        {std::string("2026-06-01T09:00:00")});
    // Spaces around the number do not matter. The five bad rows before this one have no effect
    // either, since the newest row alone is read.
    EXPECT_EQ(touch_odds::read_gex_log_tail(d.s, FakeClock(JUNE_1)).first.value().call_wall, 21150.0);
}

// Both files sit directly under the given directory, so separate data directories keep their logs
// and odds apart.
TEST(LevelSourceSettings, PathsOnTheDataDirectory) {
    const auto s = touch_odds::settings_from("/data/es");
    EXPECT_EQ(s.GEX_STORE, std::filesystem::path("/data/es/gex_lab.db"));
    EXPECT_EQ(s.STATS_JSON, std::filesystem::path("/data/es/level_stats.json"));
    // The limit that the freshness cases above straddle with 120.0 and 120.5; changing it moves
    // those cases too.
    EXPECT_EQ(s.LV_STALE_S, 120.0);
    EXPECT_EQ(s.MIN_CELL_N, 15);
    EXPECT_EQ(s.VRP_SPLIT, 1.1);
    EXPECT_EQ(touch_odds::to_text(LevelSource::TARSEL), "TARSEL");
    EXPECT_EQ(touch_odds::to_text(LevelSource::OWN), "OWN");
    EXPECT_EQ(touch_odds::to_text(LevelSource::STALE), "STALE");
}

}  // namespace

// The gamma-log reader on files GexStore wrote, and the settings.
#include <SQLiteCpp/Exception.h>

#include <cmath>

#include "ledgers/gex_store/gex_store.h"
#include "ledgers/sqlite/tarsel_sqlite.h"
#include "support.h"
#include "testing/fake_clock.h"
#include "testing/temp_dir.h"

namespace {

using namespace rs_test;
using gex_store::GexStore;
using gex_store::LevelsRow;
using reject_stats::_rows;
using tarsel_sqlite::Value;
using testing_support::FakeClock;
using testing_support::TempDir;

class RowsTest : public ::testing::Test {
protected:
    void SetUp() override { pin_tz(); }
    // A row with a stamp of our own, as an older or foreign writer may have left it.
    void raw(Value ts, Value price, Value regime, Value put_wall = Value(1.0)) {
        store.conn.exec("INSERT INTO gex_log (ts,price,regime,call_wall,put_wall,flip,hvl) VALUES (?,?,?,?,?,?,?)",
                        {ts, price, regime, Value(2.0), put_wall, Value(3.0), Value(4.0)});
    }
    void logged(double epoch, double price, LevelsRow lv) {
        clock.set(epoch);
        store.log_gex(price, lv);
    }
    TempDir dir;
    std::filesystem::path db = dir / "gex_lab.db";
    FakeClock clock;
    GexStore store{db, {100, &clock}};
};

Value S(const char* s) { return Value(std::string(s)); }

TEST_F(RowsTest, ReadsWhatTheStoreWroteInStampOrder) {
    const LevelsRow full{"POSITIVE", 1e9, 21100.0, 20900.0, 21000.0, 21050.0};
    struct Logged {
        double epoch;
        const char* stamp;
    };
    // Both sides of both daylight-saving changes in Los Angeles.
    const Logged logged_rows[] = {
        {1768498200.0, "2026-01-15T09:30:00"},  // PST
        {1772963999.0, "2026-03-08T01:59:59"},  // last second of PST
        {1772964000.0, "2026-03-08T03:00:00"},  // first second of PDT
        {1784133000.0, "2026-07-15T09:30:00"},  // PDT
        {1793523599.0, "2026-11-01T01:59:59"},  // last second of PDT
        {1793523600.0, "2026-11-01T01:00:00"},  // the repeated hour, PST
        {1793527200.0, "2026-11-01T02:00:00"},  // PST
    };
    for (const auto& r : logged_rows) logged(r.epoch, 21000.0, full);
    logged(1793527300.0, 21001.0, {std::nullopt, std::nullopt, 21100.0, std::nullopt, 21000.0, 21050.0});
    logged(1793527400.0, 21002.0, {"positive", 1.0, 21100.0, 20900.0, 21000.0, 21050.0});

    // Stamps written by hand: suffixes, bad forms, and prices that never reach the scorecard.
    raw(S("2026-07-15T09:31:00.123456-07:00"), Value(21003.0), S("NEGATIVE"));
    raw(S("2026-07-15T09:32:00Z"), Value(std::int64_t{21004}), S(""));
    raw(Value(), Value(21005.0), S("POSITIVE"));
    raw(S("2026-07-15 09:33:00"), Value(21006.0), S("POSITIVE"));
    raw(S("2026-02-30T09:33:00"), Value(21007.0), S("POSITIVE"));
    raw(S("garbage"), S("not a price"), S("POSITIVE"));  // dropped by its stamp before its price is read
    raw(Value(std::int64_t{20260715}), Value(21008.0), S("POSITIVE"));
    raw(S("2026-07-15T09:34:00"), Value(0.0), S("POSITIVE"));
    raw(S("2026-07-15T09:35:00"), Value(-1.0), S("POSITIVE"));
    raw(S("2026-07-15T09:36:00"), Value(), S("POSITIVE"));
    raw(S("2026-07-15T09:37:00"), Value(21009.0), Value(), Value());

    const auto rows = _rows(db);
    struct Want {
        const char* stamp;
        double px;
        const char* reg;
    };
    // Stamp text order, so the repeated hour's PST row comes before the PDT row written earlier.
    const Want want[] = {
        {"2026-01-15T09:30:00", 21000.0, "POSITIVE"}, {"2026-03-08T01:59:59", 21000.0, "POSITIVE"},
        {"2026-03-08T03:00:00", 21000.0, "POSITIVE"}, {"2026-07-15T09:30:00", 21000.0, "POSITIVE"},
        {"2026-07-15T09:31:00", 21003.0, "NEGATIVE"}, {"2026-07-15T09:32:00", 21004.0, ""},
        {"2026-07-15T09:37:00", 21009.0, ""},         {"2026-11-01T01:00:00", 21000.0, "POSITIVE"},
        {"2026-11-01T01:59:59", 21000.0, "POSITIVE"}, {"2026-11-01T02:00:00", 21000.0, "POSITIVE"},
        {"2026-11-01T02:01:40", 21001.0, ""},         {"2026-11-01T02:03:20", 21002.0, "positive"},
    };
    ASSERT_EQ(rows.size(), std::size(want));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(want[i].stamp);
        const auto& r = rows[i];
        if (std::string_view(want[i].stamp).starts_with("2026-11-01T01:00"))
            EXPECT_TRUE(r.ep == 1793520000.0 || r.ep == 1793523600.0) << r.ep;  // the zone rules pick
        else
            EXPECT_EQ(common::local_stamp(r.ep), want[i].stamp);
        EXPECT_EQ(r.px, want[i].px);
        EXPECT_EQ(r.reg, want[i].reg);
    }
    // Every unambiguous stamp reads back to the second it was written at.
    const std::pair<std::size_t, std::size_t> same[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {8, 4}, {9, 6}};
    for (const auto& [got, put] : same) EXPECT_EQ(rows[got].ep, logged_rows[put].epoch) << logged_rows[put].stamp;
    EXPECT_EQ(rows[0].lvls, (std::array<Lvl, 4>{21100.0, 20900.0, 21000.0, 21050.0}));
    EXPECT_EQ(rows[10].lvls, (std::array<Lvl, 4>{21100.0, NONE, 21000.0, 21050.0}));
    EXPECT_EQ(rows[6].lvls, (std::array<Lvl, 4>{2.0, NONE, 3.0, 4.0}));
}

TEST_F(RowsTest, TextInANumberColumnIsAnError) {
    raw(S("2026-07-15T09:30:00"), Value(21000.0), S("POSITIVE"));
    raw(S("2026-07-15T09:31:00"), S("abc"), S("POSITIVE"));
    EXPECT_THROW(
        {
            try {
                _rows(db);
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()).find("price"), std::string::npos) << e.what();
                throw;
            }
        },
        std::runtime_error);
    store.conn.exec("DELETE FROM gex_log");
    raw(S("2026-07-15T09:31:00"), Value(21000.0), S("POSITIVE"), S("wall"));
    EXPECT_THROW(_rows(db), std::runtime_error);
}

TEST_F(RowsTest, JunkPricesAndLevelsAreSkippedAndCounted) {
    const double inf = HUGE_VAL;
    const auto put = [&](const char* ts, double px, double pw) {
        raw(S(ts), Value(px), S("POSITIVE"), Value(pw));
    };
    const auto nq = settings_for(dir.path());
    put("2026-07-15T09:30:00", 21000.0, 20900.0);
    put("2026-07-15T09:31:00", 1e308, 20900.0);
    put("2026-07-15T09:32:00", inf, 20900.0);
    put("2026-07-15T09:33:00", -5.0, 20900.0);  // left out by the query itself: not counted
    put("2026-07-15T09:34:00", 21000.0, 1e308);
    put("2026-07-15T09:35:00", 21000.0, -inf);
    put("2026-07-15T09:36:00", 21000.0 * 1000, 20900.0 * 1000);
    put("2026-07-15T09:37:00", 21001.0, 20900.0);
    std::size_t junk = 99;
    // The fixed levels of raw rows (2, 3, 4) are no NQ price: every row is junk against NQ's band.
    EXPECT_EQ(_rows(db, nq, junk).size(), 0u);
    EXPECT_EQ(junk, 7u);
    reject_stats::Settings wide;
    const auto rows = _rows(db, wide, junk);
    EXPECT_EQ(junk, 4u);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].px, 21000.0 * 1000);
}

TEST(Rows, AMissingOrForeignFileIsAnErrorAndIsNotCreated) {
    TempDir dir;
    const auto missing = dir / "gex_lab.db";
    EXPECT_THROW(_rows(missing), std::exception);
    EXPECT_FALSE(std::filesystem::exists(missing));
    // A path that reads as an address once spliced into "file:...?mode=ro" opens only itself.
    const auto odd = dir / "a?mode=rwc#x%20";
    std::filesystem::create_directories(odd);
    EXPECT_THROW(_rows(odd / "gex_lab.db"), std::exception);
    EXPECT_TRUE(std::filesystem::is_empty(odd));
    EXPECT_FALSE(std::filesystem::exists(dir / "a"));
    // A database without the table.
    {
        tarsel_sqlite::Connection c(dir / "other.db", tarsel_sqlite::Access::create);
        c.exec("CREATE TABLE t (x)");
    }
    EXPECT_THROW(_rows(dir / "other.db"), std::exception);
}

TEST(Settings, BuildingThemOpensNothing) {
    TempDir dir;
    const Settings nq = settings_for(dir.path());
    EXPECT_EQ(nq.DB, dir / "gex_lab.db");
    EXPECT_EQ(nq.OUT, dir / "level_stats.json");
    EXPECT_EQ((std::array{nq.TOUCH_PTS, nq.ARM_PTS, nq.REJECT_PTS, nq.BREAK_PTS}), (std::array{6.0, 18.0, 12.0, 8.0}));
    EXPECT_EQ(nq.WINDOW_MIN, 20);
    EXPECT_EQ(nq.RECENT_DAYS, 30);
    EXPECT_EQ(nq.PRIOR_N, 20.0);
    EXPECT_EQ(nq.PRIOR_N_REG, 12.0);
    EXPECT_EQ(nq.LEVELS, (std::array<std::string_view, 4>{"call_wall", "put_wall", "flip", "hvl"}));
    const Settings gc = settings_for(dir.path(), "GC");
    EXPECT_EQ((std::array{gc.TOUCH_PTS, gc.ARM_PTS, gc.REJECT_PTS, gc.BREAK_PTS}), (std::array{0.7, 2.0, 1.4, 0.9}));

    // The process-wide settings, as the barrier board loads them under ES.
    setenv("TARSEL_DATA_DIR", dir.path().c_str(), 1);
    setenv("TARSEL_INSTRUMENT", "ES", 1);
    const Settings& es = reject_stats::settings();
    EXPECT_EQ(&es, &reject_stats::settings());
    EXPECT_EQ(es.DB, dir / "es" / "gex_lab.db");
    EXPECT_EQ(es.OUT, dir / "es" / "level_stats.json");
    EXPECT_EQ((std::array{es.TOUCH_PTS, es.ARM_PTS, es.REJECT_PTS, es.BREAK_PTS}), (std::array{1.25, 4.0, 2.5, 1.75}));
    EXPECT_FALSE(std::filesystem::exists(es.DB));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "es"));
}

}  // namespace

// Desk 1's lab database: file layout, upgrade of older files, the writers and soft failures.
#include <SQLiteCpp/Exception.h>

#include "ledger_test_support.h"
#include "ledgers/gex_store/gex_store.h"

namespace {

using namespace ledger_test;
using gex_store::GexStore;
using testing_support::FakeClock;
using testing_support::TempDir;

// Stores in the tests are locals of the test body, so they close before the fixture's members go:
// the clock they point to and the directory holding their file both outlive them.
class GexStoreTest : public ::testing::Test {
protected:
    // Stamps are written in local time, so the zone must be settled before a store writes its
    // first row, or the comparisons with JULY_1_NY would depend on the machine.
    void SetUp() override { pin_tz(); }
    // The store gets a pointer to the fixture's clock, not a clock of its own. busy_ms bounds how
    // long a statement waits for a lock; the lock tests pass 50 so that their expected failures
    // come quickly.
    gex_store::Options opts(int busy_ms = 100) { return {busy_ms, &clock}; }
    TempDir dir;
    // Built from dir, so it must stay declared after it: members are initialized in declaration
    // order.
    std::filesystem::path path = dir / "gex_lab.db";
    // No test moves this clock, so each stamp the store makes for itself equals JULY_1_NY and can
    // be compared exactly.
    FakeClock clock{JULY_1};
};

TEST_F(GexStoreTest, NewFileHasEveryTableInItsColumnOrder) {
    GexStore store(path, opts());
    const std::vector<std::string> trades = {
        "id", "time", "setup", "dir", "contracts", "entry", "exit", "reason", "pts", "pnl", "balance", "hold_min",
        "regime", "win", "ext_vwap", "dist_cw", "dist_pw", "dist_hvl", "mfe", "mae", "hour", "dow", "p_win",
        "trend", "logged_at"};
    EXPECT_EQ(columns(path, "trades"), trades);
    EXPECT_EQ(columns(path, "signals"),
              (std::vector<std::string>{"id", "ts", "setup", "dir", "price", "ext_vwap", "regime", "p_win", "action",
                                        "stop_px", "tgt_px"}));
    std::vector<std::string> state = {"id"};
    // The expected order comes from the store's own list, so this checks that the file follows
    // STATE_COLS with id in front. The names themselves are spelled out in the column type test
    // below.
    state.insert(state.end(), gex_store::STATE_COLS.begin(), gex_store::STATE_COLS.end());
    EXPECT_EQ(columns(path, "state_minutes"), state);
    EXPECT_EQ(columns(path, "gex_log"), (std::vector<std::string>{"id", "ts", "price", "regime", "total_gex",
                                                                  "call_wall", "put_wall", "flip", "hvl"}));
    EXPECT_EQ(columns(path, "bars_1m"), (std::vector<std::string>{"id", "ts", "o", "h", "l", "c"}));
    for (const auto t : gex_store::TABLES) EXPECT_FALSE(columns(path, std::string(t)).empty()) << t;
    // Write-ahead logging is recorded in the database file, so a query by path sees the mode the
    // store left there, not just a setting of its connection.
    EXPECT_EQ(rows(path, "PRAGMA journal_mode").at(0).at(0), S("wal"));
    // The added state columns are REAL.
    EXPECT_EQ(rows(path, "SELECT type FROM pragma_table_info('state_minutes') WHERE name='nq_beta'").at(0).at(0),
              S("REAL"));

    // The readers' time ranges (30 days of gamma totals, the opening frames, the settlement bar) use
    // an index on ts.
    EXPECT_EQ(rows(path, "SELECT name, tbl_name FROM sqlite_master WHERE type='index' ORDER BY name"),
              (std::vector<tarsel_sqlite::Row>{{S("ix_bars_1m_ts"), S("bars_1m")},
                                               {S("ix_gex_log_ts"), S("gex_log")},
                                               {S("ix_state_minutes_ts"), S("state_minutes")}}));
    // Column 3 of EXPLAIN QUERY PLAN is the detail text. Looking only for the index name in it
    // keeps the check independent of how SQLite words the rest of the plan.
    const std::string plan = tarsel_sqlite::repr(
        rows(path, "EXPLAIN QUERY PLAN SELECT total_gex FROM gex_log WHERE ts >= '2026-06-01T00:00:00'").at(0).at(3));
    EXPECT_NE(plan.find("ix_gex_log_ts"), std::string::npos) << plan;

    // Opening a file that is already up to date must change nothing in its schema: no column added
    // twice, no index made again. The first store is still open, so this also covers two stores on
    // one file.
    const auto before = schema_dump(path);
    GexStore again(path, opts());
    EXPECT_EQ(schema_dump(path), before);
}

// Readers in other modules rely on the declared types as much as on the names.
TEST_F(GexStoreTest, NewFileDeclaresEveryColumnType) {
    GexStore store(path, opts());
    // Flattens a table to "name:TYPE " pairs in column order, for example "id:INTEGER ts:TEXT ".
    // Each pair ends in a blank, which is why the expected strings below end in one too.
    const auto layout = [&](const std::string& table) {
        std::string out;
        for (const auto& r : rows(path, "SELECT name, type FROM pragma_table_info('" + table + "')"))
            out += tarsel_sqlite::repr(r[0]) + ":" + tarsel_sqlite::repr(r[1]) + " ";
        return out;
    };
    // Changing a column in the store means changing it here as well: a renamed, moved or retyped
    // column shows up as a different string for its table.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"trades", "id:INTEGER time:TEXT setup:TEXT dir:TEXT contracts:INTEGER entry:REAL exit:REAL reason:TEXT "
                   "pts:REAL pnl:REAL balance:REAL hold_min:REAL regime:TEXT win:INTEGER ext_vwap:REAL dist_cw:REAL "
                   "dist_pw:REAL dist_hvl:REAL mfe:REAL mae:REAL hour:INTEGER dow:INTEGER p_win:REAL trend:REAL "
                   "logged_at:TEXT "},
        {"signals", "id:INTEGER ts:TEXT setup:TEXT dir:TEXT price:REAL ext_vwap:REAL regime:TEXT p_win:REAL "
                    "action:TEXT stop_px:REAL tgt_px:REAL "},
        {"events", "id:INTEGER ts:TEXT kind:TEXT msg:TEXT "},
        {"account_log", "id:INTEGER ts:TEXT balance:REAL peak:REAL dd_floor:REAL total_profit:REAL day:TEXT "
                        "day_pnl:REAL passed:INTEGER blown:INTEGER n_trades:INTEGER "},
        {"ml_log", "id:INTEGER ts:TEXT n_train:INTEGER active:INTEGER skill:REAL gated:INTEGER "},
        {"gex_log", "id:INTEGER ts:TEXT price:REAL regime:TEXT total_gex:REAL call_wall:REAL put_wall:REAL "
                    "flip:REAL hvl:REAL "},
        {"bars_1m", "id:INTEGER ts:TEXT o:REAL h:REAL l:REAL c:REAL "},
        {"state_minutes",
         "id:INTEGER ts:TEXT px:REAL vwap:REAL ext_vwap:REAL trend:REAL drift60:REAL regime:TEXT mode:TEXT iv:REAL "
         "em:REAL vrp:REAL skew:REAL term:REAL flow_lean:REAL cvd:REAL bf:REAL obi:REAL ice_bid:REAL "
         "ice_bid_n:INTEGER ice_ask:REAL ice_ask_n:INTEGER pool_b_px:REAL pool_b_sz:REAL pool_a_px:REAL "
         "pool_a_sz:REAL book_b:INTEGER book_a:INTEGER tape_bignet:INTEGER tape_ratez:REAL gex_tilt:REAL "
         "dist_cw:REAL dist_pw:REAL dist_hvl:REAL es_px:REAL cal:TEXT oi_reg:TEXT news:TEXT feed_age:REAL "
         "near_cw:REAL near_pw:REAL risk_tone:REAL semis_chg:REAL semis_div:REAL vix_lvl:REAL dxy_chg:REAL "
         "rates_chg:REAL gamma_intensity:REAL pin_strength:REAL gravity:REAL rvol:REAL rvol_z:REAL vix_term:REAL "
         "crude_chg:REAL gold_chg:REAL btc_chg:REAL hyg_chg:REAL copper_chg:REAL depth_topn:REAL nq_beta:REAL "}};
    for (const auto& [table, cols] : expected) EXPECT_EQ(layout(table), cols) << table;
    // id is the autoincrement key, so ids are never reused.
    EXPECT_EQ(rows(path, "SELECT COUNT(*) FROM sqlite_master WHERE sql LIKE '%id INTEGER PRIMARY KEY AUTOINCREMENT%'")
                  .at(0)
                  .at(0),
              I(8));
}

TEST_F(GexStoreTest, OlderFileGainsMissingColumnsAndKeepsItsRows) {
    {
        // The inner block closes this connection before the store opens the file, so the upgrade
        // meets a file at rest, with no other connection on it.
        auto c = std::make_unique<tarsel_sqlite::Connection>(path, tarsel_sqlite::Access::create);
        std::string created;
        for (std::size_t i = 0; i < gex_store::STATE_CREATED; ++i)
            created += std::string(", ") + std::string(gex_store::STATE_COLS[i]) + " REAL";
        c->exec("CREATE TABLE state_minutes (id INTEGER PRIMARY KEY AUTOINCREMENT" + created + ")");
        c->exec("INSERT INTO state_minutes (ts, px) VALUES ('2026-06-30T10:00:00', 21000.5)");
        // Lacks trend and also setup, dir and others. The check below finds only trend added: the
        // upgrade adds particular later columns and does not fill a table up to the full current
        // layout.
        c->exec("CREATE TABLE trades (id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT, pnl REAL, logged_at TEXT)");
        c->exec("INSERT INTO trades (time, pnl) VALUES ('t0', 12.5)");
        c->exec("CREATE TABLE signals (id INTEGER PRIMARY KEY AUTOINCREMENT, ts TEXT, setup TEXT)");
        // A table that differs from the script in another way is left alone.
        c->exec("CREATE TABLE events (id INTEGER PRIMARY KEY AUTOINCREMENT, ts TEXT, note TEXT)");
    }
    GexStore store(path, opts());
    const auto state = columns(path, "state_minutes");
    // 60 is id plus the 59 state columns. With id at index 0, near_cw at 39 is the 39th state
    // column and nq_beta at 59 is the last.
    ASSERT_EQ(state.size(), 60u);
    EXPECT_EQ(state[39], "near_cw");
    EXPECT_EQ(state.back(), "nq_beta");
    // The old row survives with its values, and reads NULL in the columns it never had.
    EXPECT_EQ(rows(path, "SELECT ts, px, near_cw, nq_beta FROM state_minutes").at(0),
              (tarsel_sqlite::Row{S("2026-06-30T10:00:00"), R(21000.5), NUL, NUL}));
    // An added column goes to the end, so trend follows logged_at here while a new file has it
    // before logged_at. Code that reads these tables by position would get different columns from
    // the two kinds of file.
    EXPECT_EQ(columns(path, "trades"), (std::vector<std::string>{"id", "time", "pnl", "logged_at", "trend"}));
    EXPECT_EQ(rows(path, "SELECT time, pnl, trend FROM trades").at(0), (tarsel_sqlite::Row{S("t0"), R(12.5), NUL}));
    EXPECT_EQ(columns(path, "signals"), (std::vector<std::string>{"id", "ts", "setup", "stop_px", "tgt_px"}));
    EXPECT_EQ(columns(path, "events"), (std::vector<std::string>{"id", "ts", "note"}));
    // A table the old file lacked altogether is created in the same opening, and the ts indexes
    // are made on old and new tables alike.
    EXPECT_FALSE(columns(path, "gex_log").empty());
    EXPECT_EQ(rows(path, "SELECT tbl_name FROM sqlite_master WHERE type='index' AND sql LIKE '%(ts%' ORDER BY 1").size(),
              3u);

    // The writers name their columns, so the moved columns still get their values.
    gex_store::Record frame{{"px", R(21001.0)}, {"nq_beta", R(1.25)}, {"regime", S("POSITIVE")}};
    // The frame carries no ts, so the row takes the clock's time, which the next check expects as
    // JULY_1_NY.
    store.log_state(frame);
    EXPECT_EQ(rows(path, "SELECT ts, px, nq_beta FROM state_minutes ORDER BY id DESC LIMIT 1").at(0),
              (tarsel_sqlite::Row{S(JULY_1_NY), R(21001.0), R(1.25)}));
}

TEST_F(GexStoreTest, OpenFailuresRaise) {
    // SQLite can create a missing file but not a missing directory, and the store does not make
    // one either, as the next check confirms.
    EXPECT_THROW(GexStore(dir / "missing" / "gex_lab.db", opts()), SQLite::Exception);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    // The file needs some content: SQLite takes an empty file for a new database. It also reads
    // the header only when a statement first needs it, so the constructor has to touch the file
    // for this to be noticed at opening.
    testing_support::write_text(path, "this is not a database, just some text that is long enough to matter\n");
    EXPECT_THROW(GexStore(path, opts()), SQLite::Exception);
}

TEST_F(GexStoreTest, StampIsLocalTime) {
    const auto s = gex_store::_now(clock);
    EXPECT_EQ(s, JULY_1_NY);
    // Ten characters of date, the T and eight of time, with no fraction or zone. The fixed width
    // lets stamps be compared as text in time order, which the ts ranges rely on.
    EXPECT_EQ(s.size(), 19u);
    EXPECT_EQ(s[10], 'T');
}

TEST_F(GexStoreTest, GammaBarAndStateRows) {
    GexStore store(path, opts());
    store.log_gex(21050.25, {.regime = "POSITIVE", .total = 1.5e9, .call_wall = 21200.0, .put_wall = 20800.0,
                             .flip = std::nullopt, .hvl = 21000.0});
    // A price of 0.0 is stored as zero, not as NULL; only the values left unset become NULL.
    store.log_gex(0.0, {});
    EXPECT_EQ(rows(path, "SELECT ts,price,regime,total_gex,call_wall,put_wall,flip,hvl FROM gex_log ORDER BY id"),
              (std::vector<tarsel_sqlite::Row>{
                  {S(JULY_1_NY), R(21050.25), S("POSITIVE"), R(1.5e9), R(21200.0), R(20800.0), NUL, R(21000.0)},
                  {S(JULY_1_NY), R(0.0), NUL, NUL, NUL, NUL, NUL, NUL}}));

    // A bar carries the caller's stamp, unlike a gamma row from log_gex, which takes the clock's.
    store.log_bar("2026-07-01T09:30:00", 1.0, 2.0, 0.5, 1.5);
    EXPECT_EQ(rows(path, "SELECT ts,o,h,l,c FROM bars_1m").at(0),
              (tarsel_sqlite::Row{S("2026-07-01T09:30:00"), R(1.0), R(2.0), R(0.5), R(1.5)}));

    // Empty frame: the write time and 58 NULLs. Own ts kept; a ts holding no value stays NULL;
    // keys that are no column are ignored.
    store.log_state({});
    store.log_state({{"ts", S("2026-07-01T09:00:00")}, {"cvd", I(-120)}, {"not_a_column", R(1.0)}});
    store.log_state({{"ts", NUL}, {"regime", S("NEGATIVE")}});
    const auto st = rows(path, "SELECT * FROM state_minutes ORDER BY id");
    ASSERT_EQ(st.size(), 3u);
    EXPECT_EQ(st[0][1], S(JULY_1_NY));
    // Starts at 2 to skip id and ts, leaving the 58 columns that an empty frame does not fill.
    for (std::size_t i = 2; i < st[0].size(); ++i) EXPECT_EQ(st[0][i], NUL) << i;
    // cvd went in as the integer -120 and comes back as -120.0, because the column is declared
    // REAL.
    EXPECT_EQ(rows(path, "SELECT ts, cvd FROM state_minutes WHERE id=2").at(0),
              (tarsel_sqlite::Row{S("2026-07-01T09:00:00"), R(-120.0)}));
    EXPECT_EQ(rows(path, "SELECT ts, regime FROM state_minutes WHERE id=3").at(0),
              (tarsel_sqlite::Row{NUL, S("NEGATIVE")}));
}

using C = gex_store::GexColumn;
const gex_store::GexColumns ALL_GEX = {C::ts,        C::price,    C::regime, C::total_gex,
                                       C::call_wall, C::put_wall, C::flip,   C::hvl};

TEST_F(GexStoreTest, GammaLogReaderNewestRowAndRange) {
    EXPECT_THROW(gex_store::newest_gex_log(path, ALL_GEX), std::exception);  // never created by the reader
    EXPECT_FALSE(std::filesystem::exists(path));
    GexStore store(path, opts());
    // An existing table without rows is an empty result, not an error; only a file that cannot be
    // read throws.
    EXPECT_FALSE(gex_store::newest_gex_log(path, ALL_GEX));
    const auto put = [&](const char* ts, double price) {
        // write_gex takes the stamp from its caller where log_gex uses the clock, which lets the
        // rows below go in out of time order.
        store.write_gex(ts, price, {.regime = "NEGATIVE", .total = -2e8, .call_wall = 21200.0});
    };
    put("2026-07-01T09:32:00", 21002.0);
    put("2026-07-01T09:30:00", 21000.0);
    put("2026-07-01T09:31:00", 0.0);  // no price: never a ranged row
    put("2026-07-01T09:33:00", 21003.0);
    const auto newest = gex_store::newest_gex_log(path, ALL_GEX);
    ASSERT_TRUE(newest);  // by id, not by stamp
    EXPECT_EQ(newest->ts, S("2026-07-01T09:33:00"));
    EXPECT_EQ(newest->price, R(21003.0));
    EXPECT_EQ(newest->regime, S("NEGATIVE"));
    EXPECT_EQ(newest->total_gex, R(-2e8));
    EXPECT_EQ(newest->call_wall, R(21200.0));
    EXPECT_EQ(newest->put_wall, NUL);
    // Gathers just the prices, in the order the reader hands the rows to the callback, so the
    // checks cover both which rows come and their order.
    const auto prices = [&](const gex_store::TsRange& r) {
        std::vector<tarsel_sqlite::Value> got;
        gex_store::gex_log_rows(path, ALL_GEX, r, [&](const gex_store::GexLogRow& row) { got.push_back(row.price); });
        return got;
    };
    // Ranged rows come in stamp order: by id the prices would be 21002, 21000, 21003. The 09:31
    // row has price 0.0 and is left out.
    EXPECT_EQ(prices({}), (std::vector<tarsel_sqlite::Value>{R(21000.0), R(21002.0), R(21003.0)}));
    // The end of a range is excluded. From 09:31 to 09:33 drops the 09:31 row for its zero price
    // and the 09:33 row as the end, leaving 21002. Likewise, below, a range up to 09:32 yields
    // only the 09:30 row.
    EXPECT_EQ(prices({"2026-07-01T09:31:00", "2026-07-01T09:33:00"}), (std::vector<tarsel_sqlite::Value>{R(21002.0)}));
    EXPECT_EQ(prices({.to = "2026-07-01T09:32:00"}), (std::vector<tarsel_sqlite::Value>{R(21000.0)}));
}

TEST_F(GexStoreTest, GammaLogReaderSelectsOnlyTheColumnsAskedFor) {
    {
        tarsel_sqlite::Connection conn(path, tarsel_sqlite::Access::create);
        // Made by hand, since opening the file through GexStore would add to it. The reader must
        // cope with a gex_log of fewer columns as long as the call names only columns that exist.
        conn.exec("CREATE TABLE gex_log (id INTEGER PRIMARY KEY, ts TEXT, price REAL)");
        conn.exec("INSERT INTO gex_log (ts, price) VALUES ('2026-07-01T09:30:00', 21000.0)");
    }
    // Asked for in the opposite order to the table's, so each value must reach the field of its
    // own column and not the one at its position.
    const auto newest = gex_store::newest_gex_log(path, {C::price, C::ts});
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->ts, S("2026-07-01T09:30:00"));
    EXPECT_EQ(newest->price, R(21000.0));
    EXPECT_EQ(newest->total_gex, NUL);  // never asked for
    int n = 0;
    gex_store::gex_log_rows(path, {C::price}, {}, [&](const gex_store::GexLogRow& row) {
        EXPECT_EQ(row.price, R(21000.0));
        EXPECT_EQ(row.ts, NUL);
        ++n;
    });
    EXPECT_EQ(n, 1);
    try {
        // The reader reports a missing column as an error instead of returning NULL, so a caller
        // can tell a table without the column from a row without a value.
        gex_store::newest_gex_log(path, {C::ts, C::total_gex});
        ADD_FAILURE() << "a column the table lacks reads";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "cannot read gex_log: no such column: total_gex");
    }
    // Asking for no columns is a mistake in the call itself, hence invalid_argument and not a read
    // error.
    EXPECT_THROW(gex_store::gex_log_rows(path, {}, {}, [](const gex_store::GexLogRow&) {}), std::invalid_argument);
}

TEST_F(GexStoreTest, TradeSignalEventAccountAndMetaRows) {
    GexStore store(path, opts());
    // Keys are column names; columns without a key, such as dir, become NULL. logged_at comes from
    // the clock, while time is the trade's own.
    store.log_trade({{"time", S("2026-06-30T14:00:00")}, {"setup", S("fade_cw")}, {"pnl", R(250.0)},
                     {"win", I(1)}, {"trend", R(0.4)}, {"hour", I(14)}});
    EXPECT_EQ(rows(path, "SELECT time, setup, pnl, win, hour, p_win, trend, logged_at, dir FROM trades").at(0),
              (tarsel_sqlite::Row{S("2026-06-30T14:00:00"), S("fade_cw"), R(250.0), I(1), I(14), NUL, R(0.4),
                                  S(JULY_1_NY), NUL}));
    // The win probability is a separate argument, not a key of the record; when it is omitted, as
    // above, p_win is NULL.
    store.log_trade({}, 0.61);
    EXPECT_EQ(rows(path, "SELECT p_win FROM trades WHERE id=2").at(0).at(0), R(0.61));

    // direction compared numerically with 1
    const std::vector<std::pair<Value, const char*>> dirs = {
        {I(1), "long"}, {R(1.0), "long"}, {I(-1), "short"}, {I(0), "short"}, {NUL, "short"}, {S("1"), "short"}};
    for (const auto& [d, _] : dirs) store.log_signal(S("s"), d, R(100.0), R(0.5), S("POSITIVE"), NUL, S("take"));
    const auto sig = rows(path, "SELECT dir, stop_px, tgt_px, action FROM signals ORDER BY id");
    ASSERT_EQ(sig.size(), dirs.size());
    // 1 and 1.0 give "long". Everything else gives "short", including 0, NULL and the text "1",
    // which is not taken as a number.
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        EXPECT_EQ(sig[i], (tarsel_sqlite::Row{S(dirs[i].second), NUL, NUL, S("take")})) << i;
    }
    store.log_signal(S("s"), I(1), R(100.0), NUL, NUL, R(0.7), S("take"), R(95.0), R(110.0));
    EXPECT_EQ(rows(path, "SELECT stop_px, tgt_px FROM signals ORDER BY id DESC LIMIT 1").at(0),
              (tarsel_sqlite::Row{R(95.0), R(110.0)}));

    store.log_event(S("halt"), S("feed stalled"));
    EXPECT_EQ(rows(path, "SELECT ts, kind, msg FROM events").at(0),
              (tarsel_sqlite::Row{S(JULY_1_NY), S("halt"), S("feed stalled")}));

    // total_profit is measured from 50000, not from the peak: 50000 gives 0.0 despite the peak of
    // 50500, and 49499.75 below gives -500.25.
    store.log_account({.balance = 50000.0, .peak = 50500.0, .dd_floor = 48000.0,
                       .day_pnl = {{"2026-07-01", 125.5}}, .passed = true, .blown = false},
                      3);
    // day is the clock's date, and day_pnl is looked up under it. This map has only June 30, so
    // the row for July 1 gets 0.0 and not -10.0.
    store.log_account({.balance = 49499.75, .peak = 50000.0, .dd_floor = 47500.0,
                       .day_pnl = {{"2026-06-30", -10.0}}, .passed = false, .blown = true},
                      4);
    EXPECT_EQ(rows(path, "SELECT ts,balance,total_profit,day,day_pnl,passed,blown,n_trades FROM account_log ORDER BY id"),
              (std::vector<tarsel_sqlite::Row>{
                  {S(JULY_1_NY), R(50000.0), R(0.0), S("2026-07-01"), R(125.5), I(1), I(0), I(3)},
                  {S(JULY_1_NY), R(49499.75), R(-500.25), S("2026-07-01"), R(0.0), I(0), I(1), I(4)}}));

    // gated is stored as the number given, 2, while active becomes 1; a skill not yet known is
    // NULL.
    store.log_ml({.n_train = 40, .active = true, .skill = std::nullopt, .gated = 2});
    EXPECT_EQ(rows(path, "SELECT ts,n_train,active,skill,gated FROM ml_log").at(0),
              (tarsel_sqlite::Row{S(JULY_1_NY), I(40), I(1), NUL, I(2)}));
}

TEST_F(GexStoreTest, FailedStatementIsDroppedAndTheNextWriteProceeds) {
    GexStore store(path, opts());
    // The table vanishes behind the open store's back, so the next insert fails inside SQLite.
    // Neither that failure nor the unknown column after it may throw to the caller or spoil the
    // connection for the bar that follows.
    outside(path)->exec("DROP TABLE gex_log");
    store.log_gex(1.0, {});
    store._exec("INSERT INTO bars_1m (nope) VALUES (?)", {I(1)});
    store.log_bar("2026-07-01T09:30:00", 1, 1, 1, 1);
    EXPECT_EQ(rows(path, "SELECT COUNT(*) FROM bars_1m").at(0).at(0), I(1));
}

// While another connection holds the write lock a write fails softly. It must not stay
// pending in an open transaction and slip into the file with the next commit.
TEST_F(GexStoreTest, LockedDatabaseDropsTheWriteAndLeavesNothingPending) {
    GexStore store(path, opts(50));
    auto other = outside(path);
    // BEGIN IMMEDIATE takes the write lock at once, without writing anything. The transaction
    // stays open after the callback returns, so the lock is held until the COMMIT below.
    other->locked([](tarsel_sqlite::Session& s) { s.exec("BEGIN IMMEDIATE"); });
    store.log_gex(111.0, {});
    store.log_bar("2026-07-01T09:30:00", 1, 1, 1, 1);
    other->locked([](tarsel_sqlite::Session& s) { s.exec("COMMIT"); });

    // Starts as true so that the check fails if the callback never runs.
    bool pending = true;
    store.conn.locked([&](tarsel_sqlite::Session& s) { pending = s.in_transaction(); });
    EXPECT_FALSE(pending);
    // This commit would carry any leftover work with it. Only 222 may appear: 111 and the bar were
    // dropped, not put off.
    store.log_gex(222.0, {});
    EXPECT_EQ(rows(path, "SELECT price FROM gex_log"), (std::vector<tarsel_sqlite::Row>{{R(222.0)}}));
    EXPECT_EQ(rows(path, "SELECT COUNT(*) FROM bars_1m").at(0).at(0), I(0));
}

TEST_F(GexStoreTest, OpenFailsWhileAnotherConnectionHoldsTheWriteLock) {
    { GexStore first(path, opts()); }
    // The file is already complete, yet opening it still needs the write lock, so a store cannot
    // open beside a long write transaction. It throws once the 50 ms wait is over.
    auto other = outside(path);
    other->locked([](tarsel_sqlite::Session& s) { s.exec("BEGIN IMMEDIATE"); });
    EXPECT_THROW(GexStore(path, opts(50)), SQLite::Exception);
    other->locked([](tarsel_sqlite::Session& s) { s.exec("ROLLBACK"); });
    // The same call succeeds once the lock is gone, so the lock alone caused the failure and the
    // failed opening left nothing behind that blocks a later one.
    EXPECT_NO_THROW(GexStore(path, opts(50)));
}

}  // namespace

#include <gtest/gtest.h>

#include "desk2/flow/tests/core_fixture.h"
#include "ledgers/gex_store/gex_store.h"

namespace {

using tarsel2_testing::CoreRig;
using tarsel_sqlite::Value;

std::map<std::string, Value> last_row(tarsel2_db::T2DB& db) {
    std::map<std::string, Value> out;
    SQLite::Statement q(db.conn.database(), "SELECT * FROM flow_desk_log ORDER BY rowid DESC LIMIT 1");
    if (!q.executeStep()) return out;
    for (int i = 0; i < q.getColumnCount(); ++i) {
        const auto c = q.getColumn(i);
        if (c.isNull())
            out[q.getColumnName(i)] = Value();
        else if (c.isText())
            out[q.getColumnName(i)] = c.getString();
        else
            out[q.getColumnName(i)] = c.getDouble();
    }
    return out;
}

int rows(tarsel2_db::T2DB& db) {
    SQLite::Statement q(db.conn.database(), "SELECT COUNT(*) FROM flow_desk_log");
    return q.executeStep() ? q.getColumn(0).getInt() : -1;
}

TEST(MinuteStage, StaleWithoutDeskOneOrChainStillSendsEveryRecord) {
    CoreRig rig;
    auto core = rig.make();
    core->_tick_60s(rig.clock.now());
    EXPECT_EQ(rig.rec.order, (std::vector<std::string>{"barrier", "forecast", "playbook"}));
    EXPECT_EQ(core->_lv_src, touch_odds::LevelSource::STALE);
    EXPECT_FALSE(core->_levels);
    EXPECT_FALSE(core->_board_snap.board);
    EXPECT_FALSE(core->_board_snap.regime);
    EXPECT_FALSE(core->_fc_snap.eod);  // no price
    EXPECT_FALSE(core->_fc_snap.letf);
    EXPECT_FALSE(core->_atm_blend);
    EXPECT_EQ(rows(rig.db), 0);  // no price, no row
    EXPECT_EQ(core->_ledger_rows.load(), 0);
    EXPECT_TRUE(std::filesystem::exists(core->S.ENGINE_STATE));  // the checkpoint goes on
    EXPECT_FALSE(std::filesystem::exists(core->S.VPIN_STATE));   // VPIN has no bucket size
}

TEST(MinuteStage, RowWithAPriceButNeverUnderNoLog) {
    for (const bool no_log : {false, true}) {
        CoreRig rig;
        auto core = rig.make(no_log);
        rig.market(21000.0);
        core->_tick_60s(rig.clock.now());
        EXPECT_EQ(rows(rig.db), no_log ? 0 : 1);
        EXPECT_EQ(core->_ledger_rows.load(), no_log ? 0 : 1);
        EXPECT_EQ(std::filesystem::exists(core->S.ENGINE_STATE), !no_log);
        if (!no_log) {
            auto r = last_row(rig.db);
            EXPECT_EQ(std::get<double>(r["px"]), 21000.0);
            EXPECT_EQ(std::get<std::string>(r["lv_src"]), "STALE");
            EXPECT_TRUE(tarsel_sqlite::is_null(r["bar_above_type"]));
            EXPECT_EQ(std::get<double>(r["book_n"]), 4.0);
        }
    }
}

TEST(LedgerRow, ConversionsOnARealLedger) {
    CoreRig rig;
    auto core = rig.make();
    touch_odds::LevelOdds odds;
    odds.pct = 71.0;
    odds.shrunk = 64.0;
    odds.n = 33;
    touch_odds::BoardRow above{"call_wall", 21010.0, 10.0, "", odds};
    touch_odds::BarrierBoardView view;
    view.above = {above};
    core->_board_snap.board = view;
    core->_board_snap.regime = "POSITIVE";
    core->_lv_src = touch_odds::LevelSource::OWN;
    core->board.state["flip"] = "ARMED";
    core->board.state["put_wall"] = "TOUCHED";
    due_flows::EodCall e;
    e.dir = 0;
    e.conf = 0.4;
    core->_fc_snap.eod = e;
    surface_watch::SpotVolBetaRead s;
    s.flip = false;
    core->_vol_snap.svb = s;
    surface_watch::FixedStrikeRead f;
    f.d_sigma_med = 0.01;
    core->_vol_snap.fixed = f;  // empty firming text
    core->_ledger_row(21000.0, -0.02);
    auto r = last_row(rig.db);
    EXPECT_EQ(std::get<std::string>(r["bar_above_type"]), "call_wall");
    EXPECT_EQ(std::get<double>(r["bar_above_odds"]), 71.0);  // the raw cell, not the shrunk one
    EXPECT_EQ(std::get<double>(r["bar_above_n"]), 33.0);
    EXPECT_TRUE(tarsel_sqlite::is_null(r["bar_below_type"]));
    EXPECT_EQ(std::get<std::string>(r["bar_state"]), "put_wall:TOUCHED,flip:ARMED");  // the board's order
    EXPECT_EQ(std::get<std::string>(r["eod_dir"]), "0");
    EXPECT_EQ(std::get<double>(r["svb_flip"]), 0.0);
    EXPECT_TRUE(tarsel_sqlite::is_null(r["vol_firming"]));
    EXPECT_EQ(std::get<double>(r["vol_reprice"]), 0.01);
    EXPECT_TRUE(tarsel_sqlite::is_null(r["burst_flag"]));  // warming Hawkes: empty burst
    EXPECT_TRUE(tarsel_sqlite::is_null(r["ofi_int"]));
    EXPECT_TRUE(tarsel_sqlite::is_null(r["letf_musd"]));
    EXPECT_EQ(std::get<double>(r["vrp2"]), -0.02);
    EXPECT_EQ(std::get<std::string>(r["lv_src"]), "OWN");
    EXPECT_EQ(std::get<std::string>(r["regime"]), "POSITIVE");

    core->_vol_snap.svb.reset();
    core->_ledger_row(21000.0, std::nullopt);
    r = last_row(rig.db);
    EXPECT_TRUE(tarsel_sqlite::is_null(r["svb_flip"]));  // an empty reading is NULL, not 0.0
    EXPECT_TRUE(tarsel_sqlite::is_null(r["vrp2"]));
    EXPECT_EQ(core->_ledger_rows.load(), 2);
}

}  // namespace

namespace {

// Desk 1's newest gamma row, written `age` seconds before the rig's clock.
void desk1_row(CoreRig& rig, double age) {
    testing_support::FakeClock at(rig.clock.now() - age);
    gex_store::GexStore store(rig.reg.DATA_DIR / "gex_lab.db", {100, &at});
    store.log_gex(21000.0, gex_store::LevelsRow{"POSITIVE", 2.5e9, 21100.0, 20900.0, 21010.0, 21050.0});
}

TEST(MinuteStage, DeskOnesRowFreshAtOneHundredTwentySecondsStaleAfter) {
    const struct {
        double age;
        touch_odds::LevelSource src;
    } cases[] = {{120.0, touch_odds::LevelSource::TARSEL}, {121.0, touch_odds::LevelSource::STALE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        CoreRig rig;
        std::vector<std::shared_ptr<const tarsel2::BoardSnapshot>> boards;
        auto core = rig.make();
        core->sink.barrierReady = [&](auto b) { boards.push_back(b); };
        desk1_row(rig, c.age);
        rig.market(21000.0);
        core->_tick_60s(rig.clock.now());
        ASSERT_EQ(boards.size(), 1u);
        const auto& b = *boards[0];
        EXPECT_EQ(b.src, c.src);
        EXPECT_EQ(core->_lv_src, c.src);
        ASSERT_TRUE(b.levels);
        EXPECT_EQ(b.regime, "POSITIVE");
        EXPECT_EQ(b.levels->call_wall, 21100.0);
        if (c.src == touch_odds::LevelSource::TARSEL) {
            EXPECT_TRUE(b.board);
            EXPECT_FALSE(b.levels->stale_s);
        } else {
            EXPECT_FALSE(b.board);  // no view on a stale row
            EXPECT_EQ(b.levels->stale_s, 121.0);
        }
    }
}

}  // namespace

#include <gtest/gtest.h>

#include "desk2/flow/tests/core_fixture.h"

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

/*
 * Checks the once-a-minute stage: the barrier, forecast and playbook records, then the ledger row
 * and the checkpoint. Tests prepare book lines, an option chain or rows in the gamma store, run
 * the stage and read the recorder, the core's handoff, the database and the data directory. The
 * level source shapes the outcome: a fresh stored row gives TARSEL, the bridge's own chain gives
 * OWN, neither gives STALE. A throw part-way keeps the steps before it and drops the rest, so
 * their order matters. Repeated stage failures and a locked ledger show on the strip.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "desk2/flow/tests/core_fixture.h"
#include "common/format.h"
#include "ledgers/gex_store/gex_store.h"
#include "ledgers/tarsel2_db/t2_writer.h"
#include "testing/eventually.h"

namespace {

using tarsel2_testing::CoreRig;
using tarsel_sqlite::Value;

std::map<std::string, Value> last_row(tarsel2_db::T2DB& db) {
    // Empty when there is no row. Integers come back as doubles, so expected counts and flags are
    // written 4.0 or 1.0; text and NULL keep their kind.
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
    // Nothing has been fed: no price, no chain, no stored row. The three records go out all the
    // same, so a reader sees STALE rather than an old board.
    core->_tick_60s(rig.clock.now());
    EXPECT_EQ(rig.rec.order, (std::vector<std::string>{"barrier", "forecast", "playbook"}));
    EXPECT_EQ(core->handoff.lv_src, touch_odds::LevelSource::STALE);
    EXPECT_FALSE(core->handoff.levels);
    EXPECT_FALSE(core->handoff.board_snap.board);
    EXPECT_FALSE(core->handoff.board_snap.regime);
    EXPECT_FALSE(core->handoff.fc_snap.eod);  // no price
    EXPECT_FALSE(core->handoff.fc_snap.letf);
    EXPECT_FALSE(core->handoff.atm_blend);
    EXPECT_EQ(rows(rig.db), 0);  // no price, no row
    EXPECT_EQ(core->counts.ledger_rows.load(), 0);
    EXPECT_TRUE(std::filesystem::exists(core->settings.ENGINE_STATE));  // the checkpoint goes on
    EXPECT_FALSE(std::filesystem::exists(core->settings.VPIN_STATE));   // VPIN has no bucket size
}

TEST(MinuteStage, RowWithAPriceButNeverUnderNoLog) {
    for (const bool no_log : {false, true}) {
        CoreRig rig;
        auto core = rig.make(no_log);
        // Two levels a side give the book_n of 4 below; with no chain and no stored row the source
        // is STALE.
        rig.market(21000.0);
        core->_tick_60s(rig.clock.now());
        EXPECT_EQ(rows(rig.db), no_log ? 0 : 1);
        EXPECT_EQ(core->counts.ledger_rows.load(), no_log ? 0 : 1);
        EXPECT_EQ(std::filesystem::exists(core->settings.ENGINE_STATE), !no_log);
        if (!no_log) {
            auto r = last_row(rig.db);
            EXPECT_EQ(std::get<double>(r["px"]), 21000.0);
            EXPECT_EQ(std::get<std::string>(r["lv_src"]), "STALE");
            EXPECT_TRUE(tarsel_sqlite::is_null(r["bar_above_type"]));
            EXPECT_EQ(std::get<double>(r["book_n"]), 4.0);
        }
    }
}

touch_odds::BoardRow board_row(const char* key, double dist, std::optional<touch_odds::LevelOdds> odds) {
    // A level's price is 21000 plus its signed distance, matching the price the rows are written
    // at: -6.5 gives 20993.5.
    return touch_odds::BoardRow{key, 21000.0 + dist, dist, "", std::move(odds)};
}

// Each case sets up a core whose engines are all still warming, writes one row at 21000 and
// reads back the columns it names; a monostate stands for NULL.
TEST(LedgerRow, ConversionsOnARealLedger) {
    using Setup = std::function<void(tarsel2::FlowCore&)>;
    touch_odds::LevelOdds odds;
    // pct and shrunk differ so that the column shows which one it took: the ledger stores pct, 71,
    // where the heartbeat reports shrunk, 64.
    odds.pct = 71.0;
    odds.shrunk = 64.0;
    odds.n = 33;
    const auto svb = [](bool flip) {
        return [flip](tarsel2::FlowCore& c) {
            surface_watch::SpotVolBetaRead r;
            r.flip = flip;
            c.handoff.vol_snap.svb = r;
        };
    };
    // Columns whose source has nothing yet. They must be NULL, so that a reader of the ledger does
    // not take a missing reading for 0.
    const std::vector<std::string> engines = {
        "ofi_int", "ofi_z", "ofi_beta", "ofi_r2", "micro_prem", "spread", "book_imb", "kyle_lambda", "kyle_pctl",
        "vpin", "vpin_pctl", "vpin_bucket", "hawkes_buy", "hawkes_sell", "endo", "burst_flag", "resil_state",
        "resil_halflife", "eod_dir", "eod_conf", "day_ret", "letf_musd", "cta_z", "volctl_lo", "volctl_hi",
        "vol_reprice", "vol_firming", "svb_beta", "svb_t", "svb_flip", "har_rv_f", "play_n", "play_med", "play_mad",
        "play_pup"};
    // px and vrp2 are the arguments of _ledger_row, the two atm figures come from handoff and
    // book_n from the book that market feeds, so these are filled while the engines warm.
    std::map<std::string, Value> warming = {{"px", 21000.0}, {"vrp2", -0.02}, {"atm_iv", 0.2}, {"atm_blend", 0.21},
                                            {"lv_src", "STALE"}, {"regime", Value()}, {"book_n", 4.0}};
    for (const auto& e : engines) warming[e] = Value();
    // bar_state comes from the board engine's state and not from the board view, so it is filled
    // even with the ten columns of the two sides NULL.
    std::map<std::string, Value> stale_board = {{"bar_state", "hvl:TOUCHED"}};
    for (const char* side : {"bar_above", "bar_below"})
        for (const char* col : {"_type", "_px", "_dist", "_odds", "_n"}) stale_board[std::string(side) + col] = Value();

    const struct {
        const char* name;
        Setup setup;
        std::map<std::string, Value> want;
    } cases[] = {
        {"warming engines", [](tarsel2::FlowCore&) {}, warming},
        {"STALE: no board rows, a kept state", [](tarsel2::FlowCore& c) { c.eng.board.state["hvl"] = "TOUCHED"; }, stale_board},
        {"one side, pct 71 with shrunk 64 stores 71",
         [&](tarsel2::FlowCore& c) {
             c.handoff.lv_src = touch_odds::LevelSource::OWN;
             c.handoff.board_snap.regime = "POSITIVE";
             c.handoff.board_snap.board = touch_odds::BarrierBoardView{{board_row("call_wall", 10.0, odds)}, {}, "", ""};
         },
         {{"bar_above_type", "call_wall"}, {"bar_above_px", 21010.0}, {"bar_above_dist", 10.0}, {"bar_above_odds", 71.0},
          {"bar_above_n", 33.0}, {"bar_below_type", Value()}, {"bar_below_odds", Value()}, {"lv_src", "OWN"},
          {"regime", "POSITIVE"}, {"bar_state", Value()}}},
        {"empty odds",
         [](tarsel2::FlowCore& c) {
             c.handoff.board_snap.board = touch_odds::BarrierBoardView{{}, {board_row("put_wall", -6.5, std::nullopt)}, "", ""};
         },
         {{"bar_below_type", "put_wall"}, {"bar_below_px", 20993.5}, {"bar_below_dist", -6.5}, {"bar_below_odds", Value()},
          {"bar_below_n", Value()}, {"bar_above_type", Value()}}},
        {"dir 0 stores \"0\"",
         [](tarsel2::FlowCore& c) {
             due_flows::EodCall e;
             // A direction of 0 is stored as the text "0", not as NULL: a flat call stays distinct
             // from no call at all.
             e.dir = 0;
             e.conf = 0.4;
             c.handoff.fc_snap.eod = e;
         },
         {{"eod_dir", "0"}, {"eod_conf", 0.4}, {"day_ret", 0.0}}},
        {"svb flip false", svb(false), {{"svb_flip", 0.0}}},
        {"svb flip true", svb(true), {{"svb_flip", 1.0}}},
        {"empty firming text",
         [](tarsel2::FlowCore& c) {
             surface_watch::FixedStrikeRead f;
             // The text part is left empty: it becomes NULL while the number beside it is kept.
             f.d_sigma_med = 0.01;
             c.handoff.vol_snap.fixed = f;
         },
         {{"vol_reprice", 0.01}, {"vol_firming", Value()}}},
        {"bar_state in the board's order",
         [](tarsel2::FlowCore& c) {
             // flip is set first and also sorts first by name, yet put_wall must come out first:
             // the order is the board's own, neither that of insertion nor of the alphabet.
             c.eng.board.state["flip"] = "ARMED";
             c.eng.board.state["put_wall"] = "TOUCHED";
         },
         {{"bar_state", "put_wall:TOUCHED,flip:ARMED"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CoreRig rig;
        auto core = rig.make();
        rig.market(21000.0);
        core->handoff.atm = 0.2;
        core->handoff.atm_blend = 0.21;
        c.setup(*core);
        core->_ledger_row(21000.0, -0.02);
        EXPECT_EQ(core->counts.ledger_rows.load(), 1);
        auto r = last_row(rig.db);
        EXPECT_FALSE(tarsel_sqlite::is_null(r["ts"]));
        for (const auto& [col, want] : c.want) {
            SCOPED_TRACE(col);
            // Checked first because r[col] would add a missing column as an empty Value, which
            // equals an expected NULL and would hide the gap.
            ASSERT_TRUE(r.count(col));
            EXPECT_EQ(r[col], want);
        }
    }
}

}  // namespace

namespace {

// Desk 1's newest gamma row, written `age` seconds before the rig's clock.
void desk1_row(CoreRig& rig, double age) {
    // The store stamps rows with the clock it is given, so a clock set back by age writes an old
    // row without moving the rig's time. It is declared before the store that points to it.
    testing_support::FakeClock at(rig.clock.now() - age);
    gex_store::GexStore store(rig.reg.DATA_DIR / "gex_lab.db", {100, &at});
    store.log_gex(21000.0, gex_store::LevelsRow{"POSITIVE", 2.5e9, 21100.0, 20900.0, 21010.0, 21050.0});
}

TEST(MinuteStage, DeskOnesRowFreshAtOneHundredTwentySecondsStaleAfter) {
    const struct {
        // At 120 s the row still counts as fresh, at 121 s not. A stale row keeps its levels and
        // regime, with its age in stale_s, but yields no board.
        double age;
        touch_odds::LevelSource src;
    } cases[] = {{120.0, touch_odds::LevelSource::TARSEL}, {121.0, touch_odds::LevelSource::STALE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        CoreRig rig;
        std::vector<std::shared_ptr<const tarsel2::BoardSnapshot>> boards;
        auto core = rig.make();
        // Replaces the recorder's callback, which keeps the barrier's name but not its payload.
        core->sink.barrierReady = [&](auto b) { boards.push_back(b); };
        desk1_row(rig, c.age);
        rig.market(21000.0);
        core->_tick_60s(rig.clock.now());
        ASSERT_EQ(boards.size(), 1u);
        const auto& b = *boards[0];
        EXPECT_EQ(b.src, c.src);
        EXPECT_EQ(core->handoff.lv_src, c.src);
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

namespace {

// A text cell in desk 1's newest gamma row: that row reads as missing, the minute goes on and
// keeps its ledger row and checkpoint.
TEST(MinuteStage, ABadNewestGammaRowIsSkippedAndTheMinuteKeepsItsRow) {
    CoreRig rig;
    auto core = rig.make();
    desk1_row(rig, 10.0);
    {
        // A good row 10 s old lies under the bad one. It would be fresh, but the stage does not
        // fall back on it: levels stay empty and the source is STALE.
        gex_store::GexStore store(rig.reg.DATA_DIR / "gex_lab.db", {100, &rig.clock});
        store.conn.exec("INSERT INTO gex_log (ts, price, regime, call_wall) VALUES (?, 21000.0, 'POSITIVE', 'n/a')",
                        {Value(common::local_stamp(rig.clock.now()))});
    }
    rig.market(21000.0);
    std::vector<std::optional<double>> last(core->stages().size());
    // _do goes through the stage runner, whose bookkeeping failing_stages reports; a direct
    // _tick_60s call would bypass it.
    for (std::size_t i = 0; i < core->stages().size(); ++i)
        if (core->stages()[i].key == "60") core->_do(i, last);
    EXPECT_EQ(core->handoff.lv_src, touch_odds::LevelSource::STALE);
    EXPECT_FALSE(core->handoff.levels);
    EXPECT_EQ(rows(rig.db), 1);
    EXPECT_EQ(std::get<std::string>(last_row(rig.db)["lv_src"]), "STALE");
    EXPECT_TRUE(std::filesystem::exists(core->settings.ENGINE_STATE));
    EXPECT_TRUE(core->failing_stages().empty());
}

// A stage that fails run after run shows on the strip; one good run clears it.
TEST(MinuteStage, AStageThatKeepsFailingReachesTheStrip) {
    CoreRig rig;
    auto core = rig.make();
    bool fail = true;
    // Every stage becomes a stub, so the result hangs on fail alone. key is copied into the stub
    // because st is gone once the loop ends.
    for (const auto& st : core->stages())
        core->set_stage(st.key, [&, key = st.key](double) {
            if (key == "60" && fail) throw std::runtime_error("gex_log unreadable");
        });
    std::vector<std::optional<double>> last;
    // Run, move on 60 s so the stage is due again, then emit, so the strip reflects this pass. Two
    // failures in a row put "60" on it, and the first good run takes it off.
    const auto pass = [&] {
        core->slow_pass(last);
        rig.clock.advance(60.0);
        core->_emit_fast(rig.clock.now());
        return rig.rec.strips.back()->failing;
    };
    EXPECT_EQ(pass(), std::vector<std::string>{}) << "one failure is not yet a failing stage";
    EXPECT_EQ(pass(), std::vector<std::string>{"60"});
    EXPECT_EQ(pass(), std::vector<std::string>{"60"});
    fail = false;
    EXPECT_EQ(pass(), std::vector<std::string>{});
}

}  // namespace

namespace {

// 2023-11-14 09:45 New York, a Tuesday: Monday's 16:00 bar is the prior settle.
constexpr double TUESDAY = 1699973100.0;
constexpr double MONDAY_CLOSE = 1699909200.0;  // 2023-11-13 16:00 New York
// lev * (lev - 1) * aum gives 3 * 2 * 10 = 60 billion and -3 * -4 * 2 = 24 billion, 84 in sum; a
// day's move of 0.005 makes that 420 million, the musd checked below.
const char* kFunds = R"({"asof": "2023-11-10", "funds": [{"aum": 10000000000, "lev": 3}, {"aum": 2000000000, "lev": -3}]})";

TEST(MinuteStage, OwnLevelsFromTheChainScaleTheCallThatNeedsASettle) {
    for (const bool settle : {true, false}) {
        SCOPED_TRACE(settle ? "settle" : "no settle");
        CoreRig rig;
        // Set before chain runs, since the expiry is counted from the clock's date.
        rig.clock.set(TUESDAY);
        {
            gex_store::GexStore store(rig.reg.DATA_DIR / "gex_lab.db", {100, &rig.clock});
            // The close is 21000 / 1.005, about 20895.52 and inside the bar's 20890 to 20900, so a
            // price of 21000 is a day's return of 0.005.
            if (settle) store.log_bar(common::local_stamp(MONDAY_CLOSE), 20900.0, 20900.0, 20890.0, 21000.0 / 1.005);
        }
        testing_support::write_text(rig.reg.DATA_DIR / "letf_aum.json", kFunds);  // valid either way
        std::vector<std::shared_ptr<const tarsel2::BoardSnapshot>> boards;
        std::vector<std::shared_ptr<const tarsel2::ForecastSnapshot>> forecasts;
        auto core = rig.make();
        core->sink.barrierReady = [&](auto b) { boards.push_back(b); };
        core->sink.forecastReady = [&](auto f) { forecasts.push_back(f); };
        rig.market(21000.0);
        rig.chain();
        core->_tick_60s(rig.clock.now());
        ASSERT_EQ(boards.size(), 1u);
        ASSERT_EQ(forecasts.size(), 1u);
        const auto& b = *boards[0];
        EXPECT_EQ(b.src, touch_odds::LevelSource::OWN);
        ASSERT_TRUE(b.levels);
        EXPECT_TRUE(b.board);
        ASSERT_TRUE(b.levels->gamma_intensity);
        const auto& fc = *forecasts[0];
        // The funds file is there in both runs, so the absent settle alone accounts for the two
        // missing forecasts.
        if (!settle) {
            EXPECT_FALSE(fc.eod);
            EXPECT_FALSE(fc.letf);
            continue;
        }
        ASSERT_TRUE(fc.eod);
        EXPECT_EQ(fc.eod->day_ret, 0.005);
        // The factor doubles the intensity and holds it to 0.15 .. 1: an intensity of 0.3 gives
        // 0.6 and a conf of 0.3, while 0.5 and up gives 1 and a conf of 0.5.
        const double gi_f = std::clamp(2.0 * std::fabs(*b.levels->gamma_intensity), 0.15, 1.0);
        EXPECT_EQ(fc.eod->conf, common::round_to(0.5 * gi_f, 2));
        ASSERT_TRUE(fc.letf);
        EXPECT_EQ(fc.letf->musd, 420.0);
        EXPECT_EQ(std::get<std::string>(last_row(rig.db)["lv_src"]), "OWN");
    }
}

class BrokenFlow : public tarsel2::FlowCore {
public:
    using FlowCore::FlowCore;

protected:
    // Read after the forecast has gone out and before the playbook does, so this throw splits the
    // minute in two.
    std::optional<bridge_feed::BarFlow> read_flow(int) override { throw std::runtime_error("tape down"); }
};

TEST(MinuteStage, AFailingOrderFlowReadEndsTheMinuteBeforeThePlaybook) {
    CoreRig rig;
    auto core = rig.make<BrokenFlow>();
    rig.market(21000.0);
    EXPECT_THROW(core->_tick_60s(rig.clock.now()), std::runtime_error);
    // The two records already sent stay sent. The row and both state files come later in the
    // stage, so none of them is written.
    EXPECT_EQ(rig.rec.order, (std::vector<std::string>{"barrier", "forecast"}));
    EXPECT_EQ(rows(rig.db), 0);
    EXPECT_EQ(core->counts.ledger_rows.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(core->settings.ENGINE_STATE));
    EXPECT_FALSE(std::filesystem::exists(core->settings.VPIN_STATE));
}

// The desk's ledger writer under another program's lock: the minute hands its row over and goes
// on (the row waits in the queue, not in the stage), the strip says so, and the row is kept.
TEST(MinuteStage, ALockedLedgerNeitherHoldsTheMinuteNorLosesItsRow) {
    CoreRig rig;
    const auto path = rig.dir / "queued_lab.db";
    auto options = tarsel2_db::writer_options();
    options.busy_retry_s = 0.02;
    options.clock = &rig.clock;
    // The writer opens its own database through the factory, and the test waits for available
    // before taking the lock: a lock taken earlier could hold up the opening instead of the row.
    tarsel2_db::T2Writer ledger(
        path, [&] { return std::make_unique<tarsel2_db::T2DB>(path, tarsel2_db::Options{30, &rig.clock}); }, {},
        options);
    ASSERT_TRUE(testing_support::eventually([&] { return ledger.available(); }, 10.0, 0.01));
    tarsel2::FlowCore core(rig.settings(), ledger, rig.seams(), rig.rec.sink());
    tarsel_sqlite::Connection holder(path, tarsel_sqlite::Access::read_write, 100);
    holder.locked([](tarsel_sqlite::Session& s) { s.exec("BEGIN EXCLUSIVE"); });

    rig.market(21000.0);
    core._tick_60s(rig.clock.now());
    // ledger_rows counts rows handed over, not rows on disk.
    EXPECT_EQ(core.counts.ledger_rows.load(), 1);
    EXPECT_EQ(ledger.queued(), 1u) << "the stage returned before its row could be written";
    EXPECT_TRUE(std::filesystem::exists(core.settings.ENGINE_STATE)) << "the minute went on past the ledger";
    // status fills once the writer's own attempt has met the lock, at a moment this thread does
    // not control, so the strip is emitted after that.
    ASSERT_TRUE(testing_support::eventually([&] { return !ledger.status().empty(); }, 10.0, 0.01));
    core._emit_fast(rig.clock.now());
    const auto locked_strip = rig.rec.strips.back();
    EXPECT_NE(locked_strip->ledger.find("rows queued"), std::string::npos) << locked_strip->ledger;
    EXPECT_EQ(locked_strip->ledger_queued, 1u);

    holder.locked([](tarsel_sqlite::Session& s) { s.exec("COMMIT"); });
    // With the lock released, flush waits for the queued row to be written; the strip's ledger
    // text and count then go back to empty and 0.
    ASSERT_TRUE(ledger.flush(10.0));
    core._emit_fast(rig.clock.now());
    EXPECT_EQ(rig.rec.strips.back()->ledger, "");
    EXPECT_EQ(rig.rec.strips.back()->ledger_queued, 0u);
    EXPECT_EQ(tarsel_sqlite::open_read_only(path)->query("SELECT px FROM flow_desk_log").size(), 1u);
    EXPECT_EQ(ledger.lost(), 0u);
}

}  // namespace

// The trade date, the day roll, the floor and the close checks of the evaluation rules.
#include "common/format.h"
#include "sim/tests/rig.h"

namespace sim_testing {
namespace {

// The date follows New York wall time, so the roll stays at 18:00 on both clock-change days. It is
// a plain calendar step that does not skip weekends.
TEST(SimEval, TradeDateRollsAtSixInNewYork) {
    Rig r;
    struct Case {
        double t;
        const char* date;
    };
    const Case cases[] = {
        {ny(2026, 3, 10, 17, 59, 59), "2026-03-10"},
        {ny(2026, 3, 10, 18, 0, 0), "2026-03-11"},
        {ny(2026, 3, 8, 18, 0, 0), "2026-03-09"},    // Sunday opens Monday; the spring clock change
        {ny(2026, 3, 8, 17, 59, 59), "2026-03-08"},
        {ny(2026, 11, 1, 17, 59, 59), "2026-11-01"},  // the autumn clock change
        {ny(2026, 11, 1, 18, 0, 0), "2026-11-02"},
        {ny(2026, 3, 13, 18, 0, 0), "2026-03-14"},   // Friday opens Saturday
    };
    for (const auto& c : cases) EXPECT_EQ(r.sim->_trade_date(c.t), c.date) << c.date;
}

TEST(SimEval, FixedZoneWithoutTheDatabase) {
    // The switch is process-wide, so it is on just while the Rig is built. The simulator keeps the
    // zone it took then, while ny() below converts with the real one.
    common::set_zone_database_disabled(true);
    Rig r;
    common::set_zone_database_disabled(false);
    EXPECT_EQ(r.sim->ET().name(), "ET~");
    // 18:30 New York daylight time is 17:30 at UTC-5; the date rolls at 23:00 UTC.
    EXPECT_EQ(r.sim->_trade_date(ny(2026, 7, 14, 18, 30)), "2026-07-14");
    EXPECT_EQ(r.sim->_trade_date(ny(2026, 7, 14, 18, 59, 59)), "2026-07-14");
    // In summer this fixed zone rolls an hour later than New York does: 19:00 daylight time
    // instead of 18:00.
    EXPECT_EQ(r.sim->_trade_date(ny(2026, 7, 14, 19, 0)), "2026-07-15");
}

TEST(SimEval, FirstRollBooksNothingThenTheDayIsBooked) {
    Rig r;
    // There is no earlier day to book, so the first pass just sets the date and saves it.
    r.step(100.0, ny(2026, 3, 10, 17, 30));
    EXPECT_EQ(r.S().day, "2026-03-10");
    EXPECT_TRUE(r.log_lines().empty());
    EXPECT_NE(read_text(r.dir / "tarsel_sim_state.json").find("\"day\": \"2026-03-10\""), std::string::npos);
    // The history keeps cents, so this is booked as -123.46. The balance is not edited and stays
    // at 50,000, which gives the logged floor of 48,000 and the distance of +2,000.
    r.S().day_pnl = -123.456;
    r.S().halted = true;
    r.step(100.0, ny(2026, 3, 10, 17, 59, 59));
    EXPECT_EQ(r.S().day, "2026-03-10");
    r.step(100.0, ny(2026, 3, 10, 18, 0, 0));
    EXPECT_EQ(r.S().day, "2026-03-11");
    EXPECT_EQ(r.S().day_hist.at("2026-03-10"), -123.46);
    EXPECT_EQ(r.S().day_pnl, 0.0);
    EXPECT_FALSE(r.S().halted);
    EXPECT_EQ(r.log_lines(), std::vector<std::string>{"EVALDAY 2026-03-10 booked -123.46 · trail floor 48,000 (dist +2,000)"});
}

TEST(SimEval, RollCountsTheOpenPositionAndTrimsTheHistory) {
    Rig r;
    // T0 belongs to 2026-03-10, so an earlier day makes the direct call below roll.
    r.S().day = "2026-03-09";
    SimPosition p;
    p.setup = "aplus";
    p.entry = 100.0;
    p.stop = 50.0;
    p.target = 200.0;
    p.contracts = 5;
    r.S().pos = p;
    // Fills the history with 60 dates, 2025-12-02 to 2026-01-30, so that the booked day becomes
    // the 61st.
    for (int d = 1; d <= 60; ++d) r.S().day_hist[common::iso_date(common::add_days({2025, 12, 1}, d))] = d;
    r.sim->_eval_roll(T0, 130.0);  // +300 open
    // 30 points x 2 x 5 contracts lifts the peak by 300, and the floor follows 2,000 below it. The
    // logged distance leaves the open profit out: 50,000 less 48,300 is 1,700.
    EXPECT_EQ(r.S().peak_eod, 50300.0);
    EXPECT_EQ(r.sim->_trail_floor(), 48300.0);
    EXPECT_EQ(r.S().day_hist.size(), 60u);
    EXPECT_FALSE(r.S().day_hist.count("2025-12-02"));  // the oldest of 61
    EXPECT_TRUE(r.S().day_hist.count("2026-03-09"));
    EXPECT_EQ(r.log_lines().back(), "EVALDAY 2026-03-09 booked +0.00 · trail floor 48,300 (dist +1,700)");
    // 53,000 less 2,000 would be 51,000, but the floor stops at the start balance.
    r.S().peak_eod = 53000.0;
    EXPECT_EQ(r.sim->_trail_floor(), 50000.0);
}

// A flat close of 5 contracts loses the 7.60 commission.
void flat_close(Rig& r, double now) {
    SimPosition p;
    p.setup = "aplus";
    p.entry = 100.0;
    p.stop = 90.0;
    p.target = 120.0;
    p.contracts = 5;
    r.S().pos = p;
    // A close for the reason "target" takes no slippage, so the commission is the whole result.
    r.sim->_close(now, 100.0, "target");
}

TEST(SimEval, CloseChecks) {
    struct Case {
        const char* name;
        double day_before, bal_before;
        bool halted, locked, blown;
    };
    // The starting values sit 7.60 before a limit: -592.40 ends at -600.00 and halts, while
    // -592.39 ends at -599.99 and does not. The profit lock at 500.00 and the floor at 48,000.00
    // include their bounds too.
    const Case cases[] = {
        {"loss limit reached", -592.4, 50000.0, true, false, false},
        {"a cent short of it", -592.39, 50000.0, false, false, false},
        {"profit lock", 507.6, 50000.0, false, true, false},
        {"on the floor", 0.0, 48007.6, false, false, true},
        {"limit and floor", -592.4, 48007.6, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each row, since halted, locked and blown_t would carry over.
        Rig r;
        r.S().day_pnl = c.day_before;
        r.S().bal = c.bal_before;
        flat_close(r, T0);
        EXPECT_EQ(r.S().halted, c.halted) << r.S().day_pnl;
        EXPECT_EQ(r.S().locked, c.locked) << r.S().day_pnl;
        EXPECT_EQ(r.S().blown_t, c.blown ? T0 : 0.0) << r.S().bal;
        if (c.blown) {
            EXPECT_EQ(r.count_lines("EVALBLOWN bal 48,000.00 <= trail floor 48,000.00 — a real eval died HERE (record continues)"), 1);
            flat_close(r, T0 + 60);  // further below: the breach stays as first recorded
            EXPECT_EQ(r.S().blown_t, T0);
        }
        // In the row that hits both limits, the second close above has already taken the day to
        // -607.60, and the halt must still be logged once.
        if (c.halted) {
            EXPECT_EQ(r.count_lines("EVALHALT day -600.00 — daily-loss limit, no more entries today"), 1);
        }
        if (c.locked) {
            EXPECT_EQ(r.count_lines("GREENLOCK day +500.00 — pacing lock, done for the day"), 1);
        }
        // The rule lines are written before the CLOSE line of the trade that set them off.
        EXPECT_EQ(r.log_lines().back().rfind("CLOSE ", 0), 0u);
    }
    // With the rules off, a day past the loss limit and a balance under the floor set no flag, but
    // the trade is still booked.
    Rig off(common::MapEnv{{"TL_EVAL_RULES", "0"}});
    off.S().day_pnl = -700.0;
    off.S().bal = 40000.0;
    flat_close(off, T0);
    EXPECT_FALSE(off.S().halted);
    EXPECT_EQ(off.S().blown_t, 0.0);
    EXPECT_LT(off.S().day_pnl, -700.0);
}

}  // namespace
}  // namespace sim_testing

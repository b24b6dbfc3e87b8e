// Settings, the process-wide load rules and the tick driver's stages and guards.
#include <filesystem>
#include <map>
#include <stdexcept>

#include "common/format.h"
#include "sim/tests/rig.h"

namespace sim_testing {
namespace {

TEST(SimSettings, EnvironmentForms) {
    struct Case {
        const char* var;
        // Unset and empty are different cases: unset takes the default, while an empty TL_SIM or
        // TL_EVAL_RULES reads as off.
        std::optional<std::string> value;
        bool enabled;
        int contracts;
        double bal;
        bool eval;
    };
    // TL_SIM is not trimmed, so " 1" is off, and so is "true". The numeric settings do accept
    // surrounding spaces, a plus sign or an exponent.
    const Case cases[] = {
        {"TL_SIM", std::nullopt, true, 5, 50000.0, true},
        {"TL_SIM", "0", false, 5, 50000.0, true},
        {"TL_SIM", "", false, 5, 50000.0, true},
        {"TL_SIM", "true", false, 5, 50000.0, true},
        {"TL_SIM", " 1", false, 5, 50000.0, true},
        {"TL_SIM_CONTRACTS", " 7 ", true, 7, 50000.0, true},
        {"TL_SIM_CONTRACTS", "+3", true, 3, 50000.0, true},
        {"TL_SIM_BAL", " 2.5e4 ", true, 5, 25000.0, true},
        {"TL_EVAL_RULES", "0", true, 5, 50000.0, false},
        {"TL_EVAL_RULES", "", true, 5, 50000.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.var) + "=" + c.value.value_or("<unset>"));
        common::MapEnv env;
        if (c.value) env.set(c.var, *c.value);
        const Settings s = read_settings(env);
        EXPECT_EQ(s.ENABLED, c.enabled);
        EXPECT_EQ(s.CONTRACTS, c.contracts);
        EXPECT_EQ(s.START_BAL, c.bal);
        EXPECT_EQ(s.EVAL_RULES, c.eval);
    }
    // Not a whole number, below one contract, not a finite decimal: the load fails.
    for (const auto& [var, value] : std::vector<std::pair<std::string, std::string>>{
             {"TL_SIM_CONTRACTS", "5.0"}, {"TL_SIM_CONTRACTS", "0"}, {"TL_SIM_CONTRACTS", "-2"},
             {"TL_SIM_CONTRACTS", ""}, {"TL_SIM_BAL", "abc"}, {"TL_SIM_BAL", "nan"}, {"TL_SIM_BAL", "1,000"}}) {
        SCOPED_TRACE(var + "=" + value);
        // A bad value has to stop the load. Falling back to the default would let a mistyped size
        // trade 5 contracts unnoticed.
        EXPECT_THROW(read_settings(common::MapEnv{{var, value}}), std::invalid_argument);
    }
}

// Two desks of different tags on one data directory keep two paper accounts; the shadow tape
// stays the directory's one row log.
TEST(SimSettings, ATaggedDeskKeepsItsOwnPaperAccount) {
    struct Case {
        const char* tag;
        const char* state;
        const char* trades;
        const char* log;
    };
    // The tag is trimmed before it becomes a suffix, so " b " gives _b. Letter case, hyphen and
    // underscore are kept, and no tag means no suffix.
    const Case cases[] = {
        {"", "tarsel_sim_state.json", "tarsel_sim_trades.csv", "tarsel_sim.log"},
        {" b ", "tarsel_sim_state_b.json", "tarsel_sim_trades_b.csv", "tarsel_sim_b.log"},
        {"Run-2_x", "tarsel_sim_state_Run-2_x.json", "tarsel_sim_trades_Run-2_x.csv", "tarsel_sim_Run-2_x.log"},
    };
    // The simulators share one directory, so the file names are all that keeps the accounts apart.
    testing_support::TempDir dir{"sim-tags"};
    testing_support::FakeClock clock{T0};
    std::vector<std::unique_ptr<Simulator>> sims;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("tag '") + c.tag + "'");
        common::MapEnv env;
        if (*c.tag) env.set("GEX_SIM", c.tag);
        auto sim = make_simulator(env, *tarsel_instruments::find_instrument("NQ"), dir.path(), clock);
        EXPECT_EQ(sim->paths().STATE_JSON, dir.path() / c.state);
        EXPECT_EQ(sim->paths().TRADES_CSV, dir.path() / c.trades);
        EXPECT_EQ(sim->paths().LOG_FILE, dir.path() / c.log);
        EXPECT_EQ(sim->paths().SV2_CSV, dir.path() / "sweep_v2_shadow.csv");
        sims.push_back(std::move(sim));
    }
    // Each account saves, books and logs into its own files only.
    for (std::size_t i = 0; i < sims.size(); ++i) {
        // The load comes before the edit, so that a restore can't replace the balance set here. It
        // also creates the trades file that the second loop looks for, as no trade is closed in
        // this test.
        Simulator& sim = *sims[i];
        sim._load();
        sim.state().bal = 1000.0 * static_cast<double>(i + 1);
        sim._save();
        sim._log("account " + std::to_string(i));
    }
    // The reading starts after all three accounts have saved. Inside the first loop, a shared
    // state file would still show the balance just written and the mix-up would pass.
    for (std::size_t i = 0; i < sims.size(); ++i) {
        SCOPED_TRACE(cases[i].state);
        const std::string log = read_text(dir.path() / cases[i].log);
        EXPECT_NE(log.find("account " + std::to_string(i)), std::string::npos) << log;
        // Looks for the next account's line, wrapping from the last account to the first.
        EXPECT_EQ(log.find("account " + std::to_string((i + 1) % sims.size())), std::string::npos) << log;
        // The first desk was built with the variable unset and is reopened with it set to empty;
        // both must lead to the same files.
        auto again = make_simulator(common::MapEnv{{"GEX_SIM", cases[i].tag}}, *tarsel_instruments::find_instrument("NQ"),
                                    dir.path(), clock);
        again->_load();
        EXPECT_EQ(again->state().bal, 1000.0 * static_cast<double>(i + 1));
        EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / cases[i].trades));
    }
    // A tag goes into file names: a separator, a dot or a space never does.
    for (const char* bad : {"a/b", "..", "a b", "x.y", "b\\c", "\xC3\xA9"}) {
        SCOPED_TRACE(bad);
        // Such a tag is refused and not cleaned up: "a b" and "a/b" reduced to the same text would
        // share one account.
        EXPECT_THROW(read_settings(common::MapEnv{{"GEX_SIM", bad}}), std::invalid_argument);
    }
    // Nor one too long for the names it goes into.
    EXPECT_EQ(read_settings(common::MapEnv{{"GEX_SIM", std::string(64, 'a')}}).TAG, std::string(64, 'a'));
    // The length limit includes its bound: 64 characters load and 65 do not.
    EXPECT_THROW(read_settings(common::MapEnv{{"GEX_SIM", std::string(65, 'a')}}), std::invalid_argument);
}

TEST(SimSettings, MarketConstantsAndStartBalance) {
    // These distances depend on the instrument: an ES entry slips 0.25, where the NQ entries of
    // the entry tests slip 0.5.
    const Market es = market_of(*tarsel_instruments::find_instrument("ES"));
    EXPECT_EQ(es.PT_VALUE, 5.0);
    EXPECT_EQ(es.SLIP_ENTRY, 0.25);
    EXPECT_EQ(es.SLIP_STOP, 0.5);
    EXPECT_EQ(es.WALL_TOUCH, 1.0);
    EXPECT_EQ(es.WALL_REARM, 4.5);

    // The start balance also seeds the end-of-day peak, so the first floor is 60,000 less 2,000.
    Rig r(common::MapEnv{{"TL_SIM_BAL", "60000"}});
    EXPECT_EQ(r.S().bal, 60000.0);
    EXPECT_EQ(r.S().peak_eod, 60000.0);
    EXPECT_EQ(r.sim->_trail_floor(), 58000.0);
    // 65,000 less 2,000 would be 63,000, above the 60,000 the account began with.
    r.S().peak_eod = 65000.0;
    EXPECT_EQ(r.sim->_trail_floor(), 60000.0);  // capped at the start balance
    // Building a simulator restores nothing and leaves the state at its starting values; the
    // restore belongs to the first step that has a price.
    EXPECT_FALSE(r.S().loaded);
    EXPECT_FALSE(r.S().pos);
    EXPECT_TRUE(r.S().stats.empty());
    EXPECT_FALSE(std::filesystem::exists(r.dir / "tarsel_sim_trades.csv"));  // nothing on disk at load
}

TEST(SimDriver, OffNoPriceAndNoPanelState) {
    {
        Rig r(common::MapEnv{{"TL_SIM", "0"}});
        // A price arrives, yet the off switch acts before the restore, so not even the empty
        // ledger is created.
        r.step(100.0, T0);
        EXPECT_FALSE(r.S().loaded);
        EXPECT_TRUE(r.labels.empty());
        EXPECT_TRUE(std::filesystem::is_empty(r.dir.path()));
    }
    {
        Rig r;
        r.step(std::nullopt, T0);
        EXPECT_FALSE(r.S().loaded);  // the first restore waits for a price
        EXPECT_TRUE(std::filesystem::is_empty(r.dir.path()));
        // The restore needs just a price. The stages and the label need a panel state as well,
        // which is why the day stays unset here.
        r.in.has_tl = false;
        r.step(100.0, T0);
        EXPECT_TRUE(r.S().loaded);
        EXPECT_TRUE(std::filesystem::exists(r.dir / "tarsel_sim_trades.csv"));
        EXPECT_FALSE(r.S().day);  // no stage ran
        EXPECT_TRUE(r.labels.empty());
    }
}

TEST(SimDriver, LabelRefreshesAtMostOncePerSecond) {
    Rig r;
    r.step(100.0, T0);
    // Half a second after the last label is too early, while a full second is enough, so three
    // passes give two labels.
    r.step(100.0, T0 + 0.5);
    r.step(100.0, T0 + 1.0);
    EXPECT_EQ(r.labels.size(), 2u);
    // A panel state without its label: the failure reaches the caller, the trading stages ran.
    r.signal(100.0, T0 + 2.0);
    // T0 + 2 is a second past the last label, so one is due and the empty sink is reached. A pass
    // before that would have no label to fail on.
    EXPECT_THROW(r.sim->step(r.in, 100.0, T0 + 2.0, LabelSink{}), std::runtime_error);
    EXPECT_TRUE(r.S().pos);
}

TEST(SimDriver, AlwaysFailingShadowTapeLogsOnceAndTradingGoesOn) {
    Rig r;
    // The probe gets the name of the stage being run, and throwing from it stands in for a failure
    // inside that stage.
    r.sim->fault_probe = [](std::string_view stage) {
        if (stage == "sv2") throw std::runtime_error("tape broke");
    };
    r.signal(100.0, T0);
    for (int i = 0; i < 5; ++i) r.step(100.0, T0 + i);
    EXPECT_EQ(r.count_lines("SV2 ERROR (once): "), 1);
    EXPECT_NE(r.log().find("SV2 ERROR (once): std::runtime_error: tape broke"), std::string::npos);
    // The tape also fails on the pass that takes the signal, so the entry must not depend on that
    // stage succeeding.
    EXPECT_TRUE(r.S().pos);
}

TEST(SimDriver, FailingManagementBooksErrorFlatOnce) {
    Rig r;
    r.signal(100.0, T0);
    r.step(100.0, T0);
    ASSERT_TRUE(r.S().pos);
    r.sim->fault_probe = [](std::string_view stage) {
        if (stage == "manage") throw std::runtime_error("bad position");
    };
    // The short from 99.5 has its target at 63.5 and its stop 20 points above the entry, so no
    // ordinary exit applies at 98. The failure is what closes it.
    r.step(98.0, T0 + 10);
    EXPECT_FALSE(r.S().pos);
    EXPECT_EQ(r.count_lines("MANAGE ERROR — flattening: "), 1);
    ASSERT_EQ(r.trade_rows().size(), 1u);
    EXPECT_NE(r.trade_rows()[0].find(",error_flat,"), std::string::npos);
    // The cool-down runs from the close and ends at T0 + 190, so the signal at T0 + 100 is refused
    // although it is fresh.
    EXPECT_EQ(r.S().cool_until, T0 + 10 + 180.0);
    EXPECT_EQ(r.S().stats.at("aplus").trades, 1.0);
    // The next entry waits for the cool-down.
    r.sim->fault_probe = nullptr;
    r.signal(100.0, T0 + 100);
    r.step(100.0, T0 + 100);
    EXPECT_FALSE(r.S().pos);
}

TEST(SimDriver, BookingThatFailsHalfwayIsBookedOnceByTheFallback) {
    // A target exit whose booking fails must not leave a half-booked trade for the fallback.
    Rig r;
    r.signal(100.0, T0);
    r.step(100.0, T0);
    ASSERT_TRUE(r.S().pos);
    // Counts the bookings so that the first one fails and the fallback's own attempt goes through.
    // A probe that kept failing would lose the trade, as in the next test.
    int closes = 0;
    r.sim->fault_probe = [&closes](std::string_view stage) {
        if (stage == "close" && closes++ == 0) throw std::runtime_error("booking failed");
    };
    const double bal0 = r.S().bal;
    // The short filled at 99.5 with a 36 point target, so its target is 63.5 and 60 is well past
    // it.
    r.step(60.0, T0 + 5);  // through the short's target
    EXPECT_FALSE(r.S().pos);
    ASSERT_EQ(r.trade_rows().size(), 1u);
    EXPECT_NE(r.trade_rows()[0].find(",error_flat,"), std::string::npos);
    EXPECT_EQ(r.S().stats.at("aplus").trades, 1.0);
    // 39.5 points x 2 x 5 contracts is 395.00, less 7.60 commission, so 387.40. If the failed
    // attempt had already changed the balance or the day, the sum would be counted twice.
    const double pnl = (99.5 - 60.0) * 2 * 5 - 1.52 * 5;
    EXPECT_DOUBLE_EQ(r.S().bal, bal0 + pnl);
    EXPECT_DOUBLE_EQ(r.S().day_pnl, pnl);
    EXPECT_EQ(r.count_lines("CLOSE "), 1);
}

TEST(SimDriver, UnbookablePositionIsDroppedAndSaved) {
    Rig r;
    r.signal(100.0, T0);
    r.step(100.0, T0);
    // Both the management and the fallback booking fail. Dropping the position stops the same
    // failure from repeating on later passes, and saving at once keeps a restart from resuming it.
    r.sim->fault_probe = [](std::string_view stage) {
        if (stage == "manage" || stage == "close") throw std::runtime_error("broken");
    };
    r.step(100.0, T0 + 1);
    EXPECT_FALSE(r.S().pos);
    EXPECT_TRUE(r.trade_rows().empty());
    EXPECT_NE(read_text(r.dir / "tarsel_sim_state.json").find("\"pos\": null"), std::string::npos);
}

TEST(SimDriver, FailingEntryRulesLogOnce) {
    Rig r;
    // Neither type derives from std::runtime_error, so the guards must catch more than that. The
    // two stages have separate once-only marks: six failures leave two log lines, and the label
    // still refreshes on all three passes.
    r.sim->fault_probe = [](std::string_view stage) {
        if (stage == "signals") throw std::logic_error("no levels");
        if (stage == "eval") throw std::out_of_range("zone");
    };
    for (int i = 0; i < 3; ++i) r.step(100.0, T0 + i);
    EXPECT_EQ(r.count_lines("SIGNAL ERROR (once): "), 1);
    EXPECT_EQ(r.count_lines("EVAL ERROR (once): "), 1);
    EXPECT_EQ(r.labels.size(), 3u);
}

}  // namespace
}  // namespace sim_testing

namespace sim_testing {
namespace {

TEST(SimDriver, QuietPassesWriteNoFile) {
    Rig r;
    r.in.levels.regime = "POSITIVE";
    r.in.lv.depth_topn = 1500.0;
    // The first pass restores, rolls the day and writes its files, so the snapshot has to come
    // after it.
    r.step(20000.0, T0);
    auto snapshot = [&] {
        std::map<std::string, std::pair<std::uintmax_t, std::filesystem::file_time_type>> files;
        // Comparing the write time as well as the size can show a file that was rewritten with the
        // same content; the map's keys show a file that was added or removed.
        for (const auto& e : std::filesystem::directory_iterator(r.dir.path()))
            files[e.path().filename().string()] = {e.file_size(), e.last_write_time()};
        return files;
    };
    const auto before = snapshot();
    // Covers 100 s at four passes a second, with price cycling between 20000 and 20004. The trade
    // date does not change and there is no signal, so nothing is due to be saved.
    for (int i = 1; i <= 400; ++i) r.step(20000.0 + i % 5, T0 + 0.25 * i);
    EXPECT_EQ(snapshot(), before);
    // At one label a second, about 100 are expected. This shows that the passes really ran and did
    // not return early.
    EXPECT_GT(r.labels.size(), 90u);
}

TEST(SimDriver, ResumedPositionIsManagedOnTheFirstCall) {
    Rig r;
    // The saved state holds nothing but the position, so the other fields keep their starting
    // values, among them the balance of 50,000.
    write_text(r.dir / "tarsel_sim_state.json",
               "{\"pos\": {\"setup\": \"wall_fade\", \"dir\": -1, \"dir_s\": \"short\", \"entry\": 100.0, \"stop\": 110.0, "
               "\"target\": 90.0, \"t0\": " + common::shortest_repr(T0 - 60) + ", \"be\": false, \"contracts\": 3}}");
    r.signal(89.0, T0);
    r.step(89.0, T0);
    EXPECT_FALSE(r.S().pos);
    EXPECT_TRUE(r.aplus);  // no entry considered in the call that closed it
    ASSERT_EQ(r.trade_rows().size(), 1u);
    // Price is 89, but the exit is booked at the target of 90. That makes 10 points x 2 x 3
    // contracts, 60.00, less 4.56 commission: 55.44.
    EXPECT_NE(r.trade_rows()[0].find(",wall_fade,short,100.0,90.0,target,3,10.0,55.44,50055.44,1.0,"), std::string::npos)
        << r.trade_rows()[0];
    EXPECT_EQ(r.log_lines().front(), "RESUMED open wall_fade short @ 100.0");
}

// simulator() keeps the instance once it has been built, so this test needs to run before anything
// else in the process has built it successfully.
TEST(SimDriver, ProcessWideLoadRetriesABadSetting) {
    testing_support::TempDir dir{"sim-env"};
    testing_support::ScopedEnv data("TARSEL_DATA_DIR", dir.path().string());
    testing_support::ScopedEnv market("TARSEL_INSTRUMENT", "NQ");
    {
        // The bad value goes away at the end of this block. The failed load must leave nothing
        // behind, so that the next call reads the environment again.
        testing_support::ScopedEnv bad("TL_SIM_CONTRACTS", "5.0");
        EXPECT_THROW(simulator(), std::invalid_argument);
        EXPECT_THROW(sim_stats(), std::invalid_argument);
    }
    testing_support::ScopedEnv good("TL_SIM_CONTRACTS", "2");
    EXPECT_EQ(simulator().settings().CONTRACTS, 2);
    // Repeated calls must return the same object, since two instances would keep separate states
    // over the same files.
    EXPECT_EQ(&simulator(), &simulator());
    EXPECT_TRUE(sim_stats().empty());
    EXPECT_EQ(simulator().paths().STATE_JSON, dir.path() / "tarsel_sim_state.json");
}

}  // namespace
}  // namespace sim_testing

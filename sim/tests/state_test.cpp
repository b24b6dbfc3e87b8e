// The state file: its text, the restore table, the ledger header check and its rotations.
#include <cmath>
#include <filesystem>

#include "sim/tests/rig.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace sim_testing {
namespace {

std::unique_ptr<Simulator> reopen(Rig& r, common::MapEnv env = {}) {
    return make_simulator(env, *tarsel_instruments::find_instrument("NQ"), r.dir.path(), r.clock);
}

TEST(SimState, FileTextKeepsMemberOrderEscapesAndNonFiniteNumbers) {
    Rig r;
    r.sim->_save();
    EXPECT_EQ(read_text(r.dir / "tarsel_sim_state.json"),
              "{\"bal\": 50000.0, \"pos\": null, \"stats\": {}, \"cool_until\": 0.0, \"mag_cool\": 0, \"sv2_pend\": [], "
              "\"eval\": {\"day\": null, \"day_pnl\": 0.0, \"day_hist\": {}, \"peak_eod\": 50000.0, \"halted\": false, "
              "\"locked\": false, \"blown_t\": 0.0}}");

    r.sim->_open(T0, "aplus", 1, 99.5, 10.0, 20.0, EntryCtx{"POSITIVE", std::nullopt, 1.2, -0.3, 0.5}, "café ✓");
    r.S().bal = std::nan("");
    r.S().peak_eod = -INFINITY;
    r.S().stats["aplus"] = SetupTally{2, 1, 55.5};
    r.S().day = "2026-03-10";
    r.S().day_hist["2026-03-09"] = -12.5;
    r.sim->_save();
    const std::string text = read_text(r.dir / "tarsel_sim_state.json");
    EXPECT_NE(text.find("{\"bal\": NaN, \"pos\": {\"setup\": \"aplus\", \"dir\": 1, \"dir_s\": \"long\", \"entry\": 100.0, "
                        "\"stop\": 90.0, \"target\": 120.0, \"t0\": 1773151200.0, \"be\": false, \"mfe\": 0.0, \"mae\": 0.0, "
                        "\"contracts\": 5, \"regime\": \"POSITIVE\", \"em_used\": null, \"vrp\": 1.2, \"bias\": -0.3, "
                        "\"bf\": 0.5, \"tags\": \"caf\\u00e9 \\u2713\"}, \"stats\": {\"aplus\": [2, 1, 55.5]}"),
              std::string::npos)
        << text;

    // A NaN balance is no balance: the file is kept aside and the default account starts.
    auto back = reopen(r);
    back->_load();
    EXPECT_EQ(back->state().bal, 50000.0);
    EXPECT_FALSE(back->state().pos);
    EXPECT_TRUE(std::filesystem::exists(r.dir / "tarsel_sim_state.json.unreadable"));

    // Finite members go round unchanged.
    r.S().bal = 49000.0;
    r.S().peak_eod = 50000.0;
    r.sim->_save();
    auto again = reopen(r);
    again->_load();
    const SimState& s = again->state();
    ASSERT_TRUE(s.pos);
    EXPECT_EQ(s.pos->tags, "café ✓");
    EXPECT_FALSE(s.pos->em_used);
    EXPECT_EQ(s.pos->contracts, 5);
    EXPECT_EQ(s.stats.at("aplus").net, 55.5);
    EXPECT_EQ(s.day, "2026-03-10");
    EXPECT_EQ(s.day_hist.at("2026-03-09"), -12.5);
    r.S().mag_cool = 0.0;  // the restore converts it to a decimal
    EXPECT_EQ(again->state_text(), r.sim->state_text());
}

TEST(SimState, RestoreTable) {
    const std::string pos = "{\"setup\": \"aplus\", \"dir\": 1, \"dir_s\": \"long\", \"entry\": 20000, \"stop\": 19990.0, "
                            "\"target\": 20020.0, \"t0\": 1.0, \"be\": false, \"note\": [1, 2]}";
    struct Case {
        const char* name;
        std::optional<std::string> file;
        double bal;
        bool has_pos;
        const char* line;  // the restore's log line, or nullptr
    };
    const Case cases[] = {
        {"no file", std::nullopt, 50000.0, false, nullptr},
        {"zero bytes", "", 50000.0, false, "KEPT unreadable state file as tarsel_sim_state.json.unreadable: "},
        {"broken", "{\"bal\": 1", 50000.0, false, "KEPT unreadable state file as tarsel_sim_state.json.unreadable: "},
        {"an array", "[1, 2]", 50000.0, false, "KEPT unreadable state file as tarsel_sim_state.json.unreadable: "},
        {"balance as text", "{\"bal\": \" 51000.5 \"}", 51000.5, false, nullptr},
        {"balance null keeps even a valid position out", "{\"bal\": null, \"pos\": " + pos + "}", 50000.0, false,
         "KEPT unreadable state file as tarsel_sim_state.json.unreadable: "},
        {"resumed", "{\"bal\": 49000, \"pos\": " + pos + "}", 49000.0, true, "RESUMED open aplus long @ 20000.0"},
        {"position without be", "{\"pos\": {\"setup\": \"aplus\", \"dir\": 1}}", 50000.0, false,
         "DROPPED malformed resumed position: {\"setup\": \"aplus\", \"dir\": 1}"},
        {"empty position", "{\"pos\": {}}", 50000.0, false, nullptr},
        {"null position", "{\"pos\": null}", 50000.0, false, nullptr},
        {"position of the wrong kind", "{\"pos\": [1]}", 50000.0, false, nullptr},
        {"day P&L null ends before the position", "{\"bal\": 49000, \"eval\": {\"day_pnl\": null}, \"pos\": " + pos + "}",
         49000.0, false, "KEPT unreadable state file as tarsel_sim_state.json.unreadable: "},
        {"a tally that is not three numbers", "{\"bal\": 49000, \"stats\": {\"aplus\": [1, 2]}, \"pos\": " + pos + "}",
         49000.0, false, "KEPT unreadable state file as tarsel_sim_state.json.unreadable: "},
        {"a NaN balance", "{\"bal\": NaN, \"pos\": " + pos + "}", 50000.0, false, "KEPT unreadable state file as tarsel_sim_state.json.unreadable: "},
        {"a balance of 1e308", "{\"bal\": 1e308}", 50000.0, false, "KEPT unreadable state file as tarsel_sim_state.json.unreadable: "},
        {"1e308 trades", "{\"bal\": 49000, \"stats\": {\"aplus\": [1e308, 1, 5.0]}}", 49000.0, false, "KEPT unreadable state file as tarsel_sim_state.json.unreadable: "},
        {"an infinite net", "{\"bal\": 49000, \"stats\": {\"aplus\": [3, 1, -Infinity]}}", 49000.0, false, "KEPT unreadable state file as tarsel_sim_state.json.unreadable: "},
        {"more wins than trades", "{\"bal\": 49000, \"stats\": {\"aplus\": [1, 2, 5.0]}}", 49000.0, false, "KEPT unreadable state file as tarsel_sim_state.json.unreadable: "},
        {"a NaN entry price", "{\"pos\": {\"setup\": \"aplus\", \"dir\": 1, \"dir_s\": \"long\", \"entry\": NaN, "
                              "\"stop\": 1, \"target\": 1, \"t0\": 1, \"be\": false}}",
         50000.0, false, "KEPT unreadable state file as tarsel_sim_state.json.unreadable: "},
        {"a position field of the wrong kind", "{\"pos\": {\"setup\": 1, \"dir\": 1, \"dir_s\": \"long\", \"entry\": 1, "
                                                 "\"stop\": 1, \"target\": 1, \"t0\": 1, \"be\": false}}",
         50000.0, false, "KEPT unreadable state file as tarsel_sim_state.json.unreadable: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        if (c.file) write_text(r.dir / "tarsel_sim_state.json", *c.file);
        r.sim->_load();
        EXPECT_TRUE(r.S().loaded);
        EXPECT_EQ(r.S().bal, c.bal);
        EXPECT_EQ(r.S().pos.has_value(), c.has_pos);
        const auto lines = r.log_lines();
        if (c.line == nullptr) EXPECT_TRUE(lines.empty()) << lines.front();
        else {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
        }
        // An unreadable file is kept as it was, once; a good one stays in place.
        const bool kept = c.line != nullptr && std::string(c.line).rfind("KEPT", 0) == 0;
        EXPECT_EQ(std::filesystem::exists(r.dir / "tarsel_sim_state.json.unreadable"), kept);
        if (kept) {
            EXPECT_EQ(read_text(r.dir / "tarsel_sim_state.json.unreadable"), *c.file);
        }
    }
}

// A state file over its cap is never read whole; a pipe in its place is refused without waiting.
TEST(SimState, OversizedOrPipeStateIsKeptAsideUnread) {
    {
        Rig r;
        const auto f = r.dir / "tarsel_sim_state.json";
        write_text(f, "{");
        std::filesystem::resize_file(f, 300u << 20);  // sparse
        r.sim->_load();
        EXPECT_EQ(r.S().bal, 50000.0);
        ASSERT_EQ(r.log_lines().size(), 1u);
        EXPECT_EQ(r.log_lines()[0], "KEPT unreadable state file as tarsel_sim_state.json.unreadable: "
                                    "tarsel_sim_state.json is 300 MB, over its 4 MB cap: not read");
        EXPECT_EQ(std::filesystem::file_size(r.dir / "tarsel_sim_state.json.unreadable"), 300u << 20);
    }
#ifndef _WIN32
    Rig r;
    const auto f = r.dir / "tarsel_sim_state.json";
    ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0);
    r.sim->_load();
    EXPECT_EQ(r.S().bal, 50000.0);
    ASSERT_EQ(r.log_lines().size(), 1u);
    EXPECT_EQ(r.log_lines()[0], "KEPT unreadable state file as tarsel_sim_state.json.unreadable: " + f.string() +
                                    " is not a regular file");
#endif
}

TEST(SimState, RestoreKeepsFurtherMembersAndFiltersPendingItems) {
    Rig r;
    write_text(r.dir / "tarsel_sim_state.json",
               "{\"cool_until\": \"1e3\", \"mag_cool\": 5, \"sv2_pend\": ["
               "{\"t\": 1.0, \"side\": 1, \"px\": 2.0, \"pts_1m\": null, \"pts_5m\": null, \"mfe_5m\": 0.0},"
               "{\"t\": 1.0, \"side\": -1, \"px\": 2.0, \"pts_1m\": \"\", \"pts_5m\": null, \"mfe_5m\": 0.0, "
               "\"mae_5m\": 0.0, \"extra\": {\"a\": 1}}, 7],"
               "\"eval\": {\"halted\": true},"
               "\"pos\": {\"setup\": \"aplus\", \"dir\": 1, \"dir_s\": \"long\", \"entry\": 1, \"stop\": 0.5, "
               "\"target\": 3, \"t0\": 1, \"be\": false, \"note\": [1, {\"b\": null}]}}");
    r.sim->_load();
    EXPECT_EQ(r.S().cool_until, 1000.0);
    EXPECT_EQ(r.S().mag_cool, 5.0);
    ASSERT_EQ(r.S().sv2.pend.size(), 1u);
    EXPECT_TRUE(r.S().halted);
    EXPECT_FALSE(r.S().locked);
    EXPECT_FALSE(r.S().day);
    EXPECT_EQ(r.S().peak_eod, 50000.0);
    const std::string text = r.sim->state_text();
    EXPECT_NE(text.find("\"be\": false, \"regime\": null, \"em_used\": null, \"vrp\": null, \"bias\": null, \"bf\": null, "
                        "\"tags\": null, \"note\": [1, {\"b\": null}]}"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"mae_5m\": 0.0, \"extra\": {\"a\": 1}}]"), std::string::npos) << text;
}

TEST(SimState, LedgerHeaderCheckAndTwoRotations) {
    Rig r;
    r.sim->_load();
    const std::string header =
        "time,setup,dir,entry,exit,reason,contracts,pts,pnl,balance,hold_min,regime,em_used,vrp,bias,bf,tags,mfe,mae,"
        "capture,pull_pts,pull_hit\r\n";
    EXPECT_EQ(r.trades(), header);
    EXPECT_TRUE(r.log_lines().empty());

    // A header with the same names in another order, then an empty file: both archives survive.
    const std::string old1 = "setup,time\r\nx,y\r\n";
    write_text(r.dir / "tarsel_sim_trades.csv", old1);
    reopen(r)->_load();
    write_text(r.dir / "tarsel_sim_trades.csv", "");
    reopen(r)->_load();
    EXPECT_EQ(r.trades(), header);
    EXPECT_EQ(read_text(r.dir / "tarsel_sim_trades.csv.old_schema"), old1);
    EXPECT_TRUE(std::filesystem::exists(r.dir / "tarsel_sim_trades.csv.old_schema.1"));
    EXPECT_EQ(r.count_lines("rotated trades CSV (schema changed)"), 2);

    // The exact header stays and is appended to.
    write_text(r.dir / "tarsel_sim_trades.csv", header + "row\r\n");
    reopen(r)->_load();
    EXPECT_EQ(r.trades(), header + "row\r\n");
}

TEST(SimState, MagnetCoolDownSurvivesARestart) {
    Rig r;
    r.step(20000.0, T0);
    r.in.lv.em_scalp = 20.0;
    r.in.panel.magnet_now = MagnetPick{T0 + 2, 20030.0, 50, "GEX", 6};
    r.step(20000.0, T0 + 2);
    ASSERT_TRUE(r.S().pos);
    r.S().pos.reset();
    r.sim->_save();

    r.sim = reopen(r);
    r.in.panel.magnet_now = MagnetPick{T0 + 300, 20030.0, 50, "GEX", 6};
    r.step(20000.0, T0 + 300);
    EXPECT_FALSE(r.S().pos);
    EXPECT_EQ(r.S().mag_cool, T0 + 602);
}

}  // namespace
}  // namespace sim_testing

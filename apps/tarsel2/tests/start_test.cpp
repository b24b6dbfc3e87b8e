/*
 * Tests desk 2's start at two levels. Most tests call its functions directly, with a map for the
 * environment, a fake mutex and temporary directories. The last one runs the built program as a
 * child process and judges it by its exit status, its stderr, its events log and the bytes of its
 * ledger. The ledger tests read the file before and after and compare the two, because a start
 * must leave a ledger it cannot use as it found it.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "apps/tarsel2/start.h"
#include "feed/bridge_feed.h"
#include "ledgers/tarsel2_db/tarsel2_db.h"
#include "ledgers/tests/ledger_test_support.h"
#include "testing/fake_named_mutex.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

namespace {

using named_mutex::Acquire;
using tarsel2::smoke_seconds;
using testing_support::FakeNamedMutex;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// Loads a market's registry from a one-variable environment, rooted in the test's temporary
// directory, so base must outlive the use of files under it.
tarsel_instruments::Registry market(const TempDir& base, const std::string& code) {
    return tarsel_instruments::load(common::MapEnv{{"TARSEL_INSTRUMENT", code}}, base.path());
}

TEST(Tarsel2Start, TheSmokeOptionAndItsSeconds) {
    struct Case {
        std::vector<std::string> args;
        std::optional<int> want;
    };
    // Unreadable or oversized seconds give 8, but a readable number is kept even when negative: -3
    // stays -3 here and becomes a delay of 0 only in smoke_delay_ms. 99999999999 has 11 digits, so
    // it still parses as a long long and is then turned down by the int range check. With two
    // options the first wins, as std::find stops there.
    const std::vector<Case> cases = {
        {{}, std::nullopt},
        {{"--other", "5"}, std::nullopt},
        {{"--smoke=5"}, std::nullopt},
        {{"--smoke"}, 8},
        {{"--smoke", "20"}, 20},
        {{"--smoke", "  20 "}, 20},
        {{"--smoke", "+5"}, 5},
        {{"--smoke", "-3"}, -3},
        {{"--smoke", "0"}, 0},
        {{"--smoke", "word"}, 8},
        {{"--smoke", "2.5"}, 8},
        {{"--smoke", "--other"}, 8},
        {{"--smoke", ""}, 8},
        {{"--smoke", "+"}, 8},
        {{"--smoke", "99999999999"}, 8},
        {{"--smoke", "5", "--smoke", "9"}, 5},
        {{"x", "--smoke", "7"}, 7},
    };
    for (const Case& c : cases) {
        std::string shown;
        // The brackets make an empty or blank-padded argument visible in the failure text.
        for (const auto& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(smoke_seconds(c.args), c.want) << shown;
    }
}

TEST(Tarsel2Start, SettingsFollowTheOptionAndTheMockVariable) {
    TempDir base;
    const auto reg = market(base, "NQ");
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> qw_mock;
        bool mock, no_log;
        std::optional<int> smoke;
    };
    // QW_MOCK counts only as exactly "1": "01" and " 1" leave the mock off. The smoke option sets
    // NO_LOG by itself while MOCK stays false, because start_settings runs here without
    // smoke_env_defaults, which the program calls before it.
    const std::vector<Case> cases = {
        {{}, std::nullopt, false, false, std::nullopt},
        {{}, "1", true, true, std::nullopt},
        {{}, "true", false, false, std::nullopt},
        {{}, "yes", false, false, std::nullopt},
        {{}, "01", false, false, std::nullopt},
        {{}, " 1", false, false, std::nullopt},
        {{"--smoke", "0"}, std::nullopt, false, true, 0},
        {{"--smoke"}, "0", false, true, 8},
        {{"--smoke=5"}, std::nullopt, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        common::MapEnv env;
        if (c.qw_mock) env.set("QW_MOCK", *c.qw_mock);
        const tarsel2::Settings s = tarsel2::start_settings(c.args, env, reg);
        const std::string shown = (c.args.empty() ? "" : c.args[0]) + " QW_MOCK=" + c.qw_mock.value_or("unset");
        EXPECT_EQ(s.MOCK, c.mock) << shown;
        EXPECT_EQ(s.NO_LOG, c.no_log) << shown;
        EXPECT_EQ(s.SMOKE_S, c.smoke) << shown;
        // SMOKE follows the presence of the option, not its value, so a smoke time of 0 is still a
        // smoke run.
        EXPECT_EQ(s.SMOKE, c.smoke.has_value()) << shown;
    }
}

// A port list the feed would refuse ends the start, where the worker would meet it with the desk up.
TEST(Tarsel2Start, AnUnreadablePortListEndsTheStartNamingIt) {
    TempDir base;
    struct Case {
        const char* market;
        std::optional<std::string> mock;
        bool refused;
    } cases[] = {
        {"NQ", std::nullopt, true},
        {"NQ", "1", false},  // the mock feed reads no port list
        {"ES", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.market);
        common::MapEnv env{{"GEX_PORTS2", "abc,9211"}};
        if (c.mock) env.set("QW_MOCK", *c.mock);
        const auto reg = market(base, c.market);
        if (!c.refused) {
            EXPECT_NO_THROW(tarsel2::start_settings({}, env, reg));
            continue;
        }
        try {
            (void)tarsel2::start_settings({}, env, reg);
            // Reached only when nothing was thrown; an exception of another type passes the
            // handler and fails the test by itself.
            ADD_FAILURE() << "started";
        } catch (const bridge_feed::PortListError& e) {
            EXPECT_NE(std::string(e.what()).find("GEX_PORTS2: 'abc'"), std::string::npos) << e.what();
        }
    }
    // Empty entries between commas and blanks around a number are accepted, so this list reads as
    // the one port 9211.
    EXPECT_NO_THROW(tarsel2::start_settings({}, common::MapEnv{{"GEX_PORTS2", " 9211,,"}}, market(base, "NQ")));
}

TEST(Tarsel2Start, AnEsDeskKeepsItsFilesInTheEsDirectory) {
    TempDir base;
    const auto reg = market(base, "ES");
    const tarsel2::Settings s = tarsel2::start_settings({}, common::MapEnv{}, reg);
    EXPECT_EQ(s.DIR, reg.DATA_DIR);
    // The line above would also hold if ES used the base directory itself; this one shows that it
    // is kept apart from it.
    EXPECT_NE(reg.DATA_DIR, base.path());
    for (const auto& p : {s.STATUS_JSON, s.EVENTS_LOG, s.STATS_JSON, s.VPIN_STATE, s.ENGINE_STATE})
        EXPECT_EQ(p.parent_path(), reg.DATA_DIR) << p;
}

TEST(Tarsel2Start, SmokeDefaultsOnlyFillUnsetVariables) {
    {
        // smoke_env_defaults writes the real process environment, so each block sets its starting
        // state through scoped guards.
        ScopedEnv qpa("QT_QPA_PLATFORM", std::nullopt);
        ScopedEnv mock("QW_MOCK", std::nullopt);
        tarsel2::smoke_env_defaults();
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM").toStdString(), "offscreen");
        EXPECT_EQ(qgetenv("QW_MOCK").toStdString(), "1");
    }
    {
        ScopedEnv qpa("QT_QPA_PLATFORM", "minimal");
        ScopedEnv mock("QW_MOCK", "");
        tarsel2::smoke_env_defaults();
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM").toStdString(), "minimal");
        // Set but empty is not unset, and the default must not replace it. qgetenv gives an empty
        // result for both states, so presence is checked on its own before the value.
        EXPECT_TRUE(qEnvironmentVariableIsSet("QW_MOCK"));
        EXPECT_EQ(qgetenv("QW_MOCK").toStdString(), "");
    }
}

TEST(Tarsel2Start, TheGuardRefusesOnlyWhenAnotherDeskHoldsTheName) {
    TempDir base;
    const auto nq = market(base, "NQ");
    const auto es = market(base, "ES");
    EXPECT_EQ(tarsel2::instance_name(nq), "Local\\TARSEL2_FLOWDESK");
    EXPECT_EQ(tarsel2::instance_name(es), "Local\\TARSEL2_FLOWDESK_ES");

    FakeNamedMutex fake;
    fake.held_elsewhere("Local\\TARSEL2_FLOWDESK");
    std::ostringstream out;
    EXPECT_FALSE(tarsel2::_single_instance(fake.acquirer(), nq, out));
    EXPECT_EQ(out.str(), "FLOW DESK already running — exiting (use the existing window).\n");
    // The ES desk is a different name.
    std::ostringstream es_out;
    // The fake still reports the NQ name as held, so passing here shows that the market's code
    // keeps the two names apart.
    EXPECT_TRUE(tarsel2::_single_instance(fake.acquirer(), es, es_out));
    EXPECT_EQ(es_out.str(), "");
    EXPECT_EQ(fake.asked().back(), "Local\\TARSEL2_FLOWDESK_ES");

    // Only a clear AlreadyExists refuses a start. A lock that fails or throws lets the desk go on,
    // at the price of a possible second desk, and prints nothing.
    for (const bool throws : {false, true}) {
        FakeNamedMutex broken;
        if (throws)
            broken.throw_on_acquire();
        else
            broken.answer(Acquire::Failed);
        std::ostringstream o;
        EXPECT_TRUE(tarsel2::_single_instance(broken.acquirer(), nq, o)) << throws;
        EXPECT_EQ(o.str(), "") << throws;
    }
}

TEST(Tarsel2Start, TheRealLockGuardsTheMarketsDirectory) {
    TempDir base;
    const auto nq = market(base, "NQ");
    std::ostringstream out;
    const auto acquire = named_mutex::system_acquirer(nq.DATA_DIR);
    EXPECT_TRUE(tarsel2::_single_instance(acquire, nq, out));
    // The same acquirer in the same process asks again: the name is not granted twice, even to the
    // process that holds it.
    EXPECT_FALSE(tarsel2::_single_instance(acquire, nq, out));
    // The lock file takes the mutex name without its "Local\" prefix.
    EXPECT_TRUE(std::filesystem::exists(nq.DATA_DIR / "TARSEL2_FLOWDESK.lock"));
}

// The ledger at the start: a held file is left to the writer; a file that is no usable ledger is
// refused in one line naming it and the reason; a missing one is the writer's to create. The start
// changes no byte of any of them.
TEST(Tarsel2Start, ALedgerHeldIsWaitedForAndABrokenOneRefusedInOneLine) {
    for (const auto& c : ledger_test::HOSTILE) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "tarsel2_lab.db";
        ledger_test::HostileFile file(path, c.kind);
        // Read before the call, so that the comparison also catches a change made and left by the
        // rehearsed open.
        const std::string before = testing_support::read_text(path);
        const std::string why = tarsel2::ledger_refusal(path);
        EXPECT_TRUE(testing_support::read_text(path) == before) << "the file changed";
        if (c.kind == ledger_test::Hostile::held) {
            EXPECT_EQ(why, "");
            continue;
        }
        // rfind from position 0 is a prefix test: it matches at the very start or not at all.
        EXPECT_EQ(why.rfind(path.string() + " is not a usable ledger (", 0), 0u) << why;
        EXPECT_EQ(why.find('\n'), std::string::npos) << why;
        EXPECT_EQ(why.back(), ')') << why;
    }
    TempDir dir;
    EXPECT_EQ(tarsel2::ledger_refusal(dir / "tarsel2_lab.db"), "");
    // Asking about a missing ledger must not create it, as a plain SQLite open for writing would.
    EXPECT_FALSE(std::filesystem::exists(dir / "tarsel2_lab.db"));
}

// A damaged ledger is the writer's to find, off the GUI thread: the start reads no more of it than
// its schema, and leaves it as it was, rollback mode included.
TEST(Tarsel2Start, ADamagedLedgerIsLeftToTheWriterUntouched) {
    TempDir dir;
    const auto path = dir / "tarsel2_lab.db";
    {
        // The block closes the ledger before the file is damaged, so no open connection of this
        // test can write to it afterwards.
        tarsel2_db::T2DB ledger(path);
        // The 2000 rows, with px from 21000 to 22999, make the file hold far more than its schema.
        for (int i = 0; i < 2000; ++i) ledger.log_minute({{"px", tarsel_sqlite::Value(21000.0 + i)}});
    }
    ledger_test::damage_in_rollback_mode(path, "flow_events");
    const std::string before = testing_support::read_text(path);
    // An empty answer does not mean the file is sound: the rehearsed open does not meet the
    // damage, and the desk may start.
    EXPECT_EQ(tarsel2::ledger_refusal(path), "");
    EXPECT_TRUE(testing_support::read_text(path) == before) << "the file changed";
    // A -wal file beside the ledger would be a sign that the start had switched it to write-ahead
    // logging.
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
}

// How the child ended, with -1 for anything but a normal exit, and all it wrote to stderr.
struct Ran {
    int status;
    std::string err;
};

// The program on a data directory of its own, mock feed, offscreen, for run_s seconds.
Ran run_desk(const std::filesystem::path& data, int run_s) {
    {
        // A fresh trend-follower cache, so the desk never reaches the network for it.
        std::string csv = "close\n";
        // The product is reduced before the sum, so the 300 closes stay between 20000 and 20112: i
        // = 1 gives 20007, and i = 17 gives 20000 + 119 % 113 = 20006.
        for (int i = 1; i <= 300; ++i) csv += std::to_string(20000 + i * 7 % 113) + "\n";
        testing_support::write_text(data / "nq_daily_cache.csv", csv);
    }
    // The captured stderr goes to a directory of its own, so it does not lie among the desk's data
    // files.
    TempDir io("tarsel2-run");
    // env -u drops two variables of the caller that could ask for a picture or pick another
    // market. timeout kills a hung desk after 60 seconds, so run_s has to stay well below that.
    // The paths stand in single quotes and so must not contain one.
    const std::string cmd = "env -u TL2_SCREENSHOT -u TARSEL_INSTRUMENT TARSEL_DATA_DIR='" + data.string() +
                            "' QW_MOCK=1 QT_QPA_PLATFORM=offscreen TL2_RUN_S=" + std::to_string(run_s) +
                            " timeout -s KILL 60 '" TARSEL2_EXE "' >/dev/null 2>'" + (io / "err").string() +
                            "' </dev/null";
    const int rc = std::system(cmd.c_str());
    // std::system returns a wait status, not an exit code, so it has to be unpacked before it can
    // be compared with 0.
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, testing_support::read_text(io / "err")};
}

// Desk 2 itself on a damaged ledger in rollback mode: the window comes up and runs its time, the
// writer tells the file once in one line naming it (stderr and the events log), and the file keeps
// every byte, its header too.
TEST(Tarsel2Process, ADamagedLedgerIsToldInOneLineAndLeftByteForByte) {
    TempDir dir;
    const auto path = dir / "tarsel2_lab.db";
    {
        // Closed at the end of the block, before the damage is done and the child opens the same
        // file.
        tarsel2_db::T2DB ledger(path);
        ledger.log_ev(tarsel2_db::FlowEvent{"SWEEP"});
    }
    ledger_test::damage_in_rollback_mode(path, "flow_events");
    const std::string before = testing_support::read_text(path);
    // After two seconds the window closes through its normal close, so a status of 0 shows that
    // the damaged ledger stopped neither the start nor the end.
    const Ran r = run_desk(dir.path(), 2);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string said = "tarsel2: ledger not usable (" + path.string() + ": fails its quick check (";
    const auto at = r.err.find(said);
    ASSERT_NE(at, std::string::npos) << r.err;
    // Searching again from one character further on would find a second copy of the message.
    EXPECT_EQ(r.err.find(said, at + 1), std::string::npos) << "told once: " << r.err;
    // Cuts out that one line. Without a final newline find gives npos, and substr then simply runs
    // to the end of the text.
    const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
    // Code 11 is SQLite's SQLITE_CORRUPT.
    EXPECT_NE(line.find("btreeInitPage() returns error code 11"), std::string::npos) << line;
    // substr(9) drops the nine characters of "tarsel2: ", so the events log is searched for the
    // message without that prefix.
    EXPECT_NE(testing_support::read_text(dir / "tarsel2_events.log").find(line.substr(9)), std::string::npos);
    EXPECT_TRUE(testing_support::read_text(path) == before) << "the damaged file changed";
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
}

}  // namespace
